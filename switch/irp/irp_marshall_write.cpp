// The writers of the records' text form.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {

using detail::family_word;
using detail::kIrpFieldSep;
using detail::kIrpHostSep;
using detail::joined_length;
using detail::put_list;
using detail::text_cursor;
using detail::text_length;
using detail::write_record;

namespace {

// A number field's text.
struct number_text {
  explicit number_text(long long value) noexcept {
    std::snprintf(text, sizeof text, "%lld", value);
  }
  std::size_t size() const noexcept { return std::strlen(text); }
  char text[24];
};

const char* or_empty(const char* text) { return text == nullptr ? "" : text; }

// The room an address of the family takes at most in presentation form.
std::size_t address_room(int af) {
  return af == AF_INET ? INET_ADDRSTRLEN : INET6_ADDRSTRLEN;
}

std::size_t address_count(char* const* list) {
  std::size_t count = 0;
  for (; list != nullptr && list[count] != nullptr; ++count) {
  }
  return count;
}

bool put_addresses(text_cursor& out, const hostent& ho) {
  for (std::size_t i = 0; ho.h_addr_list[i] != nullptr; ++i) {
    if (i > 0) {
      out.put(',');
    }
    // The kept terminator's byte may take the NUL of the address text.
    if (inet_ntop(ho.h_addrtype, ho.h_addr_list[i], out.next(),
                  out.room() + 1) == nullptr) {
      return false;
    }
    out.skip(std::strlen(out.next()));
  }
  return true;
}

// A netgroup part holding one of these could not be read back as itself.
bool writable_part(const char* part) {
  for (const char* c = part; c != nullptr && *c != '\0'; ++c) {
    if (*c == ',' || *c == '(' || *c == ')' || is_space(*c)) {
      return false;
    }
  }
  return true;
}

// Network writers: "name:aliases:type:network:".
int write_network(const char* name, char* const* aliases, int af,
                  const char* network, char** text, std::size_t* size) {
  const char* type = family_word(af);
  const std::size_t needed = text_length(name) + 1 + joined_length(aliases) +
                             1 + std::strlen(type) + 1 + std::strlen(network) +
                             1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put(or_empty(name));
    out.put(kIrpFieldSep);
    put_list(out, aliases);
    out.put(kIrpFieldSep);
    out.put(type);
    out.put(kIrpFieldSep);
    out.put(network);
    out.put(kIrpFieldSep);
    return true;
  });
}

// Room for any IPv4 network in prefix notation, with the generous room
// checks of inet_net_ntop ("255.255.255.255/32" asks for 20 bytes).
constexpr std::size_t kNetworkTextSize = 24;

}  // namespace

int irp_marshall_gr(const group* gr, char** text, std::size_t* size) noexcept {
  if (gr == nullptr || size == nullptr) {
    return fail_int(EINVAL);
  }
  const number_text gid(static_cast<long>(gr->gr_gid));
  const std::size_t needed = text_length(gr->gr_name) + 1 +
                             text_length(gr->gr_passwd) + 1 + gid.size() + 1 +
                             joined_length(gr->gr_mem) + 1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put(or_empty(gr->gr_name));
    out.put(kIrpFieldSep);
    out.put(or_empty(gr->gr_passwd));
    out.put(kIrpFieldSep);
    out.put(gid.text);
    out.put(kIrpFieldSep);
    put_list(out, gr->gr_mem);
    out.put(kIrpFieldSep);
    return true;
  });
}

// The port goes out as a signed 16-bit number in host byte order.
int irp_marshall_sv(const servent* sv, char** text,
                    std::size_t* size) noexcept {
  if (sv == nullptr || size == nullptr) {
    return fail_int(EINVAL);
  }
  const number_text port(
      static_cast<std::int16_t>(ntohs(static_cast<std::uint16_t>(sv->s_port))));
  const std::size_t needed = text_length(sv->s_name) + 1 +
                             joined_length(sv->s_aliases) + 1 + port.size() +
                             1 + text_length(sv->s_proto) + 1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put(or_empty(sv->s_name));
    out.put(kIrpFieldSep);
    put_list(out, sv->s_aliases);
    out.put(kIrpFieldSep);
    out.put(port.text);
    out.put(kIrpFieldSep);
    out.put(or_empty(sv->s_proto));
    out.put(kIrpFieldSep);
    return true;
  });
}

