// The DNS source ("dns"): hosts and networks from the DNS, protocols and
// services through Hesiod.
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// A new accessor owned by the caller, or nullptr with errno (ENOMEM).
// `options`, the generic accessor's options text, is not used.
std::unique_ptr<irs_acc> irs_dns_acc(const char* options) noexcept;

}  // namespace nsw
