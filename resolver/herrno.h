// Reporting the outcome of a host lookup (h_errno).
#pragma once

namespace nsw {

struct res_state;

// Stores `value` in state->last_h_errno and in the platform's h_errno
// (HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA, NETDB_INTERNAL or
// NETDB_SUCCESS from <netdb.h>); returns it.
int h_errno_set(res_state* state, int value);

// The text of an h_errno value, constant:
//   NETDB_SUCCESS   "Resolver Error 0 (no error)"
//   HOST_NOT_FOUND  "Unknown host"
//   TRY_AGAIN       "Host name lookup failure"
//   NO_RECOVERY     "Unknown server error"
//   NO_DATA         "No address associated with name"
//   NETDB_INTERNAL  "Resolver internal error"
//   anything else   "Unknown resolver error"
const char* hstrerror(int code) noexcept;

}  // namespace nsw
