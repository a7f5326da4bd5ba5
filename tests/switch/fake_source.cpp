/*
 * Answers irs lookups from scripts that a test fills in, and logs the lookups and enumeration
 * steps. The FakeSources constructor clears the scripts and the log, then registers one build_fake
 * per faked kind; the accessor it builds hands out maps that refer to the static script of that
 * kind. As the maps hold a reference and no copy, a test can change names or miss codes after it
 * has its maps. A returned entry lives inside its map, so it is good only until that map fills the
 * next one or is destroyed.
 */
#include "tests/switch/fake_source.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/herrno.h>

namespace nsw::test {

namespace {

// Shared by the five fake maps: the script, the log and the cursor of an
// enumeration.
class FakeMap {
 protected:
  FakeMap(FakeSourceScript& script, const char* kind)
      : script_(script), kind_(kind) {}

  // A null `arg` adds nothing: label "B", kind "sv" and call "byport" give "B.sv.byport".
  void log(const std::string& call, const char* arg = nullptr) {
    std::string line = script_.label + "." + kind_ + "." + call;
    if (arg != nullptr) {
      line += std::string(" ") + arg;
    }
    fake_calls().push_back(line);
  }
  // Index of `name` among the names, or -1.
  int find(const char* name) const {
    // Exact, case-sensitive match; with duplicate names the first index wins. `name` must not be
    // null.
    for (std::size_t i = 0; i < script_.names.size(); ++i) {
      if (script_.names[i] == name) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  // The next name of an enumeration, or null at the end.
  const std::string* advance() {
    // The cursor stops at the end instead of moving past it, so further calls keep returning null
    // until a rewind.
    return position_ < script_.names.size() ? &script_.names[position_++]
                                            : nullptr;
  }
  // The entry `fill` makes of the next name; null at the end.
  template <typename Fill>
  auto next_entry(Fill fill) -> decltype(fill(std::string())) {
    log("next");
    const std::string* name = advance();
    return name ? fill(*name) : nullptr;
  }
  // The entry `fill` makes of the name looked up; null (after `miss`) when
  // it is not among the names.
  template <typename Fill, typename Miss>
  auto lookup(const char* call, const char* name, Fill fill, Miss miss)
      -> decltype(fill(std::string())) {
    log(call, name);
    const int index = find(name);
    if (index < 0) {
      // Runs after the logging, whose allocation could otherwise disturb the errno set here.
      miss();
      return nullptr;
    }
    return fill(script_.names[static_cast<std::size_t>(index)]);
  }
  void restart() {
    log("rewind");
    position_ = 0;
  }
  // Puts the scripted h_errno into the resolver state if one was installed, else into the global
  // h_errno. errno is written last, and even when the script holds 0, so an older value does not
  // pass for this miss's.
  void miss(res_state* state) {
    if (state != nullptr) {
      h_errno_set(state, script_.miss_h_errno);
    } else {
      h_errno = script_.miss_h_errno;
    }
    errno = script_.miss_errno;
  }

  FakeSourceScript& script_;
  const char* kind_;
  std::size_t position_ = 0;
  std::string text_;  // what the returned entry points at
};

// Uses answer() in place of lookup(), since byaddr comes with an index and not with a name.
class FakeHo final : public irs_ho, FakeMap {
 public:
  explicit FakeHo(FakeSourceScript& s) : FakeMap(s, "ho") {}
  hostent* byname(const char* name) noexcept override {
    log("byname", name);
    return answer(find(name));
  }
  hostent* byname2(const char* name, int) noexcept override {
    log("byname2", name);
    return answer(find(name));
  }
  // Matches the entry whose index is the address's first byte.
  hostent* byaddr(const void* addr, int, int) noexcept override {
    log("byaddr");
    // With names {"a", "b"}, an address starting with byte 1 gives "b" and one starting with 127
    // is a miss.
    const int index = *static_cast<const unsigned char*>(addr);
    return answer(index < static_cast<int>(script_.names.size()) ? index : -1);
  }
  hostent* next() noexcept override {
    return next_entry([this](const std::string& n) { return fill(n); });
  }
  void rewind() noexcept override { restart(); }
  void minimize() noexcept override { log("minimize"); }
  res_state* res_get() noexcept override { return resolver_; }
  // Takes no ownership: the release function is ignored. The pointer kept in the script lets a
  // test see the last installed state even after this map is gone.
  void res_set(res_state* state, res_release) noexcept override {
    resolver_ = state;
    script_.host_resolver = state;
  }

 private:
  hostent* answer(int index) {
    if (index < 0) {
      miss(resolver_);
      return nullptr;
    }
    return fill(script_.names[static_cast<std::size_t>(index)]);
  }
  hostent* fill(const std::string& name) {
    // A copy, because h_name needs a writable char pointer and must not dangle when the test
    // replaces the names.
    text_ = name;
    entry_.h_name = text_.data();
    entry_.h_aliases = no_aliases_;
    entry_.h_addrtype = script_.host_family;
    entry_.h_length = script_.host_family == AF_INET6 ? 16 : 4;
    // Sized in full before any pointer is taken: growing the vector later could move the arrays
    // and leave address_list_ dangling. Sixteen bytes hold an address of either family.
    addresses_.assign(script_.host_addresses.size(), {});
    address_list_.clear();
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
      nsw::inet_pton(script_.host_family, script_.host_addresses[i].c_str(),
                     addresses_[i].data());
      address_list_.push_back(addresses_[i].data());
    }
    // Readers of h_addr_list stop at the null; with no scripted addresses the list is this null
    // alone.
    address_list_.push_back(nullptr);
    entry_.h_addr_list = address_list_.data();
    return &entry_;
  }
  hostent entry_{};
  char* no_aliases_[1] = {nullptr};
  std::vector<std::array<char, 16>> addresses_;
  std::vector<char*> address_list_;
  res_state* resolver_ = nullptr;
};

class FakeNw final : public irs_nw, FakeMap {
 public:
  explicit FakeNw(FakeSourceScript& s) : FakeMap(s, "nw") {}
  nwent* byname(const char* name, int) noexcept override {
    return lookup(
        "byname", name, [this](const std::string& n) { return fill(n); },
        [this] { miss(resolver_); });
  }
  nwent* byaddr(const void*, int, int) noexcept override {
    log("byaddr");
    miss(resolver_);
    return nullptr;
  }
  nwent* next() noexcept override {
    return next_entry([this](const std::string& n) { return fill(n); });
  }
  void rewind() noexcept override { restart(); }
  void minimize() noexcept override { log("minimize"); }
  void res_set(res_state* state, res_release) noexcept override {
    resolver_ = state;
  }

