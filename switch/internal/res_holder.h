// The resolver state an accessor or map holds, with its release function:
// the storage behind the `res_get` and `res_set` slots of switch/irs.h,
// shared by every source so that they all follow the same ownership rules.
#pragma once

#include <nsw/switch/irs.h>

namespace nsw {

class res_holder {
 public:
  res_holder() noexcept = default;
  // Releases an owned state (see release).
  ~res_holder() { release(); }
  res_holder(const res_holder&) = delete;
  res_holder& operator=(const res_holder&) = delete;

  // The installed state, or null.
  res_state* get() const noexcept { return state_; }
  // Whether the installed state came with a release function.
  bool owns() const noexcept {
    return state_ != nullptr && release_ != nullptr;
  }
  // The `res_set` rule: when the installed state has a release function,
  // closes its sockets (res_nclose) and releases it; then installs `state`
  // with `releaser` (null: the caller keeps ownership). Installing the state
  // that is already installed only replaces its release function; a null
  // state leaves the holder empty.
  void set(res_state* state, res_release releaser) noexcept;
  // The installed state; when there is none, a new zero state (allocated
  // with std::malloc, released with std::free) is installed first. Null with
  // errno ENOMEM when it cannot be allocated. The state is not initialised.
  res_state* get_or_make() noexcept;
  // As get_or_make, then initialised with res_ninit when its RES_INIT bit
  // is clear; null when either step fails.
  res_state* get_initialised() noexcept;
  // Closes and releases an owned state and empties the holder; a state the
  // holder does not own is only forgotten.
  void release() noexcept;

  // A new zero resolver state from std::malloc, to be released with
  // std::free; null with errno ENOMEM.
  static res_state* make_state() noexcept;

 private:
  res_state* state_ = nullptr;
  res_release release_ = nullptr;
};

namespace detail {

// An accessor whose resolver slots are a res_holder's: res_get makes the
// state on first use and initialises it (get_initialised), res_set
// installs one (set).
class acc_with_resolver : public irs_acc {
 public:
  res_state* res_get() noexcept override { return resolver_.get_initialised(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 protected:
  res_holder resolver_;
};

}  // namespace detail

}  // namespace nsw
