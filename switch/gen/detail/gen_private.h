// What the generic accessor and its maps share: the source instances, the
// rules and the walk over a map's rules.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <nsw/resolver/resolv.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/gen/internal/irs_conf.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/internal/res_holder.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// One source kind's accessor and the maps it offers, built at the first
// rule that names the kind and shared by every rule that names it. The
// maps, declared after the accessor, are closed before it (in kind order,
// group to netgroup).
struct source_instance {
  std::unique_ptr<irs_acc> accessor;
  irs_map_set maps;
};

// A rule of one map's list. The list is fixed once the accessor is built.
struct irs_rule final : pooled<irs_rule> {
  std::unique_ptr<irs_rule> next;
  source_instance* instance = nullptr;
  int flags = 0;  // RULE_MERGE | RULE_CONTINUE
};

// The rules of one map in file order, owned by the list. Its end is kept,
// so a file of many rules loads in linear time; the rules are released one
// after another, never by recursion, however long the list.
class rule_list {
 public:
  rule_list() noexcept = default;
  ~rule_list() { clear(); }
  rule_list(const rule_list&) = delete;
  rule_list& operator=(const rule_list&) = delete;

  const irs_rule* first() const noexcept { return head_.get(); }
  void append(std::unique_ptr<irs_rule> rule) noexcept {
    *tail_ = std::move(rule);
    tail_ = &(*tail_)->next;
  }
  void clear() noexcept {
    while (head_ != nullptr) {
      head_ = std::move(head_->next);
    }
    tail_ = &head_;
  }

 private:
  std::unique_ptr<irs_rule> head_;
  std::unique_ptr<irs_rule>* tail_ = &head_;  // where the next rule goes
};

// The map a rule's source offers for entries of kind Map; null when the
// source could not be built or has no such map.
template <typename Map>
Map* rule_source(const irs_rule& rule) noexcept {
  return rule.instance->maps.get<irs_map_kind<Map>>().get();
}

// `rule` or the first rule after it that has a source for Map. Rules
// without one are passed over by every operation, as if absent.
template <typename Map>
const irs_rule* live_rule(const irs_rule* rule) noexcept {
  while (rule != nullptr && rule_source<Map>(*rule) == nullptr) {
    rule = rule->next.get();
  }
  return rule;
}

inline bool continues(const irs_rule& rule) noexcept {
  return (rule.flags & RULE_CONTINUE) != 0;
}

// A generic map's walk over its rules: the lookups, and the enumeration
// that runs through one source after another.
template <typename Map>
class rule_walk {
 public:
  explicit rule_walk(const irs_rule* rules) noexcept
      : rules_(rules), current_(live_rule<Map>(rules)) {}

  const irs_rule* first() const noexcept { return live_rule<Map>(rules_); }
  static const irs_rule* after(const irs_rule& rule) noexcept {
    return live_rule<Map>(rule.next.get());
  }
  static Map& source(const irs_rule& rule) noexcept {
    return *rule_source<Map>(rule);
  }

  template <typename Visit>
  void for_each_source(Visit visit) const noexcept {
    for (const irs_rule* r = first(); r != nullptr; r = after(*r)) {
      visit(source(*r));
    }
  }

  // Asks the sources in order until one answers; after a miss, goes on only
  // when the rule says "continue".
  template <typename Ask>
  auto find(Ask ask) const noexcept -> decltype(ask(std::declval<Map&>())) {
    for (const irs_rule* r = first(); r != nullptr; r = after(*r)) {
      if (auto* entry = ask(source(*r))) {
        return entry;
      }
      if (!continues(*r)) {
        break;
      }
    }
    return nullptr;
  }

