// Reporting the outcome of a host lookup (h_errno).
#pragma once

namespace nsw {

struct res_state;

// Stores `value` in state->last_h_errno and in the platform's h_errno
// (HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA, NETDB_INTERNAL or
// NETDB_SUCCESS from <netdb.h>); returns it.
int h_errno_set(res_state* state, int value);

}  // namespace nsw
