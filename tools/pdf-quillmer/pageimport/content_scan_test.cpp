/*
 * Checks the lexical passes over content streams and the page resource lookup against small
 * handwritten inputs. The name scan, number, graphics-state and renaming tests feed raw content
 * bytes straight to the functions, while the resource test builds a whole PDF in memory, because
 * the lookup has to walk real parent links between page-tree nodes. Table rows run one after
 * another under a trace label, so a failed expectation reports its row and the later rows still
 * run. The tests share no state and can run in any order.
 */
#include "pageimport/content_scan.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/qpdf_io.hpp"
#include "testing/pdf_fixture_objects.hpp"

namespace tarvex::pageimport {
namespace {

using Names = std::vector<std::string>;

TEST(UsedFontAndXObjectNames, SelectionsOutsideStringsAndComments) {
  struct Case {
    std::string_view name;
    std::string_view content;
    Names fonts;
    Names xobjects;
  };
  using namespace std::string_view_literals;
  // "/#46#3 1 Tf" shows both outcomes of an escape: "#46" decodes to "F", while "#3" is followed
  // by a space instead of a second digit and stays as written, giving "F#3". In the NUL row the
  // literal is split after "\0" because "\012" would be read as one octal escape, a line feed, and
  // the sv suffix keeps the length past the embedded NULs.
  const Case cases[] = {
      {"Tf inside a string", "BT /F1 12 Tf (/F2 9 Tf) Tj (a\\) /F3 9 Tf (b) ) Tj ET", {"F1"}, {}},
      {"number-sign escape decoded",
       "/F#31 9.5 Tf /#4"
       "6#3 1 Tf",
       {"F1", "F#3"},
       {}},
      {"Do as the last bytes", "q /Im1 Do Q /Fm1 Do", {}, {"Im1", "Fm1"}},
      {"repeated paintings once each", "/Im1 Do /Im1 Do /Im2 Do", {}, {"Im1", "Im2"}},
      {"comment between name and size", "/F1 % size next\n12 Tf", {}, {}},
      {"selection inside a comment", "% /F1 12 Tf\n/F2 -.5 Tf", {"F2"}, {}},
      {"no size, longer word, size without digits", "/F1 Tf /F2 12 Tfx /F3 + Tf /F4 . Tf", {}, {}},
      {"brackets of an inline dictionary skipped", "<< /F1 8 Tf >> <</F2 2 Tf>>", {"F1", "F2"}, {}},
      {"hex string skipped", "<2F46312031205466> /F2 1 Tf", {"F2"}, {}},
      {"NUL is whitespace",
       "/F1\0"
       "12\0Tf\0/X\0Do"sv,
       {"F1"},
       {"X"}},
      {"unclosed string", "/F1 1 Tf (/F2 1 Tf", {"F1"}, {}},
      {"cut hex and empty name", "/ 1 Tf / Do <2F46", {}, {}},
      {"cut escape", "/F# 1 Tf /G#4", {"F#"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists are compared whole, so a missing name, an extra one, a repeat or a changed order
    // fails the row.
    const ContentNames names = usedFontAndXObjectNames(c.content);
    EXPECT_EQ(names.fonts, c.fonts);
    EXPECT_EQ(names.xobjects, c.xobjects);
  }
}

TEST(SkipPDFNumber, WhereANumberEnds) {
  struct Case {
    std::string_view content;
    std::optional<size_t> end;
  };
  // The end is the index just past the number. "-.5 " stops at the space, index 3; "12." keeps its
  // trailing point; "1.2.3" stops before the second point, also at 3. A sign or point without any
  // digit is no number.
  const Case cases[] = {{"-.5 ", 3},          {"+a", std::nullopt}, {"12.", 3},        {"1.2.3", 3},
                        {"-.", std::nullopt}, {".", std::nullopt},  {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // An absent value equals only another absent one, so returning 0 for "no number" would fail
    // here.
    EXPECT_EQ(skipPDFNumber(c.content, 0), c.end);
  }
}

TEST(PageResourceDict, InheritedThroughAMiddleNodeAndPastAMissingObject) {
  // 2: root with its own resources, 3: middle node with /Fm resources; page 4 has none, page 5
  // its own, page 6 a reference to the missing object 99, page 7 an integer.
  const std::string bytes = testing::pdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 4 /Resources << /Font << /Root 8 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4"
      " /Resources << /Font << /Middle 8 0 R >> /XObject 5 >> >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Resources << /Font << /Own 8 0 R >>"
      " >> >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Resources 99 0 R >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Resources 7 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  // The opened document must stay in scope for the whole test, since the page handles taken below
  // refer to objects it owns.
  auto opened = pdf::openPdfBytes(bytes, "resources");
  ASSERT_TRUE(opened) << opened.error().message;
  const auto pages = opened->pdf->getAllPages();
  // Stops the test on a wrong count, because the loop indexes the four expected names by page.
  ASSERT_EQ(pages.size(), 4u);
  // In page order, objects 4 to 7. /Root never appears: the middle node is nearer and its
  // dictionary is used alone, not merged with the root's.
  const char* expected[] = {"/Middle", "/Own", "/Middle", "/Middle"};
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    QPDFObjectHandle fonts = resourceCategory(pageResourceDict(pages[i]), "/Font");
    ASSERT_TRUE(fonts.isDictionary());
    EXPECT_EQ(fonts.getKeys(), std::set<std::string>{expected[i]});
  }
  // A category that is not a dictionary, or no resources at all, gives none.
  EXPECT_TRUE(resourceCategory(pageResourceDict(pages[0]), "/XObject").isNull());
  EXPECT_TRUE(resourceCategory(QPDFObjectHandle::newNull(), "/Font").isNull());
  // Something that is not a page dictionary at all gives null too, not an error.
  EXPECT_TRUE(pageResourceDict(QPDFObjectHandle::newInteger(3)).isNull());
}

TEST(ScanStampGraphics, NestingAndTheTransformationLeftBehind) {
  struct Case {
    std::string_view name;
    std::string_view content;
    bool isolatable;
    // One more than the final depth: an unclosed "q" gives 2, balanced content 1. A surplus "Q"
    // gives 0, because it already uses up the "q" placed in front of the content.
    int closeCount;
    bool compensate;
    PdfMatrix inverse;
  };
  // Compensation is expected only where a surplus "Q" comes with a changed, invertible matrix. The
  // unclosed "q" row moves the origin by 50 50 yet needs none, since its closing "Q"s undo the
  // move. Scaling by 2 is undone by 0.5, and moving by 100 -20 by -100 20; the all-zero matrix has
  // no inverse.
  const Case cases[] = {
      {"unclosed q", "q 1 0 0 1 50 50 cm 0 0 10 10 re f", true, 2, false, {}},
      {"balanced", "q 2 0 0 2 0 0 cm Q q Q", true, 1, false, {}},
      {"Q without q", "Q 2 0 0 2 0 0 cm", false, 0, true, {0.5, 0, 0, 0.5, 0, 0}},
      // A Q restores the matrix its q saved: only the 3x scale is in force at the end.
      {"matrix follows q/Q",
       "q 2 0 0 2 0 0 cm Q Q 3 0 0 3 0 0 cm",
       false,
       0,
       true,
       {1.0 / 3, 0, 0, 1.0 / 3, 0, 0}},
      {"state restored before the extra Q", "q 5 0 0 5 0 0 cm Q Q", false, 0, false, {}},
      {"translation only", "Q 1 0 0 1 100 -20 cm", false, 0, true, {1, 0, 0, 1, -100, 20}},
      {"singular matrix", "Q 0 0 0 0 0 0 cm", false, 0, false, {}},
      // Operators inside strings, comments and inline-image data are not operators.
      {"Q in a string", "(Q Q Q) Tj ( \\) Q ) Tj", true, 1, false, {}},
      {"Q in a comment", "% Q Q\nq", true, 2, false, {}},
      {"Q in inline-image data", "q BI /W 4 /H 1 /CS /G /BPC 8 ID Q Q Q\nEI Q", true, 1, false, {}},
      {"numbers in an array are no operands",
       "Q [1 0 0 1 9 9] 2 0 0 2 0 0 cm",
       false,
       0,
       true,
       {0.5, 0, 0, 0.5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StampGraphicsScan scan = scanStampGraphics(c.content);
    EXPECT_EQ(scan.isolatable, c.isolatable);
    EXPECT_EQ(scan.closeCount, c.closeCount);
    EXPECT_EQ(scan.compensate, c.compensate);
    // The inverse means something only when compensation is asked for, so the other rows leave it
    // empty and it is not compared. A tolerance is used because values such as 1/3 are not exact.
    if (c.compensate) {
      EXPECT_NEAR(scan.inverse.a, c.inverse.a, 1e-9);
      EXPECT_NEAR(scan.inverse.d, c.inverse.d, 1e-9);
      EXPECT_NEAR(scan.inverse.e, c.inverse.e, 1e-9);
      EXPECT_NEAR(scan.inverse.f, c.inverse.f, 1e-9);
    }
  }
}

TEST(RenamePDFContentNames, RenamesOnlyNamesThatReferToTheRenamedResource) {
  // Both sides carry the leading slash, and /F1 is listed under /Font alone, which the "/F1 Do"
  // row relies on.
  const ResourceRenames renames = {
      {"/Font", {{"/F1", "/Ns2F1"}}},         {"/XObject", {{"/Im1", "/Ns2Im1"}}},
      {"/ColorSpace", {{"/CS0", "/Ns2CS0"}}}, {"/Properties", {{"/MC0", "/Ns2MC0"}}},
      {"/ExtGState", {{"/GS1", "/Ns2GS1"}}},
  };
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // Names are matched after decoding, so "/F#31" is found as /F1 and the new name is written out
  // plainly. With BDC only the second operand names a resource; BMC takes just a tag, so the same
  // /MC0 stays there. In the inline image the /CS value changes, but the "/F1 Tf" after ID is
  // image data.
  const Case cases[] = {
      {"font", "BT /F1 12 Tf (a) Tj ET", "BT /Ns2F1 12 Tf (a) Tj ET"},
      {"escaped spelling", "/F#31 9 Tf", "/Ns2F1 9 Tf"},
      {"string untouched", "BT /F1 9 Tf (/F1 /Im1 Do) Tj ET", "BT /Ns2F1 9 Tf (/F1 /Im1 Do) Tj ET"},
      {"hex string untouched", "<2F4631> Tj", "<2F4631> Tj"},
      {"comment untouched", "% /F1 Tf\n/Im1 Do", "% /F1 Tf\n/Ns2Im1 Do"},
      // /F1 as an XObject was not renamed: only the font of that spelling was.
      {"same spelling, other category", "/F1 Do /Im1 Do", "/F1 Do /Ns2Im1 Do"},
      {"colour space and graphics state", "/CS0 cs /GS1 gs", "/Ns2CS0 cs /Ns2GS1 gs"},
      {"marked content tag stays", "/OC /MC0 BDC EMC /MC0 BMC EMC",
       "/OC /Ns2MC0 BDC EMC /MC0 BMC EMC"},
      {"inline dictionary operand", "/Span << /MCID 0 /F1 1 >> BDC EMC",
       "/Span << /MCID 0 /F1 1 >> BDC EMC"},
      {"inline image", "BI /W 2 /H 1 /CS /CS0 /BPC 8 ID /F1 Tf\nEI /Im1 Do",
       "BI /W 2 /H 1 /CS /Ns2CS0 /BPC 8 ID /F1 Tf\nEI /Ns2Im1 Do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = renamePDFContentNames(c.in, renames);
    // Ends the test on failure, before the result is dereferenced.
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.out);
  }
  // With no renames at all the content comes back unchanged.
  auto unchanged = renamePDFContentNames("/F1 9 Tf", {});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, "/F1 9 Tf");
}

}  // namespace
}  // namespace tarvex::pageimport
