// Image export rendered on this side: the look of each page (turn, crop window, stretch, gray,
// blank, live bytes), batches of one export, and what a failure leaves. Pictures are read back
// with libpng.
#include "documents/image_export_pages.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rendering/bitmap.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;

// 200 x 100 pt: `corner` colour in the top-left quarter, blue in the bottom-right one.
constexpr const char* kQuarters = "1 0 0 rg 0 50 100 50 re f 0 0 1 rg 100 0 100 50 re f";
// Same layout as kQuarters with green in place of red, so one probe in the top-left quarter tells
// whether a picture came from the live bytes or from the file on disk.
constexpr const char* kGreenQuarters = "0 1 0 rg 0 50 100 50 re f 0 0 1 rg 100 0 100 50 re f";

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kWhite{255, 255, 255};

// Opens in binary mode so that PNG and PDF bytes arrive unchanged. A file that cannot be opened
// gives an empty string, so a picture that was never written shows up as a decode failure in the
// caller.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because a directory iterator promises no order, while the callers compare the whole list.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compares three channels with a tolerance of 8 each, enough for rounding in the renderer but far
// less than the distance between the probe colours. `px` must point at three readable bytes or
// more.
bool near(const uint8_t* px, Colour c) {
  return std::abs(px[0] - c.r) <= 8 && std::abs(px[1] - c.g) <= 8 && std::abs(px[2] - c.b) <= 8;
}

// Holds one source PDF, the live bytes that differ from it in colour, and a log of the requests
// made for live bytes.
class ImageExportPages : public ::testing::Test {
 protected:
  // Page 1 of `source` is the plain artwork and page 2 the same artwork with /Rotate 90. A failed
  // ASSERT here ends the set-up, and GoogleTest then skips the test body.
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
    testing::FixturePage plain;
    plain.mediaBox = {0, 0, 200, 100};
    plain.content = kQuarters;
    testing::FixturePage turned = plain;  // the same artwork, the page's own /Rotate 90
    turned.rotate = 90;
    ASSERT_TRUE(testing::writeFixturePdf(source, {plain, turned}));
    testing::FixturePage green = plain;
    green.content = kGreenQuarters;
    ASSERT_TRUE(testing::writeFixturePdf(dir.file("live.pdf"), {green}));
    // The capture reads live.pdf at the moment the lambda is made, so the file has to be written
    // first. It answers the same bytes for whatever page is asked and logs the request as
    // path#page.
    sources.liveBytes = [live = readAll(dir.file("live.pdf")), this](const std::string& path,
                                                                     int64_t pageNo) {
      asked.push_back(path + "#" + std::to_string(pageNo));
      return std::optional<std::string>(live);
    };
  }
  // Each test installs an engine of its own in SetUp; taking it out here keeps it from reaching
  // the next test.
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  // Builds an upright, uncropped request on `source`. Page numbers count from 1, and callers that
  // need another file or look change `item` afterwards.
  ImageExportPage page(std::string name, int64_t pageNo, int64_t w, int64_t h) const {
    ImageExportPage p;
    p.name = std::move(name);
    p.item.filePath = source.string();
    p.item.pageNo = pageNo;
    p.widthPx = w;
    p.heightPx = h;
    return p;
  }

  FixtureDir dir;
  // Needs `dir` to be declared above it, since members are initialised in declaration order.
  fs::path source = dir.file("quarters.pdf");
  ImageExportSources sources;
  std::vector<std::string> asked;
};

