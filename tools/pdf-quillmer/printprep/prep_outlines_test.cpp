/*
 * Checks the rewrite of text to paths on real pages and its helpers on short strings. The large
 * table builds a page for each case, rewrites its content with the page's own fonts, and compares
 * a render of the result with one of the page before. Counts, expected fragments and skip reasons
 * then tell whether a show became a path or stayed text, which the picture alone cannot. The
 * remaining tests cover the reasons given for kept text, the removal of unused font selections,
 * the text matrix arithmetic and the exact bytes of a glyph path.
 */
#include "printprep/prep_outlines.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "printprep/outline_test_support.hpp"
#include "printprep/prep_font.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
using testing::FontPick;
using testing::PageTweak;
using testing::pageWithFonts;

// Built on the first call and shared by later ones. The last two bytes of the text are A with
// diaeresis in UTF-8, the letter the MacRoman case draws.
const std::string& dejaVu() {
  static const std::string pdf = testing::cairoTextPdf("DejaVu Sans", "AB x\xC3\x84");
  return pdf;
}
// Greek alpha and beta in UTF-8. The cases reach this font with two-byte codes such as <00010002>.
const std::string& dejaVuCID() {
  static const std::string pdf = testing::cairoTextPdf("DejaVu Sans", "\xCE\xB1\xCE\xB2");
  return pdf;
}
// Serves as the font that cannot be converted, next to one that can.
const std::string& nimbusCFF() {
  static const std::string pdf = testing::cairoTextPdf("Nimbus Sans", "AB");
  return pdf;
}

FontPick simpleTT() {
  return {dejaVu(), "/TrueType"};
}
FontPick cidTT() {
  return {dejaVuCID(), "/Type0"};
}
FontPick bareCFF() {
  return {nimbusCFF(), "/Type1"};
}

struct Outlined {
  std::string pdf;
  std::string content;
  prepStats stats;
};

