// The text of the fields of record data, and the output primitives.
#include <nsw/dnswire/detail/rr_text.h>

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/loc.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/support/base64.h>

namespace nsw::detail {

// --- the output primitives ---

void text_buffer::putf(const char* format, ...) {
  char piece[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needed, so 128 or more means it was cut; that
  // fails the buffer rather than printing part of a field. The longest piece is 127 characters.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof piece) {
    fail();
    return;
  }
  put(piece, static_cast<std::size_t>(n));
}

void text_buffer::tab_to(std::size_t written, std::size_t column) {
  // Text that has reached the column is followed by two spaces instead of tabs, and spaced_ then
  // keeps later calls in this branch too, even when their own column could still be reached.
  if (spaced_ || written + 1 >= column) {
    put("  ", 2);
    spaced_ = true;
    return;
  }
  static constexpr char tabs[] = "\t\t\t\t\t\t\t\t";
  // Tabs from the current position to column, with stops every 8: 10 characters written and column
  // 24 give (24 - 10 - 1) / 8 + 1 = 2 tabs, to 16 and 24. The string caps the count at 8.
  put(tabs, std::min((column - written - 1) / 8 + 1, sizeof tabs - 1));
  spaced_ = false;
}

namespace {

using detail::rr_field;

constexpr char kUpperHex[] = "0123456789ABCDEF";
// A multiple of 3, so a full piece encodes without padding and the pieces of put_base64 join into
// one valid base64 text.
constexpr std::size_t kBase64LineBytes = 36;  // 48 characters a line
// Compared with the encoded length, which is a multiple of 4: 9 bytes give 12 characters and stay
// inline, 10 bytes give 16 and get the block.
constexpr std::size_t kBase64InlineMost = 15;

// A byte of a character string: a newline (in one-line mode, as \010), a
// double quote and a backslash after a backslash; NUL and the other control
// bytes as \DDD, so the text never holds a NUL or a terminal control
// sequence; every other byte as it is. Returns the characters written (at
// most kMostEscaped).
constexpr std::size_t kMostEscaped = 4;
std::size_t escape_byte(std::uint8_t byte, char* out, bool one_line) {
  if ((byte == '\n' && !one_line) || byte == '"' || byte == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(byte);
    return 2;
  }
  if (byte < 0x20 || byte == 0x7f) {
    out[0] = '\\';
    out[1] = static_cast<char>('0' + byte / 100);
    out[2] = static_cast<char>('0' + byte / 10 % 10);
    out[3] = static_cast<char>('0' + byte % 10);
    return 4;
  }
  out[0] = static_cast<char>(byte);
  return 1;
}

bool is_root(const char* name) {
  return name[0] == '\0' || (name[0] == '.' && name[1] == '\0');
}

void put_hex(text_buffer& out, detail::wire_bytes bytes) {
  char chunk[128];
  std::size_t n = 0;
  for (std::uint8_t byte : bytes) {
    // The chunk size is even and each byte adds two digits, so testing once per byte is enough.
    if (n == sizeof chunk) {
      out.put(chunk, n);
      n = 0;
    }
    chunk[n++] = kUpperHex[byte >> 4];
    chunk[n++] = kUpperHex[byte & 0xf];
  }
  out.put(chunk, n);
}

// Base32 with the extended hex alphabet (RFC 4648), without padding.
void put_base32hex(text_buffer& out, detail::wire_bytes bytes) {
  static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuv";
  for (std::size_t at = 0; at < bytes.size(); at += 5) {
    const std::size_t n = std::min<std::size_t>(5, bytes.size() - at);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      // Missing bytes of a short last group count as zero, which keeps the shifts the same for
      // each group.
      bits = bits << 8 | (i < n ? bytes[at + i] : 0u);
    }
    char group[8];
    // Rounds the bits up to whole characters: 1, 2, 3, 4 and 5 bytes give 2, 4, 5, 7 and 8. The
    // single byte 0xff prints as vs, from 11111 and 11100.
    const std::size_t chars = (n * 8 + 4) / 5;
    for (std::size_t i = 0; i < chars; ++i) {
      group[i] = alphabet[(bits >> (35 - 5 * i)) & 31];
    }
    out.put(group, chars);
  }
}

// Base64 of the bytes in one piece, encoded a line's worth at a time.
void put_base64(text_buffer& out, detail::wire_bytes bytes) {
  // Room for the 48 characters of a full piece and the terminator that b64_ntop writes.
  char piece[kBase64LineBytes / 3 * 4 + 1];
  for (std::size_t at = 0; at < bytes.size(); at += kBase64LineBytes) {
    const std::size_t n = std::min(kBase64LineBytes, bytes.size() - at);
    const int length = b64_ntop(bytes.data() + at, n, piece, sizeof piece);
    if (length < 0) {
      out.fail();
      return;
    }
    out.put(piece, static_cast<std::size_t>(length));
  }
}

// A type by its name in the table; unknown ones as the number (`rfc`
// false) or as "TYPE<number>".
void put_type(text_buffer& out, unsigned type, bool rfc) {
  int known = 0;
  const char* name = sym_ntos(p_type_syms, static_cast<int>(type), &known);
  if (known == 0 && rfc) {
    out.put("TYPE", 4);
    put_number(out, type);
    return;
  }
  out.put(name);
}

void put_strings(text_buffer& out, detail::wire_bytes bytes) {
  detail::wire_reader r(bytes);
  for (bool first = true; r.ok() && r.remaining() > 0; first = false) {
    if (!first) out.put(' ');
    put_quoted(out, r.span(r.u8()));
  }
}

// Types of a bitmap numbered from `base`, the high bit of each byte first.
void put_type_bits(text_buffer& out, detail::wire_bytes bitmap, unsigned base,
                   bool rfc) {
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bit 0 is the highest, so 0x40 in the first byte is base + 1: type 1, A, in window 0 and
      // type 257, CAA, in window 1.
      if (bitmap[i] & (0x80u >> bit)) {
        out.put(' ');
        put_type(out, base + static_cast<unsigned>(i * 8) + bit, rfc);
      }
    }
  }
}

