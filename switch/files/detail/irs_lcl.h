// The local-file accessor's maps: one per database file under ETC. Internal
// to the switch; the accessor itself is irs_lcl_acc (switch/files/lcl_acc.h).
#pragma once

#include <memory>

#include <nsw/switch/irs.h>

namespace nsw {

// Each returns a new map owned by the caller, or null with errno ENOMEM.
// The maps keep their file open between calls until minimize or close.

// The hosts file ("hosts").
std::unique_ptr<irs_ho> irs_lcl_ho(irs_acc& acc) noexcept;
// The networks file ("networks"). Lookups prepare the map's resolver state
// (installed with res_set, else made by res_get) as every network source
// does, and report through h_errno: NETDB_SUCCESS on a match,
// HOST_NOT_FOUND otherwise.
std::unique_ptr<irs_nw> irs_lcl_nw(irs_acc& acc) noexcept;
// The protocols file ("protocol"); no resolver slots, h_errno untouched.
std::unique_ptr<irs_pr> irs_lcl_pr(irs_acc& acc) noexcept;
// The services file ("services"); no resolver slots, h_errno untouched.
std::unique_ptr<irs_sv> irs_lcl_sv(irs_acc& acc) noexcept;
// The netgroup file ("netgroup"), opened only while a group is expanded;
// minimize ends a listing.
std::unique_ptr<irs_ng> irs_lcl_ng(irs_acc& acc) noexcept;

}  // namespace nsw
