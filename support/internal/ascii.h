// ASCII character classes and case folding, the same in every locale: a
// byte above 0x7f is never a letter, a digit or a space. Characters may be
// passed as char (signed or not), unsigned char or int; a negative value
// belongs to no class. Shared by the library's folders; not installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nsw {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
// The white space of the C locale: blank, \t, \n, \v, \f and \r.
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Blank and tab, the separators of configuration lines.
constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
// Printable and not a space: 0x21 to 0x7e.
constexpr bool is_graph(int c) { return c > 0x20 && c < 0x7f; }

// Scanners over NUL-terminated text: each returns the first character
// not of its kind (the terminating NUL at the latest). `Char` is char or
// const char, so a pointer into a writable line stays writable.
template <typename Char>
constexpr Char* skip_blanks(Char* p) {
  while (is_blank(*p)) ++p;
  return p;
}
template <typename Char>
constexpr Char* skip_space(Char* p) {
  while (is_space(*p)) ++p;
  return p;
}
// Steps over a word of a configuration line: up to the next blank, tab
// or NUL.
template <typename Char>
constexpr Char* skip_word(Char* p) {
  while (*p != '\0' && !is_blank(*p)) ++p;
  return p;
}
// Steps over a word that white space of any kind ends: up to the next
// white space or NUL.
template <typename Char>
constexpr Char* skip_nonspace(Char* p) {
  while (*p != '\0' && !is_space(*p)) ++p;
  return p;
}
// Steps over a run of the character `c` (not NUL), for formats in which one
// character alone separates words.
template <typename Char>
constexpr Char* skip_char(Char* p, char c) {
  while (*p == c) ++p;
  return p;
}

// A-Z to a-z; every other value unchanged.
template <typename Char>
constexpr Char to_lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

namespace detail {

constexpr std::array<std::int8_t, 256> make_hex_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) {
    values[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    values[static_cast<std::size_t>('a' + i)] =
        static_cast<std::int8_t>(10 + i);
    values[static_cast<std::size_t>('A' + i)] =
        static_cast<std::int8_t>(10 + i);
  }
  return values;
}

inline constexpr std::array<std::int8_t, 256> hex_values = make_hex_values();

}  // namespace detail

// 0..15 for a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_value(char c) {
  return detail::hex_values[static_cast<unsigned char>(c)];
}

constexpr bool is_xdigit(char c) { return hex_value(c) >= 0; }

// The first `n` characters of `a` and `b` are equal ignoring the case of
// A-Z.
template <typename Char>
bool equal_ignoring_case(const Char* a, const Char* b, std::size_t n) {
  // The word loop below steps over characters as bytes.
  static_assert(sizeof(Char) == 1, "compares byte strings only");
  std::size_t i = 0;
  // Most texts compared are equal byte for byte: equal words need no
  // folding.
  for (; n - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t wa;
    std::uint64_t wb;
    std::memcpy(&wa, a + i, sizeof wa);
    std::memcpy(&wb, b + i, sizeof wb);
    if (wa != wb) break;
  }
  for (; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb && to_lower(ca) != to_lower(cb)) return false;
  }
  return true;
}

}  // namespace nsw
