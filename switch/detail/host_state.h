// The lookup state as the host calls need it. Internal to the switch.
#pragma once

#include <nsw/switch/irs.h>

namespace nsw {

// The calling thread's lookup state with its host map made (and given the
// state's resolver); null with errno EIO (h_errno NETDB_INTERNAL when the
// state has a resolver) when either cannot be had.
net_data* host_state() noexcept;

}  // namespace nsw
