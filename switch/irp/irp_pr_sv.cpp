// The IRP protocol map ("getprotobyname", "getprotobynumber",
// "getprotoent", "setprotoent"; entries with code 261) and service map
// ("getservbyname", "getservbyport", "getservent", "setservent"; entries
// with code 251).

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <new>

#include <nsw/support/ascii.h>
#include <nsw/support/failure.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr int protocol_entry = 261;
constexpr int protocol_restart = 262;
constexpr int service_entry = 251;
constexpr int service_restart = 252;

bool same_text(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool same_protocol(const char* entry, const char* asked) {
  return entry != nullptr && asked != nullptr &&
         std::strlen(entry) == std::strlen(asked) &&
         equal_ignoring_case(entry, asked, std::strlen(asked));
}

class irp_pr final : public irs_pr, public pooled<irp_pr> {
 public:
  explicit irp_pr(irp_connection& conn) noexcept : conn_(conn) {}
  ~irp_pr() override {
    minimize();
    irp_release_pr(&entry_);
  }

  protoent* byname(const char* name) noexcept override;
  protoent* bynumber(int number) noexcept override;
  protoent* next() noexcept override;
  void rewind() noexcept override {
    detail::irp_restart(conn_, warned_, "setprotoent", protocol_restart);
  }
  void minimize() noexcept override { irs_irp_disconnect(&conn_); }

 private:
  protoent* take(const detail::irp_reply& reply) noexcept {
    return detail::take_entry(reply, protocol_entry, entry_, irp_unmarshall_pr,
                              irp_release_pr);
  }

  irp_connection& conn_;
  int warned_ = 0;
  protoent entry_{};
};

protoent* irp_pr::byname(const char* name) noexcept {
  if (same_text(entry_.p_name, name)) {
    return &entry_;
  }
  detail::irp_reply reply;
  if (!detail::irp_argument_ok(name) ||
      detail::irp_ask(conn_, warned_, reply, "getprotobyname %s", name) < 0) {
    return nullptr;
  }
  return take(reply);
}

protoent* irp_pr::bynumber(int number) noexcept {
  if (entry_.p_name != nullptr && entry_.p_proto == number) {
    return &entry_;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getprotobynumber %d", number) <
      0) {
    return nullptr;
  }
  return take(reply);
}

protoent* irp_pr::next() noexcept {
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getprotoent") < 0) {
    return nullptr;
  }
  return take(reply);
}

class irp_sv final : public irs_sv, public pooled<irp_sv> {
 public:
  explicit irp_sv(irp_connection& conn) noexcept : conn_(conn) {}
  ~irp_sv() override {
    minimize();
    irp_release_sv(&entry_);
  }

  servent* byname(const char* name, const char* proto) noexcept override;
  servent* byport(int port, const char* proto) noexcept override;
  servent* next() noexcept override;
  void rewind() noexcept override {
    detail::irp_restart(conn_, warned_, "setservent", service_restart);
  }
  void minimize() noexcept override { irs_irp_disconnect(&conn_); }

 private:
  servent* take(const detail::irp_reply& reply) noexcept {
    return detail::take_entry(reply, service_entry, entry_, irp_unmarshall_sv,
                              irp_release_sv);
  }

  irp_connection& conn_;
  int warned_ = 0;
  servent entry_{};
};

// Without a protocol the one-argument form is sent, and the last entry is
// never taken for the answer.
servent* irp_sv::byname(const char* name, const char* proto) noexcept {
  if (same_text(entry_.s_name, name) && same_protocol(entry_.s_proto, proto)) {
    return &entry_;
  }
  if (!detail::irp_argument_ok(name) ||
      (proto != nullptr && !detail::irp_argument_ok(proto))) {
    return nullptr;
  }
  detail::irp_reply reply;
  const int asked =
      proto == nullptr
          ? detail::irp_ask(conn_, warned_, reply, "getservbyname %s", name)
          : detail::irp_ask(conn_, warned_, reply, "getservbyname %s %s", name,
                            proto);
  return asked < 0 ? nullptr : take(reply);
}

// `port` is in network byte order; the command carries it in host order.
servent* irp_sv::byport(int port, const char* proto) noexcept {
  if (entry_.s_name != nullptr && entry_.s_port == port &&
      same_protocol(entry_.s_proto, proto)) {
    return &entry_;
  }
  if (proto != nullptr && !detail::irp_argument_ok(proto)) {
    return nullptr;
  }
  const int host_port = ntohs(static_cast<std::uint16_t>(port));
  detail::irp_reply reply;
  const int asked =
      proto == nullptr
          ? detail::irp_ask(conn_, warned_, reply, "getservbyport %d",
                            host_port)
          : detail::irp_ask(conn_, warned_, reply, "getservbyport %d %s",
                            host_port, proto);
  return asked < 0 ? nullptr : take(reply);
}

servent* irp_sv::next() noexcept {
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getservent") < 0) {
    return nullptr;
  }
  return take(reply);
}

}  // namespace

namespace detail {

std::unique_ptr<irs_pr> irs_irp_pr(irp_connection& conn) noexcept {
  return new_map<irs_pr, irp_pr>(conn);
}

std::unique_ptr<irs_sv> irs_irp_sv(irp_connection& conn) noexcept {
  return new_map<irs_sv, irp_sv>(conn);
}

}  // namespace detail
}  // namespace nsw
