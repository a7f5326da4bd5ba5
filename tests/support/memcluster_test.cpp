#include <nsw/support/memcluster.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nsw/support/assertions.h>
#include <nsw/support/pooled.h>
#include "tests/support/exact_regex.h"

// The allocator is process-wide and never torn down. Tests that run in this
// process measure changes of the statistics, so they hold whatever order
// they run in; tests that need an allocator nobody has used yet run their
// body in a freshly started copy of this program.
//
// These tests look inside the pools, so the pools are on in every build of
// this program, the sanitized one included (nothing else in it uses the
// allocator). The other test programs leave the default, which bypasses
// the pools under AddressSanitizer.

namespace nsw {
namespace {

const int pools_on = [] { return memcluster_set_pooling(true); }();

// Doubles as a table key: the report lists all oversize requests in one row under the limit,
// whatever size was asked.
constexpr std::size_t max_size = 1100;  // the default limits
constexpr std::size_t mem_target = 4096;

// totalgets counts every successful request so far, gets only the pieces still held. The oversize
// row has no blocks or freefrags, so those stay 0.
struct size_stats {
  unsigned long totalgets = 0;
  unsigned long gets = 0;
  unsigned long blocks = 0;
  unsigned long freefrags = 0;
};

std::string memstats_text() {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  memstats(out);
  // The buffer and length are only dependable after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller and is freed below.
  std::fclose(out);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

// memstats parsed back into its numbers, by size.
std::map<int, size_stats> read_stats() {
  std::map<int, size_stats> table;
  std::istringstream lines(memstats_text());
  std::string line;
  while (std::getline(lines, line)) {
    int size = 0;
    size_stats entry;
    // Skips the first two columns, which hold either spaces or ">=", so both kinds of row parse
    // alike. Rows without the parenthesised part give 3 fields instead of 5.
    const int fields = std::sscanf(
        line.c_str() + 2, "%d: %lu gets, %lu rem (%lu bl, %lu ff)", &size,
        &entry.totalgets, &entry.gets, &entry.blocks, &entry.freefrags);
    EXPECT_TRUE(fields == 3 || fields == 5) << line;
    table[size] = entry;
  }
  return table;
}

// Ends a child process with the verdict of its expectations, which go to
// standard error so that the parent shows them.
[[noreturn]] void exit_with_verdict() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n",
                   part.file_name() != nullptr ? part.file_name() : "?",
                   part.line_number(), part.summary());
    }
  }
  // Leaves without running exit handlers or static destructors, so nothing else can alter the exit
  // code.
  std::_Exit(result->Failed() ? 1 : 0);
}

// Runs `body` in a new process started from this program, where nothing has
// touched the allocator yet; fails when one of its expectations fails.
template <typename Body>
void in_fresh_process(Body body) {
  // The threadsafe style starts the program again instead of only forking, so the child does not
  // inherit the parent's allocator state. The child also runs whatever the test does before this
  // call, so that code must leave the allocator untouched. A failed ASSERT merely returns from the
  // body, and the verdict is still reached.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

struct failure {
  int type;
  std::string cond;
};
// Global because the assertion callback is a plain function with no context argument.
std::vector<failure> failures;

void record_failure(const char* /*file*/, int /*line*/, int type,
                    const char* cond, int /*print_errno*/) {
  // Returning instead of aborting lets the allocator continue past the failed check, which is the
  // behaviour the tests look at.
  failures.push_back({type, cond});
}

// Replaces the assertion handler by one that records and returns.
class RecordingHandler {
 public:
  RecordingHandler() {
    failures.clear();
    set_assertion_failure_callback(record_failure);
  }
  ~RecordingHandler() { set_assertion_failure_callback(nullptr); }
  RecordingHandler(const RecordingHandler&) = delete;
  RecordingHandler& operator=(const RecordingHandler&) = delete;
};

// Captures what is written to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    // Pushes out anything already buffered, so that it goes to the original destination and not
    // into the capture.
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() {
    // Ends the capture and flushes it into the file. Later output goes to the real standard error
    // again.
    restore();
    std::string out;
    // The duplicated descriptor shares the file offset, which stands at the end after writing.
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      out += static_cast<char>(c);
    }
    return out;
  }

 private:
  void restore() {
    // The value -1 marks the redirection as undone, so the destructor does nothing more after
    // text() has run.
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  std::FILE* file_;
  int saved_;
};

