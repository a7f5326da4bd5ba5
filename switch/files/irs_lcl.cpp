// The local-file accessor: answers lookups from the database files under
// ETC, one map per file.
#include <cerrno>

#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/files/lcl_acc.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/internal/res_holder.h>
#include <nsw/switch/irs.h>

namespace nsw {
namespace {

class lcl_acc final : public detail::acc_with_resolver, public pooled<lcl_acc> {
 public:
  // The maps this source offers, one per file.
  std::unique_ptr<irs_sv> sv_map() noexcept override {
    return irs_lcl_sv(*this);
  }
  std::unique_ptr<irs_pr> pr_map() noexcept override {
    return irs_lcl_pr(*this);
  }
  std::unique_ptr<irs_ho> ho_map() noexcept override {
    return irs_lcl_ho(*this);
  }
  std::unique_ptr<irs_nw> nw_map() noexcept override {
    return irs_lcl_nw(*this);
  }
  std::unique_ptr<irs_ng> ng_map() noexcept override {
    return irs_lcl_ng(*this);
  }
};

}  // namespace

std::unique_ptr<irs_acc> irs_lcl_acc(const char* /*options: unused*/) noexcept {
  return detail::new_irs_object<irs_acc, lcl_acc>();
}

}  // namespace nsw
