// The check of the resolver's configuration: a state initialised as
// res_ninit does, with notes on the lines of its file that are passed
// over.
#pragma once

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

}  // namespace nsw