void put_type_windows(text_buffer& out, detail::wire_bytes bytes) {
  detail::wire_reader r(bytes);
  while (r.ok() && r.remaining() > 0) {
    const unsigned window = r.u8();
    put_type_bits(out, r.span(r.u8()), window * 256, true);
  }
}

void put_address(text_buffer& out, int af, detail::wire_bytes bytes) {
  char text[INET6_ADDRSTRLEN];
  if (nsw::inet_ntop(af, bytes.data(), text, sizeof text) == nullptr) {
    out.fail();
    return;
  }
  out.put(text);
}

// --- service parameters (RFC 9460) ---

// Whether the key has a name of its own in kSvcKeyNames.
bool named_svc_key(unsigned key) { return key < std::size(kSvcKeyNames); }

void put_svc_key(text_buffer& out, unsigned key) {
  if (named_svc_key(key)) {
    out.put(kSvcKeyNames[key]);
    return;
  }
  out.put("key", 3);
  put_number(out, key);
}

// Items of a list inside one quoted string: a comma or backslash in an
// item is escaped once for the list and once more for the string.
void put_alpn(text_buffer& out, detail::wire_bytes value) {
  detail::wire_reader r(value);
  out.put('"');
  for (bool first = true; r.ok() && r.remaining() > 0; first = false) {
    if (!first) out.put(',');
    for (std::uint8_t byte : r.span(r.u8())) {
      // The two backslashes stand ready and are kept only for a comma or a backslash; otherwise
      // escape_byte writes over them. A comma comes out behind two backslashes, and a backslash
      // becomes four of them.
      char text[kMostEscaped + 2] = {'\\', '\\'};
      std::size_t n = 0;
      if (byte == ',' || byte == '\\') n = 2;  // the list's backslash
      n += escape_byte(byte, text + n, out.one_line());
      out.put(text, n);
    }
  }
  out.put('"');
}

