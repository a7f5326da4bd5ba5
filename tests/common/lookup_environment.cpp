/*
 * Clears the process-wide lookup state when a test's environment is made and when it goes.
 */
#include "tests/common/lookup_environment.h"

#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>

namespace nsw::test {

LookupEnvironment::LookupEnvironment() { reset(); }

LookupEnvironment::~LookupEnvironment() { reset(); }

void LookupEnvironment::reset() {
  irs_destroy();
  // Close first: the assignment below would lose the open sockets.
  res_nclose(&_res);
  _res = res_state{};
}

}  // namespace nsw::test
