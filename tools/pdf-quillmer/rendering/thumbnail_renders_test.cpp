#include "rendering/thumbnail_renders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rendering/composited_preview.hpp"
#include "rendering/page_main_image.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;

struct InstalledEngine {
  explicit InstalledEngine(EngineOptions options = {}) {
    installRenderEngine(std::make_shared<RenderEngine>(std::move(options)));
  }
  ~InstalledEngine() { installRenderEngine(nullptr); }
  InstalledEngine(const InstalledEngine&) = delete;
  InstalledEngine& operator=(const InstalledEngine&) = delete;
};

// An installed engine that counts the documents it opens.
struct CountingEngine {
  std::shared_ptr<int> contexts = std::make_shared<int>(0);
  InstalledEngine installed{EngineOptions{.beforeCreate = [counted = contexts] {
    ++*counted;
    return ok();
  }}};
};

// Red left half on white: a render turned or mirrored the wrong way shows it at once.
constexpr const char* kHalfRed = "1 0 0 rg 0 0 297 842 re f";

// An A4 page, a landscape page turned by /Rotate 90 and a white page whose only mark is a
// printable black stamp annotation that covers it.
std::vector<testing::FixturePage> threePages() {
  testing::FixturePage upright;
  upright.content = kHalfRed;
  testing::FixturePage turned;
  turned.mediaBox = {0, 0, 841.8898, 595.2756};
  turned.rotate = 90;
  turned.content = "0 0 1 rg 0 0 200 595 re f";
  testing::FixturePage annotated;
  annotated.content = "1 g 0 0 595 842 re f";
  annotated.annotations.push_back(testing::FixtureAnnotation{
      .dict = "<< /Subtype /Stamp /F 4 /Rect [0 0 595 842] >>",
      .appearance = "0 g 0 0 40 10 re f",
  });
  return {upright, turned, annotated};
}

struct Pixels {
  Bitmap bitmap;
  const uint8_t* at(double fx, double fy) const {
    return bitmap.at(static_cast<int>(fx * (bitmap.width - 1)),
                     static_cast<int>(fy * (bitmap.height - 1)));
  }
};

Pixels decoded(const std::string& dataBase64) {
  auto bitmap = decodePageImagePixels(dataBase64);
  EXPECT_TRUE(bitmap) << (bitmap ? "" : bitmap.error().message);
  return {bitmap ? *bitmap : Bitmap{}};
}

// The mean difference of two images of one size over every colour sample.
double meanDifference(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 255;
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
    }
  }
  return sum / (3.0 * a.width * a.height);
}

// Every offset of the file's cross-reference table points `by` bytes past its object, as in a
// file edited without its table written again.
void shiftCrossReferences(const fs::path& path, int by) {
  std::string bytes = testing::fileBytes(path);
  const size_t table = bytes.rfind("\nxref\n");
  ASSERT_NE(table, std::string::npos);
  std::string tail = bytes.substr(table);
  static const std::regex entry("(\\d{10}) (\\d{5}) n");
  std::string shifted;
  auto last = tail.cbegin();
  for (std::sregex_iterator it(tail.begin(), tail.end(), entry), end; it != end; ++it) {
    shifted.append(last, (*it)[0].first);
    shifted += fmt::format("{:010d} {} n", std::stoll((*it)[1].str()) + by, (*it)[2].str());
    last = (*it)[0].second;
  }
  shifted.append(last, tail.cend());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, table) << shifted;
}

TEST(ThumbnailRenders, EachPageIsTheEnginesRenderOfWhatItPrints) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const fs::path path = dir.file("three.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, threePages()));

  auto renders = renderPageThumbnails(path.string(), {3, 1, 9, 2}, 100);
  ASSERT_TRUE(renders) << renders.error().message;
  ASSERT_EQ(renders->size(), 4u);
  std::vector<int64_t> order;
  for (const auto& r : *renders) order.push_back(r.pageNo);
  EXPECT_EQ(order, (std::vector<int64_t>{3, 1, 9, 2}));
  EXPECT_FALSE((*renders)[2].found);  // the file has no page 9
  EXPECT_TRUE((*renders)[2].dataBase64.empty());

  // Every page looks exactly as the engine's single render of it, annotations included.
  for (const auto& [at, pageNo] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{0, 3}}) {
    const PageThumbnailRender& render = (*renders)[at];
    ASSERT_TRUE(render.found) << pageNo;
    EXPECT_EQ(render.mimeType, "image/jpeg");
    auto single = renderPDFPageCompositedJPEG(path.string(), pageNo, 100);
    ASSERT_TRUE(single) << single.error().message;
    EXPECT_EQ(render.width, single->width) << pageNo;
    EXPECT_EQ(render.height, single->height) << pageNo;
    EXPECT_LT(meanDifference(decoded(render.dataBase64).bitmap, decoded(single->dataBase64).bitmap),
              1.0)
        << pageNo;
  }
  // Upright A4: red on the left, white on the right, fitted to the box's height.
  EXPECT_EQ((*renders)[1].height, 100);
  const Pixels upright = decoded((*renders)[1].dataBase64);
  EXPECT_GT(upright.at(0.25, 0.5)[0], 200);
  EXPECT_LT(upright.at(0.25, 0.5)[1], 60);
  EXPECT_GT(upright.at(0.75, 0.5)[1], 200);
  // The landscape page turned by /Rotate shows upright, its blue band along the top.
  EXPECT_LT((*renders)[3].width, (*renders)[3].height);
  const Pixels turned = decoded((*renders)[3].dataBase64);
  EXPECT_GT(turned.at(0.5, 0.05)[2], 200);
  EXPECT_LT(turned.at(0.5, 0.05)[0], 60);
  EXPECT_GT(turned.at(0.5, 0.9)[0], 200);

  // The stamp page's card has the stamp's ink, not the white of its contents.
  const Pixels stamped = decoded((*renders)[0].dataBase64);
  EXPECT_LT(stamped.at(0.5, 0.5)[0], 60);
  EXPECT_LT(stamped.at(0.1, 0.9)[0], 60);
}

