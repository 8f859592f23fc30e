// What one PDF font is, in words: its shown name, the actual face, its type, encoding, font
// program and embedding. The document font report and the preflight inspection describe every
// font through `describeFont`, so both speak of a font the same way.
//
// Names are decoded for display (UTF-8 as it is, else EUC-KR, else the valid bytes). Fonts that
// the program's own stamps embedded under the page writer's internal alias ("utf8…") are shown
// under a subset-style name made from the embedded font's naming table, like any subset font.
// Every read is bounded: streams decode to at most 512 MiB, font tables are checked against the
// program's bytes.
// Thread rules: pure functions over a document the caller's task owns; never change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDFObjectHandle.hh>

#include "printprep/ttf_tables.hpp"

namespace tarvex::printprep {

inline constexpr std::string_view kEmbeddedSubset = "subset";
inline constexpr std::string_view kEmbeddedFull = "full";
inline constexpr std::string_view kEmbeddedNone = "none";

struct DocumentFontInfo {
  std::string name;        // the PDF base font name, decoded
  std::string actualName;  // the actual face
  std::string type;        // "TrueType (CID)", "Type 1", ...
  std::string encoding;    // "WinAnsi (사용자 정의)", ...; may be empty
  std::string actualType;  // the embedded program's kind; empty when nothing is embedded
  std::string embedded;    // "subset", "full" or "none"
  std::string status;      // "포함된 서브세트", "전체 포함" or "포함되지 않음"
  bool operator==(const DocumentFontInfo&) const = default;
};
void to_json(nlohmann::json& j, const DocumentFontInfo& info);

// The description of a font object; nullopt only when it does not resolve to a dictionary.
std::optional<DocumentFontInfo> describeFont(QPDFObjectHandle font);

// The font's "FontDescriptor" as a dictionary, or null.
QPDFObjectHandle fontDescriptor(QPDFObjectHandle font);
struct FontProgram {
  bool embedded = false;
  std::string kind;  // "TrueType", "Type1", "Type1C", "OpenType", another FontFile3 subtype
};
FontProgram fontProgram(QPDFObjectHandle descriptor);
// The decoded bytes of the first of FontFile2, FontFile3, FontFile that holds more than 11.
std::optional<std::string> embeddedFontProgram(QPDFObjectHandle descriptor);
struct EmbeddedFace {
  std::string faceName;  // from the naming table; empty without one (CFF, Type 1)
  std::string stampToken;
};
EmbeddedFace embeddedFontFace(QPDFObjectHandle descriptor);
std::string encodingOf(QPDFObjectHandle font, std::string_view subtype);
std::string actualTypeLabel(bool embedded, std::string_view kind, std::string_view subtype,
                            std::string_view descendantSubtype);

// Small text functions of the descriptions.
std::string decodePDFFontName(std::string_view name);
std::string stripSubsetPrefix(std::string_view name);
bool hasSubsetPrefix(std::string_view name);
bool fontFaceUsable(std::string_view name);
bool isPageWriterFontAlias(std::string_view name);
// Six capitals from the SHA-256 of the trimmed text ("abc" gives "EQWJNB").
std::string subsetFontTag(std::string_view text);
// The first of names 6, 16, 1, 4 and `fallback` that is not empty, with only its letters and
// decimal digits kept; "Font" when nothing is left.
std::string stampFontToken(const std::vector<TtfNameRec>& records, std::string_view fallback);

}  // namespace tarvex::printprep
