// Surrounding white space taken off text that came from outside: paths from the page, dialogs
// and command lines, names typed by the user.
//
// White space is the ASCII set of the C locale's isspace (space, tab, line feed, vertical tab,
// form feed, carriage return); other bytes, UTF-8 spaces included, are kept as they are.
// Thread rules: pure functions.
#pragma once

#include <string_view>

namespace tarvex {

inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

// A view into `text` without leading and trailing white space; empty when nothing else is left.
constexpr std::string_view trimWhiteSpace(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kAsciiWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace tarvex
