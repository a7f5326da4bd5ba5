/*
 * Exercises a binary heap of caller-owned elements, ordered by one callback and reporting
 * positions through another. The fixture keeps the elements and hands their addresses to the heap;
 * the heap writes each position back into the element, and the tests use that position to delete
 * or reprioritise it. After changes the tests compare the array layout or recheck the heap order.
 * The remaining tests cover rejected arguments, array growth and a growth that fails.
 */
#include <nsw/support/heap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <random>
#include <vector>

namespace nsw {
namespace {

// An element: a key (smaller comes out first), a label to tell equal keys
// apart, and the position the heap last reported.
struct item {
  int key;
  int label;
  int position;
};

// Strict comparison: equal keys give false both ways, so neither of two tied elements counts as
// earlier.
int earlier(void* a, void* b) {
  return static_cast<item*>(a)->key < static_cast<item*>(b)->key;
}

// The heap calls this when it places an element. The stored position is what heap_increased and
// heap_decreased need later.
void remember(void* element, int position) {
  static_cast<item*>(element)->position = position;
}

// Owns a heap of items kept in a deque, so their addresses stay put.
class HeapTest : public ::testing::Test {
 protected:
  // Frees the heap alone; the items belong to the deque, which outlives this call.
  void TearDown() override { EXPECT_EQ(heap_free(heap_), 0); }

  item* add(int key) {
    // The label is the element's index, because size() is read before the push.
    items_.push_back({key, static_cast<int>(items_.size()), 0});
    EXPECT_EQ(heap_insert(heap_, &items_.back()), 0);
    return &items_.back();
  }

  // Positions are 1-based, with the root at 1.
  item* at(int i) { return static_cast<item*>(heap_element(heap_, i)); }

  std::vector<int> keys() {
    std::vector<int> out;
    for (int i = 1; i <= heap_->heapSize; ++i) {
      out.push_back(at(i)->key);
    }
    return out;
  }

  // Heap order holds and every element knows where it is.
  void expect_sound() {
    for (int i = 1; i <= heap_->heapSize; ++i) {
      EXPECT_EQ(at(i)->position, i);
      if (i > 1) {
        // The parent of position i is i / 2. The test is that a child is not earlier than its
        // parent, so equal keys may sit in either place.
        EXPECT_FALSE(earlier(at(i), at(i / 2))) << "position " << i;
      }
    }
  }

