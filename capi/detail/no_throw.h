// The C layer's one rule: no C++ exception leaves a wrapper.
#pragma once

#include <cerrno>
#include <new>

namespace nsw::detail {

// The result of `call()`, or `failure` with errno ENOMEM (out of memory) or
// EIO (anything else) when it throws. For the C++ calls that are not
// declared noexcept; the others are called directly.
template <typename Result, typename Call>
Result no_throw(Result failure, Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  } catch (...) {
    errno = EIO;
  }
  return failure;
}

// The same for calls without a result.
template <typename Call>
void no_throw_void(Call&& call) noexcept {
  try {
    call();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  } catch (...) {
    errno = EIO;
  }
}

}  // namespace nsw::detail
