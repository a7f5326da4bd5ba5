/*
 * Records a lookup's outcome both in the given state and in the platform's h_errno, and turns such
 * codes into constant text that callers must not free. The state is written through directly, so
 * it must not be null.
 */
#include <nsw/resolver/herrno.h>

#include <netdb.h>

#include <nsw/resolver/resolv.h>

namespace nsw {

int h_errno_set(res_state* state, int value) {
  state->last_h_errno = value;
  h_errno = value;
  return value;
}

const char* hstrerror(int code) noexcept {
  switch (code) {
    case NETDB_SUCCESS:
      return "Resolver Error 0 (no error)";
    case HOST_NOT_FOUND:
      return "Unknown host";
    case TRY_AGAIN:
      return "Host name lookup failure";
    case NO_RECOVERY:
      return "Unknown server error";
    case NO_DATA:
      return "No address associated with name";
    case NETDB_INTERNAL:
      return "Resolver internal error";
    default:
      return "Unknown resolver error";
  }
}

}  // namespace nsw
