// The configuration check under a shortage of memory: a note it could not
// keep must not leave the check looking clean.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include <nsw/switch/check/internal/config_check.h>
#include "tests/common/failing_allocation.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

TEST(ConfigCheck, ANoteLostForWantOfMemoryIsAFailureNotACleanCheck) {
  test::TempDir etc;
  etc.write("irs.conf", "hosts local\n");
  etc.write("hosts",
            "this-line-has-no-address-and-is-long-enough-to-allocate\n");
  test::ScopedEnv env("ETC", etc.path().string());
  test::LookupEnvironment::reset();
  // Each run fails one allocation more, until a run needs none refused.
  for (std::size_t nth = 1;; ++nth) {
    config_check out;
    bool ok = false;
    int error = 0;
    std::size_t refused = 0;
    {
      test::FailingAllocations failing(test::FailingAllocations::only_nth{nth});
      ok = check_configuration(out);
      error = errno;
      refused = failing.refused();
    }
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    if (ok) {
      EXPECT_FALSE(out.clean());
    } else {
      EXPECT_EQ(error, ENOMEM);
    }
    if (refused == 0) {
      ASSERT_TRUE(ok);
      break;
    }
  }
}

}  // namespace
}  // namespace nsw
