// The rewrite of content streams, checked on the tokens of the converted file.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using graytest::contentTokens;
using graytest::ref;
using graytest::TestPdf;

// A content stream of the result and the tokens it must hold.
struct Expected {
  // The path is followed from the page's resources, so a form inside a form is reached by chaining
  // the two resource paths.
  std::string path;  // "" for the page, else a resource path ("/XObject/Fm1")
  std::string tokens;
};

// One row of the table: a page is built from `content` and `resources`, converted, and then
// compared with the expected tokens and with the colour that should be reported.
struct Case {
  std::string name;
  std::vector<std::string> content;  // the page's content streams
  // Makes the objects the case needs and returns the page's /Resources text.
  std::function<std::string(TestPdf&)> resources;
  std::vector<Expected> expected;  // the page's content unchanged when it is not listed
  ColourLeft left;                 // what the report must say for the page
};

std::function<std::string(TestPdf&)> noResources() {
  return [](TestPdf&) { return std::string(); };
}

// The text is captured by value, since the returned function is called long after the argument is
// gone.
std::function<std::string(TestPdf&)> fixed(std::string text) {
  return [text](TestPdf&) { return text; };
}

// Takes a pointer to a member so that a row can name the one count it expects; the other counts
// keep their defaults.
ColourLeft leftWith(int ColourLeft::*field, int count) {
  ColourLeft left;
  left.*field = count;
  return left;
}

// Shared by several rows. /Pal has highest index 2 and nine bytes, which is three RGB entries:
// white, red and blue, with grays 1, 0.299 and 0.114. /Spot has a tint function, but its expected
// grays come from the tint alone. /DN has two colorants, so its colours take two operands.
const std::string kSpaces =
    "<< /ColorSpace <<"
    " /Spot [/Separation /PANTONE#20185 /DeviceCMYK"
    "        << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0.8 0] /N 1 >>]"
    " /Nothing [/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]"
    " /Pal [/Indexed /DeviceRGB 2 <FFFFFF FF0000 0000FF>]"
    " /LabCS [/Lab << /WhitePoint [0.9505 1 1.089] >>]"
    " /DN [/DeviceN [/Cyan /Orange] /DeviceCMYK"
    "      << /FunctionType 2 /Domain [0 1 0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]"
    " >> >>";

