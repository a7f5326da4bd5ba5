#include <nsw/resolver/herrno.h>

#include <netdb.h>

#include <nsw/resolver/resolv.h>

namespace nsw {

int h_errno_set(res_state* state, int value) {
  state->last_h_errno = value;
  h_errno = value;
  return value;
}

}  // namespace nsw
