// Domain names: text and wire forms, unpacking compressed names, skipping.
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

using detail::wire_bytes;

// How a byte of a label is printed.
enum class char_form : std::uint8_t { plain, escaped, decimal };

constexpr char_form print_class(unsigned c) {
  switch (c) {
    case '"':
    case '$':
    case '.':
    case ';':
    case '@':
    case '\\':
      return char_form::escaped;
    default:
      return c > 0x20 && c < 0x7f ? char_form::plain : char_form::decimal;
  }
}

// Writes one byte of a label in its text form; false when it does not fit.
bool put_label_byte(detail::text_cursor& out, unsigned c) {
  switch (print_class(c)) {
    case char_form::plain:
      return out.put(static_cast<char>(c));
    case char_form::escaped: {
      const char escaped[] = {'\\', static_cast<char>(c)};
      return out.write(escaped, sizeof escaped);
    }
    case char_form::decimal: {
      const char decimal[] = {'\\', static_cast<char>('0' + c / 100),
                              static_cast<char>('0' + c / 10 % 10),
                              static_cast<char>('0' + c % 10)};
      return out.write(decimal, sizeof decimal);
    }
  }
  return false;
}

// Fills in the length byte at `label` of the label that ends at the
// cursor; false when the label is too long.
bool close_label(detail::byte_cursor& out, std::size_t label,
                 std::size_t& length) {
  length = out.length() - label - 1;
  if (length > NS_MAXLABEL) return false;
  out.at(label) = static_cast<unsigned char>(length);
  return true;
}

// Ends the name after its last label: the root byte, unless that label was
// itself the root.
bool finish_name(detail::byte_cursor& out, std::size_t last_length) {
  if (last_length != 0 && !out.put(0)) return false;
  return out.length() <= NS_MAXCDNAME;
}

// The characters that end a run of plain label bytes in text: the end,
// the label separator and the escape.
constexpr std::array<bool, 256> make_ends_run() {
  std::array<bool, 256> ends{};
  ends[0] = true;
  ends['.'] = true;
  ends['\\'] = true;
  return ends;
}
constexpr std::array<bool, 256> kEndsRun = make_ends_run();

// Reads the two digits that follow the first digit of a decimal escape;
// false when they are not both there or the value exceeds 255.
bool read_decimal_escape(const char*& src, int first, int& value) {
  value = first - '0';
  for (int i = 0; i < 2; ++i) {
    if (!is_digit(*src)) return false;
    value = value * 10 + (*src++ - '0');
  }
  return value <= 255;
}

}  // namespace

int ns_name_ntop(const unsigned char* src, char* dst, std::size_t dstsiz) {
  detail::text_cursor out(dst, dstsiz);
  const unsigned char* cp = src;
  bool first = true;
  for (unsigned n = *cp++; n != 0; n = *cp++) {
    // Compression pointers and reserved label types have no text form.
    if ((n & NS_CMPRSFLGS) != 0) return fail_msgsize();
    if (!first && !out.put('.')) return fail_msgsize();
    first = false;
    // The label and one byte after it, the dot or the terminator.
    if (n >= out.room()) return fail_msgsize();
    for (; n > 0; --n) {
      if (!put_label_byte(out, *cp++)) return fail_msgsize();
    }
  }
  if (out.length() == 0 && !out.put('.')) return fail_msgsize();
  if (!out.put('\0')) return fail_msgsize();
  return static_cast<int>(out.length());
}

int ns_name_pton(const char* src, unsigned char* dst, std::size_t dstsiz) {
  std::size_t written = 0;
  return detail::text_to_wire(src, dst, dstsiz, written);
}

int ns_name_ntol(const unsigned char* src, unsigned char* dst,
                 std::size_t dstsiz) {
  std::size_t pos = 0;
  const unsigned char* cp = src;
  for (unsigned n = *cp++; n != 0; n = *cp++) {
    if ((n & NS_CMPRSFLGS) != 0) return fail_msgsize();
    // The length byte, the label and one further byte must fit.
    if (pos >= dstsiz || n + 1 >= dstsiz - pos) return fail_msgsize();
    dst[pos++] = static_cast<unsigned char>(n);
    for (; n > 0; --n) {
      unsigned char c = *cp++;
      dst[pos++] = to_lower(c);
    }
  }
  if (pos >= dstsiz) return fail_msgsize();
  dst[pos++] = 0;
  return static_cast<int>(pos);
}

