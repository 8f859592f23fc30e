/*
 * Formats a double as fixed-point text, without exponent or trailing zeros.
 */
#include "base/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace tarvex {

std::string pdfNumber(double value, int maxDecimals) {
  if (!std::isfinite(value)) return "0";
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                           maxDecimals);
  // A value too long for the buffer, such as 1e70, becomes "0".
  if (res.ec != std::errc{}) return "0";
  std::string text(buf.data(), res.ptr);
  // Without this check "100" would shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // With three decimals, -0.00001 is trimmed from "-0.000" to "-0".
  if (text == "-0" || text.empty()) return "0";
  return text;
}

}  // namespace tarvex
