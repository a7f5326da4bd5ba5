// The generic protocol and service maps: no resolver of their own to
// prepare and no h_errno; a miss goes on only when the rule says
// "continue".

#include "switch/detail/gen_private.h"

namespace nsw::detail {

namespace {

// Lookups hand walk_ a callable that puts the question to one source, and walk_ picks the sources
// from the rules. Enumeration runs on the same walk_, while the resolver calls go to resolver_.
class gen_pr final : public irs_pr, public pooled<gen_pr> {
 public:
  explicit gen_pr(const irs_rule* rules) noexcept
      : walk_(rules), resolver_(walk_) {}

  protoent* byname(const char* name) noexcept override {
    return walk_.find([name](irs_pr& source) { return source.byname(name); });
  }
  protoent* bynumber(int number) noexcept override {
    return walk_.find(
        [number](irs_pr& source) { return source.bynumber(number); });
  }
  protoent* next() noexcept override { return walk_.next(); }
  void rewind() noexcept override { walk_.rewind(); }
  void minimize() noexcept override { walk_.minimize(); }
  res_state* res_get() noexcept override { return resolver_.get(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 private:
  // Must stay declared before resolver_: members are initialised in declaration order, and
  // resolver_ is constructed from walk_.
  rule_walk<irs_pr> walk_;
  gen_resolver<irs_pr> resolver_;
};

// The same arrangement as gen_pr, for services. The proto argument goes to each source asked just
// as the caller gave it, null included, so handling it is up to the source.
class gen_sv final : public irs_sv, public pooled<gen_sv> {
 public:
  explicit gen_sv(const irs_rule* rules) noexcept
      : walk_(rules), resolver_(walk_) {}

  servent* byname(const char* name, const char* proto) noexcept override {
    return walk_.find(
        [name, proto](irs_sv& source) { return source.byname(name, proto); });
  }
  servent* byport(int port, const char* proto) noexcept override {
    return walk_.find(
        [port, proto](irs_sv& source) { return source.byport(port, proto); });
  }
  servent* next() noexcept override { return walk_.next(); }
  void rewind() noexcept override { walk_.rewind(); }
  void minimize() noexcept override { walk_.minimize(); }
  res_state* res_get() noexcept override { return resolver_.get(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 private:
  // Declared first for the same reason as in gen_pr: resolver_ takes it in its constructor.
  rule_walk<irs_sv> walk_;
  gen_resolver<irs_sv> resolver_;
};

}  // namespace

// The concrete class is local to this file, so callers own the map and reach it only through the
// irs_pr interface.
std::unique_ptr<irs_pr> make_gen_pr(const irs_rule* rules) noexcept {
  return make_pooled_map<irs_pr, gen_pr>(rules);
}

std::unique_ptr<irs_sv> make_gen_sv(const irs_rule* rules) noexcept {
  return make_pooled_map<irs_sv, gen_sv>(rules);
}

}  // namespace nsw::detail
