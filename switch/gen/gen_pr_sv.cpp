// The generic protocol and service maps: no resolver of their own to
// prepare and no h_errno; a miss goes on only when the rule says
// "continue".

#include <nsw/switch/gen/detail/gen_private.h>

namespace nsw::detail {

namespace {

class gen_pr final : public gen_map_base<irs_pr>, public pooled<gen_pr> {
 public:
  using gen_map_base::gen_map_base;

  protoent* byname(const char* name) noexcept override {
    return walk_.find([name](irs_pr& source) { return source.byname(name); });
  }
  protoent* bynumber(int number) noexcept override {
    return walk_.find(
        [number](irs_pr& source) { return source.bynumber(number); });
  }
  void minimize() noexcept override { walk_.minimize(); }
};

class gen_sv final : public gen_map_base<irs_sv>, public pooled<gen_sv> {
 public:
  using gen_map_base::gen_map_base;

  servent* byname(const char* name, const char* proto) noexcept override {
    return walk_.find(
        [name, proto](irs_sv& source) { return source.byname(name, proto); });
  }
  servent* byport(int port, const char* proto) noexcept override {
    return walk_.find(
        [port, proto](irs_sv& source) { return source.byport(port, proto); });
  }
  void minimize() noexcept override { walk_.minimize(); }
};

}  // namespace

std::unique_ptr<irs_pr> make_gen_pr(const irs_rule* rules) noexcept {
  return new_irs_object<irs_pr, gen_pr>(rules);
}

std::unique_ptr<irs_sv> make_gen_sv(const irs_rule* rules) noexcept {
  return new_irs_object<irs_sv, gen_sv>(rules);
}

}  // namespace nsw::detail
