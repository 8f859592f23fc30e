/*
 * Describes a PDF font dictionary as display text, and reads the embedded program when its naming
 * table can tell more. describeFont drives the work: it settles subtype and names, finds the
 * descriptor through the descendant or the font itself, then derives labels, encoding and
 * embedding state. Only after that does the embedded face override the actual name and, for a page
 * writer alias, the shown name and status as well. Name text passes through one decoder that ends
 * in valid UTF-8, so later steps can compare and join strings freely.
 */
#include "printprep/font_describe.hpp"

#include <iconv.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "pageimport/utf8_text.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/font_face_names.hpp"

namespace tarvex::printprep {
namespace {

constexpr std::string_view kStatusSubset = "포함된 서브세트";
constexpr std::string_view kStatusFull = "전체 포함";
constexpr std::string_view kStatusNone = "포함되지 않음";
constexpr std::string_view kNoName = "(이름 없음)";
constexpr std::string_view kCustomEncoding = "사용자 정의";
// A program shorter than this holds no table directory worth reading.
constexpr size_t kMinProgramBytes = 12;

// The name's text without its slash; empty when `value` is no name.
std::string nameText(QPDFObjectHandle value) {
  if (!value.isName()) return {};
  std::string name = value.getName();
  return name.empty() ? name : name.substr(1);
}

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8SequenceAt(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  size_t extra = 0;
  char32_t cp = 0;
  // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only values past
  // U+10FFFF, so both fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, cp = c & 0x07;
  } else {
    return 0;
  }
  // `at + extra` is the index of the last byte needed. With two extra bytes at 0 in a text of two
  // bytes, 2 >= 2 reports a cut sequence before anything is read past the end.
  if (at + extra >= s.size()) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[at + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: EA B8 80 starts as A, becomes 2B8 and ends as U+AE00.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte ranges alone still let through overlong three and four byte forms, surrogates
  // and values above U+10FFFF, so the finished code point is checked.
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return extra + 1;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Drops one byte at a time where no sequence starts, so a good character right after a broken one
// survives: 41 FF 42 gives "AB".
std::string validUtf8Bytes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceAt(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// Lets unique_ptr close the converter on every return path, including a failed conversion.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

std::optional<std::string> fromEucKr(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "EUC-KR");
  // iconv_open reports failure as -1, not null, so this test must come before the handle gets an
  // owner that would close it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<void, IconvCloser> owner(cd);
  std::string in(bytes);
  // A two-byte EUC-KR syllable becomes three bytes of UTF-8, which twice the input covers. Four
  // input bytes give a buffer of 12; two syllables fill 6, and the resize below cuts the 6 left
  // over.
  std::string out(bytes.size() * 2 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  // One invalid byte fails the whole conversion; a partly converted name is not returned.
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

// The program kind matters only for CIDFontType0, where it separates OpenType from Type 1. A
// subtype outside the list is shown as it stands.
std::string typeLabel(std::string_view subtype, std::string_view descendant,
                      std::string_view kind) {
  if (subtype == "Type0") {
    if (descendant == "CIDFontType0") {
      return kind == "OpenType" ? "OpenType (CID)" : "Type 1 (CID)";
    }
    if (descendant == "CIDFontType2") return "TrueType (CID)";
    return "Type 0";
  }
  if (subtype == "Type1") return "Type 1";
  if (subtype == "Type3") return "Type 3";
  if (subtype == "MMType1") return "MM Type 1";
  if (subtype == "TrueType") return "TrueType";
  return std::string(subtype);
}

std::string encodingName(std::string_view name) {
  if (name == "WinAnsiEncoding") return "WinAnsi";
  if (name == "MacRomanEncoding") return "MacRoman";
  if (name == "StandardEncoding") return "Roman";
  if (name == "MacExpertEncoding") return "MacExpert";
  std::string shown = decodePDFFontName(name);
  // 8 is the length of "Encoding": "PDFDocEncoding" becomes "PDFDoc", while "Identity-H" stays
  // whole.
  if (shown.ends_with("Encoding")) shown.resize(shown.size() - 8);
  return shown;
}

// Sets the machine value and the shown text together, so the two cannot disagree.
void setEmbedding(DocumentFontInfo& info, std::string_view embedded, std::string_view status) {
  info.embedded = embedded;
  info.status = status;
}

}  // namespace

// nlohmann::json finds this function by argument-dependent lookup, so it must stay in the
// namespace of DocumentFontInfo.
void to_json(nlohmann::json& j, const DocumentFontInfo& info) {
  j = nlohmann::json{
      {"name", info.name},         {"actualName", info.actualName}, {"type", info.type},
      {"encoding", info.encoding}, {"actualType", info.actualType}, {"embedded", info.embedded},
      {"status", info.status}};
}

// UTF-8 is tried first, so plain ASCII never reaches iconv. The bytes C7 D1 B1 DB fail that test,
// since D1 is no continuation byte, and are then read as EUC-KR.
std::string decodePDFFontName(std::string_view name) {
  if (name.empty() || validUtf8(name)) return std::string(name);
  if (auto hangul = fromEucKr(name); hangul && validUtf8(*hangul)) return *hangul;
  return validUtf8Bytes(name);
}

// Accepts six ASCII letters of either case and a plus sign. "ABCDEF+" alone also passes, and
// stripping it leaves an empty name.
bool hasSubsetPrefix(std::string_view name) {
  if (name.size() < 7 || name[6] != '+') return false;
  for (size_t i = 0; i < 6; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string stripSubsetPrefix(std::string_view name) {
  return std::string(hasSubsetPrefix(name) ? name.substr(7) : name);
}

// U+FFFD marks characters already lost in decoding, so such a name is not fit to replace one from
// the PDF.
bool fontFaceUsable(std::string_view name) {
  return !trimWhiteSpace(name).empty() && name.find("\uFFFD") == std::string_view::npos;
}

// Takes off one subset prefix, then wants "utf8" in any case with something after it:
// "ABCDEF+utf8Sans" matches, "utf8" alone does not. A second prefix under the first rules the name
// out.
bool isPageWriterFontAlias(std::string_view name) {
  const std::string bare(trimWhiteSpace(stripSubsetPrefix(name)));
  if (bare.empty() || hasSubsetPrefix(bare)) return false;
  return lowerAscii(bare).starts_with("utf8") && bare.size() > 4;
}

std::string subsetFontTag(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(trimmed.data(), trimmed.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string tag;
  // Each of the first six digest bytes picks a letter by its remainder. For "abc" the first byte
  // is BA, 186, and 186 % 26 = 4 gives E. Equal text therefore always gets an equal tag.
  for (size_t i = 0; i < 6; ++i) tag.push_back(static_cast<char>('A' + digest[i] % 26));
  return tag;
}

// The search stops at the first name with text, even if filtering then leaves nothing of it; in
// that case the result is "Font", not the next name.
std::string stampFontToken(const std::vector<TtfNameRec>& records, std::string_view fallback) {
  std::string source;
  for (uint16_t id : {kPostScriptName, kTypographicFamilyName, kFamilyName, kFullName}) {
    source = pickTTFName(records, id);
    if (!source.empty()) break;
  }
  if (source.empty()) source = fallback;
  std::string token;
  for (char32_t cp : pageimport::decodeUtf8(source)) {
    if (pageimport::isLetterOrDecimalDigit(cp)) pageimport::appendUtf8(token, cp);
  }
  return token.empty() ? std::string("Font") : token;
}

// Anything but a dictionary becomes null, so callers need only one test.
QPDFObjectHandle fontDescriptor(QPDFObjectHandle font) {
  if (!font.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  return descriptor.isDictionary() ? descriptor : QPDFObjectHandle::newNull();
}

// Judges by which key is present, without decoding the stream. FontFile2 wins over FontFile3, and
// that over FontFile. A FontFile3 without a readable subtype counts as Type1C.
FontProgram fontProgram(QPDFObjectHandle descriptor) {
  if (!descriptor.isDictionary()) return {};
  if (!descriptor.getKey("/FontFile2").isNull()) return {true, "TrueType"};
  QPDFObjectHandle file3 = descriptor.getKey("/FontFile3");
  if (!file3.isNull()) {
    const std::string subtype =
        file3.isStream() ? nameText(file3.getDict().getKey("/Subtype")) : "";
    if (subtype.empty() || subtype == "Type1C" || subtype == "CIDFontType0C") {
      return {true, "Type1C"};
    }
    return {true, subtype};
  }
  if (!descriptor.getKey("/FontFile").isNull()) return {true, "Type1"};
  return {};
}

std::optional<std::string> embeddedFontProgram(QPDFObjectHandle descriptor) {
  if (!descriptor.isDictionary()) return std::nullopt;
  for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
    QPDFObjectHandle file = descriptor.getKey(key);
    if (!file.isStream()) continue;
    auto bytes = pdf::decodeStreamLimited(file);
    // A program that fails to decode or is too short does not end the search; the next key still
    // gets its turn.
    if (bytes && bytes->size() >= kMinProgramBytes) return std::move(*bytes);
  }
  return std::nullopt;
}

EmbeddedFace embeddedFontFace(QPDFObjectHandle descriptor) {
  auto program = embeddedFontProgram(descriptor);
  if (!program) return {};
  auto records = ttfNameRecordsOf(*program);
  if (!records || records->empty()) return {};
  EmbeddedFace face;
  face.faceName = std::string(trimWhiteSpace(
      ttfFaceDisplayName(pickTTFName(*records, kTypographicFamilyName),
                         pickTTFName(*records, kFamilyName), pickTTFName(*records, kFullName),
                         pickTTFStyle(*records), pickTTFName(*records, kFamilyName))));
  // Only the face name is dropped for an alias; the stamp token is still filled in.
  if (isPageWriterFontAlias(face.faceName)) face.faceName.clear();
  face.stampToken = stampFontToken(*records, "");
  return face;
}

std::string encodingOf(QPDFObjectHandle font, std::string_view subtype) {
  if (!font.hasKey("/Encoding")) {
    // Without an encoding entry, simple fonts are shown as "Roman", while composite and unknown
    // subtypes get an empty text.
    const bool simple =
        subtype == "Type1" || subtype == "Type3" || subtype == "MMType1" || subtype == "TrueType";
    return simple ? "Roman" : "";
  }
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  if (encoding.isName()) {
    const std::string name = nameText(encoding);
    return name.empty() ? "" : encodingName(name);
  }
  if (encoding.isStream()) return std::string(kCustomEncoding);
  if (encoding.isDictionary()) {
    const std::string base = nameText(encoding.getKey("/BaseEncoding"));
    const std::string mapped = base.empty() ? "" : encodingName(base);
    // Without a named base, the dictionary is custom as a whole, whether or not it lists
    // differences.
    if (mapped.empty()) return std::string(kCustomEncoding);
    if (encoding.hasKey("/Differences")) return mapped + " (" + std::string(kCustomEncoding) + ")";
    return mapped;
  }
  return {};
}

// The program kind decides first. The font's own subtype serves only for an embedded program whose
// kind is not in the list.
std::string actualTypeLabel(bool embedded, std::string_view kind, std::string_view subtype,
                            std::string_view descendantSubtype) {
  if (!embedded) return {};
  if (kind == "Type1") return "Type 1";
  if (kind == "Type3") return "Type 3";
  if (kind == "Type1C") return "Type 1C";
  if (kind == "OpenType") return "OpenType";
  if (kind == "TrueType") return "TrueType";
  if (subtype.empty()) return "글꼴";
  return typeLabel(subtype, descendantSubtype, kind);
}

std::optional<DocumentFontInfo> describeFont(QPDFObjectHandle font) {
  if (!font.isDictionary()) return std::nullopt;
  std::string subtype = decodePDFFontName(nameText(font.getKey("/Subtype")));
  // A missing subtype is treated as Type1, which also makes a missing encoding read "Roman"
  // further down.
  if (subtype.empty()) subtype = "Type1";
  std::string baseFont = decodePDFFontName(nameText(font.getKey("/BaseFont")));

  QPDFObjectHandle descendant = QPDFObjectHandle::newNull();
  std::string descendantSubtype;
  if (subtype == "Type0") {
    QPDFObjectHandle kids = font.getKey("/DescendantFonts");
    if (kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).isDictionary()) {
      descendant = kids.getArrayItem(0);
      descendantSubtype = decodePDFFontName(nameText(descendant.getKey("/Subtype")));
      if (baseFont.empty()) baseFont = decodePDFFontName(nameText(descendant.getKey("/BaseFont")));
    }
  }
  // For a simple font the descendant is null and yields no descriptor, so the font's own is used.
  QPDFObjectHandle descriptor = fontDescriptor(descendant);
  if (descriptor.isNull()) descriptor = fontDescriptor(font);
  const std::string faceName =
      descriptor.isNull() ? "" : decodePDFFontName(nameText(descriptor.getKey("/FontName")));

  FontProgram program = fontProgram(descriptor);
  // Type 3 glyphs are content streams inside the font itself, so it counts as embedded without any
  // font file.
  if (subtype == "Type3") {
    program.embedded = true;
    if (program.kind.empty()) program.kind = "Type3";
  }

  DocumentFontInfo info;
  info.name = !baseFont.empty() ? baseFont : !faceName.empty() ? faceName : std::string(kNoName);
  info.actualName = stripSubsetPrefix(!faceName.empty() ? faceName : baseFont);
  if (info.actualName.empty()) info.actualName = stripSubsetPrefix(info.name);
  // Either name may carry the prefix, so one is enough to call an embedded font a subset.
  const bool subset = hasSubsetPrefix(baseFont) || hasSubsetPrefix(faceName);
  info.type = typeLabel(subtype, descendantSubtype, program.kind);
  info.encoding = encodingOf(font, subtype);
  info.actualType = actualTypeLabel(program.embedded, program.kind, subtype, descendantSubtype);
  if (!program.embedded) {
    setEmbedding(info, kEmbeddedNone, kStatusNone);
  } else if (subset) {
    setEmbedding(info, kEmbeddedSubset, kStatusSubset);
  } else {
    setEmbedding(info, kEmbeddedFull, kStatusFull);
  }

  const EmbeddedFace face = embeddedFontFace(descriptor);
  // A face name that is empty, including a cleared alias, leaves the names taken from the PDF in
  // place.
  if (fontFaceUsable(face.faceName)) {
    info.actualName = face.faceName;
    if (isPageWriterFontAlias(info.name) && !face.stampToken.empty()) {
      // The tag comes from the token itself, so the same face gets the same shown name in each
      // description. The status follows, because the new name now carries a subset prefix.
      info.name = subsetFontTag(face.stampToken) + "+" + face.stampToken;
      setEmbedding(info, kEmbeddedSubset, kStatusSubset);
      if (info.actualType.empty()) info.actualType = "TrueType";
    }
  }
  return info;
}

}  // namespace tarvex::printprep
