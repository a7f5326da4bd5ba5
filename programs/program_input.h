// What the driver programs share about reading their arguments and input.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nsw/dnswire/symbols.h>
#include <nsw/support/internal/ascii.h>

namespace nsw::programs {

// A decimal number from 0 to `most`, digits only.
inline std::optional<unsigned long> decimal(std::string_view text,
                                            unsigned long most) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

// A name of the table, "<prefix><number>" or a number, up to 65535.
inline std::optional<int> symbol(const sym_entry* table, const char* prefix,
                                 const std::string& text) {
  int found = 0;
  const int value = sym_ston(table, text.c_str(), &found);
  if (found != 0) return value;
  std::string_view digits = text;
  const std::size_t length = std::strlen(prefix);
  if (digits.size() > length &&
      equal_ignoring_case(digits.data(), prefix, length)) {
    digits.remove_prefix(length);
  }
  const std::optional<unsigned long> number = decimal(digits, 0xffff);
  if (!number) return std::nullopt;
  return static_cast<int>(*number);
}

}  // namespace nsw::programs