TEST(ThumbnailRenders, AFileWithADamagedCrossReferenceTableStillRenders) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const fs::path path = dir.file("damaged.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, threePages()));
  const std::string sound = testing::fileBytes(path);
  shiftCrossReferences(path, 13);
  ASSERT_EQ(testing::fileBytes(path).size(), sound.size());
  ASSERT_NE(testing::fileBytes(path), sound);

  auto renders = renderPageThumbnails(path.string(), {1, 2}, 64);
  ASSERT_TRUE(renders) << renders.error().message;
  ASSERT_TRUE((*renders)[0].found && (*renders)[1].found);
  EXPECT_EQ((*renders)[0].height, 64);
  const Pixels page = decoded((*renders)[0].dataBase64);
  EXPECT_GT(page.at(0.25, 0.5)[0], 200);
  EXPECT_LT(page.at(0.25, 0.5)[1], 60);
}

TEST(ThumbnailRenders, SizesAreClampedAndBadRequestsAreRefused) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const fs::path path = dir.file("one.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {threePages()[0]}));
  for (const auto& [asked, side] : {std::pair{10, 32}, std::pair{5000, 1024}}) {
    auto renders = renderPageThumbnails(path.string(), {1}, asked);
    ASSERT_TRUE(renders && (*renders)[0].found) << asked;
    EXPECT_EQ(std::max((*renders)[0].width, (*renders)[0].height), side) << asked;
  }

  const fs::path garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "not a pdf at all";
  auto unreadable = renderPageThumbnails(garbage.string(), {1}, 100);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(unreadable.error().message.starts_with("PDF 열기 실패: "))
      << unreadable.error().message;

  auto notPdf = renderPageThumbnails(dir.file("picture.png").string(), {1}, 100);
  ASSERT_FALSE(notPdf);

  auto tooMany = renderPageThumbnails(path.string(), std::vector<int64_t>(65, 1), 100);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().kind, ErrorKind::invalidArgument);
  EXPECT_TRUE(renderPageThumbnails(path.string(), std::vector<int64_t>(64, 1), 100));

  // Raw pixels only for a few small cards, refused before the file is read.
  const auto rgba = [&](size_t pages, int64_t px) {
    return renderPageThumbnails(path.string(), std::vector<int64_t>(pages, 1), px, {}, {},
                                ThumbnailEncoding::rgba);
  };
  for (const auto& [pages, px] : {std::pair{5uz, int64_t{100}}, std::pair{1uz, int64_t{300}}}) {
    auto refused = rgba(pages, px);
    ASSERT_FALSE(refused) << pages << " pages at " << px;
    EXPECT_EQ(refused.error().kind, ErrorKind::invalidArgument);
  }
  EXPECT_TRUE(rgba(4, 256));
  ASSERT_FALSE(thumbnailEncodingNamed("png"));
  EXPECT_EQ(thumbnailEncodingNamed("png").error().kind, ErrorKind::invalidArgument);
}

