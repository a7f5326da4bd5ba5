// Death tests match the child's standard error against a regular
// expression; these make one that accepts exactly the given text.
#pragma once

#include <string>
#include <string_view>

namespace nsw::test {

// `text` with every extended-regex metacharacter escaped.
inline std::string regex_quote(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted;
}

// Matches the whole of `text` and nothing else.
inline std::string exactly(std::string_view text) {
  return "^" + regex_quote(text) + "$";
}

}  // namespace nsw::test
