// The local-file accessor's maps: one per database file under ETC. Internal
// to the switch; the accessor itself is irs_lcl_acc (switch/irs.h).
#pragma once

#include <memory>

#include "switch/irs.h"

namespace nsw {

// The hosts file ("hosts"). Null with errno ENOMEM.
std::unique_ptr<irs_ho> irs_lcl_ho(irs_acc& acc) noexcept;

// The other files' maps join here, each with its constructor slot in
// lcl_acc (irs_lcl.cpp): irs_lcl_nw ("networks"), irs_lcl_pr ("protocol"),
// irs_lcl_sv ("services"), irs_lcl_ng ("netgroup").

}  // namespace nsw
