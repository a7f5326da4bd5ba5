/*
 * Tests a doubly linked list whose links live inside the records themselves. The list is handed
 * record addresses, and the tests keep or delete the records. Most checks compare the names in
 * list order, read in both directions so that a wrong back link shows as well as a wrong forward
 * one.
 */
#include <nsw/support/internal/list.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nsw {
namespace {

struct node {
  char name;
  detail::list_link<node> link;
};

using node_list = detail::intrusive_list<node, &node::link>;

// The names front to back, checked against the walk back to front.
std::string names(const node_list& list) {
  std::string forward;
  for (const node* n : list) {
    forward += n->name;
  }
  std::string backward;
  for (const node* n = list.back(); n != nullptr; n = node_list::prev(n)) {
    // Inserting at the front undoes the reversed walk, so both strings should read the same.
    backward.insert(backward.begin(), n->name);
  }
  EXPECT_EQ(forward, backward);
  return forward;
}

class ListTest : public ::testing::Test {
 protected:
  node a_{'a', {}}, b_{'b', {}}, c_{'c', {}}, d_{'d', {}};
  node_list list_;
};

TEST_F(ListTest, RecordsGoAtEitherEndOrBeforeAnother) {
  EXPECT_TRUE(list_.empty());
  EXPECT_EQ(names(list_), "");
  list_.push_back(&b_);
  list_.push_front(&a_);
  list_.push_back(&d_);
  list_.insert_before(&d_, &c_);
  EXPECT_EQ(names(list_), "abcd");
  EXPECT_FALSE(list_.empty());
  EXPECT_EQ(list_.front(), &a_);
  EXPECT_EQ(list_.back(), &d_);
  // The ends of a list are null, unlike the marker that a removed record carries.
  EXPECT_EQ(node_list::prev(&a_), nullptr);
  EXPECT_EQ(node_list::next(&d_), nullptr);
}

TEST_F(ListTest, RemovedRecordIsMarkedAndItsNeighboursJoined) {
  const struct {
    const char* removed;
    const char* left;
  } cases[] = {
      {"a", "bcd"}, {"b", "acd"}, {"d", "abc"}, {"bc", "ad"}, {"abcd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    // Fresh copies for each case, taken from fixture nodes that are on no list here. They stand in
    // alphabetical order, so a letter minus 'a' is its index.
    node nodes[] = {a_, b_, c_, d_};
    node_list list;
    for (node& n : nodes) {
      list.push_back(&n);
    }
    for (const char* r = c.removed; *r != '\0'; ++r) {
      node* n = &nodes[*r - 'a'];
      list.remove(n);
      EXPECT_FALSE(node_list::linked(n));
      // Both links must hold the marker; a null link would look like a record at one end of a
      // list.
      EXPECT_EQ(n->link.prev, detail::list_link<node>::unlinked());
      EXPECT_EQ(n->link.next, detail::list_link<node>::unlinked());
    }
    EXPECT_EQ(names(list), c.left);
    // A record taken off may go on a list again.
    list.push_front(&nodes[c.removed[0] - 'a']);
    EXPECT_EQ(list.front()->name, c.removed[0]);
  }
}

TEST_F(ListTest, PopFrontTakesTheOldestUntilEmpty) {
  list_.push_back(&a_);
  list_.push_back(&b_);
  EXPECT_EQ(list_.pop_front(), &a_);
  EXPECT_FALSE(node_list::linked(&a_));
  EXPECT_EQ(list_.pop_front(), &b_);
  // Popping an empty list gives null, which the cleanup loop in the last test relies on to stop.
  EXPECT_EQ(list_.pop_front(), nullptr);
  EXPECT_TRUE(list_.empty());
  EXPECT_EQ(list_.back(), nullptr);
}

// The walk reads a record's successor before visiting it, so the record
// visited may be taken off and released (the address sanitizer sees a read
// of a released record).
TEST_F(ListTest, WalkSurvivesReleasingTheRecordVisited) {
  node_list list;
  for (char name : std::string("abcdef")) {
    list.push_back(new node{name, {}});
  }
  std::string visited;
  for (node* n : list) {
    visited += n->name;
    // Takes off a, c and e, so the walk meets removals at the front and in the middle.
    if ((n->name - 'a') % 2 == 0) {
      list.remove(n);
      delete n;
    }
  }
  EXPECT_EQ(visited, "abcdef");
  EXPECT_EQ(names(list), "bdf");
  // The record is unlinked before it is deleted, so the list does not touch released memory.
  while (node* n = list.pop_front()) {
    delete n;
  }
}

}  // namespace
}  // namespace nsw
