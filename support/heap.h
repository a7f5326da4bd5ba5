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

}  // namespace nsw
