// The OPT record of RES_USE_EDNS0: what a query offers, adding the record,
// and taking it off again for a server that refuses it.
#pragma once

#include <nsw/resolver/resolv.h>

namespace nsw::detail {

// The size of an OPT record without options.
inline constexpr int kOptRecordSize = 11;

// The datagram payload a query of `state` offers when its answer goes into
// a buffer of `anslen` bytes: the state's payload (RES_EDNS_PAYLOAD when
// unset), never more than the buffer takes, and never less than 512.
unsigned offered_payload(const res_state& state, int anslen);

// Appends an OPT record offering `payload` bytes to the `length`-byte
// message in `buf` (of `size` bytes) and counts it in the header. Returns
// the new length, or -1 when it does not fit (the message unchanged).
int add_opt_record(unsigned char* buf, int length, int size, unsigned payload);

}  // namespace nsw::detail
