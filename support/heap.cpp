#include "support/heap.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace nsw {

namespace {

constexpr int default_increment = 512;

bool valid_position(const heapCtx* heap, int i) {
  return heap != nullptr && i >= 1 && i <= heap->heapSize;
}

void place(heapCtx* heap, int i, void* element) {
  heap->elements[i] = element;
  if (heap->storePosition != nullptr) {
    heap->storePosition(element, i);
  }
}

void float_up(heapCtx* heap, int i, void* element) {
  while (i > 1 && heap->higherPriority(element, heap->elements[i / 2]) != 0) {
    place(heap, i, heap->elements[i / 2]);
    i /= 2;
  }
  place(heap, i, element);
}

// A tie with the child of higher priority moves the element down past it.
void sink_down(heapCtx* heap, int i, void* element) {
  while (i <= heap->heapSize / 2) {
    int j = 2 * i;
    if (j < heap->heapSize &&
        heap->higherPriority(heap->elements[j + 1], heap->elements[j]) != 0) {
      ++j;
    }
    if (heap->higherPriority(element, heap->elements[j]) != 0) {
      break;
    }
    place(heap, i, heap->elements[j]);
    i = j;
  }
  place(heap, i, element);
}

// Adds arrayIncrement slots; on failure the heap keeps its old array.
bool grow(heapCtx* heap) {
  if (heap->arrayIncrement > INT_MAX - heap->arraySize) {
    return false;
  }
  const int new_size = heap->arraySize + heap->arrayIncrement;
  void* array = std::realloc(
      heap->elements, static_cast<std::size_t>(new_size) * sizeof(void*));
  if (array == nullptr) {
    return false;
  }
  heap->elements = static_cast<void**>(array);
  heap->arraySize = new_size;
  return true;
}

// Moves the element at position i to where its priority now puts it.
int move_from(heapCtx* heap, int i, void (*move)(heapCtx*, int, void*)) {
  if (!valid_position(heap, i)) {
    errno = EINVAL;
    return -1;
  }
  move(heap, i, heap->elements[i]);
  return 0;
}

}  // namespace

heapCtx* heap_new(heap_higher_priority_func higherPriority,
                  heap_index_func storePosition, int increment) {
  if (higherPriority == nullptr || increment < 0) {
    errno = EINVAL;
    return nullptr;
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
    errno = EINVAL;
    return -1;
  }
  std::free(heap->elements);
  delete heap;
  return 0;
}

int heap_insert(heapCtx* heap, void* element) {
  if (heap == nullptr || element == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int position = heap->heapSize + 1;
  if (position >= heap->arraySize && !grow(heap)) {
    errno = ENOMEM;
    return -1;
  }
  heap->heapSize = position;
  float_up(heap, position, element);
  return 0;
}

int heap_delete(heapCtx* heap, int i) {
  if (!valid_position(heap, i)) {
    errno = EINVAL;
    return -1;
  }
  if (i == heap->heapSize) {
    --heap->heapSize;
    return 0;
  }
  void* last = heap->elements[heap->heapSize--];
  if (i > 1 && heap->higherPriority(last, heap->elements[i / 2]) != 0) {
    float_up(heap, i, last);
  } else {
    sink_down(heap, i, last);
  }
  return 0;
}

int heap_increased(heapCtx* heap, int i) {
  return move_from(heap, i, float_up);
}

int heap_decreased(heapCtx* heap, int i) {
  return move_from(heap, i, sink_down);
}

void* heap_element(heapCtx* heap, int i) {
  if (!valid_position(heap, i)) {
    errno = EINVAL;
    return nullptr;
  }
  return heap->elements[i];
}

int heap_for_each(heapCtx* heap, heap_for_each_func action, void* arg) {
  if (heap == nullptr || action == nullptr) {
    errno = EINVAL;
    return -1;
  }
  for (int i = 1; i <= heap->heapSize; ++i) {
    action(heap->elements[i], arg);
  }
  return 0;
}

}  // namespace nsw
