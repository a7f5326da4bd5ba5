// Record data from its text, field by field, with the descriptions that
// the record printer reads data with.
#include <nsw/resolver/update/detail/update_data.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/dnswire/internal/rr_descriptions.h>
#include <nsw/dnswire/loc.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/dst/tsig.h>
#include <nsw/resolver/update/res_update.h>
#include <nsw/support/base64.h>
#include <nsw/support/internal/ascii.h>

namespace nsw::detail {

namespace {

using detail::rr_description;
using detail::rr_field;
using detail::rr_layout;
using detail::rr_parse;

constexpr std::size_t kDateLength = 14;  // YYYYMMDDHHMMSS
constexpr std::size_t kMaxSignature = 1025;
constexpr unsigned kMaxWksPort = 1023;
constexpr std::size_t kTypeCount = 65536;
constexpr std::size_t kLocBytes = 16;

// The number of a type name in the type table, or of "TYPE<n>" when
// `generic` is set; -1 for anything else.
long type_number(const char* word, bool generic) {
  int found = 0;
  const int number = sym_ston(p_type_syms, word, &found);
  if (found) return number;
  if (generic && equal_ignoring_case(word, "TYPE", 4)) {
    return static_cast<long>(plain_decimal(word + 4, kTypeCount - 1));
  }
  return -1;
}

// Types that name no data a zone holds.
bool is_meta_type(long type) {
  return type == ns_t_opt || (type >= ns_t_tsig && type <= ns_t_zxfr);
}

// Hexadecimal digits (white space between them skipped) into `out`.
bool hex_bytes(const char* begin, const char* end,
               std::vector<unsigned char>& out) {
  int high = -1;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '\0' || is_space(*p)) continue;
    const int digit = hex_value(*p);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<unsigned char>(high << 4 | digit));
      high = -1;
    }
  }
  return high < 0;
}

// Base32 with the extended hex alphabet (RFC 4648), without padding.
bool base32hex_bytes(const char* text, std::vector<unsigned char>& out) {
  std::uint32_t bits = 0;
  int count = 0;
  for (; *text != '\0'; ++text) {
    const char c = to_lower(*text);
    const int value = is_digit(c)            ? c - '0'
                      : c >= 'a' && c <= 'v' ? c - 'a' + 10
                                             : -1;
    if (value < 0) return false;
    bits = (bits << 5 | static_cast<unsigned>(value)) & 0xfffu;
    count += 5;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>(bits >> count));
    }
  }
  // Left-over bits must be zero padding of the last group.
  return (bits & ((1u << count) - 1)) == 0;
}

// Bitmap bytes with bit 0x80 >> (n % 8) of byte n / 8 set for each n.
class bitmap {
 public:
  void set(std::size_t n) {
    bytes_[n / 8] = static_cast<unsigned char>(bytes_[n / 8] | 0x80u >> n % 8);
    highest_ = std::max(highest_, n);
  }
  std::size_t size() const { return highest_ / 8 + 1; }
  const unsigned char* data(std::size_t from = 0) const {
    return bytes_.data() + from;
  }
  // Windows of RFC 4034: for each block of 256 that holds a bit, its
  // number, the bytes up to its last nonzero one and those bytes.
  void write_windows(detail::wire_writer& w) const {
    for (std::size_t window = 0; window <= highest_ / 256; ++window) {
      std::size_t last = 0;
      for (std::size_t i = 0; i < 32; ++i) {
        if (bytes_[window * 32 + i] != 0) last = i + 1;
      }
      if (last == 0) continue;
      w.u8(static_cast<std::uint8_t>(window));
      w.u8(static_cast<std::uint8_t>(last));
      w.bytes(data(window * 32), last);
    }
  }

 private:
  std::array<unsigned char, kTypeCount / 8> bytes_{};
  std::size_t highest_ = 0;
};

