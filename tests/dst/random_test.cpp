// The random generators behind key generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <nsw/dst/dst.h>
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

TEST(Random, QuickGeneratorSteps) {
  // From state 5 and counter 7: the state becomes 5<<19 ^ 5<<25 = 0x0A280000,
  // plus the counter; the counter then moves on to 8, and a positive
  // increment is added before it is used.
  dst_s_quick_random_set(5, 7);
  EXPECT_EQ(dst_s_quick_random(0), 0x0A280007U);
  const std::uint32_t s = 0x0A280007U;
  const std::uint32_t mixed = (s >> 13) ^ (s << 19) ^ (s >> 7) ^ (s << 25);
  EXPECT_EQ(dst_s_quick_random(3), mixed + 8 + 3);
  EXPECT_EQ(dst_s_quick_random(-3), ((mixed + 11) >> 13 ^ (mixed + 11) << 19 ^
                                     (mixed + 11) >> 7 ^ (mixed + 11) << 25) +
                                        12);
  // Zero restores the built-in start, so the sequence repeats.
  dst_s_quick_random_set(0, 0);
  const std::uint32_t first = dst_s_quick_random(0);
  dst_s_quick_random_set(0, 0);
  EXPECT_EQ(dst_s_quick_random(0), first);
}

TEST(Random, Modes) {
  struct mode_case {
    const char* what;
    int mode;
    int wanted;
    int result;
  };
  const mode_case cases[] = {
      {"quick", DST_RAND_QUICK, 37, 37},
      {"semi", DST_RAND_SEMI, 37, 37},
      {"system", DST_RAND_STD, 37, 37},
      {"system at its limit", DST_RAND_STD, 2047, 2047},
      {"system past its limit", DST_RAND_STD, 2048, -1},
      {"mode 0", 0, 16, 0},
      {"mode 4", 4, 16, 0},
      {"nothing wanted", DST_RAND_STD, 0, 0},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> first(2048, 0);
    std::vector<unsigned char> second(2048, 0);
    EXPECT_EQ(dst_random(c.mode, c.wanted, first.data()), c.result);
    if (c.result > 0) {
      EXPECT_EQ(dst_random(c.mode, c.wanted, second.data()), c.result);
      EXPECT_NE(first, second);
      // Nothing past what was asked for is touched.
      EXPECT_TRUE(std::all_of(first.begin() + c.wanted, first.end(),
                              [](unsigned char b) { return b == 0; }));
    }
  }
  EXPECT_EQ(dst_random(DST_RAND_STD, 16, nullptr), 0);
  EXPECT_EQ(dst_s_semi_random(nullptr, 16), -2);
  unsigned char out[4];
  EXPECT_EQ(dst_s_semi_random(out, 0), -2);
  EXPECT_EQ(dst_s_random(out, 2048), -1);
}

TEST(Random, SemiRandomStreamsAcrossCalls) {
  // Output is served from the current digest before new steps, so short
  // requests never repeat each other.
  std::vector<std::vector<unsigned char>> pieces;
  for (int i = 0; i < 40; ++i) {
    std::vector<unsigned char> piece(5);
    ASSERT_EQ(dst_s_semi_random(piece.data(), 5), 5);
    pieces.push_back(piece);
  }
  std::sort(pieces.begin(), pieces.end());
  EXPECT_EQ(std::adjacent_find(pieces.begin(), pieces.end()), pieces.end());
}

}  // namespace
}  // namespace nsw::test
