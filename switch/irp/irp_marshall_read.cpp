// The readers of the records' text form, and the release of what they made.
//
// Every reader first splits the text into its fields, then converts each
// into a value it owns; only when all have converted does it hand them to
// the record.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {

using detail::c_owned;
using detail::field_cursor;
using detail::free_list;
using detail::kIrpFieldSep;
using detail::kIrpHostSep;
using detail::read_family;
using detail::read_number;
using detail::read_text;
using detail::split_list;

namespace {

// The first N fields of `text`; false with EINVAL when one lacks its
// separator.
template <std::size_t N>
bool split_fields(const char* text, char separator,
                  std::string_view (&fields)[N]) {
  field_cursor cursor(text, separator);
  for (std::string_view& field : fields) {
    if (!cursor.next(field)) {
      return false;
    }
  }
  return true;
}

// The name and alias fields that every record but the group begins with.
struct named_fields {
  c_owned<char> name;
  c_owned<char*> aliases;

  bool read(std::string_view name_field, std::string_view alias_field) {
    name = read_text(name_field, false);
    if (name.get() == nullptr) {
      return false;
    }
    aliases = split_list(alias_field);
    return aliases.get() != nullptr;
  }
};

// Each element converted to a new block of the family's length.
char** read_addresses(std::string_view field, int af, int length) {
  if (field.empty()) {
    return fail_null(EINVAL);
  }
  c_owned<char*> list;
  list = split_list(field);
  if (list.get() == nullptr) {
    return nullptr;
  }
  for (char** item = list.get(); *item != nullptr; ++item) {
    void* address = std::malloc(static_cast<std::size_t>(length));
    if (address == nullptr) {
      return fail_null(ENOMEM);
    }
    if (inet_pton(af, *item, address) != 1) {
      std::free(address);
      return fail_null(EINVAL);
    }
    std::free(*item);
    *item = static_cast<char*>(address);
  }
  return list.release();
}

// A network field: its 4 bytes (zero beyond the prefix) and prefix length.
struct network_value {
  unsigned char bytes[4] = {};
  int bits = -1;
};

// Network texts are read, like numbers, into a 24-byte scratch text.
bool read_network(std::string_view field, int af, network_value& out) {
  char scratch[24];
  if (field.empty() || field.size() >= sizeof scratch) {
    return fail_false(EINVAL);
  }
  std::memcpy(scratch, field.data(), field.size());
  scratch[field.size()] = '\0';
  out.bits = inet_net_pton(af, scratch, out.bytes, sizeof out.bytes);
  return out.bits >= 0;
}

// The fields both network records share.
struct network_fields {
  named_fields names;
  int af = -1;
  network_value network;

  bool read(const char* text) {
    std::string_view fields[4];
    if (!split_fields(text, kIrpFieldSep, fields) ||
        !names.read(fields[0], fields[1])) {
      return false;
    }
    af = read_family(fields[2]);
    return af >= 0 && read_network(fields[3], af, network);
  }
};

// Copies of the three parts; an empty part stays null.
bool copy_part(std::string_view part, c_owned<char>& out) {
  if (part.empty()) {
    return true;
  }
  out = detail::copy_text(part);
  return out.get() != nullptr;
}

}  // namespace

