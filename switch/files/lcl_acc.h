// The local-file source ("local"): the database files under ETC.
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// A new accessor owned by the caller, or nullptr with errno (ENOMEM).
// `options`, the generic accessor's options text, is not used.
std::unique_ptr<irs_acc> irs_lcl_acc(const char* options) noexcept;

}  // namespace nsw