  heapCtx* heap_ = heap_new(earlier, remember, 0);
  std::deque<item> items_;
};

TEST_F(HeapTest, ElementsComeOutInPriorityOrder) {
  std::vector<int> input(200);
  for (int i = 0; i < 200; ++i) {
    // Keys repeat after 101 steps: i = 0 and i = 101 both give 0, so 99 of the keys occur twice.
    input[static_cast<std::size_t>(i)] = (i * 37) % 101;  // with repeats
  }
  for (int key : input) {
    add(key);
    expect_sound();
  }
  std::sort(input.begin(), input.end());
  std::vector<int> output;
  while (heap_->heapSize > 0) {
    // The root has to be read before the deletion puts another element there.
    output.push_back(at(1)->key);
    ASSERT_EQ(heap_delete(heap_, 1), 0);
    expect_sound();
  }
  EXPECT_EQ(output, input);
}

TEST_F(HeapTest, InsertionFloatsUpAndReportsEveryMove) {
  for (int key : {1, 10, 2, 11, 12, 3, 4}) {
    add(key);
  }
  // These keys already satisfy the heap order as inserted, so none of them moves and the layout is
  // the insertion order.
  EXPECT_EQ(keys(), (std::vector<int>{1, 10, 2, 11, 12, 3, 4}));
  item* first = add(0);  // position 8, up past 11, 10 and 1
  EXPECT_EQ(keys(), (std::vector<int>{0, 1, 2, 10, 12, 3, 4, 11}));
  EXPECT_EQ(first->position, 1);
  expect_sound();
}

// The former last element replaces the deleted one; when it comes before
// its new parent it moves up, otherwise down.
TEST_F(HeapTest, DeletingFromTheMiddleRestoresOrderBothWays) {
  for (int key : {1, 10, 2, 11, 12, 3, 4}) {
    add(key);
  }
  ASSERT_EQ(heap_delete(heap_, 4), 0);  // 4 takes 11's place, under 10
  EXPECT_EQ(keys(), (std::vector<int>{1, 4, 2, 10, 12, 3}));
  expect_sound();
  ASSERT_EQ(heap_delete(heap_, 2), 0);  // 3 takes 4's place, over 10 and 12
  EXPECT_EQ(keys(), (std::vector<int>{1, 3, 2, 10, 12}));
  ASSERT_EQ(heap_delete(heap_, 1), 0);  // 12 sinks below 2
  EXPECT_EQ(keys(), (std::vector<int>{2, 3, 12, 10}));
  ASSERT_EQ(heap_delete(heap_, 4), 0);  // the last position just goes
  EXPECT_EQ(keys(), (std::vector<int>{2, 3, 12}));
  expect_sound();
}

TEST_F(HeapTest, ReprioritisedElementsMoveToTheirPlace) {
  std::vector<item*> added;
  // Fifteen elements fill four levels completely, which leaves room for long moves in both
  // directions.
  for (int key = 10; key <= 150; key += 10) {
    added.push_back(add(key));
  }
  // A fixed seed makes the sequence of changes the same on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    item* chosen = added[random() % added.size()];
    const int old_key = chosen->key;
    chosen->key = static_cast<int>(random() % 200);
    // A smaller key means a higher priority, hence heap_increased. An unchanged key goes to
    // heap_decreased, which has to cope with an element that need not move. The key is changed
    // first, since the heap compares the current keys.
    const int result = chosen->key < old_key
                           ? heap_increased(heap_, chosen->position)
                           : heap_decreased(heap_, chosen->position);
    ASSERT_EQ(result, 0);
    expect_sound();
  }
}

TEST_F(HeapTest, AnElementTyingWithItsChildSinksPastIt) {
  item* a = add(5);
  item* b = add(5);
  // Neither key is earlier than the other, yet a moves from 1 to 2 and b takes the root. Code that
  // relies on the order of equal keys would notice a change here.
  ASSERT_EQ(heap_decreased(heap_, 1), 0);
  EXPECT_EQ(at(1), b);
  EXPECT_EQ(a->position, 2);
  EXPECT_EQ(b->position, 1);
}

TEST_F(HeapTest, ForEachVisitsPositionsInArrayOrder) {
  for (int key : {1, 10, 2, 11}) {
    add(key);
  }
  std::vector<int> seen;
  EXPECT_EQ(heap_for_each(
                heap_,
                [](void* element, void* arg) {
                  // The third argument of heap_for_each reaches the callback untouched, which lets
                  // a lambda without captures fill the vector.
                  static_cast<std::vector<int>*>(arg)->push_back(
                      static_cast<item*>(element)->key);
                },
                &seen),
            0);
  EXPECT_EQ(seen, (std::vector<int>{1, 10, 2, 11}));
}

TEST_F(HeapTest, BadPositionsAndArgumentsGiveEinval) {
  item* only = add(1);
  // With one element, only position 1 is valid: 2 is just past the end, and the INT limits catch
  // arithmetic done before the range check.
  const int bad_positions[] = {0, -1, 2, INT_MAX, INT_MIN};
  for (int i : bad_positions) {
    SCOPED_TRACE(i);
    // Errno is cleared before each call, so an EINVAL left by the previous one cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(heap_delete(heap_, i), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(heap_increased(heap_, i), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(heap_decreased(heap_, i), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(heap_element(heap_, i), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  // The refused calls must leave the heap's size and its element unchanged.
  EXPECT_EQ(heap_->heapSize, 1);
  EXPECT_EQ(at(1), only);

  errno = 0;
  EXPECT_EQ(heap_insert(heap_, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_for_each(heap_, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(heap_->heapSize, 1);

  ASSERT_EQ(heap_delete(heap_, 1), 0);
  errno = 0;
  EXPECT_EQ(heap_element(heap_, 1), nullptr);  // empty
  EXPECT_EQ(errno, EINVAL);
}

TEST(Heap, NullHeapsAndBadCreationArgumentsGiveEinval) {
  // A real address, so that the null heap is the one bad argument in the insertion below.
  int element = 0;
  errno = 0;
  EXPECT_EQ(heap_new(nullptr, remember, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // A negative increment is refused, whereas 0 is accepted and selects a default step.
  EXPECT_EQ(heap_new(earlier, remember, -1), nullptr);
  EXPECT_EQ(errno, EINVAL);

  errno = 0;
  EXPECT_EQ(heap_free(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_insert(nullptr, &element), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_delete(nullptr, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_increased(nullptr, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_decreased(nullptr, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_element(nullptr, 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(heap_for_each(
                nullptr, [](void*, void*) {}, nullptr),
            -1);
  EXPECT_EQ(errno, EINVAL);
}

// Slot 0 is never used, so an array of n slots holds n - 1 elements.
TEST(Heap, TheArrayGrowsInFixedSteps) {
  struct row {
    int increment;
    int step;
  };
  for (const row r : {row{0, 512}, row{2048, 2048}, row{3, 3}}) {
    SCOPED_TRACE(r.increment);
    heapCtx* heap = heap_new(earlier, nullptr, r.increment);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->arrayIncrement, r.step);
    // No array exists until the first insertion.
    EXPECT_EQ(heap->arraySize, 0);
    // Sized up front, because the heap holds pointers into this vector and a reallocation would
    // leave them dangling.
    std::vector<item> items(static_cast<std::size_t>(2 * r.step));
    for (int n = 1; n <= 2 * r.step; ++n) {
      // Each key is smaller than those before it, so each insertion climbs to the root and the
      // last one ends there.
      items[static_cast<std::size_t>(n - 1)].key = -n;
      ASSERT_EQ(heap_insert(heap, &items[static_cast<std::size_t>(n - 1)]), 0);
      // With a step of 3, two elements fit in 3 slots, the third insertion grows the array to 6,
      // and the sixth to 9.
      const int expected = n < r.step       ? r.step
                           : n < 2 * r.step ? 2 * r.step
                                            : 3 * r.step;
      EXPECT_EQ(heap->arraySize, expected) << n;
    }
    EXPECT_EQ(static_cast<item*>(heap_element(heap, 1))->key, -2 * r.step);
    EXPECT_EQ(heap_free(heap), 0);
  }
}

TEST(Heap, AGrowthThatCannotHappenLeavesTheHeapAsItWas) {
  heapCtx* heap = heap_new(earlier, remember, 2);
  ASSERT_NE(heap, nullptr);
  item a{1, 0, 0};
  // This key would go to the root, so a partly done insertion would show in the checks below.
  item b{0, 1, 0};
  ASSERT_EQ(heap_insert(heap, &a), 0);  // slots 0 and 1
  heap->arrayIncrement = INT_MAX;       // the next size would overflow
  errno = 0;
  EXPECT_EQ(heap_insert(heap, &b), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(heap->heapSize, 1);
  EXPECT_EQ(heap->arraySize, 2);
  EXPECT_EQ(heap_element(heap, 1), &a);
  // Still its initial value: the position callback was not run for the refused element.
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(heap_free(heap), 0);
}

}  // namespace
}  // namespace nsw