int irp_unmarshall_gr(group* gr, const char* text) noexcept {
  if (gr == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  std::string_view fields[4];
  c_owned<char> name;
  c_owned<char> password;
  long long gid = 0;
  c_owned<char*> members;
  if (!split_fields(text, kIrpFieldSep, fields) ||
      (name = read_text(fields[0], false)).get() == nullptr ||
      (password = read_text(fields[1], true)).get() == nullptr ||
      !read_number(fields[2], 0, std::numeric_limits<gid_t>::max(), gid) ||
      (members = split_list(fields[3])).get() == nullptr) {
    return -1;
  }
  gr->gr_name = name.release();
  gr->gr_passwd = password.release();
  gr->gr_gid = static_cast<gid_t>(gid);
  gr->gr_mem = members.release();
  return 0;
}

int irp_unmarshall_sv(servent* sv, const char* text) noexcept {
  if (sv == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  std::string_view fields[4];
  named_fields names;
  long long port = 0;
  c_owned<char> proto;
  if (!split_fields(text, kIrpFieldSep, fields) ||
      !names.read(fields[0], fields[1]) ||
      !read_number(fields[2], std::numeric_limits<std::int16_t>::min(),
                   std::numeric_limits<std::int16_t>::max(), port) ||
      (proto = read_text(fields[3], true)).get() == nullptr) {
    return -1;
  }
  sv->s_name = names.name.release();
  sv->s_aliases = names.aliases.release();
  sv->s_port = htons(static_cast<std::uint16_t>(port));
  sv->s_proto = proto.release();
  return 0;
}

int irp_unmarshall_pr(protoent* pr, const char* text) noexcept {
  if (pr == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  std::string_view fields[3];
  named_fields names;
  long long number = 0;
  if (!split_fields(text, kIrpFieldSep, fields) ||
      !names.read(fields[0], fields[1]) ||
      !read_number(fields[2], std::numeric_limits<int>::min(),
                   std::numeric_limits<int>::max(), number)) {
    return -1;
  }
  pr->p_name = names.name.release();
  pr->p_aliases = names.aliases.release();
  pr->p_proto = static_cast<int>(number);
  return 0;
}

int irp_unmarshall_ho(hostent* ho, const char* text) noexcept {
  if (ho == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  std::string_view fields[5];
  named_fields names;
  long long length = 0;
  if (!split_fields(text, kIrpHostSep, fields) ||
      !names.read(fields[0], fields[1])) {
    return -1;
  }
  const int af = read_family(fields[2]);
  const int wanted = af == AF_INET ? 4 : 16;
  if (af < 0 || !read_number(fields[3], wanted, wanted, length)) {
    return -1;
  }
  c_owned<char*> addresses;
  if ((addresses = read_addresses(fields[4], af, wanted)).get() == nullptr) {
    return -1;
  }
  ho->h_name = names.name.release();
  ho->h_aliases = names.aliases.release();
  ho->h_addrtype = af;
  ho->h_length = wanted;
  ho->h_addr_list = addresses.release();
  return 0;
}

int irp_unmarshall_ng(char** host, char** user, char** domain,
                      const char* text) noexcept {
  if (host == nullptr || user == nullptr || domain == nullptr ||
      text == nullptr) {
    return fail_int(EINVAL);
  }
  *host = *user = *domain = nullptr;
  std::string_view rest(text);
  while (!rest.empty() && is_space(rest.front())) {
    rest.remove_prefix(1);
  }
  const std::size_t first = rest.find(',');
  const std::size_t second = rest.find(',', first + 1);
  const std::size_t close = rest.find(')', second + 1);
  if (rest.empty() || rest.front() != '(' || first == std::string_view::npos ||
      second == std::string_view::npos || close == std::string_view::npos) {
    return fail_int(EINVAL);
  }
  c_owned<char> parts[3];
  if (!copy_part(rest.substr(1, first - 1), parts[0]) ||
      !copy_part(rest.substr(first + 1, second - first - 1), parts[1]) ||
      !copy_part(rest.substr(second + 1, close - second - 1), parts[2])) {
    return -1;
  }
  *host = parts[0].release();
  *user = parts[1].release();
  *domain = parts[2].release();
  return 0;
}

int irp_unmarshall_nw(nwent* nw, const char* text) noexcept {
  if (nw == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  network_fields fields;
  if (!fields.read(text)) {
    return -1;
  }
  void* address = std::malloc(sizeof fields.network.bytes);
  if (address == nullptr) {
    return fail_int(ENOMEM);
  }
  std::memcpy(address, fields.network.bytes, sizeof fields.network.bytes);
  nw->n_name = fields.names.name.release();
  nw->n_aliases = fields.names.aliases.release();
  nw->n_addrtype = fields.af;
  nw->n_addr = address;
  nw->n_length = fields.network.bits;
  return 0;
}

int irp_unmarshall_ne(netent* ne, const char* text) noexcept {
  if (ne == nullptr || text == nullptr) {
    return fail_int(EINVAL);
  }
  network_fields fields;
  if (!fields.read(text)) {
    return -1;
  }
  std::uint32_t number = 0;
  std::memcpy(&number, fields.network.bytes, sizeof number);
  ne->n_name = fields.names.name.release();
  ne->n_aliases = fields.names.aliases.release();
  ne->n_addrtype = fields.af;
  ne->n_net = ntohl(number);
  return 0;
}

void irp_release_gr(group* gr) noexcept {
  std::free(gr->gr_name);
  std::free(gr->gr_passwd);
  free_list(gr->gr_mem);
  *gr = group{};
}

void irp_release_sv(servent* sv) noexcept {
  std::free(sv->s_name);
  free_list(sv->s_aliases);
  std::free(sv->s_proto);
  *sv = servent{};
}

void irp_release_pr(protoent* pr) noexcept {
  std::free(pr->p_name);
  free_list(pr->p_aliases);
  *pr = protoent{};
}

void irp_release_ho(hostent* ho) noexcept {
  std::free(ho->h_name);
  free_list(ho->h_aliases);
  free_list(ho->h_addr_list);
  *ho = hostent{};
}

void irp_release_nw(nwent* nw) noexcept {
  std::free(nw->n_name);
  free_list(nw->n_aliases);
  std::free(nw->n_addr);
  *nw = nwent{};
}

void irp_release_ne(netent* ne) noexcept {
  std::free(ne->n_name);
  free_list(ne->n_aliases);
  *ne = netent{};
}

}  // namespace nsw
