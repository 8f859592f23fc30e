#include "pageops/overlay_pages.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/saved_layers.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kBlue{0, 0, 255};
constexpr render::Rgb kGreen{0, 255, 0};
constexpr render::Rgb kBlack{0, 0, 0};

double pt(double mm) {
  return units::mmToPt(mm);
}

// The checks run in this order, before any file is touched; blank overlay paths, folders,
// other extensions and pageless files are refused with the overlay's prefix.
TEST(OverlayPage, ChecksThePathThenTheOptionsInOrder) {
  OpsFixture f;
  const fs::path base = f.write("base.pdf", {testing::solidPage(100, 100, "1 0 0")});
  const fs::path overlay = f.write("overlay.pdf", {testing::solidPage(100, 100, "0 0 1")});
  const fs::path text = f.sources.file("notes.txt");
  fs::copy_file(overlay, text);
  const fs::path pageless = f.sources.file("pageless.pdf");
  {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFWriter(pdf, pageless.c_str()).write();
  }
  struct Case {
    const char* name;
    std::string path;
    OverlayOptions options;
    const char* error;  // nullptr: overlaid
  };
  const Case cases[] = {
      {"empty path", "  ", {}, "오버레이 PDF: PDF 파일 경로가 비어 있습니다"},
      {"a folder",
       (f.sources.path() / "sub.pdf").string(),
       {},
       "오버레이 PDF: PDF 파일 경로가 아닙니다: "},
      {"not a PDF", text.string(), {}, "오버레이 PDF: PDF 파일이 아닙니다: notes.txt"},
      {"z-order",
       overlay.string(),
       {.zOrder = "beside", .anchor = "left"},
       "배치 순서는 over 또는 under 여야 합니다"},
      {"size mode",
       overlay.string(),
       {.scaleMode = "huge"},
       "크기 모드는 actual, fit 또는 layout 이어야 합니다"},
      {"9.9 percent",
       overlay.string(),
       {.scalePercent = 9.9},
       "오버레이 배율은 10~1000% 범위여야 합니다"},
      {"1000.1 percent",
       overlay.string(),
       {.scalePercent = 1000.1},
       "오버레이 배율은 10~1000% 범위여야 합니다"},
      {"anchor",
       overlay.string(),
       {.anchor = "left"},
       "기준 위치는 center 또는 topLeft 여야 합니다"},
      {"0 percent, TopLeft", overlay.string(), {.scalePercent = 0, .anchor = "TopLeft"}, nullptr},
      {" Under , top-left", overlay.string(), {.zOrder = " Under ", .anchor = "top-left"}, nullptr},
      {"pageless overlay", pageless.string(), {}, "오버레이 PDF에 페이지가 없습니다"},
      {"margins wider than the page",
       overlay.string(),
       {.marginLeftMM = units::ptToMM(60), .marginRightMM = units::ptToMM(40)},
       "여백이 베이스 페이지 크기보다 큽니다"},
  };
  fs::create_directory(f.sources.path() / "sub.pdf");
  for (const Case& c : cases) {
    auto out = overlayPage(f.ctx, itemOf(base), c.path, c.options);
    if (c.error != nullptr) {
      ASSERT_FALSE(out) << c.name;
      // The path check names the file its own way; the rest is the operation's.
      EXPECT_TRUE(out.error().message.starts_with(c.error))
          << c.name << ": " << out.error().message;
    } else {
      ASSERT_TRUE(out) << c.name << ": " << out.error().message;
      EXPECT_NEAR(out->widthMM, units::ptToMM(100), 1e-6) << c.name;
    }
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
}

TEST(OverlayLayout, PlacesOverlaysInTheirSlots) {
  const double a4w = pt(210), a4h = pt(297);
  auto opts = [](OverlayOptions o) { return *normalizeOverlayOptions(o); };
  // Two-up on 297 mm with 10 mm margins and a 5 mm gap: slots of 136 mm, the second from 151 mm.
  auto twoUp = overlayLayout(opts({.scaleMode = "fit",
                                   .twoUp = true,
                                   .marginTopMM = 10,
                                   .marginBottomMM = 10,
                                   .marginLeftMM = 10,
                                   .marginRightMM = 10,
                                   .gapMM = 5}),
                             a4w, a4h, {a4w, a4h}, OverlayPageSize{a4w, a4h});
  ASSERT_TRUE(twoUp);
  EXPECT_NEAR(twoUp->first.y, pt(10), 1e-9);
  EXPECT_NEAR(twoUp->first.h, pt(136), 1e-9);
  ASSERT_TRUE(twoUp->second);
  EXPECT_NEAR(twoUp->second->y, pt(151), 1e-9);
  EXPECT_NEAR(twoUp->second->h, pt(136), 1e-9);
  // Without a second page the first keeps the upper slot.
  auto alone = overlayLayout(opts({.scaleMode = "fit", .twoUp = true, .gapMM = 5}), a4w, a4h,
                             {a4w, a4h}, std::nullopt);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->second);
  EXPECT_NEAR(alone->first.h, (a4h - pt(5)) / 2, 1e-9);
  // "fit" without margins covers the page exactly.
  auto cover = overlayLayout(opts({.scaleMode = "fit"}), a4w, a4h, {10, 10}, std::nullopt);
  ASSERT_TRUE(cover);
  EXPECT_NEAR(cover->first.x, 0, 1e-9);
  EXPECT_NEAR(cover->first.w, a4w, 1e-9);
  EXPECT_NEAR(cover->first.h, a4h, 1e-9);
  // A portrait overlay laid out on a landscape page keeping its proportions: full height,
  // centred across.
  auto ratio = overlayLayout(opts({.preserveRatio = true}), a4h, a4w, {a4w, a4h}, std::nullopt);
  ASSERT_TRUE(ratio);
  EXPECT_NEAR(ratio->first.h, a4w, 1e-9);
  EXPECT_NEAR(ratio->first.x, (a4h - ratio->first.w) / 2, 1e-9);
  // Its own size at 50 % from the top-left, shifted right and down.
  auto actual = overlayLayout(opts({.scaleMode = "actual",
                                    .scalePercent = 50,
                                    .anchor = "topleft",
                                    .offsetXMM = 10,
                                    .offsetYMM = 20}),
                              a4w, a4h, {100, 60}, std::nullopt);
  ASSERT_TRUE(actual);
  EXPECT_NEAR(actual->first.x, pt(10), 1e-9);
  EXPECT_NEAR(actual->first.y, pt(20), 1e-9);
  EXPECT_NEAR(actual->first.w, 50, 1e-9);
  auto gap = overlayLayout(opts({.twoUp = true, .gapMM = 300}), a4w, a4h, {1, 1}, std::nullopt);
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(gap.error().message, "간격이 배치 영역보다 큽니다");
  auto negative = overlayLayout(opts({.gapMM = -1}), a4w, a4h, {1, 1}, std::nullopt);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(negative.error().message, "여백과 간격은 0 이상이어야 합니다");
}

