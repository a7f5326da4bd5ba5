// The netgroup map of a source that has no netgroups.
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// A map holding no groups: next fails with -1 and errno ENOENT, test with
// -1 and errno ENODEV (the source cannot answer); rewind and minimize do
// nothing. Null with errno ENOMEM.
std::unique_ptr<irs_ng> irs_nul_ng(irs_acc& acc) noexcept;

}  // namespace nsw
