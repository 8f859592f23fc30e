/*
 * Checks the pixel rule on bitmaps built by hand, then the page calls on small PDFs written to a
 * fixture directory. The page tests go through an installed render engine, so the fixture puts a
 * new one in before each test and takes it out afterwards. Every `App` is asked for the size of
 * its verdict store, which shows whether calls shared an entry or made new ones.
 */
#include "rendering/near_gray.hpp"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/services.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

struct Pixel {
  uint8_t r, g, b, a;
};

// Makes a picture one row high with no padding: two pixels give a stride of 8 and 8 bytes.
Bitmap rgbaOf(const std::vector<Pixel>& pixels) {
  Bitmap image{.width = static_cast<int>(pixels.size()),
               .height = 1,
               .stride = static_cast<int>(pixels.size()) * 4,
               .format = PixelFormat::rgba};
  for (const Pixel& p : pixels) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
  return image;
}

TEST(ImageIsNearGray, JudgesOpaquePixelsByTheirSpread) {
  struct Case {
    const char* name;
    std::vector<Pixel> pixels;
    int tolerance;
    bool gray;
  };
  // The cases sit on the limits: spread 8 against 8 and 7, alpha 127 against 128. The last two
  // would turn round without the clamp, as a spread of 1 exceeds 0 and one of 21 does not exceed
  // 25.
  const std::vector<Case> cases = {
      {"spread 8 at tolerance 8", {{100, 108, 104, 255}, {50, 50, 58, 255}}, 8, true},
      {"spread 8 at tolerance 7", {{100, 108, 104, 255}, {50, 50, 58, 255}}, 7, false},
      {"all transparent", {{255, 0, 0, 0}, {0, 0, 255, 127}}, 8, false},
      {"a colour pixel under half opaque is skipped", {{255, 0, 0, 127}, {9, 9, 9, 128}}, 1, true},
      {"tolerance 0 reads as 1", {{10, 11, 10, 255}}, 0, true},
      {"tolerance 25 reads as 20", {{10, 31, 10, 255}}, 25, false},
  };
  for (const auto& c : cases) {
    const Bitmap image = rgbaOf(c.pixels);
    EXPECT_EQ(imageIsNearGray(&image, c.tolerance), c.gray) << c.name;
  }
  EXPECT_FALSE(imageIsNearGray(nullptr, 8));
}

class NearGrayPages : public ::testing::Test {
 protected:
  void SetUp() override { installRenderEngine(std::make_shared<RenderEngine>()); }
  void TearDown() override { installRenderEngine(nullptr); }
};

TEST_F(NearGrayPages, TellsGrayFromColourAndSharesClampedEntries) {
  testing::FixtureDir dir;
  const auto path = dir.file("pages.pdf");
  auto page = [](std::string content) {
    auto p = testing::pageMM(50, 50);
    p.content = std::move(content);
    return p;
  };
  // 50 mm is about 142 points, so a square of 200 points covers the whole page and leaves no
  // unpainted edge.
  ASSERT_TRUE(testing::writeFixturePdf(
      path, {page("0.4 0.4 0.4 rg 0 0 200 200 re f"), page("1 0 0 rg 0 0 200 200 re f"),
             page("% paints nothing\n")}));
  App app;
  const auto ask = [&](int64_t pageNo, int64_t tolerance) {
    return IsPDFPageNearGray(app, path.string(), pageNo, tolerance);
  };
  // Each fallback is the wrong answer, so a call that fails also fails its expectation.
  EXPECT_EQ(ask(1, 8).value_or(false), true);
  EXPECT_EQ(ask(2, 8).value_or(true), false);
  // A page that paints nothing has no opaque pixel: it is not gray.
  EXPECT_EQ(ask(3, 8).value_or(true), false);
  const size_t before = app.services().nearGray.size();
  ASSERT_TRUE(ask(1, 25));
  ASSERT_TRUE(ask(1, 20));
  // Both calls use the key for tolerance 20, which is not the one made at 8 above, so together
  // they add one entry.
  EXPECT_EQ(app.services().nearGray.size(), before + 1);

  // 0 is refused before any render, 4 only once the job knows that the file has three pages; the
  // caller must see the same kind of error for both.
  for (int64_t bad : {0, 4}) {
    auto refused = ask(bad, 8);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, ErrorKind::invalidArgument) << bad;
  }
  auto missing = IsPDFPageNearGray(app, dir.file("gone.pdf").string(), 1, 8);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  std::ofstream(dir.file("broken.pdf")) << "%PDF-1.4 nothing here";
  auto broken = IsPDFPageNearGray(app, dir.file("broken.pdf").string(), 1, 8);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("PDF 열기 실패: ")) << broken.error().message;
}