std::string pointer_text(const void* p) {
  char text[32];
  // The look of %p depends on the platform, so expected traces are built with the same format.
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// --- sizes and free lists --------------------------------------------------

TEST(Memcluster, SizesInOneRoundedClassShareItsFreeList) {
  const std::vector<std::vector<std::size_t>> classes = {
      {1, 2, 3, 4}, {5, 6, 7, 8}, {37, 38, 39, 40}, {1093, 1094, 1095, 1096}};
  for (const auto& sizes : classes) {
    SCOPED_TRACE(sizes.back());
    // Requests round up to a multiple of 4, so 37 to 40 share one list. The piece just returned is
    // on top of it, and each later size in the class must get that same piece.
    void* piece = memget(sizes.front());
    ASSERT_NE(piece, nullptr);
    memput(piece, sizes.front());
    for (std::size_t size : sizes) {
      void* again = memget(size);
      EXPECT_EQ(again, piece) << size;
      memput(again, size);
    }
  }
}

TEST(Memcluster, GetsCountTheAskedSizeAndFreeFragsTheRoundedOne) {
  const auto before = read_stats();
  void* pieces[4];
  for (std::size_t size = 1; size <= 4; ++size) {
    pieces[size - 1] = memget(size);
    ASSERT_NE(pieces[size - 1], nullptr);
  }
  auto held = read_stats();
  for (int size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(held[size].gets,
              before.count(size) ? before.at(size).gets + 1 : 1u);
    EXPECT_EQ(held[size].totalgets,
              before.count(size) ? before.at(size).totalgets + 1 : 1u);
  }
  // The 4-byte class is carved with a pointer-sized stride.
  const unsigned long per_block = mem_target / sizeof(void*);
  const size_stats old4 = before.count(4) ? before.at(4) : size_stats{};
  // Free pieces plus the four held equal the old free ones plus those newly carved. With 8-byte
  // pointers and a first block, 508 + 4 = 0 + 1 * 512. Keeping both sides as sums avoids an
  // unsigned subtraction below zero.
  EXPECT_EQ(held[4].freefrags + 4,
            old4.freefrags + (held[4].blocks - old4.blocks) * per_block);
  for (std::size_t size = 1; size <= 4; ++size) {
    memput(pieces[size - 1], size);
  }
  auto after = read_stats();
  // All four pieces return to the 4-byte class, but each put lowers only the count of the size it
  // names.
  EXPECT_EQ(after[4].freefrags, held[4].freefrags + 4);
  EXPECT_EQ(after[1].gets, held[1].gets - 1);
}

TEST(Memcluster, FreeListsAreLastInFirstOut) {
  void* a = memget(44);
  void* b = memget(44);
  void* c = memget(44);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_TRUE(a != b && b != c && a != c);
  memput(a, 44);
  memput(b, 44);
  memput(c, 44);
  EXPECT_EQ(memget(44), c);
  EXPECT_EQ(memget(44), b);
  EXPECT_EQ(memget(44), a);
  memput(a, 44);
  memput(b, 44);
  memput(c, 44);
}

// A thread's list of 1096-byte pieces is set aside, and then handed to the
// shared pool, every 59 pieces (64 KiB); taken again, the pieces still come
// back last first, and no block is carved for them.
TEST(Memcluster, LongListsStayLastInFirstOut) {
  constexpr std::size_t size = 1096;
  std::vector<void*> pieces;
  for (int i = 0; i < 300; ++i) {
    pieces.push_back(memget(size));
    ASSERT_NE(pieces.back(), nullptr);
  }
  for (void* piece : pieces) {
    memput(piece, size);
  }
  const auto before = read_stats();
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    ASSERT_EQ(memget(size), *it);
  }
  auto after = read_stats();
  EXPECT_EQ(after[size].blocks, before.at(size).blocks);
  EXPECT_EQ(after[size].freefrags + 300, before.at(size).freefrags);
  for (void* piece : pieces) {
    memput(piece, size);
  }
}