 private:
  nwent* fill(const std::string& name) {
    text_ = name;
    entry_.n_name = text_.data();
    return &entry_;
  }
  nwent entry_{};
  res_state* resolver_ = nullptr;
};

class FakePr final : public irs_pr, FakeMap {
 public:
  explicit FakePr(FakeSourceScript& s) : FakeMap(s, "pr") {}
  protoent* byname(const char* name) noexcept override {
    // The empty miss handler leaves errno and h_errno alone: the scripted miss codes apply to
    // hosts and networks only.
    return lookup(
        "byname", name, [this](const std::string& n) { return fill(n); },
        [] {});
  }
  protoent* bynumber(int) noexcept override {
    log("bynumber");
    return nullptr;
  }
  protoent* next() noexcept override {
    return next_entry([this](const std::string& n) { return fill(n); });
  }
  void rewind() noexcept override { restart(); }
  void minimize() noexcept override { log("minimize"); }

 private:
  protoent* fill(const std::string& name) {
    text_ = name;
    entry_.p_name = text_.data();
    return &entry_;
  }
  protoent entry_{};
};

// Leaves its resolver slots empty.
class FakeSv final : public irs_sv, FakeMap {
 public:
  explicit FakeSv(FakeSourceScript& s) : FakeMap(s, "sv") {}
  servent* byname(const char* name, const char*) noexcept override {
    return lookup(
        "byname", name, [this](const std::string& n) { return fill(n); },
        [] {});
  }
  servent* byport(int, const char*) noexcept override {
    log("byport");
    return nullptr;
  }
  servent* next() noexcept override {
    return next_entry([this](const std::string& n) { return fill(n); });
  }
  void rewind() noexcept override { restart(); }
  void minimize() noexcept override { log("minimize"); }

