// Readable names of a TrueType face: names picked from the naming table with a fixed language
// preference (Korean, then US English, then anything), the face's style when it is one of the
// style words, and a display name composed of family and style ("Noto Sans KR Bold").
//
// Style words are compared trimmed and lower-cased (ASCII letters only: the words themselves are
// ASCII). Default style words ("", "book", "roman", "normal", "regular") mean no style; the
// meaningful ones are a fixed list of weights and slants, their abbreviations ("b", "sb", ...)
// and numeric weights of two or more digits ("300"). A combination such as "Bold Italic" is not
// one word and so is no meaningful style.
// Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printprep/ttf_tables.hpp"

namespace tarvex::printprep {

// Name identifiers of the naming table this program reads.
inline constexpr uint16_t kFamilyName = 1;
inline constexpr uint16_t kSubfamilyName = 2;
inline constexpr uint16_t kFullName = 4;
inline constexpr uint16_t kPostScriptName = 6;
inline constexpr uint16_t kTypographicFamilyName = 16;
inline constexpr uint16_t kTypographicSubfamilyName = 17;

// Among the records of `nameID` whose text holds no U+FFFD: the last Windows Korean one, else the
// first Windows US English one, else the first other one; empty when there is none.
std::string pickTTFName(const std::vector<TtfNameRec>& records, uint16_t nameID);

bool isDefaultFontStyle(std::string_view text);
bool isMeaningfulFontStyle(std::string_view text);
// The trimmed text when it is a meaningful style word, else empty.
std::string meaningfulFontStyle(std::string_view text);

// The meaningful style of the typographic subfamily (17), else of the subfamily (2), else empty.
std::string pickTTFStyle(const std::vector<TtfNameRec>& records);

// Whether `name` already ends in `style` as a word of its own ("Gothic Bold", "Gothic_Bold",
// "Gothic-Bold"), compared without case; an empty style is always carried.
bool nameHasStyle(std::string_view name, std::string_view style);

// The name without a trailing " Regular", " Normal" or " Roman" (exact case), trimmed.
std::string stripDefaultStyleSuffix(std::string_view name);

// The meaningful style of the last word of the full name ("Nanum Gothic Bold" gives "Bold").
std::string pickEmbeddedWeight(std::string_view fullName);

// The first of typographic family, family and fallback that is not blank, followed by the style
// (the meaningful `style`, else the full name's last word) unless it already carries it; with
// no style to add, a default style suffix is taken off.
std::string ttfFaceDisplayName(std::string_view typographicFamily, std::string_view family,
                               std::string_view fullName, std::string_view style,
                               std::string_view fallback);

// The first text that is not blank, trimmed; empty when there is none.
std::string firstNonEmptyString(const std::vector<std::string>& texts);
// The trimmed texts that are not blank, each once (exact comparison), in first-seen order.
std::vector<std::string> uniqNonEmptyStrings(const std::vector<std::string>& texts);

}  // namespace tarvex::printprep