// Every piece of a class is filled while its neighbours are freed and taken
// again: a stride too small for the free-list link would overwrite them.
TEST(Memcluster, PiecesDoNotOverlapTheirNeighboursOrTheirLinks) {
  // Sizes 1 and 4 are smaller than a pointer, 12 and 20 are not multiples of 8, and 1096 is the
  // largest pooled by default.
  for (std::size_t size : {std::size_t{1}, std::size_t{4}, std::size_t{12},
                           std::size_t{20}, std::size_t{1096}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char*> pieces;
    for (int i = 0; i < 600; ++i) {
      auto* piece = static_cast<unsigned char*>(memget(size));
      ASSERT_NE(piece, nullptr);
      std::memset(piece, i & 0xff, size);
      pieces.push_back(piece);
    }
    // Freeing every other piece writes links into it, so the odd ones left in between reveal any
    // overlap.
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
      memput(pieces[i], size);
    }
    for (std::size_t i = 1; i < pieces.size(); i += 2) {
      for (std::size_t k = 0; k < size; ++k) {
        ASSERT_EQ(pieces[i][k], i & 0xff) << "piece " << i << " byte " << k;
      }
      memput(pieces[i], size);
    }
  }
}

// --- the oversize path -----------------------------------------------------

TEST(Memcluster, SizesWhoseRoundedFormReachesTheLimitBypassThePools) {
  struct row {
    std::size_t size;
    bool pooled;
  };
  // The rounded size decides: 1096 stays below the limit of 1100, while 1097 already rounds up to
  // 1100.
  const row rows[] = {{1096, true},  {1097, false},  {1098, false},
                      {1099, false}, {1100, false},  {1101, false},
                      {5000, false}, {262144, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    const int key = static_cast<int>(r.size);
    auto before = read_stats();
    auto* piece = static_cast<unsigned char*>(memget(r.size));
    ASSERT_NE(piece, nullptr);
    std::memset(piece, 0x5a, r.size);
    auto held = read_stats();
    EXPECT_EQ(held[max_size].gets, before[max_size].gets + (r.pooled ? 0 : 1));
    EXPECT_EQ(held[max_size].totalgets,
              before[max_size].totalgets + (r.pooled ? 0 : 1));
    // An oversize request must not appear under its own size. The exception is 1100, whose own row
    // is the oversize row.
    EXPECT_EQ(held.count(key) != 0 && held[key].gets != 0,
              r.pooled || key == static_cast<int>(max_size));
    memput(piece, r.size);
    EXPECT_EQ(read_stats()[max_size].gets, before[max_size].gets);
  }
}

TEST(Memcluster, AFailedOversizeRequestIsNotCounted) {
  auto before = read_stats();
  errno = 0;
  // Counting before the allocation succeeded would leave a get that no put could ever balance.
  EXPECT_EQ(memget(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  auto after = read_stats();
  EXPECT_EQ(after[max_size].gets, before[max_size].gets);
  EXPECT_EQ(after[max_size].totalgets, before[max_size].totalgets);
}

// --- errors ----------------------------------------------------------------

TEST(Memcluster, ZeroSizesAreRejected) {
  errno = 0;
  EXPECT_EQ(memget(0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(memget_record(0, "f", 1), nullptr);

  void* piece = memget(52);
  ASSERT_NE(piece, nullptr);
  const unsigned long held = read_stats()[52].gets;
  errno = 0;
  memput(piece, 0);
  EXPECT_EQ(errno, EINVAL);
  // The rejected put must not release the piece, so it can still be returned with its real size.
  EXPECT_EQ(read_stats()[52].gets, held);  // still handed out
  memput(piece, 52);
  EXPECT_EQ(read_stats()[52].gets, held - 1);
}

TEST(Memcluster, MeminitAfterUseFailsWithEexistAndChangesNothing) {
  // Makes sure the allocator is in use even when this test runs alone.
  void* piece = memget(8);
  errno = 0;
  EXPECT_EQ(meminit(0, 0), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(meminit(64, 256), -1);
  EXPECT_EQ(errno, EEXIST);
  memput(piece, 8);
  void* big = memget(1097);  // still above the limit of 1100, not of 64
  EXPECT_NE(read_stats().count(static_cast<int>(max_size)), 0u);
  void* small = memget(96);
  // Under the refused limit of 64, a request for 96 would have bypassed the pools and gained no
  // block.
  EXPECT_NE(read_stats()[96].blocks, 0u);
  memput(small, 96);
  memput(big, 1097);
}

// A double free and a free with the wrong size both meet a count of 0. With a
// handler that returns, the piece is left alone: nothing is freed twice (the
// sanitizer build would see it) and no piece is handed out twice.
TEST(Memcluster, FreeingWithoutAMatchingGetIsAnInsistFailure) {
  struct row {
    std::size_t get_size;
    std::size_t put_size;
    bool twice;
    const char* cond;
  };
  // Each row needs a count of 0 at the bad put, so its sizes are not left held by other tests in
  // this process; one oversize piece left held would break the third row. Sizes 997 and 998 both
  // round to 1000, so only the count by asked size can tell them apart.
  const row rows[] = {
      {1020, 1020, true, "stats[size].gets != 0"},
      {997, 998, false, "stats[size].gets != 0"},
      {3000, 3000, true, "stats[max_size].gets != 0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.get_size);
    RecordingHandler handler;
    void* piece = memget(r.get_size);
    ASSERT_NE(piece, nullptr);
    if (r.twice) {
      memput(piece, r.put_size);
    }
    const auto before = read_stats();
    memput(piece, r.put_size);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].type, assert_insist);
    EXPECT_EQ(failures[0].cond, r.cond);
    auto after = read_stats();
    for (const auto& [size, entry] : before) {
      EXPECT_EQ(after[size].gets, entry.gets) << size;
      EXPECT_EQ(after[size].freefrags, entry.freefrags) << size;
    }
    if (!r.twice) {
      // The refused put left the piece held, so it is now returned under the size it was requested
      // with.
      memput(piece, r.get_size);
    } else if (r.get_size < max_size) {
      // Had the second put linked the piece into the list again, these two requests would return
      // the same address.
      void* first = memget(r.get_size);
      void* second = memget(r.get_size);
      EXPECT_NE(first, second);
      memput(first, r.get_size);
      memput(second, r.get_size);
    }
  }
}

TEST(MemclusterDeathTest, DefaultHandlerAbortsOnADoubleFree) {
  // The valid get and put come first, so that only the repeated put is expected to abort.
  void* piece = memget(1016);
  memput(piece, 1016);
  EXPECT_DEATH(memput(piece, 1016),
               "memcluster\\.cpp:[0-9]+: INSIST\\(stats\\[size\\]\\.gets != "
               "0\\) failed\\.\n$");
}

TEST(MemclusterDeathTest, PutBeforeAnyGetFailsTheRequire) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int dummy = 0;
  EXPECT_DEATH(memput(&dummy, sizeof dummy),
               "memcluster\\.cpp:[0-9]+: REQUIRE\\(freelists != NULL\\) "
               "failed\\.\n$");
  // The handler is replaced inside the child, because the parent's state does not carry over to a
  // newly started process.
  in_fresh_process([] {
    RecordingHandler handler;
    int local = 0;
    memput(&local, sizeof local);  // the handler returns: nothing happens
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cond, "freelists != NULL");
    EXPECT_EQ(memstats_text(), "");
  });
}

// --- debugging traces ------------------------------------------------------

TEST(Memcluster, DebugFormsTraceEachCall) {
  StderrCapture capture;
  void* piece = memget_debug(40, "rec.c", 12);
  memput_debug(piece, 40, "rec.c", 34);
  errno = 0;
  void* none = memget_debug(0, "rec.c", 56);
  // Saved at once, since the stdio and descriptor calls in text() may change errno.
  const int saved_errno = errno;
  const std::string text = capture.text();
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(saved_errno, EINVAL);
  EXPECT_EQ(text, "rec.c:12: memget(40) -> " + pointer_text(piece) +
                      "\nrec.c:34: memput(" + pointer_text(piece) +
                      ", 40)\nrec.c:56: memget(0) -> " + pointer_text(nullptr) +
                      "\n");
}

// --- a fresh allocator -----------------------------------------------------

TEST(MemclusterFresh, StatisticsReport) {
  in_fresh_process([] {
    EXPECT_EQ(pools_on, 0);
    EXPECT_EQ(memstats_text(), "");
    ASSERT_NE(memget(40), nullptr);
    ASSERT_NE(memget(2000), nullptr);
    EXPECT_EQ(memstats_text(),
              "     40:           1 gets,           1 rem (1 bl, 101 ff)\n"
              ">= 1100:           1 gets,           1 rem\n");
  });
}

TEST(MemclusterFresh, ABlockIsCarvedIntoPiecesInAddressOrder) {
  in_fresh_process([] {
    std::vector<char*> pieces;
    // 4096 / 12 is 341, so this loop uses up exactly one block.
    for (int i = 0; i < 341; ++i) {
      pieces.push_back(static_cast<char*>(memget(12)));
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      ASSERT_EQ(pieces[i], pieces[0] + 12 * i);
    }
    EXPECT_EQ(memstats_text(),
              "     12:         341 gets,         341 rem (1 bl, 0 ff)\n");
    char* next = static_cast<char*>(memget(12));  // the last 4 bytes unused
    // The next block starts 4096 bytes after the first, not right after the last piece at 4092.
    // Taking one of its 341 pieces leaves 340.
    EXPECT_EQ(next, pieces[0] + mem_target);
    EXPECT_EQ(memstats_text(),
              "     12:         342 gets,         342 rem (2 bl, 340 ff)\n");
  });
}

// Each new rounded size takes the next basic block of the area; the 65th
// refill finds none left and takes a new area.
TEST(MemclusterFresh, The65thRefillTakesANewArea) {
  in_fresh_process([] {
    char* area = static_cast<char*>(memget(4));
    // Size 4 has taken the first block, and sizes 8 to 256 take the other 63, one each. That makes
    // 260 the 65th distinct class.
    for (std::size_t k = 1; k < 64; ++k) {
      char* first = static_cast<char*>(memget(4 * (k + 1)));
      ASSERT_EQ(first, area + k * mem_target) << k;
    }
    char* beyond = static_cast<char*>(memget(260));
    ASSERT_NE(beyond, nullptr);
    const bool inside_first_area =
        beyond >= area && beyond < area + 64 * mem_target;
    EXPECT_FALSE(inside_first_area);
    EXPECT_EQ(read_stats()[260].blocks, 1u);
    // The new area is also handed out block by block.
    EXPECT_EQ(static_cast<char*>(memget(264)), beyond + mem_target);
  });
}

TEST(MemclusterFresh, MeminitSetsTheLimits) {
  in_fresh_process([] {
    // With these limits 97 rounds to 100 and reaches the limit, while 96 stays pooled. A block of
    // 1024 holds 10 pieces of 96, so 9 remain after one get.
    ASSERT_EQ(meminit(100, 1024), 0);
    void* pooled_piece = memget(96);
    void* oversize_piece = memget(97);
    ASSERT_TRUE(pooled_piece != nullptr && oversize_piece != nullptr);
    EXPECT_EQ(memstats_text(),
              "     96:           1 gets,           1 rem (1 bl, 9 ff)\n"
              ">=  100:           1 gets,           1 rem\n");
    memput(oversize_piece, 97);
    memput(pooled_piece, 96);
    EXPECT_EQ(memstats_text(),
              "     96:           1 gets,           0 rem (1 bl, 10 ff)\n"
              ">=  100:           1 gets,           0 rem\n");
  });
}

// Pieces larger than a basic block cannot be carved from one; they take the
// oversize path in both directions.
TEST(MemclusterFresh, SizesLargerThanABlockAreNotPooled) {
  in_fresh_process([] {
    // Zero keeps the default limit of 1100, so 68 is refused by the pools only because a block has
    // 64 bytes. It is still counted in the row of the 1100 limit.
    ASSERT_EQ(meminit(0, 64), 0);
    void* fits = memget(64);
    void* too_big = memget(68);
    ASSERT_TRUE(fits != nullptr && too_big != nullptr);
    std::memset(too_big, 1, 68);
    EXPECT_EQ(memstats_text(),
              "     64:           1 gets,           1 rem (1 bl, 0 ff)\n"
              ">= 1100:           1 gets,           1 rem\n");
    memput(too_big, 68);
    memput(fits, 64);
  });
}

TEST(MemclusterFresh, TablesThatCannotBeAllocatedGiveEnomem) {
  in_fresh_process([] {
    for (std::size_t size : {SIZE_MAX, SIZE_MAX / 16}) {
      errno = 0;
      EXPECT_EQ(meminit(size, 0), -1);
      EXPECT_EQ(errno, ENOMEM);
    }
    EXPECT_EQ(memstats_text(), "");  // still uninitialised
    // Succeeds only if the failed attempts left nothing behind; otherwise this would be the EEXIST
    // case.
    EXPECT_EQ(meminit(0, 0), 0);
  });
}

// Without the pools every piece is the system allocator's, given back at
// once, and counted as the pools count it: by the size asked for, and
// oversize pieces at max_size. The counts still catch a double free.
TEST(MemclusterFresh, BypassedPoolsKeepTheStatisticsExact) {
  in_fresh_process([] {
    ASSERT_EQ(memcluster_set_pooling(false), 0);
    void* pieces[] = {memget(1), memget(3), memget(3), memget(40),
                      memget(2000)};
    const std::size_t sizes[] = {1, 3, 3, 40, 2000};
    for (void* piece : pieces) {
      ASSERT_NE(piece, nullptr);
    }
    EXPECT_EQ(memstats_text(),
              "      1:           1 gets,           1 rem\n"
              "      3:           2 gets,           2 rem\n"
              "     40:           1 gets,           1 rem\n"
              ">= 1100:           1 gets,           1 rem\n");
    errno = 0;
    EXPECT_EQ(memcluster_set_pooling(true), -1);
    EXPECT_EQ(errno, EEXIST);
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
      memput(pieces[i], sizes[i]);
    }
    EXPECT_EQ(memstats_text(),
              "      1:           1 gets,           0 rem\n"
              "      3:           2 gets,           0 rem\n"
              "     40:           1 gets,           0 rem\n"
              ">= 1100:           1 gets,           0 rem\n");
    RecordingHandler handler;
    memput(pieces[3], 40);  // freed already: left alone
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cond, "stats[size].gets != 0");
  });
}

// --- threads ---------------------------------------------------------------

// Pieces made by one group of threads and given back by another, beside
// pieces each thread takes and gives back itself, in pooled sizes and an
// oversize one. Each piece carries its maker's mark while it is out, so a
// piece handed out twice shows; once the threads have ended every count is
// back where it was, and every piece carved is either on a free list or
// out.
TEST(MemclusterThreads, PiecesCrossThreadsAndTheCountsAddUp) {
  constexpr int kMakers = 4;
  constexpr int kPieces = 3000;
  const std::size_t sizes[] = {24, 236, 1088, 1500};
  const auto before = read_stats();
  std::mutex lock;
  std::vector<std::pair<unsigned char*, std::size_t>> handed;
  bool makers_done = false;
  std::vector<std::thread> threads;
  for (int maker = 0; maker < kMakers; ++maker) {
    threads.emplace_back([&, maker] {
      for (int i = 0; i < kPieces; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        auto* piece = static_cast<unsigned char*>(memget(size));
        void* own = memget(size);
        ASSERT_TRUE(piece != nullptr && own != nullptr);
        std::memset(piece, maker, size);
        memput(own, size);
        const std::lock_guard hold(lock);
        handed.emplace_back(piece, size);
      }
    });
  }
  auto take_back = [&] {
    for (;;) {
      std::pair<unsigned char*, std::size_t> item;
      {
        const std::lock_guard hold(lock);
        if (handed.empty()) {
          if (makers_done) return;
          continue;
        }
        item = handed.back();
        handed.pop_back();
      }
      const unsigned char mark = item.first[0];
      for (std::size_t k = 0; k < item.second; ++k) {
        ASSERT_EQ(item.first[k], mark) << "a piece was handed out twice";
      }
      memput(item.first, item.second);
    }
  };
  std::vector<std::thread> takers;
  for (int taker = 0; taker < 3; ++taker) {
    takers.emplace_back(take_back);
  }
  for (std::thread& thread : threads) thread.join();
  {
    const std::lock_guard hold(lock);
    makers_done = true;
  }
  for (std::thread& thread : takers) thread.join();

  auto after = read_stats();
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const int key =
        std::min(static_cast<int>(size), static_cast<int>(max_size));
    const size_stats old = before.count(key) ? before.at(key) : size_stats{};
    EXPECT_EQ(after[key].gets, old.gets);
    EXPECT_EQ(after[key].totalgets,
              old.totalgets + 2 * kMakers * kPieces / std::size(sizes));
  }
  for (const auto& [size, entry] : after) {
    if (size % 4 != 0 || entry.blocks == 0) continue;
    unsigned long out = 0;
    for (int asked = size - 3; asked <= size; ++asked) {
      out += after.count(asked) ? after[asked].gets : 0;
    }
    const unsigned long stride = std::max<unsigned long>(size, sizeof(void*));
    EXPECT_EQ(entry.freefrags + out, entry.blocks * (mem_target / stride))
        << "pieces of " << size << " went missing";
  }
}

