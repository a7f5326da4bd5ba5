// The IRP accessor: one connection to the lookup daemon, shared by the five
// maps it makes.

#include <cerrno>
#include <new>

#include <nsw/support/internal/failure.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/irp.h>

namespace nsw {
namespace {

class irp_acc final : public irs_acc, public pooled<irp_acc> {
 public:
  explicit irp_acc(std::unique_ptr<irp_connection> conn) noexcept
      : conn_(std::move(conn)) {}
  // close: the connection goes with the accessor; its maps are gone first.
  ~irp_acc() override = default;

  std::unique_ptr<irs_sv> sv_map() noexcept override {
    return detail::irs_irp_sv(*conn_);
  }
  std::unique_ptr<irs_pr> pr_map() noexcept override {
    return detail::irs_irp_pr(*conn_);
  }
  std::unique_ptr<irs_ho> ho_map() noexcept override {
    return detail::irs_irp_ho(*conn_);
  }
  std::unique_ptr<irs_nw> nw_map() noexcept override {
    return detail::irs_irp_nw(*conn_);
  }
  std::unique_ptr<irs_ng> ng_map() noexcept override {
    return detail::irs_irp_ng(*conn_);
  }

 private:
  std::unique_ptr<irp_connection> conn_;
};

}  // namespace

std::unique_ptr<irs_acc> irs_irp_acc(const char* /*options: unused*/) noexcept {
  std::unique_ptr<irp_connection> conn(new (std::nothrow) irp_connection);
  if (conn == nullptr) {
    return fail_null(ENOMEM);
  }
  return detail::new_irs_object<irs_acc, irp_acc>(std::move(conn));
}

}  // namespace nsw