void put_svc_value(text_buffer& out, unsigned key, detail::wire_bytes value) {
  detail::wire_reader r(value);
  switch (key) {
    case svc_mandatory:
      for (bool first = true; r.ok() && r.remaining() > 0; first = false) {
        if (!first) out.put(',');
        put_svc_key(out, r.u16());
      }
      return;
    case svc_alpn:
      put_alpn(out, value);
      return;
    case svc_port:
      put_number(out, r.u16());
      return;
    case svc_ipv4hint:
    case svc_ipv6hint:
      for (bool first = true; r.ok() && r.remaining() > 0; first = false) {
        if (!first) out.put(',');
        put_address(out, key == svc_ipv4hint ? AF_INET : AF_INET6,
                    r.span(key == svc_ipv4hint ? NS_INADDRSZ : NS_IN6ADDRSZ));
      }
      return;
    case svc_ech:
      put_base64(out, value);
      return;
    default:
      put_quoted(out, value);
      return;
  }
}

void put_svc_params(text_buffer& out, detail::wire_bytes bytes) {
  detail::wire_reader r(bytes);
  while (r.ok() && r.remaining() > 0) {
    const unsigned key = r.u16();
    const detail::wire_bytes value = r.span(r.u16());
    out.put(' ');
    put_svc_key(out, key);
    // Only the key is written in these cases. For a key without a name an empty value drops the =
    // as well, so key667 stands alone, while a filled one follows as a quoted string after the =.
    if (key == svc_no_default_alpn || (!named_svc_key(key) && value.empty())) {
      continue;  // no value
    }
    out.put('=');
    put_svc_value(out, key, value);
  }
}

}  // namespace

void put_period(text_buffer& out, unsigned long seconds) {
  char text[40];  // any count of seconds fits
  const int n = ns_format_ttl(seconds, text, sizeof text);
  n < 0 ? out.fail() : out.put(text, static_cast<std::size_t>(n));
}

void put_number(text_buffer& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.put(digits, static_cast<std::size_t>(end - digits));
}

// --- names ---

bool ends_in_unescaped_dot(const char* text, std::size_t length) {
  // A dot behind a backslash belongs to the label, so it does not mark the name as complete.
  return length > 0 && text[length - 1] == '.' && !escaped_at(text, length - 1);
}

shortened shorten(const char* name, const char* origin) {
  const std::size_t length = std::strlen(name);
  if (origin == nullptr || origin[0] == '\0') return {length, false};
  std::size_t pos = 0;
  while (pos < length) {
    if (ns_samename(name + pos, origin) == 1) {
      return {pos == 0 ? 0 : pos - 1, true};
    }
    // A dot after a backslash is stepped over, so a suffix is never tried from the middle of a
    // label.
    while (pos < length && name[pos] != '.') {
      // A backslash protects the next character, if there is one.
      if (name[pos] == '\\' && pos + 1 < length) ++pos;
      ++pos;
    }
    ++pos;  // past the dot
  }
  return {length, false};
}

void put_name(text_buffer& out, const char* name, const char* origin) {
  // Tested before shortening, because with "." as the origin too the root would match it and print
  // as @.
  if (is_root(name)) {
    out.put('.');
    return;
  }
  const shortened s = shorten(name, origin);
  if (s.cut && s.length == 0) {
    out.put('@');
    return;
  }
  out.put(name, s.length);
  const bool no_origin = origin == nullptr || origin[0] == '\0';
  if ((no_origin || (!s.cut && std::strlen(origin) > 1)) &&
      !ends_in_unescaped_dot(name, s.length)) {
    out.put('.');
  }
}

// --- strings and blocks ---

void put_quoted(text_buffer& out, detail::wire_bytes bytes) {
  char chunk[256];
  std::size_t n = 0;
  chunk[n++] = '"';
  for (std::uint8_t byte : bytes) {
    // Leaves room for one escape of 4 characters and the closing quote: at 251 characters the loop
    // still goes on, and 251 + 4 leaves the last byte of the chunk for the quote.
    if (n > sizeof chunk - kMostEscaped - 1) {
      out.put(chunk, n);
      n = 0;
    }
    n += escape_byte(byte, chunk + n, out.one_line());
  }
  chunk[n++] = '"';
  out.put(chunk, n);
}

