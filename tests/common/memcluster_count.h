// The memory-cluster pieces handed out and not yet given back, summed over
// every size of memstats' report: what a test compares before and after
// work that must give back everything it took.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nsw/support/memcluster.h>

namespace nsw::test {

inline unsigned long memcluster_pieces_in_use() {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) {
    return 0;
  }
  memstats(out);
  std::fclose(out);
  unsigned long total = 0;
  // Each size's line reads "<marks><size>: <n> gets, <n> rem ...".
  for (const char* line = text; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const char* colon = std::strchr(line, ':');
    unsigned long gets = 0;
    unsigned long rem = 0;
    if (colon != nullptr && (end == nullptr || colon < end) &&
        std::sscanf(colon + 1, "%lu gets, %lu rem", &gets, &rem) == 2) {
      total += rem;
    }
    line = end != nullptr ? end + 1 : nullptr;
  }
  std::free(text);
  return total;
}

}  // namespace nsw::test