// Pages the chain draws from its own pictures need no engine: when every asked page is one, the
// engine is not started and the file is not opened in it. A page whose question failed still
// has the file opened, so a file the engine cannot read fails as before.
TEST(ThumbnailRenders, TheEngineIsOpenedOnlyForPagesItDraws) {
  const CountingEngine engine;
  const auto& contexts = engine.contexts;
  testing::FixtureDir dir;
  const fs::path path = dir.file("three.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, threePages()));
  const fs::path garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "not a pdf at all";
  const auto all = [](ThumbnailRoute route) { return [route](int64_t) { return route; }; };
  const auto firstDrawn = [](int64_t pageNo) {
    return pageNo == 1 ? ThumbnailRoute::render : ThumbnailRoute::leftToChain;
  };

  auto left = renderPageThumbnails(path.string(), {1, 2, 3}, 80, all(ThumbnailRoute::leftToChain));
  ASSERT_TRUE(left) << left.error().message;
  ASSERT_EQ(left->size(), 3u);
  for (const auto& render : *left) EXPECT_FALSE(render.found) << render.pageNo;
  EXPECT_EQ(*contexts, 0);

  auto one = renderPageThumbnails(path.string(), {1, 2, 3}, 80, firstDrawn);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_TRUE((*one)[0].found);
  EXPECT_FALSE((*one)[1].found || (*one)[2].found);
  EXPECT_EQ(*contexts, 1);

  auto unanswered =
      renderPageThumbnails(garbage.string(), {1}, 80, all(ThumbnailRoute::unanswered));
  ASSERT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.error().message.starts_with("PDF 열기 실패: "));
  EXPECT_EQ(*contexts, 2);
}

// A page left to its single image carries that image as the caller makes it, at the render's
// size; no other page is asked for one, a question that fails carries nothing, and a request of
// such pages alone never opens the engine.
TEST(ThumbnailRenders, PagesLeftToTheirImageCarryIt) {
  const CountingEngine engine;
  const auto& contexts = engine.contexts;
  testing::FixtureDir dir;
  const fs::path path = dir.file("three.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, threePages()));
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> asked;
  const PageListImageOf listImageOf = [&](int64_t pageNo,
                                          int64_t pixels) -> std::optional<EmbeddedPDFPageImage> {
    {
      std::lock_guard lock(mu);
      asked.emplace_back(pageNo, pixels);
    }
    if (pageNo == 3) throw std::runtime_error("unreadable");
    return EmbeddedPDFPageImage{
        .found = true, .mimeType = "image/jpeg", .dataBase64 = fmt::format("image{}", pageNo)};
  };
  const auto images = [](int64_t pageNo) {
    return pageNo == 2 ? ThumbnailRoute::render : ThumbnailRoute::leftToImage;
  };

  auto mixed = renderPageThumbnails(path.string(), {1, 2, 3}, 80, images, listImageOf);
  ASSERT_TRUE(mixed) << mixed.error().message;
  EXPECT_FALSE((*mixed)[0].found);
  ASSERT_TRUE((*mixed)[0].listImage);
  EXPECT_EQ((*mixed)[0].listImage->dataBase64, "image1");
  EXPECT_TRUE((*mixed)[1].found);
  EXPECT_FALSE((*mixed)[1].listImage);
  EXPECT_FALSE((*mixed)[2].found || (*mixed)[2].listImage);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::pair<int64_t, int64_t>>{{1, 80}, {3, 80}}));
  EXPECT_EQ(*contexts, 1);
  EXPECT_EQ(nlohmann::json((*mixed)[0]).at("listImage").at("dataBase64"), "image1");
  EXPECT_FALSE(nlohmann::json((*mixed)[1]).contains("listImage"));

  auto scans = renderPageThumbnails(
      path.string(), {1, 2}, 80, [](int64_t) { return ThumbnailRoute::leftToImage; }, listImageOf);
  ASSERT_TRUE(scans) << scans.error().message;
  EXPECT_EQ((*scans)[1].listImage->dataBase64, "image2");
  EXPECT_EQ(*contexts, 1) << "pages left to their images open no engine";
}

// The engine does not wait for every page's route: once the first page it draws is known, it
// starts while the later pages are still asked about (their questions wait for the document lock
// and read the file with qpdf, which the engine needs neither of).
TEST(ThumbnailRenders, TheEngineStartsBesideTheLaterPagesRouteQuestions) {
  std::mutex mu;
  std::condition_variable changed;
  bool engineStarted = false;
  const InstalledEngine engine(EngineOptions{.beforeCreate = [&] {
    {
      std::lock_guard lock(mu);
      engineStarted = true;
    }
    changed.notify_all();
    return ok();
  }});
  testing::FixtureDir dir;
  const fs::path path = dir.file("three.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, threePages()));
  std::vector<bool> startedBeforeAsked;
  const auto routeOf = [&](int64_t pageNo) {
    if (pageNo > 1) {
      std::unique_lock lock(mu);
      // Bounded, so an engine that waits for this question fails the test instead of hanging.
      startedBeforeAsked.push_back(
          changed.wait_for(lock, std::chrono::seconds(10), [&] { return engineStarted; }));
    }
    return ThumbnailRoute::render;
  };
  auto renders = renderPageThumbnails(path.string(), {1, 2, 3}, 80, routeOf);
  ASSERT_TRUE(renders) << renders.error().message;
  for (const auto& render : *renders) EXPECT_TRUE(render.found) << render.pageNo;
  EXPECT_EQ(startedBeforeAsked, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace tarvex::rendering