TEST_F(ImageExportPages, EachPageShowsAsTheListShowsIt) {
  struct Probe {
    int x, y;
    Colour colour;
  };
  struct Case {
    std::string_view name;
    ImageExportPage page;
    std::vector<Probe> probes;
  };
  // Takes the page by value, so each case edits a copy of its own.
  auto with = [](ImageExportPage p, auto edit) {
    edit(p.item);
    return p;
  };
  // Probes are output pixels counted from the top left. A clockwise turn of the 200 x 100 page
  // sends (x, y) to (100 - y, x), so red at (50, 25) lands at (75, 50). Crop fractions apply to
  // the page as already turned, with the vertical one rising from the bottom: cropTop 0.5 keeps
  // the lower half. In the gray case a plain average would give 85 for both red and blue and miss
  // both probes.
  const std::vector<Case> cases = {
      {"as in the file",
       page("a", 1, 200, 100),
       {{25, 25, kRed}, {175, 75, kBlue}, {175, 25, kWhite}}},
      {"turned 90 clockwise",
       with(page("b", 1, 100, 200), [](PageItem& i) { i.rotation = 90; }),
       {{75, 50, kRed}, {25, 150, kBlue}, {25, 50, kWhite}}},
      {"the page's own /Rotate and the item's turn add up to 180",
       with(page("c", 2, 200, 100), [](PageItem& i) { i.rotation = 90; }),
       {{175, 75, kRed}, {25, 25, kBlue}}},
      {"the left half of the page",
       with(page("d", 1, 100, 100), [](PageItem& i) { i.cropRight = 0.5, i.cropTop = 1; }),
       {{50, 25, kRed}, {50, 75, kWhite}}},
      {"the lower half of the turned page",
       with(page("e", 1, 100, 100),
            [](PageItem& i) { i.rotation = 90, i.cropRight = 1, i.cropTop = 0.5; }),
       {{25, 50, kBlue}, {75, 50, kWhite}}},
      {"a scale stretches the page over the asked pixels",
       page("f", 1, 400, 100),
       {{150, 25, kRed}, {250, 25, kWhite}, {350, 75, kBlue}}},
      {"gray as the luminance",
       with(page("g", 1, 200, 100), [](PageItem& i) { i.grayscale = true; }),
       {{25, 25, {54, 54, 54}}, {175, 75, {19, 19, 19}}, {175, 25, kWhite}}},
      {"a blank page is white paper",
       with(page("h", 0, 30, 40), [](PageItem& i) { i.isBlank = true, i.filePath.clear(); }),
       {{0, 0, kWhite}, {29, 39, kWhite}}},
      {"live bytes already carry the turn",
       with(page("i", 1, 200, 100), [](PageItem& i) { i.rotation = 90, i.objectEditLive = true; }),
       {{25, 25, kGreen}, {175, 75, kBlue}}},
  };
  for (const Case& c : cases) {
    ImageExportPage p = c.page;
    p.name += ".png";
    // With a count of 1 and no folder name the picture goes straight into `dir`, without a
    // sub-folder, which is where it is read back from.
    auto done = exportImagePages(sources, dir.path().string(), "", 1, std::span(&p, 1));
    ASSERT_TRUE(done) << c.name << ": " << done.error().message;
    EXPECT_TRUE(done->success) << c.name;
    auto picture = rendering::decodeImageFile(readAll(dir.file(p.name)));
    ASSERT_TRUE(picture) << c.name;
    EXPECT_EQ(picture->width, c.page.widthPx) << c.name;
    EXPECT_EQ(picture->height, c.page.heightPx) << c.name;
    for (const Probe& probe : c.probes) {
      const uint8_t* px = picture->at(probe.x, probe.y);
      EXPECT_TRUE(near(px, probe.colour)) << c.name << " at " << probe.x << "," << probe.y << ": "
                                          << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
  }
  // The log runs over all the cases, so this exact match also proves that only the case with
  // objectEditLive asked for live bytes, and asked once.
  EXPECT_EQ(asked, std::vector<std::string>{source.string() + "#1"});
}

TEST_F(ImageExportPages, BatchesOfOneExportFillOneSubFolderAndReplaceOldFiles) {
  const fs::path sub = dir.path() / "그림 내보내기";
  fs::create_directory(sub);
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the export starts. It is not a PNG, so the decode below can succeed only if the file was
  // replaced.
  std::ofstream(sub / "page-002.png") << "old";
  // The two batches hold two pages and one page, and both announce the total of 3. The total, not
  // the batch size, makes the single-page batch use the sub-folder as well.
  const std::vector<ImageExportPage> first = {page("page-001.png", 1, 20, 10),
                                              page("page-002.png", 2, 10, 20)};
  const std::vector<ImageExportPage> second = {page("page-003.png", 1, 20, 10)};
  // The parent path has spaces around it and the folder name is blank: the first is trimmed, the
  // second falls back to the default folder name.
  auto one = exportImagePages(sources, " " + dir.path().string() + " ", " ", 3, first);
  auto two = exportImagePages(sources, dir.path().string(), "", 3, second);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->filePath, sub.string());
  EXPECT_EQ(one->pageCount, 2);
  EXPECT_EQ(two->message, "1개 그림 파일을 저장했습니다.");
  // An exact list, so a leftover working file in the folder would fail it too.
  EXPECT_EQ(namesIn(sub),
            (std::vector<std::string>{"page-001.png", "page-002.png", "page-003.png"}));
  auto replaced = rendering::decodeImageFile(readAll(sub / "page-002.png"));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->width, 10);

  // A batch with a page past the count, a bad name or no pixels writes nothing.
  struct Refusal {
    std::string_view name;
    int64_t fileCount;
    ImageExportPage page;
    std::string_view message;
    ErrorKind kind;
  };
  // Each row breaks one rule: a batch of one against a count of 0, a name that would step out of
  // the folder, and a width of 0. Only the size message carries the file name in front.
  const std::vector<Refusal> refusals = {
      {"count below the batch", 0, page("x.png", 1, 5, 5), "내보낼 그림 수가 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"a parent name", 2, page("..", 1, 5, 5), "그림 파일 이름이 올바르지 않습니다",
       ErrorKind::invalidArgument},
      {"no pixels", 2, page("x.png", 1, 0, 5), "x.png 저장 실패: 그림 크기가 올바르지 않습니다",
       ErrorKind::invalidArgument},
  };
  for (const Refusal& r : refusals) {
    auto refused = exportImagePages(sources, dir.path().string(), "refused", r.fileCount,
                                    std::span(&r.page, 1));
    ASSERT_FALSE(refused) << r.name;
    EXPECT_EQ(refused.error().message, r.message) << r.name;
    EXPECT_EQ(refused.error().kind, r.kind) << r.name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "refused" / "x.png"));

  // A blank parent folder counts as a cancelled choice, so the call succeeds as a Result while its
  // `success` field is false.
  auto cancelled = exportImagePages(sources, "  ", "", 3, second);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->success);
  EXPECT_EQ(cancelled->message, "저장 폴더 선택이 취소되었습니다.");
}

