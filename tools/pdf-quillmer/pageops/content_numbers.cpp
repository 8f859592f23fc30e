/*
 * Turns matrix entries and coordinates into page content text, with fixed5 doing the number
 * formatting and cmText joining six of its results.
 */
#include "pageops/content_numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace tarvex::pageops {
namespace {

constexpr int kDecimals = 5;
constexpr std::string_view kZero = "0.00000";

}  // namespace

std::string fixed5(double value) {
  if (!std::isfinite(value)) return std::string(kZero);
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, kDecimals);
  if (res.ec != std::errc{}) return std::string(kZero);
  std::string text(buf.data(), res.ptr);
  // The comparison comes after rounding, so a tiny negative such as -0.000001 also loses its sign.
  if (text == "-0.00000") return std::string(kZero);
  return text;
}

std::string cmText(const PdfMatrix& m) {
  return fixed5(m.a) + " " + fixed5(m.b) + " " + fixed5(m.c) + " " + fixed5(m.d) + " " +
         fixed5(m.e) + " " + fixed5(m.f) + " cm";
}

}  // namespace tarvex::pageops