// A piece given back by another thread is no double free; given back once
// more, it is, even though neither thread that gave it back took it.
TEST(MemclusterThreads, TheDoubleFreeCheckCountsEveryThread) {
  RecordingHandler handler;
  void* piece = nullptr;
  std::thread([&] { piece = memget(1012); }).join();
  ASSERT_NE(piece, nullptr);
  memput(piece, 1012);
  EXPECT_TRUE(failures.empty());
  std::thread([&] { memput(piece, 1012); }).join();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].cond, "stats[size].gets != 0");
}

// A thread that ends leaves its free lists to the others: the next piece
// of that size is the one it gave back last, and no block is carved.
TEST(MemclusterFresh, AnEndingThreadLeavesItsPiecesToTheOthers) {
  in_fresh_process([] {
    void* last = nullptr;
    std::thread([&] {
      void* first = memget(40);
      last = memget(40);
      memput(first, 40);
      memput(last, 40);
    }).join();
    EXPECT_EQ(memstats_text(),
              "     40:           2 gets,           0 rem (1 bl, 102 ff)\n");
    EXPECT_EQ(memget(40), last);
    EXPECT_EQ(memstats_text(),
              "     40:           3 gets,           1 rem (1 bl, 101 ff)\n");
  });
}

struct small_record final : pooled<small_record> {
  double value = 0;
  char name[44] = {};
};
// The double takes 8 bytes and the name 44; the total of 52 is padded to 56 for alignment, and the
// base adds nothing.
static_assert(sizeof(small_record) == 56);

