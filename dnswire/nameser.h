// Constants and header layout of DNS messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsw {

// Gives the wire-format code its DNS size limits and code numbers, plus inline accessors that work
// on a message header directly in the caller's buffer. The accessors keep no state; the 16-bit
// fields are assembled byte by byte, so neither alignment nor host byte order matters. The flag
// setters change their own bits and keep the rest of the byte, so their order is free, but bytes 2
// and 3 must be initialised first. Section numbers double as indexes for the count accessors.
inline constexpr std::size_t NS_PACKETSZ = 512;   // largest datagram message
// An unprintable byte takes four characters (\DDD). The longest wire name carries 250 label bytes
// in four labels, so its text needs at most 1000 + 3 dots + NUL = 1004.
inline constexpr std::size_t NS_MAXDNAME = 1025;  // presentation name + NUL
inline constexpr std::size_t NS_MAXCDNAME = 255;  // wire name
// The largest length that leaves both NS_CMPRSFLGS bits clear (0x3f), which is how a length byte
// is told from a pointer.
inline constexpr std::size_t NS_MAXLABEL = 63;
inline constexpr std::size_t NS_HFIXEDSZ = 12;   // header
inline constexpr std::size_t NS_QFIXEDSZ = 4;    // question type + class
inline constexpr std::size_t NS_RRFIXEDSZ = 10;  // type, class, ttl, length
inline constexpr std::size_t NS_INT32SZ = 4;
inline constexpr std::size_t NS_INT16SZ = 2;
inline constexpr std::size_t NS_INADDRSZ = 4;
inline constexpr std::size_t NS_IN6ADDRSZ = 16;
// Both bits set mark a pointer; one alone is a reserved label type. The other 6 bits and the next
// byte form the offset: 0xc0 0x0c points to offset 12, just after the header.
inline constexpr unsigned NS_CMPRSFLGS = 0xc0;  // top bits of a pointer
inline constexpr unsigned NS_DEFAULTPORT = 53;

// Message sections; ns_s_max stands for "no section".
enum ns_sect : int {
  // Update messages reuse the same four header counts, hence two names for one value; a switch
  // cannot list both as cases.
  ns_s_qd = 0,
  ns_s_zn = 0,
  ns_s_an = 1,
  ns_s_pr = 1,
  ns_s_ns = 2,
  ns_s_ud = 2,
  ns_s_ar = 3,
  ns_s_max = 4,
};

// Header flag numbers, indexes of _ns_flagdata.
enum ns_flag : int {
  // Numbered in header order from the top bit of byte 2 down, so inserting an entry shifts those
  // after it.
  ns_f_qr = 0,
  ns_f_opcode,
  ns_f_aa,
  ns_f_tc,
  ns_f_rd,
  ns_f_ra,
  ns_f_z,
  ns_f_ad,
  ns_f_cd,
  ns_f_rcode,
  ns_f_max,
};

enum ns_opcode : int {
  ns_o_query = 0,
  ns_o_iquery = 1,
  ns_o_status = 2,
  ns_o_notify = 4,
  ns_o_update = 5,
  ns_o_max = 6,
};

enum ns_rcode : int {
  ns_r_noerror = 0,
  ns_r_formerr = 1,
  ns_r_servfail = 2,
  ns_r_nxdomain = 3,
  ns_r_notimpl = 4,
  ns_r_refused = 5,
  ns_r_yxdomain = 6,
  ns_r_yxrrset = 7,
  ns_r_nxrrset = 8,
  ns_r_notauth = 9,
  ns_r_notzone = 10,
  ns_r_max = 11,
  // These codes exceed the header's 4-bit field: set_rcode with 16 would store 0, which reads as
  // ns_r_noerror.
  ns_r_badsig = 16,
  ns_r_badkey = 17,
  ns_r_badtime = 18,
};

enum ns_class : int {
  ns_c_invalid = 0,
  ns_c_in = 1,
  ns_c_chaos = 3,
  ns_c_hs = 4,
  ns_c_none = 254,
  ns_c_any = 255,
};

