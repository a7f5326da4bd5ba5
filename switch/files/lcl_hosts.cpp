// The hosts map of the local-file accessor: the hosts file under ETC, one
// entry per line with exactly one address.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/files/detail/hosts_line.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/internal/res_holder.h>

namespace nsw {
namespace {

using detail::host_address_size;
using detail::hosts_fields;

// An address as byaddr compares it: a mapped or compatible IPv6 address
// stands for the IPv4 address in its last four bytes.
struct address_key {
  int family = 0;
  int length = 0;
  const unsigned char* bytes = nullptr;

  address_key(int af, int len, const unsigned char* addr)
      : family(af), length(len), bytes(addr) {
    if (af == AF_INET6 && len == 16 && detail::has_ipv4_inside(addr)) {
      family = AF_INET;
      length = 4;
      bytes = addr + 12;
    }
  }

  bool operator==(const address_key& other) const {
    return family == other.family && length == other.length &&
           std::memcmp(bytes, other.bytes, static_cast<std::size_t>(length)) ==
               0;
  }
};

class lcl_ho final : public irs_ho, public pooled<lcl_ho> {
 public:
  lcl_ho() = default;
  ~lcl_ho() override { minimize(); }

  hostent* byname(const char* name) noexcept override;
  hostent* byname2(const char* name, int af) noexcept override;
  hostent* byaddr(const void* addr, int len, int af) noexcept override;
  hostent* next() noexcept override;
  void rewind() noexcept override;
  void minimize() noexcept override;
  res_state* res_get() noexcept override;
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 private:
  bool ready() noexcept;
  bool opened() noexcept;
  bool use_inet6() const {
    return (resolver_.get()->options & RES_USE_INET6) != 0;
  }
  // The fields of the next line that gives an entry, with its address in
  // address_; false at the end of the file. `wanted` says whether the line
  // is worth the work of reading its address.
  template <typename Wanted>
  bool next_line(hosts_fields& fields, int& family, Wanted wanted);
  hostent* make_entry(hosts_fields& fields, int family);
  hostent* found(hostent* entry);
  // In a round of both families (both_families.h): whether the first
  // lookup read the whole file without a line of `af` for the name, so
  // the second need not read it again.
  bool known_miss(std::string_view name, int af) noexcept;
  void remember_miss(std::string_view name, int af) noexcept;

