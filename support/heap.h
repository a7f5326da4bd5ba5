// A binary heap (priority queue) of untyped element pointers.
//
// Elements sit at positions 1 .. heapSize of `elements` (slot 0 is unused);
// the parent of position i is i / 2. higherPriority(a, b) is nonzero when a
// must come out before b, so position 1 holds the element of highest
// priority. storePosition, when given, is told an element's position every
// time the element is placed, so that its owner can delete or re-prioritise
// it later without a search. The heap never owns its elements.
//
// Every function reports failure by its result and errno (EINVAL, ENOMEM);
// a failed call leaves the heap exactly as it was.
#pragma once

#include <cerrno>

namespace nsw {

using heap_higher_priority_func = int (*)(void* a, void* b);
using heap_index_func = void (*)(void* element, int position);
using heap_for_each_func = void (*)(void* element, void* arg);

struct heapCtx {
  int arraySize;       // slots allocated in elements
  int arrayIncrement;  // slots added at each growth
  int heapSize;        // elements held
  void** elements;
  heap_higher_priority_func higherPriority;
  heap_index_func storePosition;  // may be null
};

// A new empty heap growing by `increment` slots at a time (512 when 0); null
// with EINVAL when higherPriority is null or increment is negative, with
// ENOMEM when memory is short. The first insertion allocates the array.
heapCtx* heap_new(heap_higher_priority_func higherPriority,
                  heap_index_func storePosition, int increment);

// Releases the array and the context, not the elements. 0; -1 with EINVAL
// for a null heap.
int heap_free(heapCtx* heap);

// 0; -1 with EINVAL (null heap or element) or ENOMEM (nothing inserted).
int heap_insert(heapCtx* heap, void* element);

// Removes the element at position i. 0; -1 with EINVAL for a null heap or
// when i is not in 1 .. heapSize.
int heap_delete(heapCtx* heap, int i);

// To be called after the element at position i gained priority (increased)
// or lost it (decreased). 0; -1 with EINVAL for a null heap or when i is not
// in 1 .. heapSize.
int heap_increased(heapCtx* heap, int i);
int heap_decreased(heapCtx* heap, int i);

// The element at position i; null with EINVAL for a null heap or when i is
// not in 1 .. heapSize.
void* heap_element(heapCtx* heap, int i);

// Calls action(element, arg) for positions 1 .. heapSize in array order.
// 0; -1 with EINVAL for a null heap or action.
int heap_for_each(heapCtx* heap, heap_for_each_func action, void* arg);

// --- The same operations with an ordering known at compile time ------------
//
// For a caller whose sifts run often: `order` provides
//   bool higher(void* a, void* b) const;       // as higherPriority
//   void placed(void* element, int i) const;   // as storePosition
// inlined into the sifts instead of called through the heap's pointers. It
// must agree with the heap's own higherPriority and storePosition, so that
// these and the functions above may be used on one heap; the functions
// above are these with the heap's pointers. Results and errno as above.

namespace detail {

inline bool valid_position(const heapCtx* heap, int i) {
  return heap != nullptr && i >= 1 && i <= heap->heapSize;
}

// Adds arrayIncrement slots; on failure the heap keeps its old array.
bool grow(heapCtx* heap);

template <typename Order>
void place(void** elements, int i, void* element, const Order& order) {
  elements[i] = element;
  order.placed(element, i);
}

// The sifts read the array and the size once: neither changes while they
// run.
template <typename Order>
void float_up(heapCtx* heap, int i, void* element, const Order& order) {
  void** const elements = heap->elements;
  while (i > 1 && order.higher(element, elements[i / 2])) {
    place(elements, i, elements[i / 2], order);
    i /= 2;
  }
  place(elements, i, element, order);
}

// A tie with the child of higher priority moves the element down past it.
template <typename Order>
void sink_down(heapCtx* heap, int i, void* element, const Order& order) {
  void** const elements = heap->elements;
  const int size = heap->heapSize;
  while (i <= size / 2) {
    int j = 2 * i;
    if (j < size && order.higher(elements[j + 1], elements[j])) {
      ++j;
    }
    if (order.higher(element, elements[j])) {
      break;
    }
    place(elements, i, elements[j], order);
    i = j;
  }
  place(elements, i, element, order);
}

// Moves the element at position i to where its priority now puts it.
template <typename Order>
int move_from(heapCtx* heap, int i, const Order& order,
              void (*sift)(heapCtx*, int, void*, const Order&)) {
  if (!valid_position(heap, i)) {
    errno = EINVAL;
    return -1;
  }
  sift(heap, i, heap->elements[i], order);
  return 0;
}

}  // namespace detail

template <typename Order>
int heap_insert(heapCtx* heap, void* element, const Order& order) {
  if (heap == nullptr || element == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int position = heap->heapSize + 1;
  if (position >= heap->arraySize && !detail::grow(heap)) {
    errno = ENOMEM;
    return -1;
  }
  heap->heapSize = position;
  detail::float_up(heap, position, element, order);
  return 0;
}

template <typename Order>
int heap_delete(heapCtx* heap, int i, const Order& order) {
  if (!detail::valid_position(heap, i)) {
    errno = EINVAL;
    return -1;
  }
  if (i == heap->heapSize) {
    --heap->heapSize;
    return 0;
  }
  void* last = heap->elements[heap->heapSize--];
  if (i > 1 && order.higher(last, heap->elements[i / 2])) {
    detail::float_up(heap, i, last, order);
  } else {
    detail::sink_down(heap, i, last, order);
  }
  return 0;
}

template <typename Order>
int heap_increased(heapCtx* heap, int i, const Order& order) {
  return detail::move_from(heap, i, order, detail::float_up<Order>);
}

template <typename Order>
int heap_decreased(heapCtx* heap, int i, const Order& order) {
  return detail::move_from(heap, i, order, detail::sink_down<Order>);
}

}  // namespace nsw
