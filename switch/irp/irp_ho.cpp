// The IRP host map: "gethostbyname2", "gethostbyaddr", "gethostent" and
// "sethostent"; entries come with code 211.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include <nsw/addrtext/inet.h>
#include <nsw/support/failure.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr int host_entry = 211;
constexpr int host_restart = 212;

int address_length(int af) {
  switch (af) {
    case AF_INET:
      return 4;
    case AF_INET6:
      return 16;
    default:
      return -1;
  }
}

class irp_ho final : public irs_ho, public pooled<irp_ho> {
 public:
  explicit irp_ho(irp_connection& conn) noexcept : conn_(conn) {}
  ~irp_ho() override {
    minimize();
    irp_release_ho(&entry_);
  }

  hostent* byname(const char* name) noexcept override {
    return byname2(name, AF_INET);
  }
  hostent* byname2(const char* name, int af) noexcept override;
  hostent* byaddr(const void* addr, int len, int af) noexcept override;
  hostent* next() noexcept override;
  void rewind() noexcept override {
    detail::irp_restart(conn_, warned_, "sethostent", host_restart);
  }
  // The front end minimises before it hands the entry out, so the entry
  // stays; it is no longer taken for a new question, though.
  void minimize() noexcept override {
    irs_irp_disconnect(&conn_);
    reusable_ = false;
  }

 private:
  bool holds(const void* addr, int len, int af) const noexcept;
  hostent* take(const detail::irp_reply& reply) noexcept;

  irp_connection& conn_;
  int warned_ = 0;
  hostent entry_{};
  bool reusable_ = false;  // entry_ may answer a lookup without a command
};

hostent* irp_ho::take(const detail::irp_reply& reply) noexcept {
  hostent* entry = detail::take_entry(reply, host_entry, entry_,
                                      irp_unmarshall_ho, irp_release_ho);
  if (entry != nullptr) {
    reusable_ = true;
  }
  return entry;
}

hostent* irp_ho::byname2(const char* name, int af) noexcept {
  if (reusable_ && entry_.h_name != nullptr && name != nullptr &&
      std::strcmp(entry_.h_name, name) == 0 && entry_.h_addrtype == af) {
    return &entry_;
  }
  if (!detail::irp_argument_ok(name)) {
    return nullptr;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "gethostbyname2 %s %s", name,
                      detail::irp_family_word(af)) < 0) {
    return nullptr;
  }
  return take(reply);
}

bool irp_ho::holds(const void* addr, int len, int af) const noexcept {
  if (!reusable_ || entry_.h_name == nullptr || entry_.h_addrtype != af ||
      entry_.h_length != len) {
    return false;
  }
  for (char** a = entry_.h_addr_list; a != nullptr && *a != nullptr; ++a) {
    if (std::memcmp(*a, addr, static_cast<std::size_t>(len)) == 0) {
      return true;
    }
  }
  return false;
}

// The address must be as long as its family's, so that its text is made
// from the caller's bytes only.
hostent* irp_ho::byaddr(const void* addr, int len, int af) noexcept {
  if (addr == nullptr || len != address_length(af)) {
    return nullptr;
  }
  if (holds(addr, len, af)) {
    return &entry_;
  }
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(af, addr, text, sizeof text) == nullptr) {
    return nullptr;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "gethostbyaddr %s %s", text,
                      detail::irp_family_word(af)) < 0) {
    return nullptr;
  }
  return take(reply);
}

hostent* irp_ho::next() noexcept {
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "gethostent") < 0) {
    return nullptr;
  }
  return take(reply);
}

}  // namespace

namespace detail {

std::unique_ptr<irs_ho> irs_irp_ho(irp_connection& conn) noexcept {
  return new_map<irs_ho, irp_ho>(conn);
}

}  // namespace detail
}  // namespace nsw