std::vector<Case> contentCases() {
  // One pixel of eight-bit RGB, so exactly three data bytes have to stand between ID and EI.
  std::string inlineRgb = "BI /W 1 /H 1 /CS /RGB /BPC 8 ID ";
  // The length is given because the second byte is zero; without it the string would end after the
  // first.
  inlineRgb += std::string("\xff\x00\x00", 3);
  inlineRgb += " EI";
  // Some results need a trace. For "/Pal cs 1 scn 2 scn 7 scn" the selection adds 1.0000 g for
  // white entry 0, and 7 is clamped to index 2, blue again. /Spot at tint 0.25 gives 1 - 0.25 =
  // 0.7500, and Lab lightness 50 of 100 gives 0.5000. In the row with wrong counts, "1 0 rg" and
  // "0.5 0.5 scn" are each counted once, though the RGB selection between them still turns gray.
  // /DN is counted for its cs and again for its scn, hence 2.
  return {
      {"device colours",
       {"1 0 0 rg 0 0 1 RG 0 0 0 1 k 1 0 0 0 K"},
       noResources(),
       {{"", "0.2990 g 0.1140 G 0.0000 g 0.7010 G"}},
       {}},
      {"device selections with every operand counted",
       {"/DeviceRGB cs 1 0 0 sc /DeviceCMYK CS 0 0 0 1 SC /DeviceCMYK cs 0.5 0 0 0 scn"},
       noResources(),
       {{"", "/DeviceGray cs 0.2990 g /DeviceGray CS 0.0000 G /DeviceGray cs 0.8505 g"}},
       {}},
      {"sc after rg stays in RGB",
       {"1 0 0 rg 0 1 0 sc"},
       noResources(),
       {{"", "0.2990 g 0.5870 g"}},
       {}},
      {"gray stays as it is", {"0.5 g /DeviceGray cs 0.25 scn 0.1 G"}, noResources(), {}, {}},
      {"wrong operand counts are left and reported",
       {"1 0 rg /DeviceRGB cs 0.5 0.5 scn"},
       noResources(),
       {{"", "1 0 rg /DeviceGray cs 0.5 0.5 scn"}},
       leftWith(&ColourLeft::colourSettings, 2)},
      {"strings are never rewritten",
       {"BT /F1 12 Tf (1 0 0 rg) Tj [(0 0 1 RG) 10 <31203020302072 67>] TJ ET"},
       noResources(),
       {},
       {}},
      {"gray inline image data with operator bytes",
       {"BI /W 8 /H 1 /CS /G /BPC 8 ID 1 0 0 rg EI 1 0 0 rg"},
       noResources(),
       {{"", "BI /W 8 /H 1 /CS /G /BPC 8 ID 1 0 0 rg EI 0.2990 g"}},
       {}},
      {"colour inline image left and reported",
       {inlineRgb},
       noResources(),
       {},
       leftWith(&ColourLeft::inlineImages, 1)},
      {"separation: gray is one minus the tint",
       {"/Spot cs 0.25 scn /Spot CS 1 SCN /Spot cs"},
       fixed(kSpaces),
       {{"", "/DeviceGray cs 0.7500 g /DeviceGray CS 0.0000 G /DeviceGray cs"}},
       {}},
      {"separation /None paints nothing and stays",
       {"/Nothing cs 0.5 scn"},
       fixed(kSpaces),
       {},
       {}},
      {"indexed: palette entries, index 0 is the start colour",
       {"/Pal cs 1 scn 2 scn 7 scn"},
       fixed(kSpaces),
       {{"", "/DeviceGray cs 1.0000 g 0.2990 g 0.1140 g 0.1140 g"}},
       {}},
      {"Lab: lightness",
       {"/LabCS cs 50 20 -10 scn"},
       fixed(kSpaces),
       {{"", "/DeviceGray cs 0.5000 g"}},
       {}},
      {"DeviceN is left and reported",
       {"/DN cs 0.2 0.3 scn"},
       fixed(kSpaces),
       {},
       leftWith(&ColourLeft::colourSettings, 2)},
      {"q and Q restore the colour space",
       {"/Spot cs q /DeviceRGB cs Q 0.25 scn"},
       fixed(kSpaces),
       {{"", "/DeviceGray cs q /DeviceGray cs Q 0.7500 g"}},
       {}},
      {"three-component ICC space",
       {"/ICC cs 0 0 1 scn"},
       [](TestPdf& pdf) {
         // The data need not be a profile because only /N is read: 3 means RGB, and 0 0 1 becomes
         // 0.1140.
         auto icc = pdf.stream("<< /N 3 /Alternate /DeviceRGB >>", "not a real profile");
         return "<< /ColorSpace << /ICC [/ICCBased " + ref(icc) + "] >> >>";
       },
       {{"", "/DeviceGray cs 0.1140 g"}},
       {}},
      {"operands and operator split over two content streams",
       {"q 1 0 0", "rg Q"},
       noResources(),
       {{"", "q 0.2990 g Q"}},
       {}},
      {"nested forms that paint each other",
       {"/Fm1 Do"},
       [](TestPdf& pdf) {
         // The two forms need references to each other, so this one is made first without its link
         // back and completed once the other exists.
         auto fm2 = pdf.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>",
                               "0 0 1 RG 0 0 5 5 re S");
         auto fm1 = pdf.stream(
             "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10]"
             " /Resources << /XObject << /Fm2 " +
                 ref(fm2) + " >> >> >>",
             "1 0 0 rg /Fm2 Do");
         // Closes the circle: each form now lists the other in its resources, and the conversion
         // must still come to an end and rewrite both.
         fm2.getDict().replaceKey(
             "/Resources",
             QPDFObjectHandle::parse(&pdf.pdf(), "<< /XObject << /Fm1 " + ref(fm1) + " >> >>"));
         // The content that paints /Fm1 replaces the first version. The null filter and parameters
         // say that the new bytes are plain.
         fm2.replaceStreamData("0 0 1 RG 0 0 5 5 re S /Fm1 Do", QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
         return "<< /XObject << /Fm1 " + ref(fm1) + " >> >>";
       },
       {{"/XObject/Fm1", "0.2990 g /Fm2 Do"},
        {"/XObject/Fm1/XObject/Fm2", "0.1140 G 0 0 5 5 re S /Fm1 Do"}},
       {}},
      {"a form sets colours in the space its painter selected",
       {"/DeviceRGB cs /Fm Do"},
       [](TestPdf& pdf) {
         // The form sets a colour without selecting a space, so its three operands are read as RGB
         // by their count: 0 0 1 gives 0.1140 g, even though the page now selects DeviceGray
         // before painting it.
         auto fm = pdf.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>",
                              "0 0 1 sc 0 0 5 5 re f");
         return "<< /XObject << /Fm " + ref(fm) + " >> >>";
       },
       {{"", "/DeviceGray cs /Fm Do"}, {"/XObject/Fm", "0.1140 g 0 0 5 5 re f"}},
       {}},
      {"coloured tiling pattern is walked",
       {"/Pattern cs /P1 scn 0 0 10 10 re f"},
       [](TestPdf& pdf) {
         // Paint type 1 is a coloured tile that sets its own colours. Only the tile's content
         // changes; the page merely selects /Pattern and names it, so the page is not listed and
         // must keep its bytes.
         auto p1 = pdf.stream(
             "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1"
             " /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >> >>",
             "1 0 0 rg 0 0 5 5 re f");
         return "<< /Pattern << /P1 " + ref(p1) + " >> >>";
       },
       {{"/Pattern/P1", "0.2990 g 0 0 5 5 re f"}},
       {}},
      {"uncoloured tiling pattern over RGB gets a gray pattern space",
       {"/PCS cs 1 0 0 /P2 scn 0 0 10 10 re f"},
       [](TestPdf& pdf) {
         // Paint type 2 is an uncoloured tile: its content sets no colour, and the colour comes
         // from the operands before the name in scn.
         auto p2 = pdf.stream(
             "<< /Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1"
             " /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >> >>",
             "0 0 3 3 re f");
         // The page selects /PCS, whose base is RGB. The expected text has a gray pattern space in
         // its place and the three components reduced to one, 0.2990, with the pattern name kept
         // after it.
         return "<< /Pattern << /P2 " + ref(p2) +
                " >> /ColorSpace << /PCS [/Pattern /DeviceRGB] >> >>";
       },
       {{"", "/TarvexGrayPattern cs 0.2990 /P2 scn 0 0 10 10 re f"}},
       {}},
      {"shading pattern and sh in a space without a gray are left and reported",
       {"/Pattern cs /Sh1 scn 0 0 10 10 re f /Sh0 sh"},
       fixed("<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace [/DeviceN [/A] /DeviceRGB"
             " << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]"
             " /Coords [0 0 10 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]"
             " /N 1 >> >> >> /Pattern << /Sh1 << /PatternType 2 /Shading << /ShadingType 2"
             " /ColorSpace [/DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain [0 1]"
             " /C0 [1 1 1] /C1 [1 0 0] /N 1 >>] /Coords [0 0 10 0] /Function << /FunctionType 2"
             " /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >> >>"),
       {},
       leftWith(&ColourLeft::shadings, 2)},
      {"Type 3 glyphs are rewritten",
       {"BT /T3 12 Tf (a) Tj ET"},
       [](TestPdf& pdf) {
         // The d0 operator says that the glyph brings its own colours, so the rg after it counts
         // and has to be rewritten, while d0 and its operands stay.
         auto glyph = pdf.stream("<< >>", "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f");
         // Code 97 is the letter a shown by the page; /Differences maps it to the glyph name under
         // which /CharProcs holds the stream.
         return "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
                " /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [1000]"
                " /Encoding << /Differences [97 /a] >> /CharProcs << /a " +
                ref(glyph) + " >> >> >> >>";
       },
       {{"/Font/T3/CharProcs/a", "1000 0 d0 0.2990 g 0 0 1000 1000 re f"}},
       {}},
  };
}

