#include "pageops/mask_page.hpp"

#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;
using testing::RecordedProgress;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kWhite{255, 255, 255};

PageItem blankMM(double w, double h) {
  PageItem item;
  item.isBlank = true;
  item.widthMM = w;
  item.heightMM = h;
  return item;
}

TEST(MaskRegions, ValidateAndOrderTheRegions) {
  OpsFixture f;
  const PageItem a4 = blankMM(210, 297);
  struct Case {
    const char* name;
    std::vector<MaskRegionOptions> regions;
    const char* error;  // nullptr: masked
  };
  std::vector<MaskRegionOptions> sixteen(16, {0.1, 0.1, 0.2, 0.2});
  std::vector<MaskRegionOptions> seventeen(16, {0.1, 0.1, 0.2, 0.2});
  seventeen.push_back({0, 0, 0, 0});  // empty, still counted
  const Case cases[] = {
      {"none", {}, "마스킹 영역을 지정하세요"},
      {"sixteen", sixteen, nullptr},
      {"seventeen, one empty", seventeen, "마스킹 영역은 한 번에 16개까지 지정할 수 있습니다"},
      {"edges in reverse", {{0.2, 0.3, 0.1, 0.1}}, nullptr},
      {"beyond the page", {{-0.5, 0.9, 0.2, 1.7}}, nullptr},
      {"wholly outside", {{1.1, 0.1, 1.5, 0.5}}, "마스킹 영역을 지정하세요"},
      {"0.84 mm wide", {{0.1, 0.1, 0.104, 0.5}}, "마스킹 영역이 너무 작습니다 (각각 1 mm 이상)"},
      {"1.05 mm wide", {{0.1, 0.1, 0.105, 0.5}}, nullptr},
  };
  IgnoredProgress ignored;
  for (const Case& c : cases) {
    auto masked = maskPageRegions(f.ctx, ignored, {a4}, c.regions);
    if (c.error != nullptr) {
      ASSERT_FALSE(masked) << c.name;
      EXPECT_EQ(masked.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(masked.error().message, std::string("1페이지 마스킹 실패: ") + c.error) << c.name;
    } else {
      ASSERT_TRUE(masked) << c.name << ": " << masked.error().message;
      ASSERT_EQ(masked->size(), 1u) << c.name;
    }
  }
  auto reversed = normalizeMaskRatioList({{0.2, 0.3, 0.1, 0.1}, {-0.5, 0.9, 0.2, 1.7}});
  ASSERT_TRUE(reversed);
  const std::vector<double> got = {
      (*reversed)[0].left, (*reversed)[0].top, (*reversed)[0].right, (*reversed)[0].bottom,
      (*reversed)[1].left, (*reversed)[1].top, (*reversed)[1].right, (*reversed)[1].bottom};
  EXPECT_EQ(got, (std::vector<double>{0.1, 0.1, 0.2, 0.3, 0, 0.9, 0.2, 1}));
}

TEST(ErasePageBorders, TakesWidthsBelowHalfTheShorterSide) {
  OpsFixture f;
  struct Case {
    const char* name;
    double width;
    const char* error;
  };
  const Case cases[] = {
      {"0.05 mm", 0.05, "테두리 지우기 폭은 0.1~100 mm로 입력하세요"},
      {"101 mm", 101, "테두리 지우기 폭은 0.1~100 mm로 입력하세요"},
      {"half the shorter side", 50, "테두리 지우기 폭은 페이지의 짧은 변 절반보다 작아야 합니다"},
      {"just below half", 49.9, nullptr},
  };
  for (const Case& c : cases) {
    auto erased = erasePageBorders(f.ctx, blankMM(100, 150), c.width);
    if (c.error != nullptr) {
      ASSERT_FALSE(erased) << c.name;
      EXPECT_EQ(erased.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(erased.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(erased) << c.name << ": " << erased.error().message;
    }
  }
}

// Four bands painted by the content rewrite: one save-fill-restore group per line, after the
// page's own content; the page shows white bands around its red middle.
TEST(ErasePageBorders, ContentRewritePaintsOneGroupPerBand) {
  OpsFixture f;
  f.ctx.seams.beforeRoute = testing::failRoutes({kMaskOverlayRoute});
  const fs::path src = f.write("red.pdf", {testing::solidPage(200, 300, "1 0 0")});
  std::string_view done;
  f.ctx.seams.afterRoute = [&done](std::string_view r) {
    done = r;
    return ok();
  };
  auto erased = erasePageBorders(f.ctx, itemOf(src), units::ptToMM(20));
  ASSERT_TRUE(erased) << erased.error().message;
  EXPECT_EQ(done, kMaskContentRoute);
  const std::string content = testing::pageContent(erased->filePath);
  size_t groups = 0;
  for (size_t at = content.find("q 1 1 1 rg "); at != std::string::npos;
       at = content.find("q 1 1 1 rg ", at + 1)) {
    ++groups;
    EXPECT_NE(content.find(" re f Q\n", at), std::string::npos);
  }
  EXPECT_EQ(groups, 4u) << content;
  EXPECT_TRUE(content.starts_with("q 1 0 0 rg")) << content;
  auto shown = render::renderPage(erased->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_GT(shown->share(0, 0, 200, 18, kWhite), 0.98);
  EXPECT_GT(shown->share(0, 0, 18, 300, kWhite), 0.98);
  EXPECT_GT(shown->share(182, 0, 200, 300, kWhite), 0.98);
  EXPECT_GT(shown->share(0, 282, 200, 300, kWhite), 0.98);
  EXPECT_GT(shown->share(22, 22, 178, 278, kRed), 0.98);
}

// A page turned by /Rotate is masked where it shows in every writer: the stamp merge refuses it,
// the rewrite and the template work on the page with its turn baked in.
TEST(MaskPageRegion, MasksATurnedPageWhereItShows) {
  // 300 x 200 pt red, turned a quarter: shows 200 x 300.
  fx::FixturePage page = testing::solidPage(300, 200, "1 0 0");
  page.rotate = 90;
  const std::vector<std::pair<const char*, std::set<std::string_view>>> cases = {
      {"content rewrite", {}},
      {"template", {kMaskContentRoute}},
      {"compatibility copy", {kMaskContentRoute, kMaskTemplateRoute}},
  };
  for (const auto& [name, failing] : cases) {
    OpsFixture f;
    f.ctx.seams.beforeRoute = testing::failRoutes(failing);
    const fs::path src = f.write("turned.pdf", {page});
    // The top-left quarter of the page as shown.
    auto masked = maskPageRegion(f.ctx, itemOf(src), {0, 0, 0.5, 0.5});
    ASSERT_TRUE(masked) << name << ": " << masked.error().message;
    EXPECT_NEAR(masked->widthMM, units::ptToMM(200), 1e-6) << name;
    auto shown = render::renderPage(masked->filePath);
    ASSERT_TRUE(shown) << name << ": " << shown.error().message;
    ASSERT_EQ(shown->width, 200) << name;
    EXPECT_GT(shown->share(2, 2, 98, 148, kWhite), 0.98) << name;
    EXPECT_GT(shown->share(102, 2, 198, 148, kRed), 0.98) << name;
    EXPECT_GT(shown->share(2, 152, 198, 298, kRed), 0.98) << name;
    EXPECT_TRUE(f.strayTempEntries().empty()) << name;
  }
}

// Content with a stray "Q" and a matrix after it is not rewritten in place: wrapped, the matrix
// would leak past the wrap and shrink the masks. The template masks the quarter asked for.
TEST(MaskPageRegion, ContentWithAStrayRestoreIsMaskedWhereAsked) {
  OpsFixture f;
  fx::FixturePage page;
  page.mediaBox = {0, 0, 200, 200};
  page.content = "1 0 0 rg 0 0 200 200 re f Q 0.5 0 0 0.5 0 0 cm";
  f.ctx.seams.beforeRoute = testing::failRoutes({kMaskOverlayRoute});
  std::vector<std::string> done;
  f.ctx.seams.afterRoute = [&done](std::string_view r) -> Status {
    done.emplace_back(r);
    return ok();
  };
  auto masked = maskPageRegion(f.ctx, itemOf(f.write("stray.pdf", {page})), {0, 0, 0.5, 0.5});
  ASSERT_TRUE(masked) << masked.error().message;
  EXPECT_EQ(done, std::vector<std::string>{std::string(kMaskTemplateRoute)});
  auto shown = render::renderPage(masked->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_GT(shown->share(2, 2, 98, 98, kWhite), 0.98);
  EXPECT_GT(shown->share(102, 2, 198, 198, kRed), 0.98);
  EXPECT_GT(shown->share(2, 102, 98, 198, kRed), 0.98);
}

// Three pages where the second cannot be prepared: the batch names page 2, and what pages 1 and
// 3 wrote is gone again.
TEST(MaskPageRegions, SecondOfThreeFailingDeletesTheOthers) {
  OpsFixture f;
  const fs::path src = f.write("red.pdf", {testing::solidPage(200, 200, "1 0 0")});
  RecordedProgress progress;
  auto masked = maskPageRegions(f.ctx, progress,
                                {itemOf(src), itemOf(f.sources.file("gone.pdf")), itemOf(src)},
                                {{0.1, 0.1, 0.5, 0.5}});
  ASSERT_FALSE(masked);
  EXPECT_EQ(masked.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(masked.error().message.starts_with("2페이지 마스킹 실패: 페이지 준비 실패: "))
      << masked.error().message;
  EXPECT_EQ(f.tracked.size(), 2u);
  for (const std::string& path : f.tracked) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(f.strayTempEntries().empty());
  ASSERT_GE(progress.events.size(), 2u);
  EXPECT_EQ(progress.events[0].message, "원본 페이지를 나누는 중…");
  EXPECT_EQ(progress.events[1].message, "마스킹 중… (0/3)");
  EXPECT_EQ(progress.events.size(), 4u);  // and one for each page done
  for (const auto& e : progress.events) EXPECT_EQ(e.phase, "work");

  auto none = maskPageRegions(f.ctx, progress, {}, {{0.1, 0.1, 0.5, 0.5}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(progress.events.size(), 4u);
}

// Pages 3 and 7 of a ten-page file: the file is split once before the workers start, so every
// worker reads its own one-page file; the results keep the items' order.
TEST(MaskPageRegions, SplitsAManyPageSourceOnceAndKeepsTheOrder) {
  OpsFixture f;
  std::vector<fx::FixturePage> pages;
  for (int i = 1; i <= 10; ++i) {
    // Page i is i * 20 pt wide, so each result says which page it came from.
    pages.push_back(testing::solidPage(20.0 * i + 100, 200, "1 0 0"));
  }
  const fs::path src = f.write("ten.pdf", pages);
  const fs::path moved = f.sources.file("moved-away.pdf");
  MaskBatchSeams seams;
  // Once split, the source is gone: a worker that read it would fail.
  seams.afterSourcesSplit = [&] { fs::rename(src, moved); };
  RecordedProgress progress;
  auto masked =
      maskPageRegions(f.ctx, progress, {itemOf(src, 7), itemOf(src, 3)}, {{0, 0, 0.5, 0.5}}, seams);
  ASSERT_TRUE(masked) << masked.error().message;
  ASSERT_EQ(masked->size(), 2u);
  EXPECT_NEAR(units::mmToPt((*masked)[0].widthMM), 240, 0.01);
  EXPECT_NEAR(units::mmToPt((*masked)[1].widthMM), 160, 0.01);
  EXPECT_NEAR(testing::mediaBoxOf((*masked)[0].filePath).width(), 240, 0.01);
  EXPECT_NEAR(testing::mediaBoxOf((*masked)[1].filePath).width(), 160, 0.01);
  EXPECT_EQ(progress.events.back().message, "마스킹 중… (2/2)");
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::pageops

namespace tarvex::pageops {
namespace {

fx::FixtureAnnotation blackAnnotation(const std::string& subtype, int x, int y, int flags) {
  fx::FixtureAnnotation a;
  a.dict = fmt::format("<< /Subtype /{} /Rect [{} {} {} {}] /F {} >>", subtype, x, y, x + 30,
                       y + 30, flags);
  a.appearance = "0 g 0 0 30 30 re f";
  a.appearanceBBox = {0, 0, 30, 30};
  return a;
}

// Page 1 of `path` with its /Text notes dropped: MuPDF draws those on screen, though they never
// print, and they would hide what the tape shows.
fs::path withoutNotes(const fs::path& path, const fs::path& out) {
  QPDF doc;
  doc.processFile(path.c_str());
  QPDFObjectHandle page = doc.getAllPages().at(0);
  std::vector<QPDFObjectHandle> printed;
  for (QPDFObjectHandle a : page.getKey("/Annots").aitems()) {
    if (a.getKey("/Subtype").getName() != "/Text") printed.push_back(a);
  }
  page.replaceKey("/Annots", QPDFObjectHandle::newArray(printed));
  QPDFWriter writer(doc, out.c_str());
  writer.write();
  return out;
}

// Printable annotations under the tape (a form field, ink, a highlight, a stamp, a square
// reaching out of the box) go into the page beneath it, so the masked box renders white with
// annotations drawn; a square elsewhere and a note that does not print stay annotations. Every
// writer of the chain, and a turned page.
TEST(MaskPageRegion, PrintableAnnotationsUnderTheTapeGoUnderIt) {
  constexpr int kPrint = 4;
  fx::FixturePage page = testing::solidPage(200, 200, "1 0 0");
  // In the page's space the box is x 0..100, y 100..200: the top-left quarter of the upright
  // page, the bottom-right one of the page turned half round.
  fx::FixtureAnnotation field = blackAnnotation("Widget", 10, 160, kPrint);
  field.fieldName = "name";
  page.annotations = {field,
                      blackAnnotation("Ink", 50, 160, kPrint),
                      blackAnnotation("Highlight", 10, 120, kPrint),
                      blackAnnotation("Stamp", 50, 120, kPrint),
                      blackAnnotation("Square", 85, 105, kPrint),
                      blackAnnotation("Square", 150, 20, kPrint),
                      blackAnnotation("Text", 20, 170, 0)};
  fx::FixturePage turned = page;
  turned.rotate = 180;
  struct Case {
    const char* name;
    fx::FixturePage page;
    std::set<std::string_view> failing;
    MaskRegionOptions region;
    int box;  // the box's left and top pixel as shown
    int far;  // the far square's
  };
  const std::vector<Case> cases = {
      {"stamp overlay", page, {}, {0, 0, 0.5, 0.5}, 0, 150},
      {"content rewrite", page, {kMaskOverlayRoute}, {0, 0, 0.5, 0.5}, 0, 150},
      {"template", page, {kMaskOverlayRoute, kMaskContentRoute}, {0, 0, 0.5, 0.5}, 0, 150},
      {"turned page", turned, {}, {0.5, 0.5, 1, 1}, 100, 20},
  };
  for (const Case& c : cases) {
    OpsFixture f;
    f.ctx.seams.beforeRoute = testing::failRoutes(c.failing);
    const fs::path src = f.write("annotated.pdf", {c.page});
    auto masked = maskPageRegion(f.ctx, itemOf(src), c.region);
    ASSERT_TRUE(masked) << c.name << ": " << masked.error().message;
    EXPECT_EQ(testing::annotationRects(masked->filePath).size(), 2u) << c.name;
    QPDF result;
    result.processFile(masked->filePath.c_str());
    QPDFObjectHandle fields = result.getRoot().getKey("/AcroForm").getKey("/Fields");
    EXPECT_TRUE(!fields.isArray() || fields.getArrayNItems() == 0) << c.name;

    auto shown = render::renderPage(withoutNotes(masked->filePath, f.sources.file("printed.pdf")));
    ASSERT_TRUE(shown) << c.name << ": " << shown.error().message;
    EXPECT_EQ(shown->share(c.box, c.box, c.box + 100, c.box + 100, kWhite, 0), 1.0) << c.name;
    EXPECT_GT(shown->share(c.far + 2, c.far + 2, c.far + 28, c.far + 28, {0, 0, 0}), 0.98)
        << c.name;
  }
}

}  // namespace
}  // namespace tarvex::pageops
