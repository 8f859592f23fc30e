/*
 * Turns the raw name bytes of a zip entry into readable text. decodeZipName asks for the Unicode
 * Path record first, tries CP949 only on a stored name that is not valid UTF-8, and otherwise
 * returns the stored bytes. It therefore has an answer for every name, but that answer may still
 * be invalid UTF-8.
 */
#include "tarvex_updater/zip_names.hpp"

#include <iconv.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/trim_text.hpp"

namespace tarvex::updater {

namespace {

constexpr std::uint16_t kUnicodePathTag = 0x7075;
constexpr std::uint8_t kUnicodePathVersion = 1;
constexpr std::size_t kRecordHeaderBytes = 4;
// Version byte and CRC-32 before the name itself.
constexpr std::size_t kUnicodePathPrefixBytes = 5;

// Little-endian read of up to 4 bytes; the caller has checked that they exist. Bytes 75 70 with
// width 2 give 0x7075. The step through unsigned char keeps bytes from 0x80 up from being
// sign-extended.
std::uint32_t readLe(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::uint32_t crc32Of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

bool blank(std::string_view text) {
  return trimWhiteSpace(text).empty();
}

}  // namespace

std::optional<std::string> unicodePathFromExtra(std::string_view extra,
                                                std::string_view storedName) {
  std::size_t at = 0;
  // `at` cannot pass extra.size(), because each record's size is checked before `at` moves over
  // it; the unsigned subtraction would wrap otherwise. One to three bytes left over end the walk.
  while (extra.size() - at >= kRecordHeaderBytes) {
    const std::uint32_t tag = readLe(extra, at, 2);
    const std::size_t size = readLe(extra, at + 2, 2);
    at += kRecordHeaderBytes;
    if (size > extra.size() - at) return std::nullopt;
    const std::string_view data = extra.substr(at, size);
    at += size;
    if (tag != kUnicodePathTag) continue;
    // The first record with this tag decides: a fault in it ends the search, and no later record
    // is tried.
    if (data.size() < kUnicodePathPrefixBytes) return std::nullopt;
    if (static_cast<std::uint8_t>(data[0]) != kUnicodePathVersion) return std::nullopt;
    if (readLe(data, 1, 4) != crc32Of(storedName)) return std::nullopt;
    const std::string_view name = data.substr(kUnicodePathPrefixBytes);
    if (!isValidUtf8(name) || blank(name)) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

std::string decodeZipName(std::string_view storedName, std::string_view extra) {
  if (auto unicode = unicodePathFromExtra(extra, storedName)) return *std::move(unicode);
  if (!isValidUtf8(storedName)) {
    if (auto decoded = decodeCp949(storedName); decoded && !blank(*decoded)) {
      return *std::move(decoded);
    }
  }
  return std::string(storedName);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards would pass U+10FFFF, so they
    // fall to the refusal below, as does a continuation byte with no lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte lets through: E0 80 AF decodes to
    // 0x2F, below 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> decodeCp949(std::string_view bytes) {
  iconv_t cd = ::iconv_open("UTF-8", "CP949");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // CP949 needs at most 2 bytes per character; UTF-8 at most 3 for the same characters.
  out.resize(bytes.size() * 3 / 2 + 4);
  // iconv wants a pointer to writable input, hence the copy. It moves both pointers forward and
  // counts both remainders down.
  std::string in(bytes);
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  // Input left over means a partial conversion, which is refused. Otherwise outLeft gives the
  // unused tail: 8 bytes for "한글.txt" reserve 16, 10 are written, and the 6 left are cut off.
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace tarvex::updater
