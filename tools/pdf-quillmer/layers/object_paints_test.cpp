/*
 * Builds a one-page PDF in memory and checks which paint colours come back for chosen objects on
 * it. The first test pins how three RGB channels become a key, a label and a hex string, the table
 * test hands object references to the reader and compares the keys in order, and the last one
 * checks the error for bytes that do not open as a PDF. The indices in the table follow the
 * drawing order in paintsPage(), so a new object belongs at the end of its content, or the
 * references shift.
 */
#include "layers/object_paints.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/layers_test_pdf.hpp"

namespace tarvex::layers {
namespace {

using pageobjects::PageObjectRef;
using testpdf::contentObject;
using testpdf::RawObject;

// One page of seven objects: 0 a red square, 1 a square whose fill is transparent and whose
// stroke is blue, 2 a green square, 3 another red square, 4 an image, 5 a form holding a green
// square, 6 a red line stroked over a black fill state.
std::string paintsPage() {
  // The q … Q pair confines GS0 and its zero fill alpha to object 1; without it the later squares
  // would be transparent too.
  const std::string content =
      "1 0 0 rg 0 0 10 10 re f\n"
      "q /GS0 gs 0 0 1 RG 1 0 0 rg 20 0 10 10 re B Q\n"
      "0 1 0 rg 40 0 10 10 re f\n"
      "1 0 0 rg 60 0 10 10 re f\n"
      "q 10 0 0 10 80 0 cm /Im0 Do Q\n"
      "/Fm0 Do\n"
      "1 0 0 RG 0 g 0 50 m 100 50 l S";
  std::vector<RawObject> objects{
      {1, 0, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
       "/ExtGState << /GS0 << /ca 0 >> >> /XObject << /Im0 5 0 R /Fm0 6 0 R >> >> >>"},
      contentObject(4, content),
      {5, 0,
       "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream"},
      contentObject(6, "0 0.5 0 rg 0 100 5 5 re f",
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "),
  };
  return testpdf::rawPdf(objects, "1.4");
}

// An empty path means an object of the page itself; one inside a form carries its path instead,
// such as {5, 0} for the first object of form 5.
PageObjectRef object(int64_t index) {
  return {index, "", {}};
}

TEST(ObjectPaints, DisplayPaintFormsKeyLabelAndHex) {
  const PDFPaintColor orange = displayPaint(255, 128, 0);
  EXPECT_EQ(orange.key, "looks:1,0.502,0");
  EXPECT_EQ(orange.label, "RGB 255, 128, 0");
  EXPECT_EQ(orange.hex, "#ff8000");
  // Channels are clamped to 0..255 first (300 to 255, -4 to 0), and 17 / 255 is 0.0667 to four
  // decimals.
  EXPECT_EQ(displayPaint(300, -4, 17),
            (PDFPaintColor{"looks:1,0,0.0667", "RGB 255, 0, 17", "#ff0011", 255, 0, 17}));
}

TEST(ObjectPaints, SelectionsGiveTheirDistinctColoursInOrder) {
  struct Case {
    std::string name;
    std::vector<PageObjectRef> refs;
    std::vector<std::string> keys;  // empty with `error`: the error's text
    std::string error;
  };
  // The form's green is written as 0.5 but expected as 0.502, which is 128 / 255 to four decimals.
  const std::vector<Case> cases{
      {"a red filled square", {object(0)}, {"looks:1,0,0"}, ""},
      {"a transparent fill gives the blue stroke", {object(1)}, {"looks:0,0,1"}, ""},
      {"two of one colour give one entry", {object(0), object(3)}, {"looks:1,0,0"}, ""},
      {"red then green in selection order",
       {object(2), object(0)},
       {"looks:0,1,0", "looks:1,0,0"},
       ""},
      {"images only", {object(4)}, {}, kOnlyImages},
      {"an image beside a filled square", {object(4), object(0)}, {"looks:1,0,0"}, ""},
      {"an annotation alone reads nothing", {{7, "annotation", {7}}}, {}, ""},
      {"an object inside a form through its path", {{0, "", {5, 0}}}, {"looks:0,0.502,0"}, ""},
      {"a stroke-only red line reads red, not its black fill state",
       {object(6)},
       {"looks:1,0,0"},
       ""},
      {"a ref past the objects is passed over", {object(99), object(2)}, {"looks:0,1,0"}, ""},
  };
  const std::string bytes = paintsPage();
  for (const Case& c : cases) {
    auto got = readWorkspaceObjectPaints(bytes, c.refs);
    // An empty error text means the read must succeed, even with no keys expected: the lone
    // annotation gives an empty list, while the lone image is an error.
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::unsupported);
      EXPECT_EQ(got.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    std::vector<std::string> keys;
    for (const PDFPaintColor& p : *got) keys.push_back(p.key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
  // The loop compares keys only, so one colour is checked here with its label, hex and channels.
  auto red = readWorkspaceObjectPaints(bytes, {object(0)});
  ASSERT_TRUE(red);
  EXPECT_EQ(red->front(), (PDFPaintColor{"looks:1,0,0", "RGB 255, 0, 0", "#ff0000", 255, 0, 0}));
}

TEST(ObjectPaints, UnreadableBytesFailWithTheirStep) {
  auto short_ = readWorkspaceObjectPaints("%PDF-1", {object(0)});
  ASSERT_FALSE(short_);
  EXPECT_EQ(short_.error().kind, ErrorKind::damaged);
  EXPECT_EQ(short_.error().message, kPageReadFailed);
  // These 64 bytes fail with another message than the six above; only its prefix is pinned, so the
  // detail after it may vary.
  auto garbage = readWorkspaceObjectPaints(std::string(64, 'x'), {object(0)});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(garbage.error().message.starts_with("PDF 열기 실패: ")) << garbage.error().message;
}

}  // namespace
}  // namespace tarvex::layers
