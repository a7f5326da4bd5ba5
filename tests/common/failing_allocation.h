// Making the program's allocations fail on purpose, to show that a library
// call reports a shortage of memory instead of letting std::bad_alloc out.
// The test programs' global operator new and delete are replaced by ones
// that behave as usual outside a FailingAllocations scope.
#pragma once

#include <cstddef>
#include <limits>

namespace nsw::test {

// While the object lives, every operator new of fewer than `below` bytes
// throws std::bad_alloc, or gives null in its nothrow form (by default:
// every one). Nothing inside the scope
// may use the test framework's assertions, which allocate.
class FailingAllocations {
 public:
  explicit FailingAllocations(
      std::size_t below = std::numeric_limits<std::size_t>::max());
  // Only the `nth` operator new of the scope fails (counting from 1), so a
  // test can walk a call through every allocation it makes.
  struct only_nth {
    std::size_t nth;
  };
  explicit FailingAllocations(only_nth which);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were refused so far in this scope.
  std::size_t refused() const;

 private:
  std::size_t saved_limit_;
  std::size_t saved_nth_;
  std::size_t refused_at_start_;
};

}  // namespace nsw::test