  // The next entry of the current source; when it is exhausted and its rule
  // says "continue", the next source is rewound and asked.
  // (A template, so that the netgroup walk, whose next differs, has none.)
  template <typename M = Map>
  auto next() noexcept -> decltype(std::declval<M&>().next()) {
    while (current_ != nullptr) {
      if (auto* entry = source(*current_).next()) {
        return entry;
      }
      if (!continues(*current_)) {
        return nullptr;
      }
      current_ = after(*current_);
      if (current_ != nullptr) {
        source(*current_).rewind();
      }
    }
    return nullptr;
  }

  void rewind() noexcept {
    current_ = first();
    if (current_ != nullptr) {
      source(*current_).rewind();
    }
  }

  void minimize() const noexcept {
    for_each_source([](Map& map) { map.minimize(); });
  }

  // Every source shares the caller's state; it never owns it.
  void share_resolver(res_state* state) const noexcept {
    for_each_source([state](Map& map) { map.res_set(state, nullptr); });
  }

  const irs_rule*& current() noexcept { return current_; }

 private:
  const irs_rule* rules_;
  const irs_rule* current_;
};

// The resolver state of a generic host, network, protocol or service map,
// which every source of the map shares.
template <typename Map>
class gen_resolver {
 public:
  explicit gen_resolver(const rule_walk<Map>& walk) noexcept : walk_(walk) {}
  // A state the map made itself goes away with it: the sources, which
  // outlive the map, must not keep it.
  ~gen_resolver() {
    if (holder_.owns()) {
      walk_.share_resolver(nullptr);
    }
  }
  gen_resolver(const gen_resolver&) = delete;
  gen_resolver& operator=(const gen_resolver&) = delete;

  res_state* installed() const noexcept { return holder_.get(); }

  // res_get: a zero state (released with std::free) is made and installed
  // through set when there is none; null with ENOMEM.
  res_state* get() noexcept {
    if (holder_.get() == nullptr) {
      res_state* fresh = res_holder::make_state();
      if (fresh == nullptr) {
        return nullptr;
      }
      set(fresh, std::free);
    }
    return holder_.get();
  }

  // res_set, then the same state for every source, without release.
  void set(res_state* state, res_release release) noexcept {
    holder_.set(state, release);
    walk_.share_resolver(state);
  }

  // The state a lookup uses, initialised; null when there is none.
  res_state* prepared() noexcept;

 private:
  const rule_walk<Map>& walk_;
  res_holder holder_;
};

template <typename Map>
res_state* gen_resolver<Map>::prepared() noexcept {
  res_state* state = get();
  if (state != nullptr && !(state->options & RES_INIT) &&
      res_ninit(state) == -1) {
    return nullptr;
  }
  return state;
}

// What the generic host, network, protocol and service maps have in common:
// the walk over their rules, enumeration, and the shared resolver state.
template <typename Map>
class gen_map_base : public Map {
 public:
  explicit gen_map_base(const irs_rule* rules) noexcept
      : walk_(rules), resolver_(walk_) {}

  decltype(std::declval<Map&>().next()) next() noexcept override {
    return walk_.next();
  }
  void rewind() noexcept override { walk_.rewind(); }
  res_state* res_get() noexcept override { return resolver_.get(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 protected:
  // The hosts and networks minimize: the resolver's sockets, then every
  // source.
  void close_sockets_and_minimize() noexcept {
    if (res_state* state = resolver_.installed()) {
      res_nclose(state);
    }
    walk_.minimize();
  }

  rule_walk<Map> walk_;
  gen_resolver<Map> resolver_;
};

// The generic maps over a map's rule list (null with errno ENOMEM).
std::unique_ptr<irs_ho> make_gen_ho(const irs_rule* rules) noexcept;
std::unique_ptr<irs_nw> make_gen_nw(const irs_rule* rules) noexcept;
std::unique_ptr<irs_pr> make_gen_pr(const irs_rule* rules) noexcept;
std::unique_ptr<irs_sv> make_gen_sv(const irs_rule* rules) noexcept;
std::unique_ptr<irs_ng> make_gen_ng(const irs_rule* rules) noexcept;

}  // namespace nsw::detail
