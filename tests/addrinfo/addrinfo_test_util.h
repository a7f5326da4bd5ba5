// getaddrinfo's outcome as plain text.
#pragma once

#include <netdb.h>

#include <string>
#include <vector>

#include "tests/common/lookup_environment.h"
#include "tests/common/test_util.h"

namespace nsw::test {

struct Outcome {
  int code = 0;
  // One line per record: "<family> <address> port <n> sock <n> proto <n>",
  // then " flags <n>" when not 0 and " canon <name>" when present.
  std::vector<std::string> records;
};

// Calls nsw::getaddrinfo and releases the list it returns. A failure must
// leave the result pointer alone.
Outcome resolve(const char* host, const char* service, const addrinfo* hints);
Outcome resolve(const char* host, const char* service, int flags, int family,
                int socktype, int protocol = 0);

std::string describe(const addrinfo& record);

// Fails each allocation of a call that succeeds, in turn: every failure
// must be EAI_MEMORY with nothing kept and nothing allocated after it, and
// the call must succeed with the same records once the failure falls past
// its last allocation (two blocks per record, three with a canonical
// name).
void expect_each_allocation_failure_clean(const char* host, const char* service,
                                          int flags, int family, int socktype);

}  // namespace nsw::test
