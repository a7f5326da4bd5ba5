// The texts of the h_errno values.
#include <netdb.h>

#include <gtest/gtest.h>

#include <climits>

#include <nsw/resolver/herrno.h>

namespace nsw {
namespace {

// Compares the text hstrerror returns for each named h_errno code, and for numbers outside their
// range, with the expected string.
TEST(Hstrerror, EveryCodeHasItsTextAndOthersOneText) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {NETDB_SUCCESS, "Resolver Error 0 (no error)"},
      {HOST_NOT_FOUND, "Unknown host"},
      {TRY_AGAIN, "Host name lookup failure"},
      {NO_RECOVERY, "Unknown server error"},
      {NO_DATA, "No address associated with name"},
      {NO_ADDRESS, "No address associated with name"},
      {NETDB_INTERNAL, "Resolver internal error"},
      {5, "Unknown resolver error"},
      {-2, "Unknown resolver error"},
      {INT_MIN, "Unknown resolver error"},
      {INT_MAX, "Unknown resolver error"},
  };
  // The numbers 5 and -2 lie just past the two ends of the named codes; INT_MIN and INT_MAX are
  // the extremes.
  for (const auto& c : cases) {
    EXPECT_STREQ(nsw::hstrerror(c.code), c.text) << c.code;
  }
}

}  // namespace
}  // namespace nsw
