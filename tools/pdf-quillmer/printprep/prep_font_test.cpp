/*
 * Checks the font records and the byte-level parsers behind them. The `PrepFont` tests go through
 * `loadF1`, which builds a one-font page from a generated PDF, lets a tweak damage or change the
 * font dictionary, and then looks the font up as a page's resource view would. The other tests
 * hand short literals straight to the CMap, width and repair functions and compare exact results.
 * The refusal reasons are written out as text, so a changed wording in the header fails here.
 */
#include "printprep/prep_font.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printprep/outline_test_support.hpp"
#include "rendering/sfnt_tables.hpp"

namespace tarvex::printprep {
namespace {

using testing::FontPick;
using testing::PageTweak;

// Writes a value as two bytes, high byte first: the reverse of the reader in prep_font_data.cpp.
std::string be16(uint16_t v) {
  return {char(v >> 8), char(v & 0xFF)};
}

// The loaded record of /F1 of a page made with `pick` and `tweak`.
struct Loaded {
  // Declared first so that it is destroyed last, after the view whose handles refer to its
  // objects.
  QPDF pdf;
  prepResources view;
  // Not owned: the record belongs to the view's font cache and lives as long as that does.
  prepFont* font = nullptr;
};
std::unique_ptr<Loaded> loadF1(const FontPick& pick, const PageTweak& tweak = {}) {
  const std::string bytes = testing::pageWithFonts({pick}, "", tweak);
  auto loaded = std::make_unique<Loaded>();
  loaded->pdf.processMemoryFile("font", bytes.data(), bytes.size());
  loaded->view = prepResourcesFrom(
      &loaded->pdf, QPDFObjectHandle(loaded->pdf.getAllPages().front()).getKey("/Resources"));
  loaded->font = prepFontFor(&loaded->view, "F1");
  return loaded;
}

FontPick simpleTT() {
  // Static, so the source PDF is generated at the first call and shared by all later ones.
  static const std::string pdf = testing::cairoTextPdf("DejaVu Sans", "AB");
  return {pdf, "/TrueType"};
}
FontPick cidTT() {
  // The bytes are α and β in UTF-8, letters that neither table of simple codes contains.
  static const std::string pdf = testing::cairoTextPdf("DejaVu Sans", "\xCE\xB1\xCE\xB2");
  return {pdf, "/Type0"};
}
FontPick bareCFF() {
  static const std::string pdf = testing::cairoTextPdf("Nimbus Sans", "AB");
  return {pdf, "/Type1"};
}

QPDFObjectHandle descriptorOf(QPDFObjectHandle font) {
  // A Type0 font has no descriptor of its own; it sits in the descendant font.
  if (font.hasKey("/DescendantFonts")) {
    return font.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
  }
  return font.getKey("/FontDescriptor");
}

TEST(PrepFont, EachRefusalHasItsReason) {
  struct Case {
    std::string name;
    FontPick pick;
    PageTweak tweak;
    bool ready;
    std::string reason;
  };
  // Replaces one key of the font dictionary. `key` is captured as a pointer, so it must be a
  // string literal, while `value` is copied into the tweak.
  auto set = [](const char* key, std::string value) -> PageTweak {
    return [key, value](QPDF&, QPDFObjectHandle, QPDFObjectHandle fonts) {
      fonts.getKey("/F1").replaceKey(key, QPDFObjectHandle::parse(value));
    };
  };
  // Swaps the embedded program for `bytes`, which are captured by value because the tweak runs
  // after this lambda has returned.
  auto program = [](std::string bytes) -> PageTweak {
    return [bytes](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
      descriptorOf(fonts.getKey("/F1"))
          .replaceKey("/FontFile2", QPDFObjectHandle::newStream(&pdf, bytes));
    };
  };
  const std::vector<Case> cases = {
      {"TrueType", simpleTT(), {}, true, ""},
      {"Identity-H", cidTT(), {}, true, ""},
      {"Identity-V", cidTT(), set("/Encoding", "/Identity-V"), false,
       "세로쓰기 글꼴은 곡선으로 바꾸지 않습니다"},
      {"another encoding name", simpleTT(), set("/Encoding", "/StandardEncoding"), false,
       "이 인코딩은 곡선으로 바꾸지 않습니다"},
      {"Differences", simpleTT(), set("/Encoding", "<< /Differences [65 /B] >>"), false,
       "인코딩 차이가 있는 글꼴은 곡선으로 바꾸지 않습니다"},
      {"a base encoding alone", simpleTT(),
       set("/Encoding", "<< /BaseEncoding /WinAnsiEncoding >>"), true, ""},
      {"not embedded", simpleTT(),
       [](QPDF&, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // The descriptor stays and only the program goes, which separates this case from an
         // unreadable program.
         descriptorOf(fonts.getKey("/F1")).removeKey("/FontFile2");
       },
       false, "글꼴이 파일에 없습니다"},
      {"an empty program", simpleTT(), program(""), false, "글꼴 데이터를 열지 못했습니다"},
      {"a damaged program", simpleTT(), program(std::string("\0\1\0\0garbage", 11)), false,
       "CFF 등 곡선으로 바꾸지 못하는 글꼴입니다"},
      {"a bare CFF program", bareCFF(), {}, false, "CFF 등 곡선으로 바꾸지 못하는 글꼴입니다"},
      {"an embedded CMap without CIDToGIDMap", cidTT(),
       [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // The CMap itself is horizontal and complete, so the refusal must come from the removed
         // /CIDToGIDMap and not from the encoding.
         fonts.getKey("/F1").replaceKey(
             "/Encoding", QPDFObjectHandle::newStream(
                              &pdf, std::string("1 begincodespacerange <00> <FF> endcodespacerange "
                                                "1 begincidrange <00> <FF> 0 endcidrange")));
         fonts.getKey("/F1").getKey("/DescendantFonts").getArrayItem(0).removeKey("/CIDToGIDMap");
       },
       false, "이 글꼴은 곡선으로 바꾸지 않습니다"},
      {"a vertical CMap", cidTT(),
       [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // This CMap has no code space or range either. Getting the vertical reason shows that the
         // writing mode is tested before the entries.
         fonts.getKey("/F1").replaceKey(
             "/Encoding", QPDFObjectHandle::newStream(&pdf, std::string("/WMode 1 def")));
       },
       false, "세로쓰기 글꼴은 곡선으로 바꾸지 않습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = loadF1(c.pick, c.tweak);
    ASSERT_NE(loaded->font, nullptr);
    EXPECT_EQ(loaded->font->ready, c.ready);
    EXPECT_EQ(loaded->font->skipReason, c.reason);
    EXPECT_EQ(prepFontFor(&loaded->view, "F1"), loaded->font) << "loaded once per view";
  }
  auto loaded = loadF1(simpleTT());
  // A name the page lacks still gives a record with a reason; a null view gives a null pointer.
  EXPECT_EQ(prepFontFor(&loaded->view, "F7")->skipReason, "글꼴을 읽지 못했습니다");
  EXPECT_EQ(prepFontFor(nullptr, "F1"), nullptr);
}

TEST(PrepFont, CodesAndGlyphsFollowTheEncoding) {
  auto simple = loadF1(simpleTT());
  std::vector<uint32_t> codes;
  ASSERT_TRUE(simple->font->codes("AB", codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{'A', 'B'}));
  EXPECT_TRUE(simple->font->glyphID('A').has_value());
  // Byte 0x81 becomes U+FFFD in `simpleCodeUnicode`, and such a code must have no glyph at all.
  // The space below differs: it gets glyph 0.
  EXPECT_FALSE(simple->font->glyphID(0x81).has_value()) << "undefined in code page 1252";
  EXPECT_EQ(simple->font->glyphID(' '), std::optional<uint32_t>(0))
      << "a space the subset lacks draws nothing";

  auto cid = loadF1(cidTT());
  // The length is given because the string contains zero bytes. Each pair of bytes is one code, so
  // four bytes give 1 and 2.
  ASSERT_TRUE(cid->font->codes(std::string("\0\1\0\2", 4), codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(cid->font->glyphID(2), std::optional<uint32_t>(2));
  // Three bytes leave half a code over, and the whole string is refused rather than cut to its
  // first code.
  EXPECT_FALSE(cid->font->codes(std::string("\0\1\0", 3), codes)) << "odd byte count";

  EXPECT_EQ(simpleCodeUnicode(0x80, false), 0x20ACu);
  EXPECT_EQ(simpleCodeUnicode(0x80, true), 0xC4u);
  EXPECT_EQ(simpleCodeUnicode(0x9D, false), 0xFFFDu);
  EXPECT_EQ(simpleCodeUnicode(0xE9, false), 0xE9u);
}

TEST(ParseCIDCMap, CodeSpacesLongestFirstAndSpansInFileOrder) {
  // The first line has the block's opening word inside a comment, which must be stripped before
  // the search. The <zz> triple must be dropped without shifting its neighbours.
  auto map = parseCIDCMap(
      "%!PS comment begincodespacerange\n"
      "2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange\n"
      "1 begincidrange <8140> <8150> 100 <zz> <01> 5 endcidrange\n"
      "1 begincidchar <41> 7 endcidchar\n");
  ASSERT_TRUE(map) << map.error().message;
  ASSERT_EQ(map->spaces.size(), 2u);
  // The file lists the one-byte space first, so a two-byte space in front proves the sorting.
  EXPECT_EQ(map->spaces[0].n, 2);
  // The literal is split so that "A" is not read as another digit of the hexadecimal escape before
  // it.
  auto cids = map->codes(
      "\x81\x42"
      "A"
      "\x7F");
  ASSERT_TRUE(cids);
  // 0x8142 is 2 past <8140>, so 100 + 2 = 102. 0x41 comes from the cidchar entry, and 0x7F is in
  // the one-byte space but in no span, so it becomes 0.
  EXPECT_EQ(*cids, (std::vector<uint32_t>{102, 7, 0}));
  EXPECT_FALSE(map->codes("\x81").has_value()) << "a lone lead byte matches no space";
  EXPECT_EQ(parseCIDCMap("/WMode 1").error().message, "세로쓰기 글꼴은 곡선으로 바꾸지 않습니다");
  // A code space without any CID entry is not enough to map text.
  EXPECT_EQ(parseCIDCMap("1 begincodespacerange <00> <FF> endcodespacerange").error().message,
            "이 인코딩은 곡선으로 바꾸지 않습니다");
  // A range of every two-byte code is kept as one span, never expanded.
  auto wide = parseCIDCMap(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "1 begincidrange <0000> <FFFF> 0 endcidrange");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->spans.size(), 1u);
}

TEST(MapWidths, ArraysAndRangesUpToTheCodeCap) {
  auto w = mapCIDWidths(QPDFObjectHandle::parse("[1 [500 600] 10 12 700]"));
  EXPECT_EQ(w, (std::map<uint32_t, double>{{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}}));
  // The range alone fills the cap with codes 0 to 65535, so the group for code 5 after it is not
  // read.
  auto huge = mapCIDWidths(QPDFObjectHandle::parse("[0 4294967295 500 5 [1]]"));
  EXPECT_EQ(huge.size(), kMaxMappedCodes);
  // One item that is not a number empties the whole result, unlike in a "W" array, where the
  // widths before it remain.
  EXPECT_TRUE(mapWidths(QPDFObjectHandle::parse("[500 /x 600]"), 32).empty());
  EXPECT_EQ(mapWidths(QPDFObjectHandle::parse("[500 600]"), 32),
            (std::map<uint32_t, double>{{32, 500}, {33, 600}}));
}

TEST(RepairSubsetFont, CutsTheMetricsAndAddsTheMissingTables) {
  rendering::SfntTables tables;
  // The glyph count belongs at byte 4, after the four-byte version; the metric count in "hhea"
  // below belongs at byte 34.
  tables["maxp"] = std::string("\0\0\x50\0", 4) + be16(3);  // 3 glyphs
  tables["hhea"] = std::string(34, '\0') + be16(2);         // 2 full metrics
  tables["hmtx"] = std::string(20, 'x');                    // 4·2 + 2·1 = 10 are enough
  tables["head"] = std::string(54, '\0');
  const std::string program = rendering::buildSFNT(tables);
  EXPECT_EQ(hmtxSpecLength(tables["maxp"], tables["hhea"], 20), 10u);
  // Nine bytes hold the two full metrics but not the bearing, so 8 are kept. Seven do not even
  // hold the metrics, which gives 0.
  EXPECT_EQ(hmtxSpecLength(tables["maxp"], tables["hhea"], 9), 8u);
  EXPECT_EQ(hmtxSpecLength(tables["maxp"], tables["hhea"], 7), 0u);
  auto repaired = repairSubsetFont(program);
  ASSERT_TRUE(repaired);
  rendering::SfntTables out = rendering::parseSFNTTables(*repaired);
  EXPECT_EQ(out["hmtx"].size(), 10u);
  EXPECT_EQ(out["cmap"], minimalFontCmap());
  EXPECT_EQ(out["post"].size(), 32u);
  EXPECT_EQ(out["post"].substr(0, 4), std::string("\0\3\0\0", 4));
  EXPECT_EQ(minimalFontCmap().size(), 36u);
  // Long enough to pass the size check, so it is the first four bytes that refuse it.
  EXPECT_FALSE(repairSubsetFont("OTTO and more bytes").has_value());

  // The repaired program already has a 36-byte "cmap", just long enough to be overwritten in
  // place.
  auto patched = patchFontCmap(*repaired);
  ASSERT_TRUE(patched);
  EXPECT_EQ(rendering::parseSFNTTables(*patched)["cmap"], minimalFontCmap());
  // Eleven bytes are one short of the 12-byte header.
  EXPECT_FALSE(patchFontCmap(program.substr(0, 11)).has_value());
}

}  // namespace
}  // namespace tarvex::printprep
