// The one intrusive doubly linked list of the library: a record carries the
// links of every list it can be on, so putting it on a list or taking it
// off allocates nothing and cannot fail. Not installed.
//
//   struct session {
//     nsw::detail::list_link<session> link;
//   };
//   nsw::detail::intrusive_list<session, &session::link> sessions;
//   sessions.push_back(s);
//   for (session* s : sessions) {
//     if (done(s)) sessions.remove(s);  // the record visited may go
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/support/assertions.h>

namespace nsw::detail {

// A record's place on one list. On a list, `prev` and `next` are its
// neighbours, null at either end; on no list both are the all-ones pointer
// value, so a record that was taken off is told apart from the first or
// last one, and following its stale links faults at once.
template <typename T>
struct list_link {
  static T* unlinked() { return reinterpret_cast<T*>(~std::uintptr_t{0}); }

  T* prev = unlinked();
  T* next = unlinked();

  bool linked() const { return prev != unlinked(); }
};

// The records of type T threaded through their member `Link`, head and tail
// kept. The list owns none of them: a record is released by its owner,
// after it is taken off.
template <typename T, list_link<T> T::*Link>
class intrusive_list {
 public:
  intrusive_list() = default;
  intrusive_list(const intrusive_list&) = delete;
  intrusive_list& operator=(const intrusive_list&) = delete;

  bool empty() const { return head_ == nullptr; }
  T* front() const { return head_; }
  T* back() const { return tail_; }

  // The neighbours of a record on a list; null past either end.
  static T* next(const T* item) { return (item->*Link).next; }
  static T* prev(const T* item) { return (item->*Link).prev; }
  static bool linked(const T* item) { return (item->*Link).linked(); }

  // Puts `item`, which is on no list, before `position`, a record of this
  // list; a null position is the end of the list.
  void insert_before(T* position, T* item) {
    list_link<T>& link = item->*Link;
    REQUIRE(!link.linked());
    link.next = position;
    link.prev = position != nullptr ? prev(position) : tail_;
    (link.prev != nullptr ? (link.prev->*Link).next : head_) = item;
    (position != nullptr ? (position->*Link).prev : tail_) = item;
  }
  void push_front(T* item) { insert_before(head_, item); }
  void push_back(T* item) { insert_before(nullptr, item); }

  // Takes `item`, a record of this list, off it; its links become the
  // all-ones mark again.
  void remove(T* item) {
    list_link<T>& link = item->*Link;
    REQUIRE(link.linked());
    (link.prev != nullptr ? (link.prev->*Link).next : head_) = link.next;
    (link.next != nullptr ? (link.next->*Link).prev : tail_) = link.prev;
    link.prev = link.next = list_link<T>::unlinked();
  }

  // Takes the first record off, or returns null when the list is empty.
  T* pop_front() {
    T* item = head_;
    if (item != nullptr) remove(item);
    return item;
  }

  // A walk from front to back that reads each record's successor before
  // the record is visited: the record visited may be taken off the list
  // or released, but no other record may be taken off during the walk.
  class iterator {
   public:
    explicit iterator(T* item) : item_(item), next_(successor(item)) {}
    T* operator*() const { return item_; }
    iterator& operator++() {
      item_ = next_;
      next_ = successor(item_);
      return *this;
    }
    bool operator==(const iterator& other) const {
      return item_ == other.item_;
    }

   private:
    static T* successor(const T* item) {
      return item != nullptr ? next(item) : nullptr;
    }
    T* item_;
    T* next_;
  };
  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(nullptr); }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
};

}  // namespace nsw::detail