int irp_marshall_pr(const protoent* pr, char** text,
                    std::size_t* size) noexcept {
  if (pr == nullptr || size == nullptr) {
    return fail_int(EINVAL);
  }
  const number_text number(pr->p_proto);
  const std::size_t needed = text_length(pr->p_name) + 1 +
                             joined_length(pr->p_aliases) + 1 + number.size() +
                             1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put(or_empty(pr->p_name));
    out.put(kIrpFieldSep);
    put_list(out, pr->p_aliases);
    out.put(kIrpFieldSep);
    out.put(number.text);
    out.put(kIrpFieldSep);
    return true;
  });
}

int irp_marshall_ho(const hostent* ho, char** text,
                    std::size_t* size) noexcept {
  if (ho == nullptr || size == nullptr ||
      (ho->h_addrtype != AF_INET && ho->h_addrtype != AF_INET6)) {
    return fail_int(EINVAL);
  }
  const char* type = family_word(ho->h_addrtype);
  const number_text length(ho->h_length);
  const std::size_t addresses =
      address_count(ho->h_addr_list) * address_room(ho->h_addrtype);
  const std::size_t needed =
      text_length(ho->h_name) + 1 + joined_length(ho->h_aliases) + 1 +
      std::strlen(type) + 1 + length.size() + 1 + addresses + 1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put(or_empty(ho->h_name));
    out.put(kIrpHostSep);
    put_list(out, ho->h_aliases);
    out.put(kIrpHostSep);
    out.put(type);
    out.put(kIrpHostSep);
    out.put(length.text);
    out.put(kIrpHostSep);
    if (ho->h_addr_list != nullptr && !put_addresses(out, *ho)) {
      return false;
    }
    out.put(kIrpHostSep);
    return true;
  });
}

int irp_marshall_ng(const char* host, const char* user, const char* domain,
                    char** text, std::size_t* size) noexcept {
  if (size == nullptr || !writable_part(host) || !writable_part(user) ||
      !writable_part(domain)) {
    return fail_int(EINVAL);
  }
  const std::size_t needed = 1 + text_length(host) + 1 + text_length(user) + 1 +
                             text_length(domain) + 1 + 1;
  return write_record(text, size, needed, [&](text_cursor& out) {
    out.put('(');
    out.put(or_empty(host));
    out.put(',');
    out.put(or_empty(user));
    out.put(',');
    out.put(or_empty(domain));
    out.put(')');
    return true;
  });
}

int irp_marshall_nw(const nwent* nw, char** text, std::size_t* size) noexcept {
  if (nw == nullptr || size == nullptr || nw->n_addr == nullptr) {
    return fail_int(EINVAL);
  }
  char network[kNetworkTextSize];
  if (inet_net_ntop(nw->n_addrtype, nw->n_addr, nw->n_length, network,
                    sizeof network) == nullptr) {
    return -1;
  }
  return write_network(nw->n_name, nw->n_aliases, nw->n_addrtype, network, text,
                       size);
}

int irp_marshall_ne(const netent* ne, char** text, std::size_t* size) noexcept {
  if (ne == nullptr || size == nullptr || ne->n_addrtype != AF_INET) {
    return fail_int(EINVAL);
  }
  const std::uint32_t number = htonl(ne->n_net);
  char network[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &number, network, sizeof network) == nullptr) {
    return -1;
  }
  return write_network(ne->n_name, ne->n_aliases, ne->n_addrtype, network, text,
                       size);
}

}  // namespace nsw
