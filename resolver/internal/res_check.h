// The check of the resolver's configuration: a state initialised as
// res_ninit does, with notes on the lines of its file that are passed
// over, and its servers in the form of the file's lines.
#pragma once

#include <cstddef>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/resolver/resolv.h>

namespace nsw {

// res_ninit(state), noting in `notes` every line of "resolv2" (or of the
// host's "resolv.conf" in its place) that is ignored or read otherwise
// than written: unknown keywords and option words, name servers that are
// not addresses or past the third, sortlist entries that are not
// addresses, numbers above their limits, domains and search lists cut,
// "domain" and "search" ignored because LOCALDOMAIN is set. Returns 0
// when the file was read, else why it could not be opened (an errno code,
// ENOENT when there is none); the state is initialised either way.
int res_ninit_noting(res_state* state, config_notes& notes);

// Room for res_nameserver_text.
inline constexpr std::size_t RES_NAMESERVER_TEXT_SIZE = 72;

// A server as a "nameserver" line gives it: the address alone on port 53
// ("192.0.2.1", "2001:db8::1", "fe80::1%2"), else with its port
// ("192.0.2.1:5353", "[2001:db8::1]:5353"); "?" for another family.
void res_nameserver_text(const res_sockaddr_union& server, char* text,
                         std::size_t size);

}  // namespace nsw
