/*
 * Runs placePageOnBoard on small PDFs built in a fixture and judges the returned item, the written
 * file and its rendered pixels. Hooks in the context's seams make chosen writers fail, which
 * pushes the work on to a later one, so the same expectations can be put to different writers.
 * Most page sizes and colours are picked so that a shift, a wrong turn or a wrong page changes the
 * colour found in a sampled area. Checks for stray temporary entries cover success as well as
 * total failure.
 */
#include "pageops/board_page.hpp"

#include <set>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"
#include "testing/file_bytes.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kGreen{0, 255, 0};
constexpr render::Rgb kBlue{0, 0, 255};
constexpr render::Rgb kWhite{255, 255, 255};

// Lists one folder without its subfolders; comparing two such sets shows a file added or removed
// in between.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(PlacePageOnBoard, TakesBoardsFromOneMillimetreTo5080) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {testing::solidPage(100, 100, "1 0 0")});
  struct Case {
    const char* name;
    double w, h;
    // Null means that the size must be accepted.
    const char* error;
  };
  // Both limits are inclusive. The refused rows break the rule on one side only, width in one and
  // height in the other, so a check that looks at a single side would be caught.
  const Case cases[] = {
      {"1 x 1 mm", 1, 1, nullptr},
      {"0.99 mm wide", 0.99, 10, "대지 크기는 각각 1 mm 이상이어야 합니다"},
      {"5080 x 5080 mm", 5080, 5080, nullptr},
      {"5080.1 mm high", 10, 5080.1, "대지 크기가 PDF 최대 허용치(약 5080 mm)를 초과합니다"},
  };
  for (const Case& c : cases) {
    PageItem item = itemOf(src);
    // Differs from the source path on purpose: the result must carry over this field, not fill it
    // from the file that was read.
    item.originalFilePath = "/home/user/original.pdf";
    auto boarded = placePageOnBoard(f.ctx, item, c.w, c.h);
    if (c.error != nullptr) {
      ASSERT_FALSE(boarded) << c.name;
      EXPECT_EQ(boarded.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(boarded.error().message, c.error) << c.name;
      // A refused size has no item to look at.
      continue;
    }
    ASSERT_TRUE(boarded) << c.name << ": " << boarded.error().message;
    // Exact equality works because the asked millimetres are passed through unchanged. The media
    // box below has gone through points and rounded text, so it gets a tolerance; 1 mm should read
    // back as about 2.835 pt.
    EXPECT_EQ(boarded->widthMM, c.w) << c.name;
    EXPECT_EQ(boarded->heightMM, c.h) << c.name;
    EXPECT_EQ(boarded->scaleX, 1) << c.name;
    EXPECT_EQ(boarded->scaleY, 1) << c.name;
    EXPECT_EQ(boarded->originalFilePath, "/home/user/original.pdf") << c.name;
    const PdfRect media = testing::mediaBoxOf(boarded->filePath);
    EXPECT_NEAR(media.width(), units::mmToPt(c.w), 0.01) << c.name;
  }
}

