// Object bounds against the rendering engine's own painting: each object alone on a white page,
// rendered at 8 px/pt; the painted pixels' box must agree with the walker's bounds within 0.5 pt.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageobjects/object_engine.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

constexpr double kPixelsPerPoint = 8;
// Half a point is 4 pixels at this scale, which leaves room for antialiased edges.
constexpr double kTolerancePt = 0.5;

// No case sets a colour, so paths fill in the initial black and stand out from the paper. The
// turned polygon needs bounds taken from its transformed points: they span x 60 to 94.6 and y 20
// to 56.7, while turning the box of the untransformed points would give x from 47.5 and y up to
// 61.7, far outside the tolerance.
TEST(ObjectBoundsRender, PathsAndImagesMatchThePaintedPixels) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"turned polygon", "q 0.8660 0.5 -0.5 0.8660 60 20 cm 0 0 m 40 0 l 30 25 l h f Q"},
      {"scaled rectangle under nested matrices",
       "q 2 0 0 1 0 0 cm q 1 0 0 3 10 5 cm 5 5 20 10 re f Q Q"},
      {"skewed image", "q 60 10 15 40 30 30 cm /Im1 Do Q"},
      {"flipped image", "q -50 0 0 -30 120 90 cm /Im1 Do Q"},
  };
  rendering::RenderEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FixturePage page;
    page.mediaBox = {0, 0, 200, 120};
    page.content = c.content;
    // Twelve zero bytes are 2 × 2 pixels of three samples, all dark, so the whole image area
    // passes the pixel test below.
    page.images.push_back({"Im1", {}, 2, 2, std::string(12, '\0')});
    testing::FixtureDir dir;
    const auto path = dir.file("page.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
    const std::string bytes = testing::fileBytes(path);

    auto opened = pdf::openPdfBytes(bytes, "test");
    ASSERT_TRUE(opened.has_value());
    auto walk =
        walkPageObjects(QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle());
    ASSERT_TRUE(walk.has_value());
    // With exactly one object on the page, every painted pixel belongs to objects[0].
    ASSERT_EQ(walk->objects.size(), 1u);
    const PdfRect ours = walk->objects[0].bounds;

    rendering::Bitmap bitmap;
    auto st = engine.run([&](rendering::RenderSession& session) -> Status {
      auto doc = session.openDocumentFromBytes(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      if (!doc) return std::unexpected(doc.error());
      auto rendered = doc->renderPage(0, {rendering::RenderSize::byScale(kPixelsPerPoint)});
      if (!rendered) return std::unexpected(rendered.error());
      bitmap = std::move(*rendered);
      return ok();
    });
    ASSERT_TRUE(st.has_value()) << st.error().message;
    // The box starts inside out; x1 stays -1 when no pixel is dark enough, which the assertion
    // after the loop catches.
    int x0 = bitmap.width, y0 = bitmap.height, x1 = -1, y1 = -1;
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        const uint8_t* p = bitmap.at(x, y);
        if (p[0] > 128 && p[1] > 128 && p[2] > 128) continue;  // paper
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    ASSERT_GE(x1, 0) << "nothing painted";
    const double height = 120;
    // Pixel rows count down from the top while PDF y counts up, hence `height - …`; the + 1 takes
    // the far edge of the last painted pixel. The nested rectangle covers x 30 to 70 and y 20 to
    // 50, so ideally x0 = 240, x1 = 559, y0 = 560 and y1 = 799, which give back 30, 70, 50 and 20.
    EXPECT_NEAR(ours.llx, x0 / kPixelsPerPoint, kTolerancePt);
    EXPECT_NEAR(ours.urx, (x1 + 1) / kPixelsPerPoint, kTolerancePt);
    EXPECT_NEAR(ours.ury, height - y0 / kPixelsPerPoint, kTolerancePt);
    EXPECT_NEAR(ours.lly, height - (y1 + 1) / kPixelsPerPoint, kTolerancePt);
  }
}

}  // namespace
}  // namespace tarvex::pageobjects
