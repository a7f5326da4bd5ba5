/*
 * Exercises the assertion macros in two ways. Fixture tests install a handler that records each
 * failure in a shared vector and returns, so one test can trip several checks and then inspect
 * what arrived. Tests of the default handler run the failing check in a death test's child process
 * and match what it prints to standard error. Several expectations depend on exact source line
 * numbers, so lines must not be inserted between a `__LINE__` anchor and the checks it counts.
 */
#include <nsw/support/assertions.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/exact_regex.h"

namespace nsw {
namespace {

struct failure {
  std::string file;
  int line;
  int type;
  std::string cond;
  int print_errno;
};

std::vector<failure> failures;

// Copies both texts into strings, so an entry does not depend on the macro's pointers. It returns
// normally, which lets the code after a failed check run.
void record_failure(const char* file, int line, int type, const char* cond,
                    int print_errno) {
  failures.push_back({file, line, type, cond, print_errno});
}

// Installs the recording handler for one test and restores the default.
class AssertionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    failures.clear();
    set_assertion_failure_callback(record_failure);
  }
  void TearDown() override { set_assertion_failure_callback(nullptr); }
};

TEST_F(AssertionsTest, FailedChecksReachTheHandlerWithTheirDetails) {
  // Line anchor: the first check is at base + 1 and the sixth at base + 6, so the six must stay on
  // consecutive lines directly below.
  const int base = __LINE__;
  REQUIRE(1 + 1 == 3);
  ENSURE(false);
  INSIST(base < 0);
  INVARIANT(nullptr != nullptr);
  REQUIRE_ERR(base == 0);
  INVARIANT_ERR(false && true);
  const failure expected[] = {
      {__FILE__, base + 1, assert_require, "1 + 1 == 3", 0},
      {__FILE__, base + 2, assert_ensure, "false", 0},
      {__FILE__, base + 3, assert_insist, "base < 0", 0},
      {__FILE__, base + 4, assert_invariant, "nullptr != nullptr", 0},
      {__FILE__, base + 5, assert_require, "base == 0", 1},
      {__FILE__, base + 6, assert_invariant, "false && true", 1},
  };
  // Fatal on mismatch, because the loop indexes `expected` by the size of `failures`.
  ASSERT_EQ(failures.size(), std::size(expected));
  for (std::size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(expected[i].cond);
    EXPECT_EQ(failures[i].file, expected[i].file);
    EXPECT_EQ(failures[i].line, expected[i].line);
    EXPECT_EQ(failures[i].type, expected[i].type);
    EXPECT_EQ(failures[i].cond, expected[i].cond);
    EXPECT_EQ(failures[i].print_errno, expected[i].print_errno);
  }
}

// The recorded text must keep this name; had the argument been expanded before being turned into
// text, it would read "(2 + 2) > 5".
#define NSW_TEST_LIMIT (2 + 2)

TEST_F(AssertionsTest, TheConditionTextIsTheSourceTextUnexpanded) {
  INSIST(NSW_TEST_LIMIT > 5);
  REQUIRE_ERR(NULL != NULL);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].cond, "NSW_TEST_LIMIT > 5");
  EXPECT_EQ(failures[1].cond, "NULL != NULL");
}

TEST_F(AssertionsTest, PassingChecksEvaluateTheConditionOnceAndStaySilent) {
  // A condition evaluated twice would push the counter past 4.
  int evaluations = 0;
  REQUIRE(++evaluations == 1);
  ENSURE(++evaluations == 2);
  INSIST(++evaluations == 3);
  INVARIANT(++evaluations == 4);
  EXPECT_EQ(evaluations, 4);
  EXPECT_TRUE(failures.empty());
}

TEST_F(AssertionsTest, AReturningHandlerLetsTheRoutineContinue) {
  int reached = 0;
  INSIST(reached == 1);
  reached = 1;
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(AssertionsTest, NullRestoresTheDefaultHandler) {
  set_assertion_failure_callback(nullptr);
  EXPECT_DEATH(INSIST(failures.size() == 99), "INSIST");
  EXPECT_TRUE(failures.empty());
}

// The function must stay on the very next line, since the expected message is built from this
// number.
const int insist_line = __LINE__ + 1;
void fail_insist() { INSIST(2 < 1); }

// Counts three lines down to the `REQUIRE_ERR`, not to the function's head.
const int require_err_line = __LINE__ + 3;
void fail_require_with_errno() {
  // Set right before the check, because the expected message contains the text for ENOENT.
  errno = ENOENT;
  REQUIRE_ERR(sizeof(int) == 0);
}

TEST(DefaultAssertionHandler, PrintsOneLineAndAborts) {
  const std::string file = __FILE__;
  EXPECT_DEATH(fail_insist(),
               test::exactly(file + ":" + std::to_string(insist_line) +
                             ": INSIST(2 < 1) failed.\n"));
  EXPECT_DEATH(fail_require_with_errno(),
               test::exactly(file + ":" + std::to_string(require_err_line) +
                             ": REQUIRE(sizeof(int) == 0): " +
                             std::strerror(ENOENT) + " failed.\n"));
}

TEST(AssertionTypeToText, NamesTheFourKindsAndNothingElse) {
  EXPECT_STREQ(assertion_type_to_text(0), "REQUIRE");
  EXPECT_STREQ(assertion_type_to_text(1), "ENSURE");
  EXPECT_STREQ(assertion_type_to_text(2), "INSIST");
  EXPECT_STREQ(assertion_type_to_text(3), "INVARIANT");
  // Values just outside 0 to 3 give null, so a caller must test the result before printing it.
  EXPECT_EQ(assertion_type_to_text(4), nullptr);
  EXPECT_EQ(assertion_type_to_text(-1), nullptr);
}

}  // namespace
}  // namespace nsw