struct data_reader {
  text_scanner in;
  detail::wire_writer& w;
  const rr_description& description;
  std::uint32_t ttl;
  const char* owner;
  text_error error = text_error::none;
  std::uint64_t labels = 0;  // a SIG's label count
  char word_buf[kMaxWord + 1] = {};

  bool bad() {
    error = text_error::bad;
    return false;
  }
  bool room() {
    error = text_error::room;
    return false;
  }
  // The writer's state as the result of a step.
  bool wrote() { return w.ok() || room(); }
  bool check(text_error e) {
    if (e != text_error::none) error = e;
    return e == text_error::none;
  }

  bool next_word();
  bool peek_word(std::size_t& length);
  bool number(std::uint64_t max, std::uint64_t& value);
  bool put_number(rr_field kind, std::uint64_t max);
  bool name(bool compress);
  bool copy(const unsigned char* bytes, std::size_t n);
  bool length_and_bytes(const std::vector<unsigned char>& bytes,
                        std::size_t min);
  bool string(rr_field kind, std::size_t index);
  bool strings();
  bool text_value();
  bool time();
  bool type_field(rr_field kind);
  bool address(int af);
  bool base64();
  bool hex_rest(std::size_t min);
  bool whole_text(rr_field kind);
  bool nxt_types();
  bool type_windows();
  bool field(rr_field kind, std::size_t index);
  bool fields();
  bool soa();
  bool wks();
  bool generic();
  bool printable(std::size_t start);
  bool read();
};

// The next word into word_buf; a missing or over-long one is bad text.
bool data_reader::next_word() {
  bool too_long = false;
  if (!in.word(word_buf, too_long) || too_long) return bad();
  return true;
}

// The length of the next word, which is left to be read.
bool data_reader::peek_word(std::size_t& length) {
  const char* at = in.pos();
  bool too_long = false;
  const bool found = in.word(word_buf, too_long);
  in.seek(at);
  length = std::strlen(word_buf);
  return found && !too_long;
}

bool data_reader::number(std::uint64_t max, std::uint64_t& value) {
  return check(in.number(max, value));
}

bool data_reader::put_number(rr_field kind, std::uint64_t max) {
  std::uint64_t value = 0;
  const text_error e = kind == rr_field::flags16 ? in.hex_or_decimal(max, value)
                                                 : in.number(max, value);
  if (!check(e)) return false;
  switch (detail::fixed_width(kind)) {
    case 1:
      w.u8(static_cast<std::uint8_t>(value));
      break;
    case 2:
      w.u16(static_cast<unsigned>(value));
      break;
    default:
      w.u32(static_cast<std::uint32_t>(value));
      break;
  }
  return wrote();
}

// A name read as a word: text that is no name is bad, a name that does
// not fit is no room.
bool data_reader::name(bool compress) {
  if (!next_word()) return false;
  unsigned char packed[NS_MAXCDNAME];
  if (ns_name_pton(word_buf, packed, sizeof packed) < 0) return bad();
  if (compress) {
    w.wire_name(packed);
    return wrote();
  }
  const unsigned char* end = packed;
  if (ns_name_skip(&end, packed + sizeof packed) < 0) return bad();
  w.bytes(packed, static_cast<std::size_t>(end - packed));
  return wrote();
}

bool data_reader::copy(const unsigned char* bytes, std::size_t n) {
  if (n > w.remaining()) return room();
  w.bytes(bytes, n);
  return wrote();
}

bool data_reader::length_and_bytes(const std::vector<unsigned char>& bytes,
                                   std::size_t min) {
  if (bytes.size() < min || bytes.size() > kMaxString) return bad();
  w.u8(static_cast<std::uint8_t>(bytes.size()));
  return wrote() && copy(bytes.data(), bytes.size());
}