 private:
  servent* fill(const std::string& name) {
    text_ = name;
    entry_.s_name = text_.data();
    return &entry_;
  }
  servent entry_{};
};

// Lists every name as a member host of whatever group was named.
class FakeNg final : public irs_ng, FakeMap {
 public:
  explicit FakeNg(FakeSourceScript& s) : FakeMap(s, "ng") {}
  int next(const char** host, const char** user,
           const char** domain) noexcept override {
    log("next");
    const std::string* name = advance();
    if (name == nullptr) {
      return 0;
    }
    // Copied so that `*host` stays valid until the next call even if the script changes. At the
    // end of the names the three outputs are left untouched.
    text_ = *name;
    *host = text_.c_str();
    *user = nullptr;
    *domain = nullptr;
    return 1;
  }
  int test(const char* group, const char*, const char*,
           const char*) noexcept override {
    log("test", group);
    return script_.netgroup_test;
  }
  void rewind(const char* group) noexcept override {
    log("rewind", group);
    // Resets the cursor itself, as restart() would log the call without its group.
    position_ = 0;
  }
  void minimize() noexcept override { log("minimize"); }
};

class FakeAcc final : public irs_acc {
 public:
  explicit FakeAcc(FakeSourceScript& s) : script_(s) {}
  std::unique_ptr<irs_sv> sv_map() noexcept override {
    return std::make_unique<FakeSv>(script_);
  }
  std::unique_ptr<irs_pr> pr_map() noexcept override {
    return std::make_unique<FakePr>(script_);
  }
  std::unique_ptr<irs_ho> ho_map() noexcept override {
    return std::make_unique<FakeHo>(script_);
  }
  std::unique_ptr<irs_nw> nw_map() noexcept override {
    if (!script_.offers_networks) {
      return irs_acc::nw_map();
    }
    return std::make_unique<FakeNw>(script_);
  }
  std::unique_ptr<irs_ng> ng_map() noexcept override {
    return std::make_unique<FakeNg>(script_);
  }

 private:
  FakeSourceScript& script_;
};

// A builder receives just a string, so the kind has to be a template argument: each instantiation
// is a separate function that knows its script.
template <int Kind>
std::unique_ptr<irs_acc> build_fake(const char*) noexcept {
  FakeSourceScript& script = FakeSources::scripts()[Kind];
  // Counted before the failure check, so failed attempts show in `builds` as well.
  ++script.builds;
  if (script.build_fails) {
    errno = ENOMEM;
    return nullptr;
  }
  return std::make_unique<FakeAcc>(script);
}

}  // namespace

std::vector<std::string>& fake_calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::array<FakeSourceScript, irs_nacc>& FakeSources::scripts() {
  static std::array<FakeSourceScript, irs_nacc> all;
  return all;
}

FakeSources::FakeSources() {
  // The scripts are static and outlive this object; without the reset, one test's names and counts
  // would leak into the next.
  scripts() = {};
  local().label = "A";
  dns().label = "B";
  irp().label = "C";
  fake_calls().clear();
  saved_[irs_source_local] = irs_replace_source_builder(
      irs_source_local, build_fake<irs_source_local>);
  saved_[irs_source_dns] =
      irs_replace_source_builder(irs_source_dns, build_fake<irs_source_dns>);
  saved_[irs_source_irp] =
      irs_replace_source_builder(irs_source_irp, build_fake<irs_source_irp>);
}

// Puts back what the constructor saved, which also undoes without_builder() for these three kinds.
FakeSources::~FakeSources() {
  for (int kind : {irs_source_local, irs_source_dns, irs_source_irp}) {
    irs_replace_source_builder(kind, saved_[kind]);
  }
}

}  // namespace nsw::test