// An A4 page on 297 x 420 mm lies 43.5 mm from the left and 61.5 mm from the top, unscaled; a
// board smaller than the page keeps its centre. Both in every writer.
TEST(PlacePageOnBoard, CentresThePageInEveryWriter) {
  // A4, red with a blue 10 mm square in its centre.
  fx::FixturePage a4 = fx::pageMM(210, 297);
  const double cx = units::mmToPt(105), cy = units::mmToPt(148.5), half = units::mmToPt(5);
  // The literals are 210 and 297 mm in points, so red covers the whole page. The square is drawn
  // last and lies on top, from 100 to 110 mm across and 143.5 to 153.5 mm up.
  a4.content = "1 0 0 rg 0 0 595.2756 841.8898 re f 0 0 1 rg " + std::to_string(cx - half) + " " +
               std::to_string(cy - half) + " " + std::to_string(2 * half) + " " +
               std::to_string(2 * half) + " re f";
  // Each row switches off one more writer in chain order, so the work starts at the form sheet in
  // the first row and is left to the direct rewrite in the last.
  const std::vector<std::set<std::string_view>> failing = {
      {},
      {kBoardFormSheetRoute},
      {kBoardFormSheetRoute, kBoardPageWriterRoute},
      {kBoardFormSheetRoute, kBoardPageWriterRoute, kBoardRetryRoute},
  };
  for (const auto& routes : failing) {
    OpsFixture f;
    f.ctx.seams.beforeRoute = testing::failRoutes(routes);
    const std::string name = std::to_string(routes.size()) + " writers failing";
    const fs::path src = f.write("a4.pdf", {a4});
    auto large = placePageOnBoard(f.ctx, itemOf(src), 297, 420);
    ASSERT_TRUE(large) << name << ": " << large.error().message;
    auto shown = render::renderPage(large->filePath, 0, 25.4);  // one pixel a millimetre
    ASSERT_TRUE(shown) << name << ": " << shown.error().message;
    // The page covers x 43.5 to 253.5 and y 61.5 to 358.5. The sampled areas stop short of those
    // edges, so half-covered pixels do not count.
    EXPECT_GT(shown->share(0, 0, 43, 420, kWhite), 0.98) << name;
    // The blue square is inside this area but takes only about 100 of its 60858 pixels, far less
    // than the tenth allowed.
    EXPECT_GT(shown->share(45, 63, 252, 357, kRed), 0.9) << name;
    EXPECT_GT(shown->share(254, 0, 297, 420, kWhite), 0.98) << name;
    EXPECT_GT(shown->share(0, 0, 297, 60, kWhite), 0.98) << name;
    // The square lies at x 143.5 to 153.5 and y 205 to 215 on the board; the sample stays within
    // it.
    EXPECT_GT(shown->share(145, 206, 151, 214, kBlue), 0.9) << name;

    // The page now starts at x = (20 - 210) / 2 = -95 and y = (20 - 297) / 2 = -138.5, which puts
    // the blue square at 5 to 15 both ways with red around it.
    auto small = placePageOnBoard(f.ctx, itemOf(src), 20, 20);
    ASSERT_TRUE(small) << name << ": " << small.error().message;
    shown = render::renderPage(small->filePath, 0, 25.4);
    ASSERT_TRUE(shown) << name << ": " << shown.error().message;
    EXPECT_GT(shown->share(6, 6, 14, 14, kBlue), 0.9) << name;
    EXPECT_GT(shown->share(0, 0, 4, 20, kRed), 0.9) << name;
    EXPECT_TRUE(f.strayTempEntries().empty()) << name;
  }
}

// Gives page `pageNo` of `path` a /Thumb, as some scanners write.
void addThumbnail(const fs::path& path, int pageNo) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFObjectHandle thumb = pdf.newStream("\xff\x00\x00");
  thumb.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
  thumb.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
  thumb.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  thumb.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  // pageNo counts from 1, the vector from 0.
  QPDFObjectHandle page = pdf.getAllPages()[static_cast<size_t>(pageNo - 1)];
  page.replaceKey("/Thumb", thumb);
  // qpdf reads objects from the input while it writes, so the output needs a file of its own; the
  // rename then replaces the source and leaves no extra name in the folder.
  const fs::path tmp = path.string() + ".tmp";
  QPDFWriter(pdf, tmp.c_str()).write();
  fs::rename(tmp, path);
}

