/*
 * Checks the numbering, bounds, colours and marks that the page walker reports, on small PDFs
 * written to a file and read back. corpusPage puts a content string on a page with a fixed set of
 * fonts, images and forms; walkFixture turns a page into bytes, opens them and walks the first
 * page, keeping the bytes beside the walk. The numbering tests hand those same bytes to the edit
 * check, so both readers see one document. The reading tests assert the whole listing before they
 * use list indexes, since a shifted list would make them point elsewhere.
 */
#include "pageobjects/object_engine.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageobjects/content_object_check.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

using testing::FixturePage;

// F1 has no /Widths, so its widths and heights come from the URW metrics on the system; without
// them the Helvetica numbers below do not hold. T3 counts in hundredths: a width of 50 × 0.01 is
// half the font size.
constexpr std::string_view kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/T3 << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -20 60 80] "
    "/FirstChar 65 /LastChar 65 /Widths [50] /Encoding << /Differences [65 /a] >> "
    ">> >> "
    "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >> >>";

std::string pdfBytes(const FixturePage& page) {
  testing::FixtureDir dir;
  const auto path = dir.file("page.pdf");
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  return testing::fileBytes(path);
}

FixturePage corpusPage(std::string content) {
  FixturePage page;
  page.content = std::move(content);
  page.resources = std::string(kHelvetica);
  // Two RGB pixels make six bytes; the length is given because the data holds zero bytes.
  page.images.push_back({"Im1", {}, 2, 1, std::string("\xff\x00\x00\x00\x00\xff", 6)});
  page.forms.push_back({"Fm2", "0 0 5 5 re f /Im1 Do", {0, 0, 10, 10}});
  for (int i = 0; i < 10; ++i) {
    // N0 paints N1 and so on to N9, which paints a rectangle, so that rectangle lies under ten
    // forms.
    const std::string next = i < 9 ? "/N" + std::to_string(i + 1) + " Do" : "0 0 1 1 re f";
    page.forms.push_back({"N" + std::to_string(i), next, {0, 0, 10, 10}});
  }
  page.forms.push_back({"Self", "0 0 1 1 re f /Self Do", {0, 0, 10, 10}});
  return page;
}

struct Walked {
  std::string bytes;
  PageObjectWalk walk;
};

// Uses EXPECT and not ASSERT because the function returns a value. After a failure the walk is
// empty, so the caller's listing check fails too.
Walked walkFixture(const FixturePage& page) {
  Walked w;
  w.bytes = pdfBytes(page);
  auto opened = pdf::openPdfBytes(w.bytes, "test");
  EXPECT_TRUE(opened.has_value());
  if (!opened) return w;
  auto pages = QPDFPageDocumentHelper(*opened->pdf).getAllPages();
  auto walk = walkPageObjects(pages.at(0).getObjectHandle());
  EXPECT_TRUE(walk.has_value()) << walk.error().message;
  if (walk) w.walk = std::move(*walk);
  return w;
}

std::string typeName(PageObjectType t) {
  switch (t) {
    case PageObjectType::text:
      return "text";
    case PageObjectType::path:
      return "path";
    case PageObjectType::image:
      return "image";
    case PageObjectType::shading:
      return "shading";
    case PageObjectType::form:
      return "form";
  }
  return "?";
}

// "path@0 form@1 path@1.0", one entry per listed object with its index path.
std::string listing(const PageObjectWalk& walk) {
  std::string out;
  for (const EngineObject& o : walk.objects) {
    if (!out.empty()) out += ' ';
    out += typeName(o.type) + "@";
    for (size_t i = 0; i < o.indexPath.size(); ++i)
      out += (i ? "." : "") + std::to_string(o.indexPath[i]);
  }
  return out;
}

