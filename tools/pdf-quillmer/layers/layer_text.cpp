/*
 * Turns a layer's reference into an id and the bytes of its /Name into trimmed UTF-8. A name
 * passes from the dictionary to its string object and then to the byte rule, which tries three
 * readings in turn and keeps the first that fits.
 */
#include "layers/layer_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <qpdf/QUtil.hh>

#include "base/trim_text.hpp"
#include "pageimport/utf8_text.hpp"

namespace tarvex::layers {
namespace {

// UTF-16BE after the byte-order mark; nothing when a surrogate is unpaired.
std::optional<std::string> decodeUtf16BE(std::string_view bytes) {
  std::string out;
  const auto unit = [&](size_t i) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                 static_cast<uint8_t>(bytes[i + 1]));
  };
  // Starts behind the two bytes of the mark. The caller passes even lengths only, so no odd byte
  // is left over.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const uint16_t u = unit(i);
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const uint16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    pageimport::appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::string ocgLayerID(QPDFObjGen ref) {
  std::string id = std::to_string(ref.getObj());
  if (ref.getGen() != 0) {
    id += ':';
    id += std::to_string(ref.getGen());
  }
  return id;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Has to come before the loop, which reads up to byte i + len - 1.
    if (i + len > bytes.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string pdfTextFromBytes(std::string_view bytes) {
  // An odd length cannot be UTF-16: FE FF 41 skips this branch and, as FE is never valid UTF-8,
  // ends in PDFDocEncoding.
  if (bytes.size() >= 2 && bytes.size() % 2 == 0 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
      static_cast<uint8_t>(bytes[1]) == 0xFF) {
    if (auto text = decodeUtf16BE(bytes)) return std::string(trimWhiteSpace(*text));
  }
  // Must precede PDFDocEncoding, which would also accept these bytes and split each multi-byte
  // letter into several.
  if (isValidUtf8(bytes)) return std::string(trimWhiteSpace(bytes));
  return std::string(trimWhiteSpace(QUtil::pdf_doc_to_utf8(std::string(bytes))));
}

std::string pdfDisplayString(QPDFObjectHandle obj) {
  // qpdf has already resolved a literal's escapes and a hexadecimal string's digits.
  if (!obj.isString()) return {};
  return pdfTextFromBytes(obj.getStringValue());
}

std::string ocgDisplayName(QPDFObjectHandle layer) {
  if (!layer.isDictionary()) return {};
  return pdfDisplayString(layer.getKey("/Name"));
}

}  // namespace tarvex::layers