// One character string of at most 255 bytes (the second of ISDN may be
// left out, and is then written empty; the first may not be empty).
bool data_reader::string(rr_field kind, std::size_t index) {
  unsigned char bytes[kMaxString];
  std::size_t length = 0;
  bool found = false;
  if (!check(in.string(bytes, sizeof bytes, length, found))) return false;
  if (!found && kind != rr_field::last_string) return bad();
  if (description.parse == rr_parse::isdn && index == 0 && length == 0) {
    return bad();
  }
  w.u8(static_cast<std::uint8_t>(length));
  return wrote() && copy(bytes, length);
}

// One or more strings up to the end of the text.
bool data_reader::strings() {
  bool any = false;
  for (;;) {
    unsigned char bytes[kMaxString];
    std::size_t length = 0;
    bool found = false;
    if (!check(in.string(bytes, sizeof bytes, length, found))) return false;
    if (!found) return any || bad();
    any = true;
    w.u8(static_cast<std::uint8_t>(length));
    if (!wrote() || !copy(bytes, length)) return false;
  }
}

// One string that is the rest of the data, without a length byte.
bool data_reader::text_value() {
  std::vector<unsigned char> bytes(
      static_cast<std::size_t>(in.end() - in.pos()));
  std::size_t length = 0;
  bool found = false;
  if (!check(in.string(bytes.data(), bytes.size(), length, found))) {
    return false;
  }
  return (found || bad()) && copy(bytes.data(), length);
}

// A date YYYYMMDDHHMMSS, or seconds since 1970.
bool data_reader::time() {
  if (!next_word()) return false;
  std::uint64_t seconds = 0;
  if (std::strlen(word_buf) == kDateLength) {
    int err = 0;
    seconds = static_cast<std::uint64_t>(ns_datetosecs(word_buf, &err));
    if (err != 0) return bad();
  } else {
    const long long number = plain_decimal(word_buf, 0xffffffffu);
    if (number < 0) return bad();
    seconds = static_cast<std::uint64_t>(number);
  }
  w.u32(static_cast<std::uint32_t>(seconds));
  return wrote();
}

bool data_reader::type_field(rr_field kind) {
  if (!next_word()) return false;
  const long type = type_number(word_buf, kind == rr_field::rr_type);
  if (type < 0 || (kind == rr_field::sig_type && type == ns_t_any)) {
    return bad();
  }
  w.u16(static_cast<unsigned>(type));
  return wrote();
}

bool data_reader::address(int af) {
  if (!next_word()) return false;
  unsigned char bytes[NS_IN6ADDRSZ];
  if (af == AF_INET) {
    in_addr a{};
    if (inet_aton(word_buf, &a) != 1) return bad();
    return copy(reinterpret_cast<const unsigned char*>(&a), NS_INADDRSZ);
  }
  if (inet_pton(AF_INET6, word_buf, bytes) != 1) return bad();
  return copy(bytes, NS_IN6ADDRSZ);
}

// The rest of the text in base64, white space inside it skipped.
bool data_reader::base64() {
  std::string text(in.pos(), in.end());
  std::replace(text.begin(), text.end(), '\0', ' ');
  in.seek(in.end());
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  const int n = b64_pton(text.c_str(), bytes.data(), bytes.size());
  if (n < 0) return bad();
  const auto length = static_cast<std::size_t>(n);
  if (description.parse == rr_parse::sig && length > kMaxSignature) {
    return room();
  }
  return copy(bytes.data(), length);
}

bool data_reader::hex_rest(std::size_t min) {
  std::vector<unsigned char> bytes;
  if (!hex_bytes(in.pos(), in.end(), bytes) || bytes.size() < min) {
    return bad();
  }
  in.seek(in.end());
  return copy(bytes.data(), bytes.size());
}