namespace detail {

int text_to_wire(const char* src, unsigned char* dst, std::size_t dstsiz,
                 std::size_t& written) {
  detail::byte_cursor out(dst, dstsiz);
  // The label being filled starts with its length byte at `label`.
  std::size_t label = 0;
  if (!out.skip(1)) return fail_msgsize();
  std::size_t length = 0;
  for (;;) {
    // Most characters are plain bytes of the label: copy the run of them.
    unsigned c = static_cast<unsigned char>(*src);
    while (!kEndsRun[c]) {
      if (!out.put(static_cast<unsigned char>(c))) return fail_msgsize();
      c = static_cast<unsigned char>(*++src);
    }
    ++src;
    if (c == '\\') {
      // A backslash at the very end escapes nothing and is dropped.
      c = static_cast<unsigned char>(*src);
      if (c == 0) continue;
      ++src;
      int value = static_cast<int>(c);
      if (is_digit(value) && !read_decimal_escape(src, value, value)) {
        return fail_msgsize();
      }
      if (!out.put(static_cast<unsigned char>(value))) return fail_msgsize();
      continue;
    }
    if (!close_label(out, label, length)) return fail_msgsize();
    if (c == 0 || *src == '\0') {  // the end, or the trailing dot
      if (!finish_name(out, length)) return fail_msgsize();
      written = out.length();
      return c == 0 ? 0 : 1;
    }
    // An empty label inside the name ('.a', 'a..b').
    if (length == 0 || *src == '.') return fail_msgsize();
    label = out.length();
    if (!out.skip(1)) return fail_msgsize();
  }
}

int unpack_name(wire_bytes msg, std::size_t start,
                std::span<std::uint8_t> out) {
  const std::size_t size = msg.size();
  // An expanded name never exceeds 255 octets, whatever room is offered.
  const std::size_t room = std::min(out.size(), NS_MAXCDNAME);
  // The name starts inside the message.
  if (start >= size) return fail_msgsize();
  std::size_t pos = start;
  std::size_t out_pos = 0;
  std::size_t examined = 0;
  long result = -1;
  for (unsigned n = msg[pos++]; n != 0; n = msg[pos++]) {
    switch (n & NS_CMPRSFLGS) {
      case 0x00:
        // The length byte, the label and one more byte fit the output.
        if (out_pos + n + 1 >= room) return fail_msgsize();
        // The label ends before the message does, so its successor is
        // inside it.
        if (n >= size - pos) return fail_msgsize();
        out[out_pos++] = static_cast<std::uint8_t>(n);
        std::memcpy(&out[out_pos], &msg[pos], n);
        out_pos += n;
        pos += n;
        examined += n + 1;
        break;
      case NS_CMPRSFLGS: {
        // The pointer's second byte lies inside the message.
        if (pos >= size) return fail_msgsize();
        // The name occupies the bytes up to this first pointer.
        if (result < 0) result = static_cast<long>(pos + 1 - start);
        std::size_t target = (n & 0x3fu) << 8 | msg[pos];
        // The target lies inside the message.
        if (target >= size) return fail_msgsize();
        // Every byte is examined at most once unless the name loops.
        examined += 2;
        if (examined >= size) return fail_msgsize();
        pos = target;
        break;
      }
      default:
        // Label types 01 and 10 are reserved.
        return fail_msgsize();
    }
  }
  // The root byte fits the output.
  if (out_pos >= room) return fail_msgsize();
  out[out_pos] = 0;
  if (result < 0) result = static_cast<long>(pos - start);
  return static_cast<int>(result);
}

int skip_name(wire_bytes msg, std::size_t& pos) {
  std::size_t cp = pos;
  while (cp < msg.size()) {
    unsigned n = msg[cp++];
    if (n == 0) break;
    if ((n & NS_CMPRSFLGS) == 0) {
      cp += n;
      continue;
    }
    // A pointer ends the name after its second byte.
    if ((n & NS_CMPRSFLGS) == NS_CMPRSFLGS) {
      ++cp;
      break;
    }
    return fail_msgsize();
  }
  if (cp > msg.size()) return fail_msgsize();
  pos = cp;
  return 0;
}

bool skip_name(wire_reader& reader) {
  std::size_t pos = reader.pos();
  if (skip_name(reader.bytes(), pos) == -1) {
    reader.fail();
    return false;
  }
  reader.seek(pos);
  return true;
}

}  // namespace detail

int ns_name_unpack(const unsigned char* msg, const unsigned char* eom,
                   const unsigned char* src, unsigned char* dst,
                   std::size_t dstsiz) {
  wire_bytes message = detail::bytes_between(msg, eom);
  std::less<const unsigned char*> before;
  if (src == nullptr || before(src, msg) || !before(src, eom)) {
    return fail_msgsize();
  }
  return detail::unpack_name(message, static_cast<std::size_t>(src - msg),
                             std::span<std::uint8_t>(dst, dstsiz));
}

int ns_name_uncompress(const unsigned char* msg, const unsigned char* eom,
                       const unsigned char* src, char* dst,
                       std::size_t dstsiz) {
  unsigned char name[NS_MAXCDNAME];
  int n = ns_name_unpack(msg, eom, src, name, sizeof name);
  if (n == -1) return -1;
  if (ns_name_ntop(name, dst, dstsiz) == -1) return -1;
  return n;
}

int dn_expand(const unsigned char* msg, const unsigned char* eom,
              const unsigned char* src, char* dst, int dstsiz) {
  // A negative size is no room at all, not a huge one.
  std::size_t size = dstsiz > 0 ? static_cast<std::size_t>(dstsiz) : 0;
  int n = ns_name_uncompress(msg, eom, src, dst, size);
  if (n > 0 && dst[0] == '.') dst[0] = '\0';
  return n;
}

int ns_name_skip(const unsigned char** ptrptr, const unsigned char* eom) {
  const unsigned char* start = *ptrptr;
  std::less<const unsigned char*> before;
  // A read position past the end has nothing to skip.
  if (before(eom, start)) return fail_msgsize();
  std::size_t pos = 0;
  if (detail::skip_name(detail::bytes_between(start, eom), pos) == -1)
    return -1;
  *ptrptr = start + pos;
  return 0;
}

int dn_skipname(const unsigned char* ptr, const unsigned char* eom) {
  const unsigned char* saved = ptr;
  if (ns_name_skip(&ptr, eom) == -1) return -1;
  return static_cast<int>(ptr - saved);
}

}  // namespace nsw
