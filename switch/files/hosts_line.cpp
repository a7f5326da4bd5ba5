#include <nsw/switch/files/detail/hosts_line.h>

#include <netinet/in.h>

#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {
namespace {

// Ends the word that starts at `p` and returns where the next one may begin.
char* end_word(char* p) {
  char* end = skip_word(p);
  if (*end == '\0') {
    return end;
  }
  *end = '\0';
  return end + 1;
}

// Both texts already without their trailing dots. Compared over the longer
// of the two lengths, texts of different lengths never match: the shorter
// one ends there in a dot or its terminator while the longer one has a
// character that is neither.
bool same_name(std::string_view query, std::string_view other) {
  return other.size() == query.size() &&
         equal_ignoring_case(query.data(), other.data(), query.size());
}

}  // namespace

bool split_hosts_line(char* line, hosts_fields& fields, config_notes* notes) {
  if (*line == '#') {
    return false;
  }
  detail::cut_comment(line);
  // Without a blank or tab after the address field (an address alone, or
  // nothing), the name is the empty text at its end.
  char* name = skip_word(line);
  if (*name != '\0') {
    *name = '\0';
    name = skip_blanks(name + 1);
  }
  if (*name == '\0') {
    if (*line != '\0') {
      note(notes, "no name after the address \"%.*s\": the line is ignored",
           quoted_length(line), line);
    }
    return false;
  }
  if (*line == '\0') {
    note(notes,
         "the line starts with a blank or tab, so it has no address: "
         "the line is ignored");
  }
  fields.address = line;
  fields.name = name;
  fields.aliases = end_word(name);
  return true;
}

int parse_hosts_address(const char* field, bool use_inet6,
                        unsigned char (&address)[16], config_notes* notes) {
  // IPv6 text always has a colon; most fields are IPv4 and need not be
  // read twice.
  if (std::strchr(field, ':') != nullptr &&
      inet_pton(AF_INET6, field, address) > 0) {
    return AF_INET6;
  }
  in_addr v4{};
  if (inet_aton(field, &v4) == 0) {
    // A field that is empty has been noted as a line without an address.
    if (*field != '\0') {
      note(notes,
           "\"%.*s\" is not an IPv4 or IPv6 address: the line is "
           "ignored",
           quoted_length(field), field);
    }
    return 0;
  }
  std::memcpy(address, &v4, sizeof v4);
  if (!use_inet6) {
    return AF_INET;
  }
  map_v4v6_address(address, address);
  return AF_INET6;
}

void split_aliases(char* text, char* (&aliases)[kMaxAliases + 1],
                   config_notes* notes) {
  std::size_t count = 0;
  char* p = skip_blanks(text);
  while (*p != '\0' && count < kMaxAliases) {
    aliases[count++] = p;
    p = skip_blanks(end_word(p));
  }
  aliases[count] = nullptr;
  if (*p != '\0') {
    note(notes, "more than %zu aliases: the rest are ignored", kMaxAliases);
  }
}

std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') {
    name.remove_suffix(1);
  }
  return name;
}

bool hosts_name_matches(std::string_view query, const char* candidate) {
  return same_name(query, without_trailing_dots(candidate));
}

bool line_names_match(const hosts_fields& fields, std::string_view query) {
  if (hosts_name_matches(query, fields.name)) {
    return true;
  }
  const char* p = fields.aliases;
  for (std::size_t count = 0; count < kMaxAliases; ++count) {
    const char* start = skip_blanks(p);
    p = skip_word(start);
    if (p == start) {
      return false;
    }
    const std::string_view alias(start, static_cast<std::size_t>(p - start));
    if (same_name(query, without_trailing_dots(alias))) {
      return true;
    }
  }
  return false;
}

bool has_ipv4_inside(const unsigned char* address) {
  static constexpr unsigned char kZeros[12] = {};
  if (std::memcmp(address, kZeros, 10) != 0) {
    return false;
  }
  return (address[10] == 0xff && address[11] == 0xff) ||
         (address[10] == 0 && address[11] == 0);
}

}  // namespace nsw::detail
