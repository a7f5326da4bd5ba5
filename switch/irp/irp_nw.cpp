// The IRP network map: "getnetbyname", "getnetbyaddr", "getnetent" and
// "setnetent"; entries (networks with their prefix) come with code 221.

#include <cstring>
#include <new>

#include <nsw/addrtext/inet_net.h>
#include <nsw/support/failure.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr int network_entry = 221;
constexpr int network_restart = 222;

class irp_nw final : public irs_nw, public pooled<irp_nw> {
 public:
  explicit irp_nw(irp_connection& conn) noexcept : conn_(conn) {}
  ~irp_nw() override {
    minimize();
    irp_release_nw(&entry_);
  }

  nwent* byname(const char* name, int af) noexcept override;
  nwent* byaddr(const void* addr, int bits, int af) noexcept override;
  nwent* next() noexcept override;
  void rewind() noexcept override {
    detail::irp_restart(conn_, warned_, "setnetent", network_restart);
  }
  void minimize() noexcept override { irs_irp_disconnect(&conn_); }

 private:
  nwent* take(const detail::irp_reply& reply) noexcept {
    return detail::take_entry(reply, network_entry, entry_, irp_unmarshall_nw,
                              irp_release_nw);
  }

  irp_connection& conn_;
  int warned_ = 0;
  nwent entry_{};
};

// The family is not sent: the daemon answers with the network it has.
nwent* irp_nw::byname(const char* name, int af) noexcept {
  if (entry_.n_name != nullptr && name != nullptr &&
      std::strcmp(entry_.n_name, name) == 0 && entry_.n_addrtype == af) {
    return &entry_;
  }
  if (!detail::irp_argument_ok(name)) {
    return nullptr;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getnetbyname %s", name) < 0) {
    return nullptr;
  }
  return take(reply);
}

nwent* irp_nw::byaddr(const void* addr, int bits, int af) noexcept {
  char text[24];
  if (addr == nullptr ||
      inet_net_ntop(af, addr, bits, text, sizeof text) == nullptr) {
    return nullptr;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getnetbyaddr %s %s", text,
                      detail::irp_family_word(af)) < 0) {
    return nullptr;
  }
  return take(reply);
}

nwent* irp_nw::next() noexcept {
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getnetent") < 0) {
    return nullptr;
  }
  return take(reply);
}

}  // namespace

namespace detail {

std::unique_ptr<irs_nw> irs_irp_nw(irp_connection& conn) noexcept {
  return new_map<irs_nw, irp_nw>(conn);
}

}  // namespace detail
}  // namespace nsw
