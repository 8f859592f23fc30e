// Embedded font programs as outline fonts: one font resource becomes a `prepFont` that says
// which codes a show string holds, which glyph of the embedded program each code draws and how
// far it advances, or why the font cannot be used, in a Korean reason for the user's report.
//
// Only what can be read exactly is outlined: simple fonts in WinAnsi or MacRoman encoding (or
// none, or a dictionary without /Differences) and Type0 fonts with Identity-H or a horizontal
// embedded CMap, whose program in /FontFile2 or /FontFile3 is an sfnt (TrueType or OpenType)
// program. A bare CFF or Type 1 program and a font without a program are refused; the page then
// may go the rendering engine's way.
//
// The programs are read with FreeType, one library per rewrite (a `prepFontCache` shared by the
// resource views of one page and its forms). When FreeType refuses a program, the subset
// defects that stop readers are repaired byte by byte (an "hmtx" longer than the glyph counts
// allow, a missing "cmap" or "post") and the program is read again.
//
// Simple-font codes at 0x80 and above are read in the font's own encoding: the Windows code page
// 1252 for WinAnsi and for fonts without an encoding, the Mac OS Roman table for MacRoman (so a
// MacRoman 0x80 draws Ä, not €).
//
// Thread rules: a cache and its fonts belong to the rewrite that made them, on one task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "printprep/prep_colors.hpp"
#include "printprep/prep_outlines.hpp"

namespace tarvex::printprep {

inline constexpr std::string_view kReasonNoView = "글꼴 정보가 없습니다";
inline constexpr std::string_view kReasonUnreadFont = "글꼴을 읽지 못했습니다";
inline constexpr std::string_view kReasonVertical = "세로쓰기 글꼴은 곡선으로 바꾸지 않습니다";
inline constexpr std::string_view kReasonEncoding = "이 인코딩은 곡선으로 바꾸지 않습니다";
inline constexpr std::string_view kReasonDifferences =
    "인코딩 차이가 있는 글꼴은 곡선으로 바꾸지 않습니다";
inline constexpr std::string_view kReasonNotEmbedded = "글꼴이 파일에 없습니다";
inline constexpr std::string_view kReasonNoData = "글꼴 데이터를 열지 못했습니다";
inline constexpr std::string_view kReasonNotSfnt = "CFF 등 곡선으로 바꾸지 못하는 글꼴입니다";
inline constexpr std::string_view kReasonNoUnits = "글꼴 단위를 읽지 못했습니다";
inline constexpr std::string_view kReasonNotOutlined = "이 글꼴은 곡선으로 바꾸지 않습니다";

// A "W" array or a CMap range covers at most this many codes: a hostile [0 4294967295 500]
// must not fill four billion entries.
inline constexpr size_t kMaxMappedCodes = 65536;

// One code space of an embedded CMap: codes of `n` bytes from `lo` to `hi`.
struct codeSpace {
  uint32_t lo = 0;
  uint32_t hi = 0;
  int n = 1;
};
// Codes `start` … `end` map to CIDs from `cid` on.
struct cidSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t cid = 0;
};
struct cidCMap {
  std::vector<codeSpace> spaces;  // longest codes first
  std::vector<cidSpan> spans;     // cidrange entries in file order, then cidchar entries

  // The CIDs of `bytes`; nullopt when a position matches no code space.
  std::optional<std::vector<uint32_t>> codes(std::string_view bytes) const;
};

// A hexadecimal string token (`n` its bytes) or a decimal number of a CMap block.
struct cmapToken {
  bool hex = false;
  int64_t val = 0;
  int n = 0;
};

class ftLibrary;  // one FreeType library
class ftFace;     // one parsed program

// A parsed sfnt program.
struct parsedFont {
  std::shared_ptr<ftFace> face;
  int numGlyphs = 0;
  double upem = 0;
};

class prepFont final : public outlineFont {
 public:
  bool type0 = false;
  bool identity = false;
  bool vertical = false;
  bool winansi = false;  // a simple font
  bool macRoman = false;
  bool symbolic = false;
  bool gidIdent = false;
  std::optional<cidCMap> cmap;
  std::string cidMap;  // two bytes per CID, big-endian
  int numGlyphs = 0;
  std::map<uint32_t, double> widths;
  double dw = 1000;
  int firstChar = 0;
  bool hasFirst = false;
  double upem = 0;
  parsedFont sf;

  // Fills the record from a font dictionary; never fails (a refusal is a reason).
  void load(QPDF* pdf, QPDFObjectHandle fontDict, const std::shared_ptr<ftLibrary>& library);

  bool codes(std::string_view bytes, std::vector<uint32_t>& out) const override;
  std::optional<uint32_t> glyphID(uint32_t code) const override;
  double width(uint32_t code) const override;
  double unitsPerEm() const override { return upem; }
  glyphLoad outline(uint32_t gid, uint32_t code, glyphOutline& out) override;
};

// The fonts of the resource views of one rewrite, and their FreeType library.
struct prepFontCache {
  std::shared_ptr<ftLibrary> library;  // made at the first program read
  std::map<std::string, std::unique_ptr<prepFont>, std::less<>> fonts;
};

// The font record of a resource name of `view`, loaded at its first lookup and cached in the
// view's `fontCache` (made when missing). Null view: null.
prepFont* prepFontFor(prepResources* view, std::string_view name);
// The lookup the rewrite takes, over `view`.
prepFontLookup prepFontLookupOf(prepResources* view);

// Reads `program` as an sfnt program; the repairs run when the first reading fails. Errors:
// the first reading's.
[[nodiscard]] Result<parsedFont> parseOutlineFont(const std::shared_ptr<ftLibrary>& library,
                                                  std::string program);
std::shared_ptr<ftLibrary> makeFtLibrary();

// Byte repairs of subset TrueType programs; nullopt when they do not apply.
std::optional<std::string> repairSubsetFont(std::string_view program);
std::optional<std::string> patchFontCmap(std::string_view program);
// The length "hmtx" should have for the glyph counts of "maxp" and "hhea", or 0.
size_t hmtxSpecLength(std::string_view maxp, std::string_view hhea, size_t hmtxLength);
// The 36-byte character map that maps nothing.
std::string minimalFontCmap();

// Embedded CMaps.
[[nodiscard]] Result<cidCMap> readCIDCMap(QPDFObjectHandle stream);
[[nodiscard]] Result<cidCMap> parseCIDCMap(std::string_view text);
int cmapWMode(std::string_view text);
std::vector<cmapToken> cmapCodeTokens(std::string_view block);

// Widths of a "Widths" array from `firstChar`, and of a "W" array.
std::map<uint32_t, double> mapWidths(QPDFObjectHandle widths, int firstChar);
std::map<uint32_t, double> mapCIDWidths(QPDFObjectHandle w);

// The Unicode value of a simple-font byte: Windows code page 1252 (U+FFFD for its five
// undefined bytes) or, with `macRoman`, Mac OS Roman for bytes at 0x80 and above.
uint32_t simpleCodeUnicode(uint8_t code, bool macRoman);

}  // namespace tarvex::printprep
