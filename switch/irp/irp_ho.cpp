// The IRP host map: "gethostbyname2", "gethostbyaddr", "gethostent" and
// "sethostent"; entries come with code 211.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr detail::irp_map_kind<hostent> hosts = {
    211, "gethostent", "sethostent", 212, irp_unmarshall_ho, irp_release_ho};

class irp_ho final : public irs_ho, public pooled<irp_ho> {
 public:
  explicit irp_ho(irp_connection& conn) noexcept : entries_(conn, hosts) {}

  hostent* byname(const char* name) noexcept override {
    return byname2(name, AF_INET);
  }
  hostent* byname2(const char* name, int af) noexcept override;
  hostent* byaddr(const void* addr, int len, int af) noexcept override;
  hostent* next() noexcept override { return kept(entries_.next()); }
  void rewind() noexcept override { entries_.rewind(); }
  // The front end minimises before it hands the entry out, so the entry
  // stays; it is no longer taken for a new question, though.
  void minimize() noexcept override {
    entries_.minimize();
    reusable_ = false;
  }

 private:
  hostent* kept(hostent* entry) noexcept {
    reusable_ = reusable_ || entry != nullptr;
    return entry;
  }
  bool holds(const void* addr, int len, int af) const noexcept;

  detail::irp_entries<hostent> entries_;
  bool reusable_ = false;  // the last entry may answer without a command
};

hostent* irp_ho::byname2(const char* name, int af) noexcept {
  hostent& last = entries_.last();
  if (reusable_ && last.h_name != nullptr && name != nullptr &&
      std::strcmp(last.h_name, name) == 0 && last.h_addrtype == af) {
    return &last;
  }
  if (!detail::irp_argument_ok(name)) {
    return nullptr;
  }
  return kept(
      entries_.ask("gethostbyname2 %s %s", name, detail::family_word(af)));
}

bool irp_ho::holds(const void* addr, int len, int af) const noexcept {
  const hostent& last = entries_.last();
  if (!reusable_ || last.h_name == nullptr || last.h_addrtype != af ||
      last.h_length != len) {
    return false;
  }
  for (char** a = last.h_addr_list; a != nullptr && *a != nullptr; ++a) {
    if (std::memcmp(*a, addr, static_cast<std::size_t>(len)) == 0) {
      return true;
    }
  }
  return false;
}

// The address must be as long as its family's, so that its text is made
// from the caller's bytes only.
hostent* irp_ho::byaddr(const void* addr, int len, int af) noexcept {
  const int size = detail::host_address_size(af);
  if (addr == nullptr || size == 0 || len != size) {
    return nullptr;
  }
  if (holds(addr, len, af)) {
    return &entries_.last();
  }
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(af, addr, text, sizeof text) == nullptr) {
    return nullptr;
  }
  return kept(
      entries_.ask("gethostbyaddr %s %s", text, detail::family_word(af)));
}

}  // namespace

namespace detail {

std::unique_ptr<irs_ho> irs_irp_ho(irp_connection& conn) noexcept {
  return new_irs_object<irs_ho, irp_ho>(conn);
}

}  // namespace detail
}  // namespace nsw