enum ns_type : int {
  ns_t_invalid = 0,
  ns_t_a = 1,
  ns_t_ns = 2,
  ns_t_md = 3,
  ns_t_mf = 4,
  ns_t_cname = 5,
  ns_t_soa = 6,
  ns_t_mb = 7,
  ns_t_mg = 8,
  ns_t_mr = 9,
  ns_t_null = 10,
  ns_t_wks = 11,
  ns_t_ptr = 12,
  ns_t_hinfo = 13,
  ns_t_minfo = 14,
  ns_t_mx = 15,
  ns_t_txt = 16,
  ns_t_rp = 17,
  ns_t_afsdb = 18,
  ns_t_x25 = 19,
  ns_t_isdn = 20,
  ns_t_rt = 21,
  ns_t_nsap = 22,
  ns_t_nsap_ptr = 23,
  ns_t_sig = 24,
  ns_t_key = 25,
  ns_t_px = 26,
  ns_t_gpos = 27,
  ns_t_aaaa = 28,
  ns_t_loc = 29,
  ns_t_nxt = 30,
  ns_t_eid = 31,
  ns_t_nimloc = 32,
  ns_t_srv = 33,
  ns_t_atma = 34,
  ns_t_naptr = 35,
  ns_t_kx = 36,
  ns_t_cert = 37,
  ns_t_a6 = 38,
  ns_t_dname = 39,
  ns_t_sink = 40,
  ns_t_opt = 41,
  ns_t_ds = 43,
  ns_t_sshfp = 44,
  ns_t_rrsig = 46,
  ns_t_nsec = 47,
  ns_t_dnskey = 48,
  ns_t_nsec3 = 50,
  ns_t_nsec3param = 51,
  ns_t_tlsa = 52,
  ns_t_smimea = 53,
  ns_t_cds = 59,
  ns_t_cdnskey = 60,
  ns_t_openpgpkey = 61,
  ns_t_csync = 62,
  ns_t_zonemd = 63,
  ns_t_svcb = 64,
  ns_t_https = 65,
  ns_t_tkey = 249,
  ns_t_tsig = 250,
  ns_t_ixfr = 251,
  ns_t_axfr = 252,
  ns_t_mailb = 253,
  ns_t_maila = 254,
  ns_t_any = 255,
  ns_t_zxfr = 256,  // never assigned; the number went to URI
  ns_t_uri = 256,
  ns_t_caa = 257,
  // One past the largest 16-bit type, so it can never appear on the wire itself.
  ns_t_max = 65536,
};

// The 12-byte header, read and written in place. Bytes 2 and 3 hold
// qr(0x80) opcode(0x78) aa(0x04) tc(0x02) rd(0x01) | ra(0x80) z(0x40)
// ad(0x20) cd(0x10) rcode(0x0f). Callers make sure 12 bytes are there.
namespace dns_header {

inline unsigned id(const unsigned char* msg) {
  return static_cast<unsigned>(msg[0] << 8 | msg[1]);
}
// Bits above the low 16 are dropped.
inline void set_id(unsigned char* msg, unsigned value) {
  msg[0] = static_cast<unsigned char>(value >> 8);
  msg[1] = static_cast<unsigned char>(value);
}
inline bool qr(const unsigned char* msg) { return (msg[2] & 0x80) != 0; }
inline unsigned opcode(const unsigned char* msg) {
  return (msg[2] >> 3) & 0x0fu;
}
inline bool aa(const unsigned char* msg) { return (msg[2] & 0x04) != 0; }
inline bool tc(const unsigned char* msg) { return (msg[2] & 0x02) != 0; }
inline bool rd(const unsigned char* msg) { return (msg[2] & 0x01) != 0; }
inline bool ra(const unsigned char* msg) { return (msg[3] & 0x80) != 0; }
inline bool ad(const unsigned char* msg) { return (msg[3] & 0x20) != 0; }
inline bool cd(const unsigned char* msg) { return (msg[3] & 0x10) != 0; }
inline unsigned rcode(const unsigned char* msg) { return msg[3] & 0x0fu; }

inline void set_qr(unsigned char* msg, bool on) {
  msg[2] = static_cast<unsigned char>(on ? msg[2] | 0x80 : msg[2] & ~0x80);
}
inline void set_opcode(unsigned char* msg, unsigned value) {
  // Mask 0x87 keeps qr, aa, tc and rd; opcode 5 becomes 0x28.
  msg[2] =
      static_cast<unsigned char>((msg[2] & 0x87u) | ((value & 0x0fu) << 3));
}
inline void set_tc(unsigned char* msg, bool on) {
  msg[2] = static_cast<unsigned char>(on ? msg[2] | 0x02 : msg[2] & ~0x02);
}
inline void set_rd(unsigned char* msg, bool on) {
  msg[2] = static_cast<unsigned char>(on ? msg[2] | 0x01 : msg[2] & ~0x01);
}
inline void set_rcode(unsigned char* msg, unsigned value) {
  // The upper half, holding ra, z, ad and cd, is kept.
  msg[3] = static_cast<unsigned char>((msg[3] & 0xf0) | (value & 0x0f));
}

// Section counts: 0 question, 1 answer, 2 authority, 3 additional.
inline unsigned count(const unsigned char* msg, int section) {
  // Counts start at byte 4, two bytes each: section 3 is at bytes 10 and 11. The section must be 0
  // to 3, as ns_s_max would land past the header.
  const unsigned char* p = msg + 4 + 2 * section;
  return static_cast<unsigned>(p[0] << 8 | p[1]);
}
inline void set_count(unsigned char* msg, int section, unsigned value) {
  unsigned char* p = msg + 4 + 2 * section;
  // The value is stored modulo 65536, so a caller counting records must stop at 65535.
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}
inline unsigned qdcount(const unsigned char* msg) { return count(msg, 0); }
inline unsigned ancount(const unsigned char* msg) { return count(msg, 1); }
inline unsigned nscount(const unsigned char* msg) { return count(msg, 2); }
inline unsigned arcount(const unsigned char* msg) { return count(msg, 3); }

}  // namespace dns_header

}  // namespace nsw