// The direct rewrite, reached when every page writer failed: the page asked for (page 2 of its
// file, not page 1), upright although turned by /Rotate, its annotation turned with it, its
// /Thumb gone, and no compatibility copy ever written beside the source.
TEST(PlacePageOnBoard, DirectRewriteBoardsThePageAskedForAsItShows) {
  // 200 x 100 pt turned a quarter: shows 100 x 200, its green left part on top.
  fx::FixturePage turned;
  turned.mediaBox = {0, 0, 200, 100};
  turned.rotate = 90;
  turned.content = "0 1 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f";
  // Covers exactly the green square, so the annotation's new place can be worked out from where
  // green appears.
  turned.annotations = {{.dict = "<< /Subtype /Square /Rect [0 0 100 100] >>"}};
  struct Case {
    const char* name;
    std::vector<fx::FixturePage> pages;
    int pageNo;
  };
  // In the second row page 1 is red and of the same size, so boarding the wrong page would show in
  // the colours although the sizes agree.
  const Case cases[] = {
      {"one turned page", {turned}, 1},
      {"page 2 of 2", {testing::solidPage(200, 100, "1 0 0"), turned}, 2},
  };
  for (const Case& c : cases) {
    OpsFixture f;
    const fs::path src = f.write("turned.pdf", c.pages);
    addThumbnail(src, c.pageNo);
    // Taken after addThumbnail, which rewrites the source itself.
    const auto before = namesIn(f.sources.path());
    const std::string bytes = fx::fileBytes(src);
    f.ctx.seams.beforeRoute =
        testing::failRoutes({kBoardFormSheetRoute, kBoardPageWriterRoute, kBoardRetryRoute});
    std::string_view done;
    // Keeps the last writer name reported; without it a result from an earlier writer could pass
    // unnoticed.
    f.ctx.seams.afterRoute = [&done](std::string_view r) {
      done = r;
      return ok();
    };
    // The page shows 100 x 200 pt, so this board leaves a margin of 20 pt on all four sides.
    auto boarded =
        placePageOnBoard(f.ctx, itemOf(src, c.pageNo), units::ptToMM(140), units::ptToMM(240));
    ASSERT_TRUE(boarded) << c.name << ": " << boarded.error().message;
    EXPECT_EQ(done, kBoardDirectRoute) << c.name;
    EXPECT_EQ(testing::pageCount(boarded->filePath), 1) << c.name;
    EXPECT_FALSE(testing::pageHasKey(boarded->filePath, "/Rotate")) << c.name;
    EXPECT_FALSE(testing::pageHasKey(boarded->filePath, "/Thumb")) << c.name;
    auto shown = render::renderPage(boarded->filePath);
    ASSERT_TRUE(shown) << c.name << ": " << shown.error().message;
    // 140 pixels for 140 pt means one pixel a point, so the areas below read as points from the
    // top left.
    ASSERT_EQ(shown->width, 140) << c.name;
    ASSERT_EQ(shown->height, 240) << c.name;
    // Green should fill y 20 to 120 and blue 120 to 220; the samples keep 5 pixels away from each
    // edge.
    EXPECT_GT(shown->share(25, 25, 115, 115, kGreen), 0.95) << c.name;
    EXPECT_GT(shown->share(25, 125, 115, 215, kBlue), 0.95) << c.name;
    EXPECT_GT(shown->share(0, 0, 18, 240, kWhite), 0.95) << c.name;
    // The quarter turn takes (x, y) to (y, 200 - x), so the rectangle 0 0 100 100 becomes x 0 to
    // 100, y 100 to 200, and the margin adds 20 to each.
    const auto rects = testing::annotationRects(boarded->filePath);
    ASSERT_EQ(rects.size(), 1u) << c.name;
    // The green square, in the board's PDF space: x 20..120, y 120..220.
    const double expected[] = {20, 120, 120, 220};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[0][i], expected[i], 0.01) << c.name << " " << i;
    EXPECT_EQ(namesIn(f.sources.path()), before) << c.name;
    // Equal names would not reveal a source rewritten in place, so the bytes are compared as well.
    EXPECT_EQ(fx::fileBytes(src), bytes) << c.name;
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
}

// Every writer fails with its own name in the error, so the final text shows which failures were
// picked: the retry stands for the page writers, and the form sheet and first page writer are left
// out.
TEST(PlacePageOnBoard, NamesTheLastPageWriterAndTheDirectRewriteWhenAllFail) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {testing::solidPage(100, 100, "1 0 0")});
  f.ctx.seams.beforeRoute = [](std::string_view r) -> Status {
    return fail("실패 " + std::string(r));
  };
  auto boarded = placePageOnBoard(f.ctx, itemOf(src), 50, 50);
  ASSERT_FALSE(boarded);
  EXPECT_EQ(boarded.error().kind, ErrorKind::failed);
  EXPECT_EQ(boarded.error().message, "실패 board-retry (대체 경로: 실패 board-direct)");
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::pageops
