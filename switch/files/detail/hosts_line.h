// Reading one line of the hosts file: "address name alias...", with "#"
// starting a comment. Internal to the switch; the parts work in place on
// the line's own text, so an entry costs no copies.
#pragma once

#include <cstddef>
#include <string_view>

#include <nsw/platform/internal/config_notes.h>

namespace nsw::detail {

// An entry keeps at most this many aliases; the alias array has one more
// slot for its terminating null.
inline constexpr std::size_t kMaxAliases = 34;

// The address field and the name of a line, both terminated in the line,
// and the text after the name (the aliases, not yet split).
struct hosts_fields {
  char* address = nullptr;
  char* name = nullptr;
  char* aliases = nullptr;
};

// Splits `line` (its text ends at its first NUL; no newline) into its
// fields, writing terminators into it. False, and the line is to be
// skipped, when it is a comment, has no blank or tab after its address
// field, or has no name after the address. With notes, says why a line
// that is not a comment or blank is skipped.
bool split_hosts_line(char* line, hosts_fields& fields,
                      config_notes* notes = nullptr);

// The family of the address field: AF_INET6 for IPv6 text, AF_INET for any
// form inet_aton accepts (AF_INET6 and the IPv4-mapped form when
// `use_inet6`); the 4 or 16 address bytes go to `address`. 0 when the field
// is neither, and `address` is then undefined (and noted).
int parse_hosts_address(const char* field, bool use_inet6,
                        unsigned char (&address)[16],
                        config_notes* notes = nullptr);

// Splits the alias text into at most kMaxAliases aliases, writing
// terminators into it; `aliases` receives them and a terminating null.
// With notes, says when aliases beyond kMaxAliases are dropped.
void split_aliases(char* text, char* (&aliases)[kMaxAliases + 1],
                   config_notes* notes = nullptr);

// `name` without its trailing dots.
std::string_view without_trailing_dots(std::string_view name);

// True when a hosts entry's name or alias matches the query: both compared
// without their trailing dots and ignoring the case of A-Z, so "Host" finds
// "host." and "host" does not find "hostname". `query` is already stripped.
bool hosts_name_matches(std::string_view query, const char* candidate);

// True when the line's name or one of its first kMaxAliases aliases
// matches the query (as hosts_name_matches); the alias text is left as it
// is, unsplit.
bool line_names_match(const hosts_fields& fields, std::string_view query);

// The 16 bytes are an IPv4-mapped (::ffff:a.b.c.d) or IPv4-compatible
// (twelve zero bytes) address: the hosts map compares such an address as
// the IPv4 address in its last four bytes.
bool has_ipv4_inside(const unsigned char* address);

}  // namespace nsw::detail