// Over and under, in both writers: the chosen overlay page (clamped into the file), drawn above
// or below the base page, its border stroked.
TEST(OverlayPage, DrawsInZOrderWithBordersInBothWriters) {
  struct Case {
    const char* name;
    OverlayOptions options;
    bool formSheetFails;
    render::Rgb centre;
  };
  // The base page covers everything it is drawn over; the overlay is a 50 x 50 pt square.
  const OverlayOptions over{.scaleMode = "actual", .overlayPageNo = 99, .drawBorder = true};
  OverlayOptions under = over;
  under.zOrder = "under";
  const Case cases[] = {
      {"over", over, false, kGreen},
      {"over, page writer", over, true, kGreen},
      {"under", under, false, kRed},
      {"under, page writer", under, true, kRed},
  };
  for (const Case& c : cases) {
    OpsFixture f;
    if (c.formSheetFails) f.ctx.seams.beforeRoute = testing::failRoutes({kOverlayFormSheetRoute});
    const fs::path base = f.write("base.pdf", {testing::solidPage(200, 200, "1 0 0")});
    const fs::path overlay = f.write(
        "overlay.pdf", {testing::solidPage(50, 50, "0 0 1"), testing::solidPage(50, 50, "0 0 1"),
                        testing::solidPage(50, 50, "0 1 0")});
    auto out = overlayPage(f.ctx, itemOf(base), overlay.string(), c.options);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    // Ten pixels a point: the square lies at 750..1250, its 0.3 pt border 3 pixels wide.
    auto shown = render::renderPage(out->filePath, 0, 720);
    ASSERT_TRUE(shown) << c.name << ": " << shown.error().message;
    EXPECT_GT(shown->share(800, 800, 1200, 1200, c.centre), 0.98) << c.name;
    EXPECT_EQ(shown->share(800, 800, 1200, 1200, kBlue), 0) << c.name << ": page 3 is green";
    EXPECT_GT(shown->share(100, 100, 600, 600, kRed), 0.98) << c.name;
    if (c.options.zOrder != "under") {
      EXPECT_GT(shown->share(749, 800, 751, 1200, kBlack, 60), 0.9) << c.name;
    }
  }
}

// The base page and the overlay each bring a layer alike in every key, the base's hidden: both
// writers keep them as two layers, each with its own file's state, so the hidden base is not
// drawn and the overlay is.
TEST(OverlayPage, LayersAlikeInEveryKeyStayApartInBothWriters) {
  auto layered = [](double side, const char* rgb) {
    fx::FixturePage page = testing::solidPage(side, side, rgb);
    page.content = "/OC /MC0 BDC " + page.content + "EMC\n";
    page.layerProperties = {{"MC0", 0}};
    return page;
  };
  for (const bool formSheetFails : {false, true}) {
    SCOPED_TRACE(formSheetFails ? "page writer" : "form sheet");
    OpsFixture f;
    if (formSheetFails) f.ctx.seams.beforeRoute = testing::failRoutes({kOverlayFormSheetRoute});
    fx::FixtureOptions hidden;
    hidden.layers = fx::FixtureLayers{.layers = {{.name = "Cut"}}, .off = {0}};
    fx::FixtureOptions shown;
    shown.layers = fx::FixtureLayers{.layers = {{.name = "Cut"}}};
    const fs::path base = f.write("base.pdf", {layered(200, "1 0 0")}, hidden);
    const fs::path overlay = f.write("overlay.pdf", {layered(50, "0 1 0")}, shown);
    auto out = overlayPage(f.ctx, itemOf(base), overlay.string(), {.scaleMode = "actual"});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(fx::checkWithQpdfTool(out->filePath));
    fx::SavedLayers layers(out->filePath);
    const std::string configuration = layers.configuration();
    EXPECT_TRUE(configuration.starts_with("OCGs Cut#0 Cut#1;")) << configuration;
    const std::vector<std::string> references = layers.pageReferences();
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(references[0].find("Cut#-"), std::string::npos) << references[0];
    auto shownPage = render::renderPage(out->filePath, 0, 720);
    ASSERT_TRUE(shownPage) << shownPage.error().message;
    EXPECT_GT(shownPage->share(800, 800, 1200, 1200, kGreen), 0.98);
    EXPECT_GT(shownPage->share(100, 100, 600, 600, render::Rgb{255, 255, 255}), 0.98);
  }
}

}  // namespace
}  // namespace tarvex::pageops