// first says that no field stands before this one, so no separating space is needed. Long data
// goes on lines of 36 bytes inside parentheses, which let a master-file record run over several
// lines; one-line mode keeps it in one piece.
void put_base64_block(text_buffer& out, detail::wire_bytes bytes, bool first) {
  const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
  if (encoded <= kBase64InlineMost || out.one_line()) {
    if (!first) out.put(' ');
    put_base64(out, bytes);
    return;
  }
  out.put(first ? "(" : " (");
  for (std::size_t at = 0; at < bytes.size(); at += kBase64LineBytes) {
    out.put("\n\t\t", 3);
    put_base64(
        out, bytes.subspan(at, std::min(kBase64LineBytes, bytes.size() - at)));
  }
  out.put(" )", 2);
}

// --- fields ---

bool brings_separator(rr_field kind) {
  // These kinds write the space before their text themselves, so the caller must not add one. A
  // bitmap or parameter list with nothing in it then prints nothing and leaves no stray space.
  return kind == rr_field::base64 || kind == rr_field::nxt_bitmap ||
         kind == rr_field::type_windows || kind == rr_field::svc_params;
}

// value must have been filled by the decoder for the same kind, because each case reads only the
// member that kind sets: number, name or bytes. Apart from the kinds in brings_separator, spacing
// between fields is left to the caller.
void put_field(text_buffer& out, rr_field kind, const rdata_value& value,
               const char* origin, bool first) {
  switch (kind) {
    case rr_field::u8:
    case rr_field::u16:
    case rr_field::u32:
      put_number(out, value.number);
      return;
    case rr_field::flags16: {
      static constexpr char hex[] = "0123456789abcdef";
      const auto flags = static_cast<unsigned>(value.number);
      const char text[] = {'0',
                           'x',
                           hex[flags >> 12 & 0xf],
                           hex[flags >> 8 & 0xf],
                           hex[flags >> 4 & 0xf],
                           hex[flags & 0xf]};
      out.put(text, sizeof text);
      return;
    }
    case rr_field::period32:
      put_period(out, value.number);
      return;
    case rr_field::time32:
      out.put(p_secstodate(value.number));
      return;
    case rr_field::sig_type:
    case rr_field::rr_type:
      put_type(out, static_cast<unsigned>(value.number),
               kind == rr_field::rr_type);
      return;
    case rr_field::inet4:
    case rr_field::inet6:
      put_address(out, kind == rr_field::inet4 ? AF_INET : AF_INET6,
                  value.bytes);
      return;
    case rr_field::name:
    case rr_field::plain_name:
      put_name(out, value.name, origin);
      return;
    case rr_field::string:
    case rr_field::last_string:
    case rr_field::text:
      // value.present is not consulted, so a last_string that was absent has to be left out by the
      // caller, or it prints as an empty pair of quotes.
      put_quoted(out, value.bytes);
      return;
    case rr_field::strings:
      put_strings(out, value.bytes);
      return;
    case rr_field::hex8:
      // The dash keeps a zero-length value visible as a field; put_hex would write nothing for it.
      value.bytes.empty() ? out.put('-') : put_hex(out, value.bytes);
      return;
    case rr_field::hex:
      put_hex(out, value.bytes);
      return;
    case rr_field::base32hex8:
      put_base32hex(out, value.bytes);
      return;
    case rr_field::tag8:  // letters and digits only
      out.put(reinterpret_cast<const char*>(value.bytes.data()),
              value.bytes.size());
      return;
    case rr_field::base64:
      put_base64_block(out, value.bytes, first);
      return;
    case rr_field::nsap: {
      char text[nsap_text_size];
      out.put(inet_nsap_ntoa(static_cast<int>(value.bytes.size()),
                             value.bytes.data(), text));
      return;
    }
    case rr_field::loc: {
      char text[128];
      out.put(loc_ntoa(value.bytes.data(), text));
      return;
    }
    case rr_field::nxt_bitmap:
      put_type_bits(out, value.bytes, 0, false);
      return;
    case rr_field::type_windows:
      put_type_windows(out, value.bytes);
      return;
    case rr_field::svc_params:
      put_svc_params(out, value.bytes);
      return;
    default:  // time48, blob16, port_bitmap: only their layouts print them
      return;
  }
}

}  // namespace nsw::detail