// The page's content rewritten with its own fonts and written back.
Outlined outline(const std::string& input) {
  QPDF pdf;
  pdf.processMemoryFile("input", input.data(), input.size());
  QPDFObjectHandle page = pdf.getAllPages().front();
  // The lookup is given the address of this view, so it has to live until the rewrite returns.
  prepResources view = prepResourcesFrom(&pdf, page.getKey("/Resources"));
  const std::string old = testing::firstPageContent(input);
  auto [content, stats] = rewritePrepOutlines(old, prepFontLookupOf(&view));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  // The string is built with an explicit size because a PDF may hold zero bytes.
  std::shared_ptr<Buffer> buffer(writer.getBufferSharedPointer());
  return {std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()),
          content, stats};
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every case renders the same after the rewrite as before; the counts and the text left say
// which route each show took.
TEST(RewritePrepOutlines, TextObjectsBecomePathsThatPrintTheSame) {
  // One page and what its rewrite must give. `present` and `absent` are searched for in the new
  // content, and an empty `skipped` leaves the reasons unchecked.
  struct Case {
    std::string name;
    std::vector<FontPick> fonts;
    std::string content;
    int runs;
    int chars;
    bool textLeft;  // a BT stays
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::string skipped;  // a name or a reason among the skipped fonts
    PageTweak tweak = {};
    std::string reference = {};  // the content a MuPDF render must match, when not the input
  };
  // Sets a font and shows nothing. The object after it has no Tf of its own, so it can be drawn
  // only if the font carries over from here.
  const std::string stateOnly = "BT /F1 24 Tf ET\n";
  // An outlined show ends in "h\nf\n": the last contour is closed, then the path is filled. The
  // numbers-only TJ counts as one run with no characters and leaves no such ending. Mode 3 stays
  // text because the default rules do not drop invisible text. Where the second show cannot be
  // converted, the first one's paths are discarded too, so both counts are 0. The unclosed object
  // also counts nothing, as counts are added at ET.
  const std::vector<Case> cases = {
      {"Tj AB",
       {simpleTT()},
       "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n",
       1,
       2,
       false,
       {"h\nf\n"},
       {"BT", "ET", "Tf"},
       ""},
      {"TJ with -500",
       {simpleTT()},
       "BT /F1 24 Tf 20 40 Td [(A) -500 (B)] TJ ET\n",
       1,
       2,
       false,
       {},
       {"BT"},
       ""},
      {"TJ of numbers only",
       {simpleTT()},
       "BT /F1 24 Tf 20 40 Td [-500 200] TJ ET\n",
       1,
       0,
       false,
       {},
       {"BT", "h\nf\n"},
       ""},
      {"double quote",
       {simpleTT()},
       "BT /F1 24 Tf 30 TL 20 80 Td 2 1 (AB) \" ET\n",
       1,
       2,
       false,
       {"2 Tw 1 Tc"},
       {"BT"},
       ""},
      {"Tr 1 strokes",
       {simpleTT()},
       "BT /F1 24 Tf 1 Tr 20 40 Td (AB) Tj ET\n",
       1,
       2,
       false,
       {"S\n"},
       {"BT"},
       ""},
      {"Tr 2 fills and strokes",
       {simpleTT()},
       "BT /F1 24 Tf 2 Tr 20 40 Td (AB) Tj ET\n",
       1,
       2,
       false,
       {"B\n"},
       {"BT"},
       ""},
      {"Tr 3 stays",
       {simpleTT()},
       "BT /F1 24 Tf 3 Tr 20 40 Td (AB) Tj ET\n",
       0,
       0,
       true,
       {},
       {},
       "글자"},
      {"Tr 7 stays",
       {simpleTT()},
       "q BT /F1 24 Tf 7 Tr 20 40 Td (AB) Tj ET 0 0 1 rg 0 0 200 100 re f Q\n",
       0,
       0,
       true,
       {},
       {},
       "글자"},
      {"an unconvertible show keeps its object",
       {simpleTT(), bareCFF()},
       "BT /F1 24 Tf 20 40 Td (AB) Tj /F2 24 Tf (AB) Tj ET\n",
       0,
       0,
       true,
       {},
       {"h\nf\n"},
       "CFF 등 곡선으로 바꾸지 못하는 글꼴입니다"},
      {"colour inside the object stays before its paths",
       {simpleTT()},
       "BT /F1 24 Tf 20 40 Td (A) Tj 1 0 0 rg (B) Tj ET\n",
       2,
       2,
       false,
       {"1 0 0 rg"},
       {"BT"},
       ""},
      {"held back before a converted object",
       {simpleTT()},
       stateOnly + "BT 20 40 Td (AB) Tj ET\n",
       1,
       2,
       false,
       {},
       {"BT", "Tf"},
       ""},
      {"held back before a kept object",
       {simpleTT()},
       stateOnly + "BT 3 Tr 20 40 Td (AB) Tj ET\n",
       0,
       0,
       true,
       {},
       {},
       "글자"},
      {"unclosed BT", {simpleTT()}, "BT /F1 24 Tf 20 40 Td (AB) Tj", 0, 0, true, {}, {}, ""},
      // The spacing and font of an outlined line stay set for the clip text after it.
      {"clip after an outlined line keeps font and spacing",
       {simpleTT()},
       "q BT /F1 24 Tf 3 Tc 20 20 Td (AB) Tj ET BT 7 Tr 20 60 Td (AB) Tj ET"
       " 0 0 1 rg 0 0 200 100 re f Q\n",
       1,
       2,
       true,
       {"/F1 24 Tf", "3 Tc"},
       {},
       "글자"},
      {"short CIDToGIDMap",
       {cidTT()},
       "BT /F1 24 Tf 20 40 Td <00010002> Tj ET\n",
       0,
       0,
       true,
       {},
       {},
       "",
       [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
         QPDFObjectHandle cid = fonts.getKey("/F1").getKey("/DescendantFonts").getArrayItem(0);
         // The map holds two bytes for each CID, so these four cover CIDs 0 and 1 while the string
         // also asks for CID 2. The length is given because the literal starts with a zero byte.
         cid.replaceKey("/CIDToGIDMap",
                        QPDFObjectHandle::newStream(&pdf, std::string("\0\0\0\1", 4)));
       }},
      {"Identity-H",
       {cidTT()},
       "BT /F1 24 Tf 20 40 Td <00010002> Tj ET\n",
       1,
       2,
       false,
       {},
       {"BT"},
       ""},
      // 0x41 is a one-byte code, 0x8001 a two-byte one: the two-byte space is tried first.
      {"one- and two-byte code spaces",
       {cidTT()},
       "BT /F1 24 Tf 20 40 Td <418001> Tj ET\n",
       1,
       2,
       false,
       {},
       {"BT"},
       "",
       [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
         QPDFObjectHandle font = fonts.getKey("/F1");
         // Under this CMap <418001> splits into 41 and 8001, which map to CIDs 1 and 2. The
         // reference content reaches the same CIDs as <00010002> through the font's own encoding.
         font.replaceKey(
             "/Encoding",
             QPDFObjectHandle::newStream(
                 &pdf, std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "2 begincodespacerange <00> <7F> <8000> <FFFF> "
                                   "endcodespacerange\n"
                                   "1 begincidrange <41> <41> 1 endcidrange\n"
                                   "1 begincidchar <8001> 2 endcidchar\n"
                                   "endcmap end end\n")));
         // With the identity map each CID is its glyph number, so only the CMap decides which
         // glyphs are drawn.
         font.getKey("/DescendantFonts")
             .getArrayItem(0)
             .replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
       },
       "BT /F1 24 Tf 20 40 Td <00010002> Tj ET\n"},
      // Read as code page 1252 the byte 0x80 would be the euro sign.
      {"MacRoman 0x80 is A with diaeresis",
       {simpleTT()},
       "BT /F1 24 Tf 20 40 Td <80> Tj ET\n",
       1,
       1,
       false,
       {},
       {"BT"},
       "",
       [](QPDF&, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // The reference page is built without this change and shows <C4>, the code of the same
         // letter in code page 1252.
         fonts.getKey("/F1").replaceKey("/Encoding",
                                        QPDFObjectHandle::newName("/MacRomanEncoding"));
       },
       "BT /F1 24 Tf 20 40 Td <C4> Tj ET\n"},
  };
  fx::FixtureDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = pageWithFonts(c.fonts, c.content, c.tweak);
    const Outlined got = outline(input);
    EXPECT_EQ(got.stats.outlinedRuns, c.runs);
    EXPECT_EQ(got.stats.outlinedChars, c.chars);
    // Compared in both directions: a BT left over is as wrong as one that is missing.
    EXPECT_EQ(has(got.content, "BT"), c.textLeft) << got.content;
    for (const std::string& part : c.present) EXPECT_TRUE(has(got.content, part)) << got.content;
    for (const std::string& part : c.absent) EXPECT_FALSE(has(got.content, part)) << got.content;
    if (!c.skipped.empty()) {
      bool named = false;
      for (const auto& [font, reason] : got.stats.skippedFonts) {
        named = named || font == c.skipped || reason == c.skipped;
      }
      EXPECT_TRUE(named) << c.skipped;
    }
    if (c.runs == 0) {
      EXPECT_EQ(got.content, c.content) << "a stream with nothing drawn comes back as it was";
    }
    // The rewrite removes fonts by noted positions, while this function reads the tokens again.
    // Finding nothing more to remove shows that the two agree.
    EXPECT_EQ(dropUnusedFontOperators(got.content), got.content) << "no unused Tf is left";
    // The reference page leaves out the tweak, so it is drawn with the font's original
    // dictionaries.
    const std::string reference = c.reference.empty() ? input : pageWithFonts(c.fonts, c.reference);
    const fs::path before = testing::expectRendersAsBefore(dir.path(), reference, got.pdf);
    // Two blank pages would match as well, so a case that draws characters must also show ink.
    if (c.chars > 0) {
      EXPECT_GT(testing::inkShare(before), 0.002) << "the comparison sees text";
    }
  }
}

