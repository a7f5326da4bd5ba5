// The DNS source: its accessor, which owns the Hesiod context that the
// protocol and service maps use.

#include <cerrno>

#include <nsw/support/internal/failure.h>
#include <nsw/switch/dns/detail/dns_accessor.h>
#include <nsw/switch/dns/dns_acc.h>
#include <nsw/switch/internal/irs_nul.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irs.h>

namespace nsw {

namespace detail {

dns_accessor::dns_accessor() noexcept {
  // Without Hesiod the accessor still answers hosts and networks.
  const errno_keeper keep;
  if (hesiod_init(&hesiod_) < 0) {
    hesiod_ = nullptr;
  }
}

dns_accessor::~dns_accessor() { hesiod_end(hesiod_); }

std::unique_ptr<irs_sv> dns_accessor::sv_map() noexcept {
  return irs_dns_sv(*this);
}
std::unique_ptr<irs_pr> dns_accessor::pr_map() noexcept {
  return irs_dns_pr(*this);
}
std::unique_ptr<irs_ho> dns_accessor::ho_map() noexcept {
  return irs_dns_ho(*this);
}
std::unique_ptr<irs_nw> dns_accessor::nw_map() noexcept {
  return irs_dns_nw(*this);
}
std::unique_ptr<irs_ng> dns_accessor::ng_map() noexcept {
  return irs_nul_ng(*this);
}

}  // namespace detail

std::unique_ptr<irs_acc> irs_dns_acc(const char*) noexcept {
  return detail::new_irs_object<irs_acc, detail::dns_accessor>();
}

}  // namespace nsw