TEST_F(ImageExportPages, AFailureKeepsTheFilesBeforeItAndNothingElse) {
  std::vector<ImageExportPage> pages;
  for (int i = 1; i <= 8; ++i) pages.push_back(page(fmt::format("page-{:03}.png", i), 1, 300, 150));
  // Index 4 is the fifth page, so four good pages stand before the failure and three after it.
  pages[4].item.filePath = dir.file("missing.pdf").string();
  auto failed = exportImagePages(sources, dir.path().string(), "out", 8, pages);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(failed.error().message.starts_with("page-005.png 저장 실패: "))
      << failed.error().message;
  // The exact list rules out pages 6 to 8 as well as a partly written page 5, even if later pages
  // were already rendered when the failure came.
  EXPECT_EQ(
      namesIn(dir.path() / "out"),
      (std::vector<std::string>{"page-001.png", "page-002.png", "page-003.png", "page-004.png"}));
}

TEST_F(ImageExportPages, AFileWhoseCrossReferenceTableQpdfRecoversExportsItsPages) {
  // Thirty pages, each with a black square, behind an update whose /Prev chain loops: the
  // engine alone reads no page of it, the rest of the program (qpdf) reads all thirty.
  testing::FixturePage square;
  square.mediaBox = {0, 0, 100, 100};
  square.content = "0 0 0 rg 25 25 50 50 re f";
  const fs::path damaged = dir.file("looping-prev.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(damaged, std::vector<testing::FixturePage>(30, square)));
  ASSERT_TRUE(testing::appendLoopingPrevUpdate(damaged));
  // The first and the last page together show that the whole page list was recovered, not just its
  // start.
  std::vector<ImageExportPage> pages = {page("first.png", 1, 100, 100),
                                        page("last.png", 30, 100, 100)};
  for (ImageExportPage& p : pages) p.item.filePath = damaged.string();
  auto done = exportImagePages(sources, dir.path().string(), "recovered", 2, pages);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->pageCount, 2);
  for (const char* name : {"first.png", "last.png"}) {
    auto picture = rendering::decodeImageFile(readAll(dir.path() / "recovered" / name));
    ASSERT_TRUE(picture) << name;
    // At one pixel per point the square covers 25 to 75 on both axes, so (50, 50) is inside and
    // (10, 10) outside. Both probes are needed: an empty white page would pass the second alone.
    EXPECT_TRUE(near(picture->at(50, 50), {0, 0, 0})) << name;
    EXPECT_TRUE(near(picture->at(10, 10), kWhite)) << name;
  }
}

}  // namespace
}  // namespace tarvex::documents
