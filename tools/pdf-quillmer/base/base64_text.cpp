#include "base/base64_text.hpp"

#include <array>
#include <cstdint>

#include <fmt/printf.h>

namespace tarvex {
namespace {

constexpr const char* kBadBase64Message = "base64 데이터가 올바르지 않습니다 (%d번째 문자)";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = makeDecodeTable();

std::unexpected<Error> badCharacterAt(size_t index) {
  return fail(fmt::sprintf(kBadBase64Message, static_cast<long long>(index + 1)));
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                       uint32_t{static_cast<uint8_t>(bytes[i + 2])};
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quad = 0;
  int held = 0;     // characters of the current group of four
  int padding = 0;  // "=" seen; only more "=" may follow
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding completes a group that holds two or three characters.
      if (held + padding < 2) return badCharacterAt(i);
      ++padding;
      if (held + padding > 4) return badCharacterAt(i);
      if (held + padding == 4) {
        // Two characters carry one byte (12 bits), three carry two (18 bits).
        if (held == 2) {
          out += static_cast<char>((quad >> 4) & 0xFF);
        } else {
          out += static_cast<char>((quad >> 10) & 0xFF);
          out += static_cast<char>((quad >> 2) & 0xFF);
        }
        held = 0;
        quad = 0;
      }
      continue;
    }
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(c)];
    if (value == kNotInAlphabet || padding > 0) return badCharacterAt(i);
    quad = (quad << 6) | value;
    if (++held == 4) {
      out += static_cast<char>((quad >> 16) & 0xFF);
      out += static_cast<char>((quad >> 8) & 0xFF);
      out += static_cast<char>(quad & 0xFF);
      held = 0;
      quad = 0;
    }
  }
  // A group left open (no padding) or padding that did not complete its group.
  if (held != 0 || padding > 2) {
    return badCharacterAt(text.size());
  }
  return out;
}

}  // namespace tarvex
