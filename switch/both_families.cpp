/*
 * Keeps each thread's nested rounds as a linked stack, so they must end innermost first, on the
 * thread that began them.
 */
#include <nsw/switch/internal/both_families.h>

namespace nsw {

namespace {

constinit thread_local const both_families* innermost = nullptr;
constinit thread_local unsigned rounds = 0;

}  // namespace

both_families::both_families() noexcept : outer_(innermost), id_(++rounds) {
  // The unsigned count wraps to 0 after its maximum; that round takes 1 instead.
  if (id_ == 0) {
    id_ = ++rounds;  // 0 stands for no round
  }
  innermost = this;
}

both_families::~both_families() { innermost = outer_; }

const both_families* both_families::current() noexcept { return innermost; }

}  // namespace nsw
