/*
 * Chooses readable face and style names from the records of a TrueType naming table. One function
 * picks the best record for a name ID; others decide whether a style word says anything beyond the
 * regular cut. ttfFaceDisplayName joins the results, adding the style to the family only where the
 * family does not already end in it. Comparisons use trimmed, lowercased copies, while the
 * returned text keeps its own case.
 */
#include "printprep/font_face_names.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"

namespace tarvex::printprep {
namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The empty word is listed so that a blank style counts as default.
constexpr std::array<std::string_view, 5> kDefaultStyleWords = {"", "book", "roman", "normal",
                                                                "regular"};
constexpr std::array<std::string_view, 25> kMeaningfulStyleWords = {
    "b",         "h",         "l",          "m",         "r",        "bd",       "eb",
    "el",        "lt",        "sb",         "bold",      "thin",     "black",    "heavy",
    "light",     "italic",    "medium",     "oblique",   "demibold", "hairline", "semibold",
    "extrabold", "ultrabold", "extralight", "ultralight"};

// The leading space limits stripping to a separate last word, so "Timesroman" stays whole.
constexpr std::array<std::string_view, 3> kDefaultStyleSuffixes = {" Regular", " Normal", " Roman"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Also true for empty text, so callers must check the length themselves.
bool allAsciiDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A byte read as a Latin-1 character: a letter or a decimal digit.
bool isLatin1LetterOrDigit(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  // D7 and F7 are the multiplication and division signs, the only non-letters from C0 up.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

}  // namespace

// Windows Korean wins, then Windows US English, then whatever else came first. Among several
// Korean records the last one counts; for the other two groups it is the first.
std::string pickTTFName(const std::vector<TtfNameRec>& records, uint16_t nameID) {
  std::string korean;
  std::string english;
  std::string other;
  for (const TtfNameRec& rec : records) {
    if (rec.nameID != nameID || rec.text.empty()) continue;
    // A damaged text is passed over, so a later record with the same ID can still supply the name.
    if (rec.text.find(kReplacementChar) != std::string::npos) continue;
    const bool windows = rec.platformID == kWindowsPlatform;
    if (windows && rec.languageID == kKoreanLanguage) {
      korean = rec.text;
    } else if (windows && rec.languageID == kUsEnglishLanguage) {
      if (english.empty()) english = rec.text;
    } else if (other.empty()) {
      other = rec.text;
    }
  }
  if (!korean.empty()) return korean;
  if (!english.empty()) return english;
  return other;
}

bool isDefaultFontStyle(std::string_view text) {
  return contains(kDefaultStyleWords, lowerAscii(trimWhiteSpace(text)));
}

bool isMeaningfulFontStyle(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty() || isDefaultFontStyle(trimmed)) return false;
  const std::string lower = lowerAscii(trimmed);
  if (contains(kMeaningfulStyleWords, lower)) return true;
  // Numeric weights need two digits or more: "45" is a style, "7" is not.
  return trimmed.size() >= 2 && allAsciiDigits(trimmed);
}

std::string meaningfulFontStyle(std::string_view text) {
  return isMeaningfulFontStyle(text) ? std::string(trimWhiteSpace(text)) : std::string();
}

// A default word such as "Regular" in the typographic record counts as nothing, so the older
// subfamily record is asked next.
std::string pickTTFStyle(const std::vector<TtfNameRec>& records) {
  std::string style = meaningfulFontStyle(pickTTFName(records, kTypographicSubfamilyName));
  if (style.empty()) style = meaningfulFontStyle(pickTTFName(records, kSubfamilyName));
  return style;
}

// An empty style counts as present, so nothing gets appended for it.
bool nameHasStyle(std::string_view name, std::string_view style) {
  const std::string s = lowerAscii(trimWhiteSpace(style));
  if (s.empty()) return true;
  const std::string n = lowerAscii(trimWhiteSpace(name));
  if (n == s || n.ends_with(" " + s) || n.ends_with("_" + s)) return true;
  if (n.size() <= s.size() || !n.ends_with(s)) return false;
  // The character before the style must not be a letter or digit: "Sans-Bold" has "bold" after a
  // hyphen, but "Semibold" has an "i" there and does not match. The size check above keeps the
  // index in range.
  return !isLatin1LetterOrDigit(static_cast<unsigned char>(n[n.size() - s.size() - 1]));
}

std::string stripDefaultStyleSuffix(std::string_view name) {
  for (std::string_view suffix : kDefaultStyleSuffixes) {
    // The name must be longer than the suffix, so stripping cannot consume all of it.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return std::string(trimWhiteSpace(name.substr(0, name.size() - suffix.size())));
    }
  }
  return std::string(name);
}

// Tests only the last word: "Nanum Gothic Bold" gives "Bold", "Nanum Gothic Regular" gives an
// empty text.
std::string pickEmbeddedWeight(std::string_view fullName) {
  const std::string_view trimmed = trimWhiteSpace(fullName);
  const size_t space = trimmed.find_last_of(kAsciiWhiteSpace);
  const std::string_view last =
      space == std::string_view::npos ? trimmed : trimmed.substr(space + 1);
  return meaningfulFontStyle(last);
}

// With family "Nanum Gothic", no style and full name "Nanum Gothic Bold", the weight "Bold" is
// found and appended. Had the family been "Nanum Gothic Bold" already, it would be returned
// without a second "Bold".
std::string ttfFaceDisplayName(std::string_view typographicFamily, std::string_view family,
                               std::string_view fullName, std::string_view style,
                               std::string_view fallback) {
  std::string chosen = meaningfulFontStyle(style);
  if (chosen.empty()) chosen = pickEmbeddedWeight(fullName);
  const std::string base = firstNonEmptyString(
      {std::string(typographicFamily), std::string(family), std::string(fallback)});
  if (chosen.empty() || nameHasStyle(base, chosen)) return stripDefaultStyleSuffix(base);
  // Trimming matters when no family was given: the leading space goes and the style stands alone.
  return std::string(trimWhiteSpace(base + " " + chosen));
}

std::string firstNonEmptyString(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (const std::string_view t = trimWhiteSpace(text); !t.empty()) return std::string(t);
  }
  return {};
}

std::vector<std::string> uniqNonEmptyStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& text : texts) {
    std::string t(trimWhiteSpace(text));
    // Duplicates are judged after trimming and with case kept; the first occurrence sets the
    // order. The set stores a copy, so `t` can still be moved below.
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace tarvex::printprep
