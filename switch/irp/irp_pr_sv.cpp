// The IRP protocol map ("getprotobyname", "getprotobynumber",
// "getprotoent", "setprotoent"; entries with code 261) and service map
// ("getservbyname", "getservbyport", "getservent", "setservent"; entries
// with code 251).

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include <nsw/support/internal/ascii.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr detail::irp_map_kind<protoent> protocols = {
    261, "getprotoent", "setprotoent", 262, irp_unmarshall_pr, irp_release_pr};
constexpr detail::irp_map_kind<servent> services = {
    251, "getservent", "setservent", 252, irp_unmarshall_sv, irp_release_sv};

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
  explicit irp_pr(irp_connection& conn) noexcept : entries_(conn, protocols) {}

  protoent* byname(const char* name) noexcept override;
  protoent* bynumber(int number) noexcept override;
  protoent* next() noexcept override { return entries_.next(); }
  void rewind() noexcept override { entries_.rewind(); }
  void minimize() noexcept override { entries_.minimize(); }

 private:
  protoent* last() noexcept { return &entries_.last(); }

  detail::irp_entries<protoent> entries_;
};

protoent* irp_pr::byname(const char* name) noexcept {
  if (same_text(last()->p_name, name)) {
    return last();
  }
  if (!detail::irp_argument_ok(name)) {
    return nullptr;
  }
  return entries_.ask("getprotobyname %s", name);
}

protoent* irp_pr::bynumber(int number) noexcept {
  if (last()->p_name != nullptr && last()->p_proto == number) {
    return last();
  }
  return entries_.ask("getprotobynumber %d", number);
}

class irp_sv final : public irs_sv, public pooled<irp_sv> {
 public:
  explicit irp_sv(irp_connection& conn) noexcept : entries_(conn, services) {}

  servent* byname(const char* name, const char* proto) noexcept override;
  servent* byport(int port, const char* proto) noexcept override;
  servent* next() noexcept override { return entries_.next(); }
  void rewind() noexcept override { entries_.rewind(); }
  void minimize() noexcept override { entries_.minimize(); }

 private:
  servent* last() noexcept { return &entries_.last(); }

  detail::irp_entries<servent> entries_;
};

// Without a protocol the one-argument form is sent, and the last entry is
// never taken for the answer.
servent* irp_sv::byname(const char* name, const char* proto) noexcept {
  if (same_text(last()->s_name, name) &&
      same_protocol(last()->s_proto, proto)) {
    return last();
  }
  if (!detail::irp_argument_ok(name) ||
      (proto != nullptr && !detail::irp_argument_ok(proto))) {
    return nullptr;
  }
  return proto == nullptr ? entries_.ask("getservbyname %s", name)
                          : entries_.ask("getservbyname %s %s", name, proto);
}

// `port` is in network byte order; the command carries it in host order.
servent* irp_sv::byport(int port, const char* proto) noexcept {
  if (last()->s_name != nullptr && last()->s_port == port &&
      same_protocol(last()->s_proto, proto)) {
    return last();
  }
  if (proto != nullptr && !detail::irp_argument_ok(proto)) {
    return nullptr;
  }
  const int host_port = ntohs(static_cast<std::uint16_t>(port));
  return proto == nullptr
             ? entries_.ask("getservbyport %d", host_port)
             : entries_.ask("getservbyport %d %s", host_port, proto);
}

}  // namespace

namespace detail {

std::unique_ptr<irs_pr> irs_irp_pr(irp_connection& conn) noexcept {
  return new_irs_object<irs_pr, irp_pr>(conn);
}

std::unique_ptr<irs_sv> irs_irp_sv(irp_connection& conn) noexcept {
  return new_irs_object<irs_sv, irp_sv>(conn);
}

}  // namespace detail
}  // namespace nsw