// NSAP and LOC: the whole data text, read from a NUL-terminated copy.
bool data_reader::whole_text(rr_field kind) {
  std::string text(in.pos(), in.end());
  in.seek(in.end());
  const auto first = text.find_first_not_of(std::string(" \t\n\v\f\r\0", 7));
  const auto last = text.find_last_not_of(std::string(" \t\n\v\f\r\0", 7));
  if (first == std::string::npos) return bad();
  text = text.substr(first, last - first + 1);
  if (kind == rr_field::loc) {
    unsigned char loc[kLocBytes];
    return (loc_aton(text.c_str(), loc) == kLocBytes || bad()) &&
           copy(loc, sizeof loc);
  }
  // Two digits a byte: the text holds no more than half its length.
  std::vector<unsigned char> bytes(text.size() / 2 + 1);
  const unsigned n = inet_nsap_addr(text.c_str(), bytes.data(),
                                    static_cast<int>(bytes.size()));
  return (n > 0 || bad()) && copy(bytes.data(), n);
}

// NXT: type names from the table, no meta type; a bitmap from type 0.
bool data_reader::nxt_types() {
  bitmap bits;
  while (!in.at_end()) {
    if (!next_word()) return false;
    const long type = type_number(word_buf, false);
    if (type < 0 || is_meta_type(type)) return bad();
    bits.set(static_cast<std::size_t>(type));
  }
  return copy(bits.data(), bits.size());
}

// NSEC and its kin: type names or TYPE<n>, as windowed bitmaps.
bool data_reader::type_windows() {
  bitmap bits;
  bool any = false;
  while (!in.at_end()) {
    if (!next_word()) return false;
    const long type = type_number(word_buf, true);
    if (type < 0) return bad();
    bits.set(static_cast<std::size_t>(type));
    any = true;
  }
  if (any) bits.write_windows(w);
  return wrote();
}

bool data_reader::field(rr_field kind, std::size_t index) {
  switch (kind) {
    case rr_field::u8:
      if (description.parse == rr_parse::sig && index == 2) {
        if (!number(255, labels)) return false;
        if (labels == 0) return bad();
        w.u8(static_cast<std::uint8_t>(labels));
        return wrote();
      }
      return put_number(kind, 0xff);
    case rr_field::u16:
    case rr_field::flags16:
      return put_number(kind, 0xffff);
    case rr_field::u32:
    case rr_field::period32:
      if (description.parse == rr_parse::sig && index == 3) {
        std::size_t length = 0;
        if (peek_word(length) && length == kDateLength) {
          w.u32(ttl);  // no signed TTL: the record's own
          return wrote();
        }
      }
      return put_number(kind, 0xffffffffu);
    case rr_field::time32:
      return time();
    case rr_field::sig_type:
    case rr_field::rr_type:
      return type_field(kind);
    case rr_field::inet4:
      return address(AF_INET);
    case rr_field::inet6:
      return address(AF_INET6);
    case rr_field::name:
    case rr_field::plain_name:
      return name(kind == rr_field::name);
    case rr_field::string:
    case rr_field::last_string:
      return string(kind, index);
    case rr_field::strings:
      return strings();
    case rr_field::text:
      return text_value();
    case rr_field::hex8: {
      if (!next_word()) return false;
      std::vector<unsigned char> bytes;
      if (std::strcmp(word_buf, "-") != 0 &&
          (!hex_bytes(word_buf, word_buf + std::strlen(word_buf), bytes) ||
           bytes.empty())) {
        return bad();
      }
      return length_and_bytes(bytes, 0);
    }
    case rr_field::base32hex8: {
      std::vector<unsigned char> bytes;
      if (!next_word() || !base32hex_bytes(word_buf, bytes)) return bad();
      return length_and_bytes(bytes, 1);
    }
    case rr_field::tag8: {
      if (!next_word()) return false;
      const std::size_t n = std::strlen(word_buf);
      if (!std::all_of(word_buf, word_buf + n,
                       [](char c) { return is_alnum(c); })) {
        return bad();
      }
      return length_and_bytes(
          std::vector<unsigned char>(word_buf, word_buf + n), 1);
    }
    case rr_field::base64:
      return base64();
    case rr_field::hex:
      return hex_rest(1);
    case rr_field::nsap:
    case rr_field::loc:
      return whole_text(kind);
    case rr_field::nxt_bitmap:
      return nxt_types();
    case rr_field::type_windows:
      return type_windows();
    case rr_field::svc_params:
      return check(write_svc_params(w, in));
    default:  // time48, blob16, port_bitmap: never read one by one
      return bad();
  }
}