// The separator is added only once there is text before it, so a single stream comes back byte for
// byte.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

// All rows share one file path, and each overwrites the file of the row before. An ASSERT that
// fails ends the whole test because the later checks need a converted file, whereas a failed
// EXPECT lets the remaining rows run.
TEST(GrayConversionContent, SnippetsBecomeGrayTokenByToken) {
  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("case.pdf");
  for (const Case& c : contentCases()) {
    // Adds the row's name to any failure message, since all rows fail on the same source lines.
    SCOPED_TRACE(c.name);
    TestPdf pdf;
    // Has to run before the page is added: it creates the objects and returns the resource text
    // that refers to them.
    const std::string resources = c.resources(pdf);
    pdf.addPage(c.content, resources);
    ASSERT_TRUE(pdf.write(path));

    // The file is converted in place, so the result is read back from the same path.
    const GrayConversion result = applyPageGrayscale(path);
    ASSERT_TRUE(result.status) << result.status.error().message;

    auto after = graytest::openResult(path);
    bool pageListed = false;
    for (const Expected& e : c.expected) {
      // Remembers whether any entry covered the page itself; entries for forms, patterns or glyphs
      // alone leave the page under the byte comparison below.
      pageListed = pageListed || e.path.empty();
      const std::string actual = e.path.empty()
                                     ? graytest::pageContent(*after)
                                     : graytest::decodedData(graytest::resourceAt(*after, e.path));
      // Both sides are split into tokens, so spacing and line breaks are not part of the
      // comparison.
      EXPECT_EQ(contentTokens(actual), contentTokens(e.tokens)) << "in " << e.path;
    }
    // Untouched content keeps its bytes: strings, comments and image data included.
    if (!pageListed) {
      EXPECT_EQ(graytest::pageContent(*after), joined(c.content));
    }
    // A page with nothing left in colour has no entry in the report, so an empty list stands for
    // default counts. Each file has one page, which makes the first entry the right one.
    const ColourLeft reported = result.report.pagesLeftInColour.empty()
                                    ? ColourLeft{}
                                    : result.report.pagesLeftInColour.front().left;
    EXPECT_EQ(reported, c.left);
    EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(path));
  }
}

}  // namespace
}  // namespace tarvex::rendering
