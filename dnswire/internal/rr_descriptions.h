// What the data of each record type holds: its fields in wire order, their
// widths, which are names, strings or encoded blocks. The record printer
// reads the data with these descriptions, and the parser of update data
// writes it with them, so the two never disagree on a type. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nsw::detail {

enum class rr_field : std::uint8_t {
  u8,            // unsigned numbers, in decimal
  u16,           //
  u32,           //
  flags16,       // 16-bit flags, in hexadecimal ("0x%04x")
  period32,      // a period in seconds, in TTL notation ("1h30m")
  time32,        // seconds since 1970, as YYYYMMDDHHMMSS
  time48,        // 48-bit seconds since 1970 (TSIG)
  sig_type,      // 16-bit type by its name in the type table, else the number
  rr_type,       // 16-bit type by its name, else "TYPE<number>"
  inet4,         // 4 bytes, a dotted address
  inet6,         // 16 bytes, an IPv6 address
  name,          // a domain name; compressed where the library writes it
  plain_name,    // a domain name that is never compressed
  string,        // one character string: length byte and bytes
  last_string,   // a character string when data remains, else nothing
  strings,       // character strings up to the end of the data, at least one
  blob16,        // 16-bit length and that many bytes
  hex8,          // 8-bit length and that many bytes, in hexadecimal ("-": none)
  base32hex8,    // 8-bit length (at least 1) and that many bytes, base32hex
  tag8,          // 8-bit length (at least 1) and that many letters and digits
  base64,        // the rest of the data, in base64
  hex,           // the rest of the data (at least one byte), in hexadecimal
  text,          // the rest of the data as one quoted string
  nsap,          // the rest of the data, an NSAP address
  loc,           // 16 bytes of location (RFC 1876); more data is ignored
  port_bitmap,   // the rest of the data, a bitmap of ports from 0 (WKS)
  nxt_bitmap,    // the rest of the data, a bitmap of types from 0 (NXT)
  type_windows,  // the rest of the data, windowed type bitmaps (NSEC)
  svc_params,    // the rest of the data, service parameters (SVCB)
};

// How the printer lays the fields out: `fields` writes them one after the
// other with a blank between; the others are the fixed forms of their type.
enum class rr_layout : std::uint8_t { fields, soa, wks, key, cert, tkey, tsig };

// What the parser of update data needs to know beyond the fields (the
// printer never looks at it).
enum class rr_parse : std::uint8_t {
  plain,    // the fields one after the other
  sig,      // the signed TTL (field 3) may be left out, the record's own
            // standing for it; labels 1-255; the covered type is no meta
            // type; a signature of at most 1025 bytes
  isdn,     // the first string may not be empty
  no_text,  // meta records (TKEY, TSIG): only the generic form "\# n hex"
};

struct rr_description {
  std::uint16_t type;
  rr_layout layout;
  std::uint8_t min_length;  // shorter data is malformed
  bool exact;               // data after the last field is malformed
  bool check_labels;        // SIG: the label count may not exceed the owner's
  std::span<const rr_field> fields;
  rr_parse parse = rr_parse::plain;
};

// The keys of service parameters (svc_params) that have a name and rules
// of their own, numbered as on the wire; any other key is "key<number>".
enum svc_key : unsigned {
  svc_mandatory = 0,
  svc_alpn = 1,
  svc_no_default_alpn = 2,
  svc_port = 3,
  svc_ipv4hint = 4,
  svc_ech = 5,
  svc_ipv6hint = 6,
};
inline constexpr const char* kSvcKeyNames[] = {
    "mandatory", "alpn", "no-default-alpn", "port",
    "ipv4hint",  "ech",  "ipv6hint"};

// The description of `type`, or null for a type without one (its data is
// shown only as bytes).
const rr_description* rr_describe(unsigned type);

// Bytes of a field of fixed width; 0 for the others.
constexpr std::size_t fixed_width(rr_field field) {
  switch (field) {
    case rr_field::u8:
      return 1;
    case rr_field::u16:
    case rr_field::flags16:
    case rr_field::sig_type:
    case rr_field::rr_type:
      return 2;
    case rr_field::u32:
    case rr_field::period32:
    case rr_field::time32:
    case rr_field::inet4:
      return 4;
    case rr_field::time48:
      return 6;
    case rr_field::inet6:
    case rr_field::loc:
      return 16;
    default:
      return 0;
  }
}

}  // namespace nsw::detail
