#include "pageimport/content_scan.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tarvex::pageimport {
namespace {

TEST(ScanStampGraphics, NestingAndTheTransformationLeftBehind) {
  struct Case {
    std::string_view name;
    std::string_view content;
    bool isolatable;
    int closeCount;
    bool compensate;
    PdfMatrix inverse;
  };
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
    if (c.compensate) {
      EXPECT_NEAR(scan.inverse.a, c.inverse.a, 1e-9);
      EXPECT_NEAR(scan.inverse.d, c.inverse.d, 1e-9);
      EXPECT_NEAR(scan.inverse.e, c.inverse.e, 1e-9);
      EXPECT_NEAR(scan.inverse.f, c.inverse.f, 1e-9);
    }
  }
}

TEST(RenamePDFContentNames, RenamesOnlyNamesThatReferToTheRenamedResource) {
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
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.out);
  }
  auto unchanged = renamePDFContentNames("/F1 9 Tf", {});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, "/F1 9 Tf");
}

}  // namespace
}  // namespace tarvex::pageimport