// Four text objects fail for four different reasons. The show without a font has to come first,
// because any Tf before it would carry over into its object.
TEST(RewritePrepOutlines, ReasonsNameTheFontAndTheFirstReasonStays) {
  const std::string input = pageWithFonts(
      {simpleTT(), cidTT()},
      "BT (A) Tj ET BT /F1 24 Tf 20 40 Td <81> Tj ET BT /F2 24 Tf (A) Tj ET "
      "BT /F9 24 Tf (A) Tj ET\n",
      [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
        fonts.getKey("/F2")
            .getKey("/DescendantFonts")
            .getArrayItem(0)
            .replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf, std::string("\0\0", 2)));
      });
  const Outlined got = outline(input);
  EXPECT_EQ(got.stats.outlinedRuns, 0);
  EXPECT_EQ(got.stats.keptObjects, 4);
  // Joins name and reason into one text, so the check does not depend on the order of the entries.
  std::multiset<std::string> reasons;
  for (const auto& [name, reason] : got.stats.skippedFonts) reasons.insert(name + ": " + reason);
  QPDF pdf;
  pdf.processMemoryFile("input", input.data(), input.size());
  QPDFObjectHandle fonts =
      QPDFObjectHandle(pdf.getAllPages().front()).getKey("/Resources").getKey("/Font");
  // Cuts the leading slash, as the font names in the statistics have none.
  const std::string f1 = fonts.getKey("/F1").getKey("/BaseFont").getName().substr(1);
  const std::string f2 = fonts.getKey("/F2").getKey("/BaseFont").getName().substr(1);
  // 0x81 is undefined in code page 1252 and the font is not symbolic; one byte is no
  // two-byte code; F9 is not among the resources; the last show has no font at all.
  EXPECT_EQ(reasons, (std::multiset<std::string>{
                         f1 + ": 글리프를 찾지 못했습니다", f2 + ": 글자 코드를 읽지 못했습니다",
                         "F9: 글꼴을 읽지 못했습니다", "글꼴: 글꼴을 찾지 못했습니다"}));
}

