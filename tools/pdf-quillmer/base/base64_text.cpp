#include "base/base64_text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <fmt/printf.h>

namespace tarvex {
namespace {

constexpr const char* kBadBase64Message = "base64 데이터가 올바르지 않습니다 (%d번째 문자)";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<bool, 256> makeAlphabetTable() {
  std::array<bool, 256> table{};
  for (const char c : kAlphabet) table[static_cast<uint8_t>(c)] = true;
  return table;
}

constexpr std::array<bool, 256> kInAlphabet = makeAlphabetTable();

std::unexpected<Error> badCharacterAt(size_t index) {
  return fail(ErrorKind::damaged,
              fmt::sprintf(kBadBase64Message, static_cast<long long>(index + 1)));
}

// The strict reading libcrypto leaves out: its block decoder takes "=" anywhere as zero bits
// and refuses a line break without saying where. The first bad position, or none; `breaks`
// says whether the text holds line breaks to skip, `padding` how many "=" end it.
std::optional<size_t> firstBadCharacter(std::string_view text, bool& breaks, int& padding) {
  int held = 0;  // characters of the current group of four
  padding = 0;   // "=" seen; only more "=" may follow
  breaks = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      breaks = true;
      continue;
    }
    if (c == '=') {
      // Padding completes a group that holds two or three characters.
      if (held + padding < 2) return i;
      ++padding;
      if (held + padding > 4) return i;
      if (held + padding == 4) held = 0;
      continue;
    }
    if (!kInAlphabet[static_cast<uint8_t>(c)] || padding > 0) return i;
    if (++held == 4) held = 0;
  }
  // A group left open (no padding) or padding that did not complete its group.
  if (held != 0 || padding > 2) return text.size();
  return std::nullopt;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  // libcrypto counts in int: blocks of 48 MiB (whole groups of three) keep every length small.
  constexpr size_t kBlock = size_t{3} << 24;
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // its terminating zero too
  size_t at = 0;
  for (size_t from = 0; from < bytes.size(); from += kBlock) {
    const size_t n = std::min(kBlock, bytes.size() - from);
    at += static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + at),
        reinterpret_cast<const unsigned char*>(bytes.data() + from), static_cast<int>(n)));
  }
  out.resize(at);
  return out;
}

Result<std::string> decodeBase64(std::string_view text) {
  bool breaks = false;
  int padding = 0;
  if (auto bad = firstBadCharacter(text, breaks, padding)) return badCharacterAt(*bad);
  std::string joined;
  if (breaks) {
    joined.reserve(text.size());
    for (const char c : text) {
      if (c != '\r' && c != '\n') joined += c;
    }
    text = joined;
  }
  // Blocks of 64 MiB of text (whole groups of four) keep libcrypto's int lengths small.
  constexpr size_t kBlock = size_t{4} << 24;
  std::string out(text.size() / 4 * 3, '\0');
  size_t at = 0;
  for (size_t from = 0; from < text.size(); from += kBlock) {
    const size_t n = std::min(kBlock, text.size() - from);
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                        reinterpret_cast<const unsigned char*>(text.data() + from),
                                        static_cast<int>(n));
    if (written < 0) return badCharacterAt(from);  // checked above; libcrypto disagrees
    at += static_cast<size_t>(written);
  }
  // The decoder counts padding as zero bits: the bytes it stands for are none.
  out.resize(at - static_cast<size_t>(padding));
  return out;
}

}  // namespace tarvex