TEST(ObjectNumbering, WalkerAndSegmenterAgreeOnTheCorpus) {
  struct Case {
    std::string_view name;
    std::string content;
    std::string walked;  // the walker's listing
    bool editable;       // the check accepts the segmenter's list
    int skipped = 0;
  };
  std::string nested = "form@0";
  for (int depth = 1; depth <= 8; ++depth) {
    nested += " form@0";
    for (int i = 0; i < depth; ++i) nested += ".0";
  }
  // Where editable is false the two readers count differently. The walker drops empty shows and
  // the unknown /Nope, while the segmenter works from the content alone and counts them, so the
  // numbers after them would shift.
  const Case cases[] = {
      {"Tj runs", "BT /F1 12 Tf 72 700 Td (a) Tj (b) Tj [(c) -20 (d)] TJ ET",
       "text@0 text@1 text@2", true},
      {"fill and stroke in one B", "0 0 m 10 0 l 10 10 l B", "path@0", true},
      {"W n clips and paints nothing", "0 0 9 9 re W n 0 0 m 5 5 l S", "path@0", true},
      {"W f paints", "0 0 9 9 re W f", "path@0", true},
      {"n without clip is a path", "0 0 m 5 5 l n", "path@0", true},
      {"empty TJ and empty Tj paint nothing", "BT /F1 12 Tf [] TJ () Tj (x) Tj ET", "text@0",
       false},
      {"inline image", "q 9 0 0 9 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q /Im1 Do",
       "image@0 image@1", true},
      {"a form of two", "q /Fm2 Do Q 1 0 0 1 0 0 re f", "form@0 path@0.0 image@0.1 path@1", true},
      {"ten nested forms stop at depth eight", "/N0 Do", nested, true, 1},
      {"a form that paints itself", "/Self Do", "form@0 path@0.0", true, 1},
      {"shading", "q 0 0 50 50 re W n /Sh1 sh Q", "shading@0", true},
      {"Type 3 text", "BT /T3 10 Tf (A) Tj ET", "text@0", true},
      {"a missing XObject is skipped", "/Nope Do 0 0 1 1 re f", "path@0", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Walked w = walkFixture(corpusPage(c.content));
    EXPECT_EQ(listing(w.walk), c.walked);
    EXPECT_EQ(w.walk.skipped, c.skipped);
    auto matched = contentObjectsMatchingEngine(w.bytes);
    EXPECT_EQ(matched.has_value(), c.editable);
    if (!c.editable && !matched) {
      EXPECT_EQ(matched.error().message, kMsgObjectCount);
    }
    if (matched) {
      // The segmenter's ranges are the walker's, object by object.
      const auto top = topLevelObjects(w.walk);
      // Stops here on unequal lengths, before the loop could index past the shorter list.
      ASSERT_EQ(top.size(), matched->objects.size());
      for (size_t i = 0; i < top.size(); ++i) {
        const ContentObj& s = matched->objects[i];
        const int from = s.kind == ContentObjKind::text ? s.btFrom : s.wrapFrom;
        const int to = s.kind == ContentObjKind::text ? s.btTo : s.wrapTo;
        EXPECT_EQ(from, top[i]->from) << i;
        EXPECT_EQ(to, top[i]->to) << i;
        EXPECT_EQ(s.ctm, top[i]->ctm) << i;
      }
    }
  }
}

TEST(ObjectNumbering, KindsMustAgreeNotOnlyTheCount) {
  // An empty show the engine does not count next to an object only the engine counts: equal
  // counts, shifted objects.
  PageObjectWalk walk = walkContentObjects("0 0 1 1 re f", QPDFObjectHandle::newNull());
  // The walk below is set to path, image. This content gives the same two kinds; the next gives
  // text, path, because the segmenter counts the empty show. Both lists have length 2, so only
  // comparing kinds tells them apart.
  const auto same = segmentContentObjects("0 0 1 1 re f /Im1 Do").value();
  const auto shifted = segmentContentObjects("BT () Tj ET 0 0 1 1 re f").value();
  ASSERT_EQ(same.size(), 2u);
  ASSERT_EQ(shifted.size(), 2u);
  EngineObject image;
  image.type = PageObjectType::image;
  // The walk had no resources to find an image in, so one is added by hand and topLevelCount has
  // to follow.
  walk.objects = {walk.objects[0], image};
  walk.topLevelCount = 2;
  EXPECT_TRUE(sameObjectSequence(same, walk));
  EXPECT_FALSE(sameObjectSequence(shifted, walk));
}

TEST(ObjectNumbering, UnreadablePagesGiveTheirMessages) {
  EXPECT_FALSE(contentObjectsMatchingEngine("%PDF-1").has_value());
  FixturePage unbalanced = corpusPage("q Q Q 0 0 1 1 re f");
  const Walked w = walkFixture(unbalanced);
  EXPECT_EQ(listing(w.walk), "path@0");  // the walker reads on past the stray Q
  auto matched = contentObjectsMatchingEngine(w.bytes);
  ASSERT_FALSE(matched.has_value());
  EXPECT_EQ(matched.error().kind, ErrorKind::damaged);
  EXPECT_EQ(matched.error().message, kMsgUnbalancedQ);
}

TEST(ObjectReads, BoundsMatricesAndSegments) {
  // Under 2 0 0 2 10 20 the first path, 0 to 10 by 0 to 5, covers x 10 to 30 and y 20 to 30. The
  // second, a 10-unit square at 100, grows by 2 on each side for a line width of 4. The image
  // matrix sends (1, 0) to (300, 330) and (0, 1) to (280, 300), so the image lies to the left of
  // its origin.
  const Walked w =
      walkFixture(corpusPage("q 2 0 0 2 10 20 cm 0 0 m 10 0 l 10 5 10 5 0 5 c 0 0 1 1 v h f Q "
                             "q 1 0 0 1 100 100 cm 0 0 10 10 re 4 w S Q "
                             "q 0 30 -20 0 300 300 cm /Im1 Do Q "
                             "BT /F1 10 Tf 1 0 0 1 50 60 Tm (AV) Tj 2 Tr (A) Tj ET "
                             "BT /T3 10 Tf 100 200 Td (A) Tj ET "
                             "q 1 0 0 1 40 40 cm /Fm2 Do Q"));
  const auto& o = w.walk.objects;
  ASSERT_EQ(listing(w.walk),
            "path@0 path@1 image@2 text@3 text@4 text@5 form@6 path@6.0 image@6.1");
  // A curve's control points count, as the rendering engine counts them.
  EXPECT_EQ(o[0].bounds, (PdfRect{10, 20, 30, 30}));
  // m and l give one segment each, c and v three each, which makes 8; h adds none and only marks
  // the last one closed.
  EXPECT_EQ(o[0].segments.size(), 8u);
  EXPECT_TRUE(o[0].segments.back().close);
  EXPECT_EQ(o[0].segments[1].type, SegmentType::line);
  EXPECT_EQ(o[0].segments[2].type, SegmentType::bezier);
  // A stroke reaches half its width past the path.
  EXPECT_EQ(o[1].bounds, (PdfRect{98, 98, 112, 112}));
  EXPECT_TRUE(o[1].strokes);
  EXPECT_FALSE(o[1].fills);
  // An image fills its unit square under the matrix, here turned a quarter.
  EXPECT_EQ(o[2].bounds, (PdfRect{280, 300, 300, 330}));
  EXPECT_EQ(o[2].imageWidth, 2);
  // Helvetica: A 667, V 667 thousandths; the box spans the font's box heights.
  EXPECT_NEAR(o[3].bounds.llx, 50, 1e-9);
  // (0.667 + 0.667) × 10 = 13.34, with no kerning between A and V.
  EXPECT_NEAR(o[3].bounds.urx, 50 + 13.34, 1e-9);
  EXPECT_NEAR(o[3].bounds.lly, 60 - 2.99, 1e-9);
  EXPECT_NEAR(o[3].bounds.ury, 60 + 10.75, 1e-9);
  // The second show starts where the first ended and strokes as well.
  EXPECT_NEAR(o[4].bounds.llx, 63.34, 1e-9);
  // Mode 2 fills and strokes. The left edge is still exactly where the first show ended, so a
  // stroke does not widen a text box as it does a path's.
  EXPECT_EQ(o[4].renderMode, 2);
  EXPECT_TRUE(o[4].strokes && o[4].fills);
  // Type 3: widths and heights in glyph space through the font matrix.
  EXPECT_NEAR(o[5].bounds.urx - o[5].bounds.llx, 5, 1e-9);
  // The box heights -20 and 80 become -0.2 and 0.8 through the font matrix, and -2 and 8 at size
  // 10.
  EXPECT_NEAR(o[5].bounds.lly, 200 - 2, 1e-9);
  EXPECT_NEAR(o[5].bounds.ury, 200 + 8, 1e-9);
  // A form's children live in the form's space; the form's bounds are in the page's.
  EXPECT_EQ(o[6].ctm, PdfMatrix::translate(40, 40));
  EXPECT_EQ(o[6].childCount, 2);
  EXPECT_EQ(o[7].bounds, (PdfRect{0, 0, 5, 5}));
  EXPECT_EQ(o[7].parent, 6);
  // The union of the children, moved by 40: the 5 by 5 rectangle covers the unit image. The form's
  // own larger box does not widen it.
  EXPECT_EQ(o[6].bounds, (PdfRect{40, 40, 45, 45}));
}

TEST(ObjectReads, ColoursMarksAndClips) {
  FixturePage page;
  page.resources =
      "<< /ExtGState << /Half << /ca 0.5 /CA 0.25 >> >> "
      "/ColorSpace << /Spot [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] >> "
      "/Properties << /MC0 << /Type /OCG /Name (Layer) >> >> >>";
  // The 10 by 10 rectangle before W n only clips and gets no entry, so object 3 is the 20 by 20
  // one in the marked block.
  page.content =
      "0.1 0.2 0.3 0.4 k 0 0 1 1 re f "
      "/Spot cs 0.5 scn 0 0 1 1 re f "
      "/Half gs 1 0 0 RG 0 0 1 1 re S "
      "q /OC /MC0 BDC 0 0 10 10 re W n 0 g 0 0 20 20 re f EMC Q 0 0 1 1 re f";
  const Walked w = walkFixture(page);
  const auto& o = w.walk.objects;
  ASSERT_EQ(listing(w.walk), "path@0 path@1 path@2 path@3 path@4");
  EXPECT_EQ(o[0].fill.space, "DeviceCMYK");
  EXPECT_EQ(o[0].fill.components, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  // Each channel is (1 - ink)(1 - k): red 0.9 × 0.6 = 0.54, blue 0.7 × 0.6 = 0.42.
  EXPECT_NEAR(o[0].fill.r, 0.9 * 0.6, 1e-9);
  EXPECT_NEAR(o[0].fill.b, 0.7 * 0.6, 1e-9);
  EXPECT_EQ(o[1].fill.space, "Separation");
  EXPECT_EQ(o[1].fill.spotName, "Gold");
  EXPECT_NEAR(o[1].fill.g, 0.9, 1e-9);  // half tint of C1: m 0.1, y 0.5
  EXPECT_NEAR(o[1].fill.b, 0.5, 1e-9);
  EXPECT_TRUE(o[2].strokes && !o[2].fills);
  EXPECT_EQ(o[2].stroke.r, 1);
  EXPECT_EQ(o[2].stroke.a, 0.25);
  // /ca sets the fill's alpha and /CA the stroke's; the fill's is recorded even though this object
  // only strokes.
  EXPECT_EQ(o[2].fill.a, 0.5);
  // The mark carries the property name used in the content, not the group's /Name, Layer.
  EXPECT_EQ(o[3].ocMarks, (std::vector<std::string>{"MC0"}));
  EXPECT_TRUE(o[3].clipped);
  EXPECT_TRUE(o[4].ocMarks.empty());
  EXPECT_FALSE(o[4].clipped);
}

}  // namespace
}  // namespace tarvex::pageobjects