TEST(DropUnusedFontOperators, KeepsFontsThatAShowOrAFormUses) {
  // The dropped operator's operands go from its name on; the bytes around stay as they were.
  EXPECT_EQ(dropUnusedFontOperators("/F1 12 Tf 0 0 m /F2 9 Tf (x) Tj"), " 0 0 m /F2 9 Tf (x) Tj");
  // No show uses F1, but it is the current font when the form is drawn.
  EXPECT_EQ(dropUnusedFontOperators("/F1 12 Tf /Fm1 Do"), "/F1 12 Tf /Fm1 Do");
  // Q brings back the state without a font, so the show does not use F1. Of the two spaces left,
  // one stood before the font name and one before Q.
  EXPECT_EQ(dropUnusedFontOperators("q /F1 12 Tf Q (x) Tj"), "q  Q (x) Tj");
  // The second Tf has no show after it and stays all the same, since fonts are kept by name and
  // not by single selection.
  EXPECT_EQ(dropUnusedFontOperators("/F1 1 Tf (a) Tj /F1 2 Tf"), "/F1 1 Tf (a) Tj /F1 2 Tf");
}

TEST(NoteTextOp, TracksMatricesSpacingAndSavedStates) {
  prepText s;
  auto ops = [](std::string_view text) { return tokenizePrepContent(text); };
  auto apply = [&](std::string_view operands, std::string_view op) {
    const auto toks = ops(operands);
    noteTextOp(s, toks, op);
  };
  apply("10 20", "Td");
  EXPECT_EQ(s.tm[4], 10);
  EXPECT_EQ(s.tm[5], 20);
  // The line goes from 20 down to 6 and the leading becomes 14, so the T* below ends at 6 - 14 =
  // -8.
  apply("0 -14", "TD");
  EXPECT_EQ(s.tl, 14);
  EXPECT_EQ(s.tm[5], 6);
  apply("", "T*");
  EXPECT_EQ(s.tm[5], -8);
  apply("/F1 12", "Tf");
  EXPECT_EQ(s.tfs, 12);
  apply("(x)", "Tc");  // not a number: nothing changes
  EXPECT_EQ(s.tc, 0);
  apply("50", "Tz");
  EXPECT_EQ(s.horiz(), 0.5);
  // A scale of zero counts as unscaled; otherwise every glyph would shrink to no width.
  apply("0", "Tz");
  EXPECT_EQ(s.horiz(), 1);
}

// At size 10 with 1000 units per em, 100 units make 1. The quadratic curve gets the cubic controls
// 200, 400 and 400, 400, which the matrix moves to 102, 204 and 104, 204. The second move closes
// the first contour before it starts its own.
TEST(WriteGlyphPath, QuadraticsBecomeCubicsAtTheTextMatrix) {
  prepText s;
  s.tfs = 10;
  s.tm = {1, 0, 0, 1, 100, 200};
  const glyphOutline outline = {{glyphSeg::Kind::move, {0, 0}},
                                {glyphSeg::Kind::quad, {300, 600, 600, 0}},
                                {glyphSeg::Kind::move, {0, 100}},
                                {glyphSeg::Kind::line, {100, 100}}};
  std::string out;
  ASSERT_TRUE(writeGlyphPath(out, outline, s, 1000));
  EXPECT_EQ(out, "100 200 m\n102 204 104 204 106 200 c\nh\n100 201 m\n101 201 l\nh\n");
  std::string none;
  // An em size of 0 is refused before a byte is written, so the buffer stays empty.
  EXPECT_FALSE(writeGlyphPath(none, outline, s, 0));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tarvex::printprep
