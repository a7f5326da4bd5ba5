// The resolver's option bits (`res_state::options`), defined here, below
// both the resolver and the option printer (p_option), so that each names
// the bits instead of repeating their numbers. resolver/resolv.h includes
// this header.
#pragma once

namespace nsw {

inline constexpr unsigned long RES_INIT = 0x1;
inline constexpr unsigned long RES_DEBUG = 0x2;
inline constexpr unsigned long RES_AAONLY = 0x4;  // no effect
inline constexpr unsigned long RES_USEVC = 0x8;
inline constexpr unsigned long RES_PRIMARY = 0x10;  // no effect
inline constexpr unsigned long RES_IGNTC = 0x20;
inline constexpr unsigned long RES_RECURSE = 0x40;
inline constexpr unsigned long RES_DEFNAMES = 0x80;
inline constexpr unsigned long RES_STAYOPEN = 0x100;
inline constexpr unsigned long RES_DNSRCH = 0x200;
inline constexpr unsigned long RES_INSECURE1 = 0x400;
inline constexpr unsigned long RES_INSECURE2 = 0x800;
inline constexpr unsigned long RES_NOALIASES = 0x1000;
inline constexpr unsigned long RES_USE_INET6 = 0x2000;
inline constexpr unsigned long RES_ROTATE = 0x4000;
inline constexpr unsigned long RES_NOCHECKNAME = 0x8000;
// Answers to signed queries keep their TSIG record.
inline constexpr unsigned long RES_KEEPTSIG = 0x10000;
inline constexpr unsigned long RES_NOROTATE = 0x20000;  // suppresses ROTATE
// Queries carry an OPT record offering a larger datagram payload.
inline constexpr unsigned long RES_USE_EDNS0 = 0x40000;
inline constexpr unsigned long RES_DEFAULT =
    RES_RECURSE | RES_DEFNAMES | RES_DNSRCH;

}  // namespace nsw
