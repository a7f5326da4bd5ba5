// Making the accessors and maps of the sources, which never throw.
#pragma once

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

namespace nsw::detail {

// A new `Impl`, made from `args`, behind its interface `Base` (irs_acc,
// irs_ho, ...); null with errno ENOMEM.
template <typename Base, typename Impl, typename... Args>
std::unique_ptr<Base> new_irs_object(Args&&... args) noexcept {
  static_assert(noexcept(Impl(std::forward<Args>(args)...)));
  std::unique_ptr<Base> object(new (std::nothrow)
                                   Impl(std::forward<Args>(args)...));
  if (object == nullptr) {
    errno = ENOMEM;
  }
  return object;
}

}  // namespace nsw::detail