// Throws once memory has been obtained, so the language must hand that memory back through the
// class's operator delete.
struct throwing_record final : pooled<throwing_record> {
  throwing_record() { throw std::runtime_error("no"); }
  char bytes[28];
};

TEST(MemclusterFresh, AnAreaThatCannotBeAllocatedGivesEnomem) {
  // An area is 64 blocks. The first target gives a product that fits in size_t but is far too
  // large to allocate. The second overflows: with 64 bits it is 2^58, and 64 times that wraps to
  // 0.
  for (std::size_t target : {SIZE_MAX / 64 - 8, SIZE_MAX / 64 + 1}) {
    in_fresh_process([target] {
      // Setting the limits succeeds because the area is only requested by the first pooled get.
      ASSERT_EQ(meminit(0, target), 0);
      errno = 0;
      EXPECT_EQ(memget(8), nullptr);
      EXPECT_EQ(errno, ENOMEM);
      EXPECT_EQ(new (std::nothrow) small_record, nullptr);
      // The allocation throws before there is a pointer, so the delete is never reached; it only
      // keeps the expression from leaking if new succeeds.
      EXPECT_THROW(delete new small_record, std::bad_alloc);
      EXPECT_NE(memget(2000), nullptr);  // the oversize path still works
    });
  }
}

