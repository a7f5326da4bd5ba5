/*
 * Holds one resolver state paired with the function that frees it, made on first demand and
 * initialised separately; a null releaser marks a borrowed state, which release() forgets without
 * closing.
 */
#include <nsw/switch/internal/res_holder.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <type_traits>

#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

// std::free releases it without running a destructor.
static_assert(std::is_trivially_destructible_v<res_state>);

res_state* res_holder::make_state() noexcept {
  void* block = std::malloc(sizeof(res_state));
  if (block == nullptr) {
    return fail_null(ENOMEM);
  }
  return new (block) res_state{};
}

void res_holder::set(res_state* state, res_release releaser) noexcept {
  // Setting the pointer already held changes only its releaser; releasing first would leave state_
  // dangling.
  if (state != state_) {
    release();
  }
  state_ = state;
  release_ = releaser;
}

void res_holder::release() noexcept {
  if (state_ != nullptr && release_ != nullptr) {
    res_nclose(state_);
    release_(state_);
  }
  state_ = nullptr;
  release_ = nullptr;
}

res_state* res_holder::get_or_make() noexcept {
  if (state_ == nullptr) {
    res_state* fresh = make_state();
    if (fresh == nullptr) {
      return nullptr;
    }
    set(fresh, std::free);
  }
  return state_;
}

res_state* res_holder::get_initialised() noexcept {
  res_state* state = get_or_make();
  if (state != nullptr && !(state->options & RES_INIT) &&
      res_ninit(state) == -1) {
    // The state stays held after a failed res_ninit, so a later call retries it while RES_INIT is
    // clear.
    return nullptr;
  }
  return state;
}

}  // namespace nsw
