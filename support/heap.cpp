/*
 * Wraps the two callbacks stored in a heap in an ordering object and passes it to the header's
 * templates, which do the sifting. Creating a heap allocates only its context; the array first
 * appears when an insertion calls grow. Positions move with every sift, so a caller that keeps
 * them relies on storePosition to stay current.
 */
#include <nsw/support/heap.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr int default_increment = 512;

// The heap's own pointers as an ordering.
struct pointer_order {
  const heapCtx* heap;

  bool higher(void* a, void* b) const {
    return heap->higherPriority(a, b) != 0;
  }
  void placed(void* element, int i) const {
    if (heap->storePosition != nullptr) {
      heap->storePosition(element, i);
    }
  }
};

}  // namespace

namespace detail {

bool grow(heapCtx* heap) {
  // Tested by subtraction, because the sum itself could overflow int, which is undefined.
  if (heap->arrayIncrement > INT_MAX - heap->arraySize) {
    return false;
  }
  const int new_size = heap->arraySize + heap->arrayIncrement;
  // The first growth passes null, which realloc treats as malloc. A local takes the result so that
  // a failure does not lose the old array.
  void* array = std::realloc(
      heap->elements, static_cast<std::size_t>(new_size) * sizeof(void*));
  if (array == nullptr) {
    return false;
  }
  heap->elements = static_cast<void**>(array);
  heap->arraySize = new_size;
  return true;
}

}  // namespace detail

heapCtx* heap_new(heap_higher_priority_func higherPriority,
                  heap_index_func storePosition, int increment) {
  if (higherPriority == nullptr || increment < 0) {
    return fail_null(EINVAL);
  }
  auto* heap =
      new (std::nothrow) heapCtx{0,
                                 increment != 0 ? increment : default_increment,
                                 0,
                                 nullptr,
                                 higherPriority,
                                 storePosition};
  if (heap == nullptr) {
    errno = ENOMEM;
  }
  return heap;
}

int heap_free(heapCtx* heap) {
  if (heap == nullptr) {
    return fail_int(EINVAL);
  }
  // The array goes first, as its pointer is read from the context; it is null if nothing was ever
  // inserted.
  std::free(heap->elements);
  delete heap;
  return 0;
}

int heap_insert(heapCtx* heap, void* element) {
  // The third argument selects the template overload, so this is not recursion.
  return heap_insert(heap, element, pointer_order{heap});
}

int heap_delete(heapCtx* heap, int i) {
  return heap_delete(heap, i, pointer_order{heap});
}

int heap_increased(heapCtx* heap, int i) {
  return heap_increased(heap, i, pointer_order{heap});
}

int heap_decreased(heapCtx* heap, int i) {
  return heap_decreased(heap, i, pointer_order{heap});
}

void* heap_element(heapCtx* heap, int i) {
  if (!detail::valid_position(heap, i)) {
    return fail_null(EINVAL);
  }
  return heap->elements[i];
}

int heap_for_each(heapCtx* heap, heap_for_each_func action, void* arg) {
  if (heap == nullptr || action == nullptr) {
    return fail_int(EINVAL);
  }
  // If the action deletes position i, the last element may be moved there and the walk then passes
  // it over.
  for (int i = 1; i <= heap->heapSize; ++i) {
    action(heap->elements[i], arg);
  }
  return 0;
}

}  // namespace nsw
