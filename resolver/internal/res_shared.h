// What the resolver shares with the library's other folders (the update
// code above the switch): the source of message identifiers and the state
// the classic calls work on. Not installed.
#pragma once

#include <cstdint>

#include <nsw/resolver/resolv.h>

namespace nsw::detail {

// The next message identifier of the calling thread, unpredictable (a
// keystream keyed from the operating system's random source), or false
// with errno EIO when no key can be drawn.
bool next_query_id(std::uint16_t& id) noexcept;

// The state every classic call (res_query, res_update, ...) works on:
// `_res`. The classic calls reach it only through here, so it can become
// a state of each thread in one place.
res_state& classic_state() noexcept;

// classic_state(), initialised with res_init first when its RES_INIT bit
// is clear.
res_state& classic_state_ready() noexcept;

}  // namespace nsw::detail