// One call over many pages answers what the single calls answer, page by page, shares their
// cache entries, and keeps a bad page's error to that page.
TEST_F(NearGrayPages, ManyPagesInOneCallAnswerAsTheSingleCallsDo) {
  testing::FixtureDir dir;
  const auto path = dir.file("pages.pdf");
  auto page = [](std::string content) {
    auto p = testing::pageMM(50, 50);
    p.content = std::move(content);
    return p;
  };
  // Spreads 0, 255, 8 (gray at 8, colour at 7), none painted, and gray text on colour.
  ASSERT_TRUE(testing::writeFixturePdf(
      path, {page("0.4 0.4 0.4 rg 0 0 200 200 re f"), page("1 0 0 rg 0 0 200 200 re f"),
             page("0.4 0.4314 0.4157 rg 0 0 200 200 re f"), page("% paints nothing\n"),
             page("0 0 1 rg 0 0 20 20 re f 0.5 g 20 20 180 180 re f")}));
  // 0.4, 0.4314 and 0.4157 of 255 are 102, 110 and 106, which gives page 3 its spread of 8. The
  // two tolerances lie on either side of that limit.
  for (int tolerance : {7, 8}) {
    App batchApp;
    // Out of order, with page 1 twice and two numbers the file does not have: 0 fails before the
    // job and 9 inside it, and neither may disturb its neighbours.
    const auto many =
        ArePDFPagesNearGray(batchApp, path.string(), {5, 1, 0, 2, 9, 3, 4, 1}, tolerance);
    ASSERT_TRUE(many) << many.error().message;
    ASSERT_EQ(many->size(), 8u);
    // A separate app, so the single calls have to render for themselves and cannot read the
    // batch's entries.
    App singleApp;
    for (const NearGrayVerdict& verdict : *many) {
      const auto single =
          IsPDFPageNearGray(singleApp, path.string(), static_cast<int>(verdict.pageNo), tolerance);
      if (single) {
        EXPECT_TRUE(verdict.error.empty()) << verdict.pageNo << ": " << verdict.error;
        EXPECT_EQ(verdict.gray, *single) << "page " << verdict.pageNo << " at " << tolerance;
      } else {
        // For page 0 the batch fills in the text itself while the single call builds an error
        // object; this holds the two to the same words.
        EXPECT_EQ(verdict.error, single.error().message) << verdict.pageNo;
        EXPECT_FALSE(verdict.gray) << verdict.pageNo;
      }
    }
    EXPECT_EQ((*many)[5].gray, tolerance == 8);  // page 3, spread 8
    // Pages 5, 1, 2, 3 and 4 judged once each (1 asked twice); 0 and 9 are not stored.
    EXPECT_EQ(batchApp.services().nearGray.size(), 5u);
    EXPECT_EQ(singleApp.services().nearGray.size(), 5u);
  }

  App app;
  ASSERT_TRUE(IsPDFPageNearGray(app, path.string(), 1, 8));
  ASSERT_TRUE(ArePDFPagesNearGray(app, path.string(), {1, 2}, 25));  // 25 reads as 20
  // Page 1 at 8, then pages 1 and 2 at 20: the verdict stored at 8 does not answer for 20, so
  // three entries remain.
  EXPECT_EQ(app.services().nearGray.size(), 3u);

  // One page over the limit. Repeats count too, since the check looks at the length of the list.
  const auto tooMany = ArePDFPagesNearGray(app, path.string(), std::vector<int>(201, 1), 8);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().kind, ErrorKind::invalidArgument);
  const auto missing = ArePDFPagesNearGray(app, dir.file("gone.pdf").string(), {1}, 8);
  EXPECT_FALSE(missing);
  std::ofstream(dir.file("broken.pdf")) << "%PDF-1.4 nothing here";
  // With the file unreadable there is one error for the call, not a list of two verdicts that each
  // carry it.
  const auto broken = ArePDFPagesNearGray(app, dir.file("broken.pdf").string(), {1, 2}, 8);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("PDF 열기 실패: ")) << broken.error().message;
}

}  // namespace
}  // namespace tarvex::rendering
