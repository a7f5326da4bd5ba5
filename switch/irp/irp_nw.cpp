// The IRP network map: "getnetbyname", "getnetbyaddr", "getnetent" and
// "setnetent"; entries (networks with their prefix) come with code 221.

#include <cstring>

#include <nsw/addrtext/inet_net.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr detail::irp_map_kind<nwent> networks = {
    221, "getnetent", "setnetent", 222, irp_unmarshall_nw, irp_release_nw};

class irp_nw final : public irs_nw, public pooled<irp_nw> {
 public:
  explicit irp_nw(irp_connection& conn) noexcept : entries_(conn, networks) {}

  nwent* byname(const char* name, int af) noexcept override;
  nwent* byaddr(const void* addr, int bits, int af) noexcept override;
  nwent* next() noexcept override { return entries_.next(); }
  void rewind() noexcept override { entries_.rewind(); }
  void minimize() noexcept override { entries_.minimize(); }

 private:
  detail::irp_entries<nwent> entries_;
};

// The family is not sent: the daemon answers with the network it has.
nwent* irp_nw::byname(const char* name, int af) noexcept {
  nwent& last = entries_.last();
  if (last.n_name != nullptr && name != nullptr &&
      std::strcmp(last.n_name, name) == 0 && last.n_addrtype == af) {
    return &last;
  }
  if (!detail::irp_argument_ok(name)) {
    return nullptr;
  }
  return entries_.ask("getnetbyname %s", name);
}

nwent* irp_nw::byaddr(const void* addr, int bits, int af) noexcept {
  char text[24];
  if (addr == nullptr ||
      inet_net_ntop(af, addr, bits, text, sizeof text) == nullptr) {
    return nullptr;
  }
  return entries_.ask("getnetbyaddr %s %s", text, detail::family_word(af));
}

}  // namespace

namespace detail {

std::unique_ptr<irs_nw> irs_irp_nw(irp_connection& conn) noexcept {
  return new_irs_object<irs_nw, irp_nw>(conn);
}

}  // namespace detail
}  // namespace nsw