// --- records with class-level allocation -----------------------------------

TEST(Pooled, RecordsComeFromTheirSizeClassAndGoBack) {
  const int size = static_cast<int>(sizeof(small_record));
  auto before = read_stats();
  auto* plain = new small_record;
  auto* quiet = new (std::nothrow) small_record;
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plain) % alignof(small_record),
            0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(quiet) % alignof(small_record),
            0u);
  auto held = read_stats();
  EXPECT_EQ(held[size].gets, before[size].gets + 2);
  EXPECT_EQ(held[size].totalgets, before[size].totalgets + 2);
  delete plain;
  delete quiet;
  EXPECT_EQ(read_stats()[size].gets, before[size].gets);
  // Last in, first out: the next record reuses the last one freed.
  auto* again = new (std::nothrow) small_record;
  EXPECT_EQ(again, quiet);
  delete again;
}

TEST(Pooled, AThrowingConstructorGivesThePieceBack) {
  const int size = static_cast<int>(sizeof(throwing_record));
  auto before = read_stats();
  EXPECT_THROW(new throwing_record, std::runtime_error);
  // The nothrow form covers only the allocation, so the constructor's exception still comes
  // through. The memory is returned only if a matching nothrow operator delete exists; without
  // one, gets would end up one higher.
  EXPECT_THROW(new (std::nothrow) throwing_record, std::runtime_error);
  auto after = read_stats();
  EXPECT_EQ(after[size].gets, before[size].gets);
  // Two more total gets prove that both attempts took a piece before failing.
  EXPECT_EQ(after[size].totalgets, before[size].totalgets + 2);
}

}  // namespace
}  // namespace nsw
