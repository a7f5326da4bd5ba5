/*
 * A source with no entries: enumeration ends at once with ENOENT, tests fail with ENODEV, and
 * rewinding has nothing to reset.
 */
#include <cerrno>

#include <nsw/support/internal/failure.h>
#include <nsw/switch/internal/irs_nul.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw {
namespace {

class nul_ng final : public irs_ng {
 public:
  int next(const char**, const char**, const char**) noexcept override {
    return fail_int(ENOENT);
  }
  int test(const char*, const char*, const char*,
           const char*) noexcept override {
    return fail_int(ENODEV);
  }
  void rewind(const char*) noexcept override {}
  void minimize() noexcept override {}
};

}  // namespace

std::unique_ptr<irs_ng> irs_nul_ng(irs_acc& acc) noexcept {
  // The object keeps no state, so it needs nothing from acc.
  static_cast<void>(acc);
  return detail::new_irs_object<irs_ng, nul_ng>();
}

}  // namespace nsw
