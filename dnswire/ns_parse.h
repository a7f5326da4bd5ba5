// Record-by-record parsing of DNS messages, and big-endian integers.
#pragma once

#include <cstdint>

#include <nsw/dnswire/nameser.h>

namespace nsw {

// Parse handle, initialised once over a received message by ns_initparse.
struct ns_msg {
  const unsigned char* msg;  // first byte of the message
  const unsigned char* eom;  // one past the last byte
  std::uint16_t id;
  std::uint16_t flags;  // header bytes 2 and 3
  std::uint16_t counts[ns_s_max];
  const unsigned char* sections[ns_s_max];  // null for an empty section
  int sect;                  // current section, ns_s_max for none
  int rrnum;                 // next record of it; -1 for none
  const unsigned char* ptr;  // where that record starts; null for none
};

inline unsigned ns_msg_id(const ns_msg& handle) { return handle.id; }
inline const unsigned char* ns_msg_base(const ns_msg& handle) {
  return handle.msg;
}
inline const unsigned char* ns_msg_end(const ns_msg& handle) {
  return handle.eom;
}
inline long ns_msg_size(const ns_msg& handle) {
  return handle.eom - handle.msg;
}
inline unsigned ns_msg_count(const ns_msg& handle, int section) {
  return handle.counts[section];
}

// One parsed record. Question records have ttl 0, rdlength 0, rdata null.
struct ns_record {
  char name[NS_MAXDNAME];  // owner in presentation form; root is ""
  std::uint16_t type;
  std::uint16_t rr_class;
  std::uint32_t ttl;
  std::uint16_t rdlength;
  const unsigned char* rdata;  // inside the message
};

struct ns_flagdata {
  int mask;
  int shift;
};

extern const ns_flagdata _ns_flagdata[16];
extern const char* const _res_opcodes[16];

// 0, or -1 with EMSGSIZE when the message is malformed or has trailing bytes.
// Every record is checked to lie inside the message before this succeeds.
int ns_initparse(const unsigned char* msg, int msglen, ns_msg* handle);

// Fetches record `rrnum` (-1: the next one) of `section` into `rr`. 0, or
// -1 with ENODEV (no such section or record; also after the last record
// with -1) or EMSGSIZE (malformed). After a failure the handle still stands
// at a record boundary and may be used again.
int ns_parserr(ns_msg* handle, ns_sect section, int rrnum, ns_record* rr);

// Bytes that `count` records of `section` occupy from `ptr`, or -1 with
// EMSGSIZE.
int ns_skiprr(const unsigned char* ptr, const unsigned char* eom,
              ns_sect section, int count);

// (flags & mask) >> shift of header flag `flag`; 0 for numbers outside
// the table.
int ns_msg_getflag(ns_msg handle, int flag);

// Big-endian integers; no bounds checks, callers check room first. Inline:
// every message builder and reader calls them once per field.
inline unsigned ns_get16(const unsigned char* src) {
  return static_cast<unsigned>(src[0] << 8 | src[1]);
}
inline std::uint32_t ns_get32(const unsigned char* src) {
  return std::uint32_t{src[0]} << 24 | std::uint32_t{src[1]} << 16 |
         std::uint32_t{src[2]} << 8 | std::uint32_t{src[3]};
}
// Writes the low 16 bits of `value`.
inline void ns_put16(unsigned value, unsigned char* dst) {
  dst[0] = static_cast<unsigned char>(value >> 8);
  dst[1] = static_cast<unsigned char>(value);
}
inline void ns_put32(std::uint32_t value, unsigned char* dst) {
  dst[0] = static_cast<unsigned char>(value >> 24);
  dst[1] = static_cast<unsigned char>(value >> 16);
  dst[2] = static_cast<unsigned char>(value >> 8);
  dst[3] = static_cast<unsigned char>(value);
}
inline std::uint16_t _getshort(const unsigned char* src) {
  return static_cast<std::uint16_t>(ns_get16(src));
}
inline std::uint32_t _getlong(const unsigned char* src) {
  return ns_get32(src);
}
inline void putshort(std::uint16_t value, unsigned char* dst) {
  ns_put16(value, dst);
}
inline void putlong(std::uint32_t value, unsigned char* dst) {
  ns_put32(value, dst);
}

}  // namespace nsw