  db_file file_;
  std::string line_;  // the last line read; the entry points into it
  hostent entry_{};
  char* addresses_[2] = {};
  char* aliases_[detail::kMaxAliases + 1] = {};
  unsigned char address_[16] = {};
  res_holder resolver_;
  unsigned miss_round_ = 0;  // both_families::id; 0 for none
  int miss_family_ = 0;
  std::string miss_name_;
};

// Unlike the accessor's, the map's state is initialised only when an
// operation needs it (ready).
res_state* lcl_ho::res_get() noexcept { return resolver_.get_or_make(); }

// Every operation starts here: the map needs an initialised resolver state
// for its option bits and to report h_errno.
bool lcl_ho::ready() noexcept { return resolver_.get_initialised() != nullptr; }

bool lcl_ho::opened() noexcept {
  if (!file_.is_open()) {
    rewind();
  }
  return file_.is_open();
}

template <typename Wanted>
bool lcl_ho::next_line(hosts_fields& fields, int& family, Wanted wanted) {
  while (file_.read_line(line_)) {
    if (!detail::split_hosts_line(line_.data(), fields) || !wanted(fields)) {
      continue;
    }
    family = detail::parse_hosts_address(fields.address, use_inet6(), address_);
    if (family != 0) {
      return true;
    }
  }
  return false;
}

hostent* lcl_ho::make_entry(hosts_fields& fields, int family) {
  detail::split_aliases(fields.aliases, aliases_);
  addresses_[0] = reinterpret_cast<char*>(address_);
  addresses_[1] = nullptr;
  entry_.h_name = fields.name;
  entry_.h_aliases = aliases_;
  entry_.h_addrtype = family;
  entry_.h_length = host_address_size(family);
  entry_.h_addr_list = addresses_;
  return &entry_;
}

hostent* lcl_ho::found(hostent* entry) {
  h_errno_set(resolver_.get(),
              entry != nullptr ? NETDB_SUCCESS : HOST_NOT_FOUND);
  return entry;
}

hostent* lcl_ho::next() noexcept {
  if (!ready()) {
    return nullptr;
  }
  if (!opened()) {
    h_errno_set(resolver_.get(), NETDB_INTERNAL);
    return nullptr;
  }
  hosts_fields fields;
  int family = 0;
  if (!next_line(fields, family, [](const hosts_fields&) { return true; })) {
    return found(nullptr);
  }
  return found(make_entry(fields, family));
}

hostent* lcl_ho::byname(const char* name) noexcept {
  if (!ready()) {
    return nullptr;
  }
  if (use_inet6()) {
    if (hostent* entry = byname2(name, AF_INET6)) {
      return entry;
    }
  }
  return byname2(name, AF_INET);
}

hostent* lcl_ho::byname2(const char* name, int af) noexcept {
  if (!ready()) {
    return nullptr;
  }
  const std::string_view query = detail::without_trailing_dots(name);
  if (known_miss(query, af)) {
    return found(nullptr);
  }
  rewind();
  if (!file_.is_open()) {
    return found(nullptr);
  }
  // The names are compared before the address is read: most lines fail on
  // the name, and reading an address costs more than comparing a name.
  auto named = [query](const hosts_fields& fields) {
    return detail::line_names_match(fields, query);
  };
  hosts_fields fields;
  int family = 0;
  bool other_seen = false;
  while (next_line(fields, family, named)) {
    if (family == af) {
      return found(make_entry(fields, family));
    }
    other_seen = true;
  }
  if (!other_seen) {
    remember_miss(query, af == AF_INET ? AF_INET6 : AF_INET);
  }
  return found(nullptr);
}

bool lcl_ho::known_miss(std::string_view name, int af) noexcept {
  const both_families* round = both_families::current();
  if (round == nullptr || !round->at_second() || miss_round_ != round->id() ||
      miss_family_ != af || miss_name_ != name) {
    return false;
  }
  miss_round_ = 0;
  return true;
}

void lcl_ho::remember_miss(std::string_view name, int af) noexcept {
  const both_families* round = both_families::current();
  if (round == nullptr || round->at_second()) {
    return;
  }
  try {
    miss_name_.assign(name);
  } catch (const std::bad_alloc&) {
    return;  // the second lookup reads the file
  }
  miss_round_ = round->id();
  miss_family_ = af;
}

hostent* lcl_ho::byaddr(const void* addr, int len, int af) noexcept {
  if (!ready()) {
    return nullptr;
  }
  const address_key query(af, len, static_cast<const unsigned char*>(addr));
  const int size = host_address_size(query.family);
  if (size == 0 || query.length < size) {
    errno = size == 0 ? EAFNOSUPPORT : EINVAL;
    h_errno_set(resolver_.get(), NETDB_INTERNAL);
    return nullptr;
  }
  const address_key wanted(query.family, size, query.bytes);
  rewind();
  if (!file_.is_open()) {
    return found(nullptr);
  }
  hosts_fields fields;
  int family = 0;
  auto every = [](const hosts_fields&) { return true; };
  while (next_line(fields, family, every)) {
    if (address_key(family, host_address_size(family), address_) == wanted) {
      return found(make_entry(fields, family));
    }
  }
  return found(nullptr);
}

// A file that is open is read again from its start; one that cannot be
// (or is not open) is opened afresh.
void lcl_ho::rewind() noexcept {
  if (file_.is_open() && file_.rewind()) {
    return;
  }
  file_.close();
  file_.open(getos2path("ETC", "hosts"));
}

void lcl_ho::minimize() noexcept {
  file_.close();
  if (resolver_.get() != nullptr) {
    res_nclose(resolver_.get());
  }
}

}  // namespace

std::unique_ptr<irs_ho> irs_lcl_ho(irs_acc& /*acc: not used*/) noexcept {
  return detail::new_irs_object<irs_ho, lcl_ho>();
}

}  // namespace nsw