bool data_reader::fields() {
  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    if (!field(description.fields[i], i)) return false;
  }
  return true;
}

// Two names, then the five numbers, which may stand between "(" and ")".
bool data_reader::soa() {
  if (!field(rr_field::name, 0) || !field(rr_field::name, 1)) return false;
  in.skip_space_and_comments();
  const bool open = in.pos() < in.end() && *in.pos() == '(';
  if (open) in.seek(in.pos() + 1);
  for (std::size_t i = 2; i < description.fields.size(); ++i) {
    if (!put_number(rr_field::u32, 0xffffffffu)) return false;
  }
  if (!open) return true;
  in.skip_space_and_comments();
  if (in.pos() == in.end() || *in.pos() != ')') return bad();
  in.seek(in.pos() + 1);
  return true;
}

// An address, a protocol by name or number, then services by name or
// number (1 to 1023) as a bitmap of ports.
bool data_reader::wks() {
  if (!address(AF_INET) || !next_word()) return false;
  const int protocol = res_protocolnumber(word_buf);
  if (protocol < 0) return bad();
  w.u8(static_cast<std::uint8_t>(protocol));
  bitmap ports;
  while (!in.at_end()) {
    if (!next_word()) return false;
    const int port = res_servicenumber(word_buf);
    if (port < 1 || port > static_cast<int>(kMaxWksPort)) return bad();
    ports.set(static_cast<std::size_t>(port));
  }
  return wrote() && copy(ports.data(), ports.size());
}

// "\# <length> <hex>": the data as bytes, for any type.
bool data_reader::generic() {
  std::uint64_t length = 0;
  if (!next_word() || !number(0xffff, length)) return false;
  std::vector<unsigned char> bytes;
  if (!hex_bytes(in.pos(), in.end(), bytes) || bytes.size() != length) {
    return bad();
  }
  in.seek(in.end());
  return copy(bytes.data(), bytes.size());
}

// Data the printer would take for malformed is refused too: shorter than
// the type's least, or a SIG that claims more labels than its owner has.
bool data_reader::printable(std::size_t start) {
  if (w.length() - start < description.min_length) return bad();
  if (description.check_labels &&
      labels > static_cast<std::uint64_t>(dn_count_labels(owner))) {
    return bad();
  }
  return true;
}

bool data_reader::read() {
  const std::size_t start = w.length();
  std::size_t length = 0;
  if (peek_word(length) && std::strcmp(word_buf, "\\#") == 0) {
    return generic();
  }
  if (description.parse == rr_parse::no_text) return bad();
  bool ok = false;
  switch (description.layout) {
    case rr_layout::soa:
      ok = soa();
      break;
    case rr_layout::wks:
      ok = wks();
      break;
    default:
      ok = fields();
      break;
  }
  // Text left after the last field would be lost: refuse it.
  return ok && (in.at_end() || bad()) && printable(start);
}

}  // namespace

text_error write_update_data(wire_writer& w, unsigned type, std::uint32_t ttl,
                             const char* owner, const unsigned char* text,
                             std::size_t size) {
  static constexpr rr_description kNoDescription{
      0, rr_layout::fields, 0, false, false, {}, rr_parse::no_text};
  const rr_description* description = detail::rr_describe(type);
  const char* begin = reinterpret_cast<const char*>(text);
  data_reader reader{text_scanner(begin, begin + size), w,
                     description != nullptr ? *description : kNoDescription,
                     ttl, owner};
  if (reader.read()) return text_error::none;
  return reader.error == text_error::none ? text_error::bad : reader.error;
}

}  // namespace nsw::detail
