/*
 * Turns UTF-8 into code points and back, and sorts letters and digits from other characters.
 * Decoding does not fail: bytes it cannot use become U+FFFD, so what it returns can go straight to
 * the encoder. The functions keep no state between calls.
 */
#include "pageimport/utf8_text.hpp"

#include <hb.h>

namespace tarvex::pageimport {

// The lead byte gives the length and top bits, and each later byte adds six more: E2 82 AC starts
// at 2, grows to 0x82 and ends as U+20AC.
std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    char32_t cp = c;
    bool good = true;
    if (c >= 0x80) {
      if ((c >> 5) == 0x6) {
        extra = 1, cp = c & 0x1F;
      } else if ((c >> 4) == 0xE) {
        extra = 2, cp = c & 0x0F;
      } else if ((c >> 3) == 0x1E) {
        extra = 3, cp = c & 0x07;
      } else {
        good = false;
      }
    }
    // A sequence cut off by the end of the text is refused here, before the loop below would index
    // past it.
    if (good && i + extra >= s.size() && extra > 0) good = false;
    for (size_t k = 1; good && k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) good = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Surrogates and values past the Unicode range can be spelled in well-formed bytes, such as ED
    // A0 80 for 0xD800, so the finished value is tested too.
    if (!good || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(U'\uFFFD');
      // Skipping one byte, not the claimed length, keeps readable text after a broken lead: E2 41
      // 42 gives U+FFFD, A, B.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Appends without checking cp, so surrogates or values past 0x10FFFF are the caller's to exclude.
// U+AC00 takes the three-byte branch and becomes EA B0 80.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Combining marks and letter-like numbers fall to the default, so an accent stored as its own code
// point is refused while its base letter passes.
bool isLetterOrDecimalDigit(char32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace tarvex::pageimport
