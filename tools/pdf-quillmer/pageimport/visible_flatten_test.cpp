#include "pageimport/visible_flatten.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pageimport/visible_flatten_test_pages.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fx = tarvex::testing;
namespace tp = testpages;

constexpr double kSizeSlackMM = 0.05;

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PageItem itemFor(const fs::path& src, const tp::Geometry& g, const tp::View& v) {
  PageItem item;
  item.filePath = src.string();
  item.pageNo = 1;
  item.widthMM = units::ptToMM(tp::shownWidth(g));
  item.heightMM = units::ptToMM(tp::shownHeight(g));
  item.cropLeft = v.left;
  item.cropBottom = v.bottom;
  item.cropRight = v.right;
  item.cropTop = v.top;
  item.scaleX = v.sx;
  item.scaleY = v.sy;
  return item;
}

pdf::PageSizePt firstPageSize(const fs::path& path) {
  auto dims = pdf::pdfPageDimsFile(path);
  if (!dims || dims->empty()) return {};
  return dims->front();
}

QPDFObjectHandle firstPage(QPDF& pdf, const fs::path& path) {
  pdf.processFile(path.c_str());
  return pdf.getAllPages().front();
}

enum class Way { robust, templateImport, objectModel, inDocument };

const char* wayName(Way w) {
  switch (w) {
    case Way::robust:
      return "robust";
    case Way::templateImport:
      return "template";
    case Way::inDocument:
      return "in memory";
    default:
      return "object model";
  }
}

Result<SizeMM> runWay(Way way, const fs::path& src, const fs::path& out, const PageItem& item) {
  switch (way) {
    case Way::robust:
      return flattenVisiblePageRobust(src, out, item);
    case Way::templateImport: {
      // A sheet writer that refuses every page sends the placement to the template import.
      VisibleFlattenOptions options;
      options.sheetWriter = [](const FlattenSheetPlacement&, const fs::path&) -> Status {
        return fail("refused");
      };
      return flattenVisiblePageForJoinPage(src, out, 1, item, options);
    }
    case Way::inDocument: {
      // The document a save holds, baked where it lies and written only to be read here.
      auto opened = pdf::openPdf(src);
      if (!opened) return std::unexpected(opened.error());
      auto baked = flattenPageInDocument(*opened->pdf, item);
      if (!baked) return baked;
      if (auto written = pdf::writePdf(*opened->pdf, out); !written) {
        return std::unexpected(written.error());
      }
      return baked;
    }
    default:
      return flattenVisiblePageQpdf(src, out, item);
  }
}

// Every turn, with and without a crop of its own, on a media box at and off the origin, for the
// whole page, a window, and a window with an uneven scale: the result has the shown window's
// size and shows the markers and the annotation where the user saw them.
TEST(VisibleFlatten, WindowScaleTurnAndOriginLandWhereTheUserSawThem) {
  fx::FixtureDir dir;
  const std::vector<tp::View> views = {
      {0, 0, 1, 1, 1, 1},
      {0.1, 0.2, 0.8, 0.9, 1, 1},
      {0.1, 0.2, 0.8, 0.9, 2, 0.5},
  };
  const std::vector<std::pair<double, double>> origins = {{0, 0}, {100, -50}};
  // An uneven inset, so a crop read from the wrong edge shows.
  const std::vector<std::optional<fx::Box>> crops = {std::nullopt, fx::Box{30, 20, 10, 40}};
  int n = 0;
  for (int rotation : {0, 90, 180, 270}) {
    for (auto [ox, oy] : origins) {
      for (const auto& crop : crops) {
        const tp::Geometry g{rotation, ox, oy, crop};
        const std::string geometryLabel = fmt::format("rotate {} origin ({}, {}) {}", rotation, ox,
                                                      oy, crop ? "cropped" : "uncropped");
        const fs::path src = dir.file(fmt::format("src-{}.pdf", n++));
        ASSERT_TRUE(fx::writeFixturePdf(src, {tp::markerPage(g)}));
        const std::string before = fileBytes(src);
        // The test's reading of the shown page agrees with MuPDF's.
        auto shown = testing::renderPage(src);
        ASSERT_TRUE(shown) << geometryLabel;
        ASSERT_EQ(tp::markerProblems(*shown, g, {}, tp::shownHeight(g)), "") << geometryLabel;

        for (const tp::View& v : views) {
          for (Way way : {Way::robust, Way::templateImport, Way::objectModel, Way::inDocument}) {
            // The placement way draws the media box; cropped pages reach it only through the
            // robust way, whose size check sends them on.
            if (crop && way == Way::templateImport) continue;
            const std::string label =
                fmt::format("{} window ({}, {}, {}, {}) scale {} x {} via {}", geometryLabel,
                            v.left, v.bottom, v.right, v.top, v.sx, v.sy, wayName(way));
            const fs::path out = dir.file(fmt::format("out-{}.pdf", n++));
            auto result = runWay(way, src, out, itemFor(src, g, v));
            ASSERT_TRUE(result) << label << ": " << result.error().message;
            const double wantW = tp::shownWidth(g) * (v.right - v.left) * v.sx;
            const double wantH = tp::shownHeight(g) * (v.top - v.bottom) * v.sy;
            EXPECT_NEAR(result->widthMM, units::ptToMM(wantW), kSizeSlackMM) << label;
            EXPECT_NEAR(result->heightMM, units::ptToMM(wantH), kSizeSlackMM) << label;
            const pdf::PageSizePt size = firstPageSize(out);
            EXPECT_NEAR(size.width, wantW, 0.1) << label;
            EXPECT_NEAR(size.height, wantH, 0.1) << label;
            auto render = testing::renderPage(out);
            ASSERT_TRUE(render) << label;
            EXPECT_EQ(tp::markerProblems(*render, g, v, size.height), "") << label;
            EXPECT_TRUE(fx::checkWithQpdfTool(out)) << label;
          }
        }
        EXPECT_EQ(fileBytes(src), before) << geometryLabel;
      }
    }
  }
}

TEST(VisibleFlatten, SizesWithinFourMillimetresAreAccepted) {
  struct Case {
    std::string_view name;
    SizeMM result;
    Result<SizeMM> expected;
    bool accepted;
  };
  const Result<SizeMM> unknown = fail("no size");
  const std::vector<Case> cases = {
      {"exact", {100, 50}, SizeMM{100, 50}, true},
      {"3.9 mm wider", {103.9, 50}, SizeMM{100, 50}, true},
      {"3.9 mm lower", {100, 46.1}, SizeMM{100, 50}, true},
      {"4.1 mm wider", {104.1, 50}, SizeMM{100, 50}, false},
      {"4.1 mm narrower", {95.9, 50}, SizeMM{100, 50}, false},
      {"4.1 mm taller", {100, 54.1}, SizeMM{100, 50}, false},
      {"no width", {0, 50}, SizeMM{0, 50}, false},
      {"expected size unknown", {300, 1}, unknown, true},
      {"expected size unknown, no height", {300, 0}, unknown, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flattenSizeAccepted(c.result, c.expected), c.accepted) << c.name;
  }
}

// A page that keeps a crop of its own is drawn whole by the template import; the size check
// lets that pass while the crop takes less than 4 mm off, and hands over to the object model
// (which cuts the crop) once it takes more.
TEST(VisibleFlatten, RobustWayHandsOverWhenTheFirstTryIsMoreThanFourMillimetresOff) {
  fx::FixtureDir dir;
  for (double offMM : {3.9, 4.1}) {
    const std::string label = fmt::format("crop {} mm narrower", offMM);
    const tp::Geometry g{0, 0, 0, fx::Box{0, 0, units::mmToPt(offMM), 0}};
    const fs::path src = dir.file(fmt::format("src-{}.pdf", offMM));
    const fs::path out = dir.file(fmt::format("out-{}.pdf", offMM));
    ASSERT_TRUE(fx::writeFixturePdf(src, {tp::markerPage(g)}));
    auto result = flattenVisiblePageRobust(src, out, itemFor(src, g, {}));
    ASSERT_TRUE(result) << label << ": " << result.error().message;
    const double shownW = tp::kMediaW - units::mmToPt(offMM);
    const double drawnW = offMM < 4 ? tp::kMediaW : shownW;
    EXPECT_NEAR(result->widthMM, units::ptToMM(drawnW), kSizeSlackMM) << label;
    EXPECT_NEAR(firstPageSize(out).width, drawnW, 0.1) << label;
    EXPECT_TRUE(fx::checkWithQpdfTool(out)) << label;
  }
}

// Damaged or extreme geometry gives a clear error or the PDF rules' reading, never a crash, and
// the source stays as it was.
TEST(VisibleFlatten, ExtremeGeometryFailsClearlyOrReadsByThePdfRules) {
  struct Case {
    std::string_view name;
    fx::FixturePage page;
    tp::View view;
    std::string error;   // part of the error text; empty for success
    double widthMM = 0;  // on success
    double heightMM = 0;
  };
  auto page = [](fx::Box media, std::optional<fx::Box> crop, int rotate) {
    fx::FixturePage p;
    p.mediaBox = media;
    p.cropBox = crop;
    p.rotate = rotate;
    p.content = "0 0 1 rg 10 10 20 20 re f\n";
    return p;
  };
  const fx::Box media{0, 0, 300, 200};
  const double mediaW = units::ptToMM(300);
  const double mediaH = units::ptToMM(200);
  const std::vector<Case> cases = {
      {"window half a point wide",
       page(media, {}, 0),
       {0, 0, 0.5 / 300, 1, 1, 1},
       "자른 영역이 너무 작습니다"},
      {"scaled past the largest page",
       page({0, 0, 10000, 100}, {}, 0),
       {0, 0, 1, 1, 1.5, 1},
       "변경 후 페이지가 PDF 최대 크기를 초과합니다"},
      {"largest page as it is",
       page({0, 0, 14400, 100}, {}, 0),
       {},
       "",
       units::kMaxPageSideMM,
       units::ptToMM(100)},
      {"rotate 45 reads as no turn", page(media, {}, 45), {}, "", mediaW, mediaH},
      {"crop outside the media box shows the media box",
       page(media, fx::Box{400, 400, 500, 500}, 0),
       {},
       "",
       mediaW,
       mediaH},
      {"zero-area crop shows the media box",
       page(media, fx::Box{50, 50, 50, 50}, 0),
       {},
       "",
       mediaW,
       mediaH},
      {"crop reaching past the media box is clipped to it",
       page(media, fx::Box{-50, -50, 150, 100}, 0),
       {},
       "",
       units::ptToMM(150),
       units::ptToMM(100)},
  };
  fx::FixtureDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const fs::path src = dir.file(fmt::format("src-{}.pdf", n));
    const fs::path out = dir.file(fmt::format("out-{}.pdf", n++));
    ASSERT_TRUE(fx::writeFixturePdf(src, {c.page}));
    const std::string before = fileBytes(src);
    PageItem item;
    item.filePath = src.string();
    item.pageNo = 1;
    item.cropLeft = c.view.left;
    item.cropBottom = c.view.bottom;
    item.cropRight = c.view.right;
    item.cropTop = c.view.top;
    item.scaleX = c.view.sx;
    item.scaleY = c.view.sy;
    auto result = flattenVisiblePageRobust(src, out, item);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      EXPECT_NEAR(result->widthMM, c.widthMM, kSizeSlackMM) << c.name;
      EXPECT_NEAR(result->heightMM, c.heightMM, kSizeSlackMM) << c.name;
      EXPECT_TRUE(fx::checkWithQpdfTool(out)) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_NE(result.error().message.find(c.error), std::string::npos)
          << c.name << ": " << result.error().message;
    }
    EXPECT_EQ(fileBytes(src), before) << c.name;
  }
}

// A crop of the page's own too narrow to become its media box (a shown side under a point) stops
// the bake in memory at once, declined, before the page is cut or scaled from its media box,
// which would show what the crop hides; the page keeps its boxes for the route that takes it.
TEST(FlattenPageInDocument, DeclinesACropItCannotMakeTheMediaBox) {
  fx::FixtureDir dir;
  fx::FixturePage narrow;
  narrow.mediaBox = fx::Box{0, 0, 300, 200};
  narrow.cropBox = fx::Box{10, 10, 10.5, 190};
  narrow.content = "0 0 1 rg 10 10 20 20 re f\n";
  const fs::path src = dir.file("narrow-crop.pdf");
  ASSERT_TRUE(fx::writeFixturePdf(src, {narrow}));
  const std::vector<std::pair<std::string_view, tp::View>> views = {
      {"scaled", {0, 0, 1, 1, 2, 2}},
      {"a window", {0, 0, 0.5, 1, 1, 1}},
  };
  for (const auto& [name, view] : views) {
    SCOPED_TRACE(name);
    auto opened = pdf::openPdf(src);
    ASSERT_TRUE(opened) << opened.error().message;
    PageItem item;
    item.filePath = src.string();
    item.pageNo = 1;
    item.cropRight = view.right;
    item.scaleX = view.sx;
    item.scaleY = view.sy;
    auto baked = flattenPageInDocument(*opened->pdf, item);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().kind, ErrorKind::declined);
    EXPECT_EQ(baked.error().message, "CropBox가 올바르지 않습니다");
    const pdf::PageBoundaries boxes = pdf::readPageBoundaries(opened->pdf->getAllPages().front());
    ASSERT_TRUE(boxes.mediaBox && boxes.cropBox);
    EXPECT_EQ(boxes.mediaBox->urx, 300);
    EXPECT_EQ(boxes.cropBox->urx, 10.5);
  }
}

TEST(ScalePageAnisotropic, FactorsOutsideOneHundredthToAHundredAreRefused) {
  fx::FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  fx::FixturePage p;
  p.mediaBox = {0, 0, 120, 120};
  ASSERT_TRUE(fx::writeFixturePdf(src, {p}));
  struct Case {
    double sx, sy;
    bool accepted;
  };
  for (const Case& c :
       std::vector<Case>{{0.009, 1, false}, {1, 101, false}, {0.01, 1, true}, {1, 100, true}}) {
    const fs::path out = dir.file("out.pdf");
    auto scaled = scalePageAnisotropicQpdf(src, out, c.sx, c.sy);
    EXPECT_EQ(scaled.has_value(), c.accepted) << c.sx << " x " << c.sy;
    if (!c.accepted) {
      EXPECT_EQ(scaled.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(scaled.error().message, "크기 배율이 허용 범위를 벗어났습니다");
    } else {
      EXPECT_NEAR(firstPageSize(out).width, 120 * c.sx, 1e-3);
      EXPECT_NEAR(firstPageSize(out).height, 120 * c.sy, 1e-3);
    }
  }
}

// The turn goes into the content: the page is as large as it showed, has no /Rotate, and shows
// its markers and annotation where they were.
TEST(BakeEmbeddedPageRotation, QuarterTurnsGoIntoTheContent) {
  fx::FixtureDir dir;
  for (int rotation : {90, 180, 270}) {
    const tp::Geometry g{rotation, 100, 50, std::nullopt};
    const fs::path path = dir.file(fmt::format("turn-{}.pdf", rotation));
    ASSERT_TRUE(fx::writeFixturePdf(path, {tp::markerPage(g)}));
    ASSERT_TRUE(bakeEmbeddedPageRotation(path)) << rotation;
    QPDF pdf;
    QPDFObjectHandle page = firstPage(pdf, path);
    EXPECT_FALSE(page.hasKey("/Rotate")) << rotation;
    const pdf::PageSizePt size = firstPageSize(path);
    EXPECT_NEAR(size.width, tp::shownWidth(g), 1e-3) << rotation;
    EXPECT_NEAR(size.height, tp::shownHeight(g), 1e-3) << rotation;
    auto render = testing::renderPage(path);
    ASSERT_TRUE(render);
    EXPECT_EQ(tp::markerProblems(*render, g, {}, size.height), "") << rotation;
  }
  // No leftovers beside the files.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("turn-")) << entry.path();
    EXPECT_EQ(entry.path().extension(), ".pdf") << entry.path();
  }
}

TEST(BakeEmbeddedPageRotation, NoQuarterTurnChangesNothing) {
  fx::FixtureDir dir;
  for (int rotation : {0, 45}) {
    const fs::path path = dir.file(fmt::format("page-{}.pdf", rotation));
    ASSERT_TRUE(fx::writeFixturePdf(path, {tp::markerPage({rotation, 0, 0, std::nullopt})}));
    const std::string before = fileBytes(path);
    ASSERT_TRUE(bakeEmbeddedPageRotation(path)) << rotation;
    EXPECT_EQ(fileBytes(path), before) << rotation;
  }
}

// A page without content keeps having none; its boxes, turn and annotations still change.
TEST(ScaleContextPageAnisotropic, PageWithoutContentMovesItsBoxesAndAnnotations) {
  fx::FixtureDir dir;
  const fs::path src = dir.file("empty.pdf");
  fx::FixturePage p;
  p.mediaBox = {10, 20, 110, 220};
  p.cropBox = fx::Box{20, 30, 100, 200};
  p.rotate = 90;
  fx::FixtureAnnotation annot;
  annot.dict = "<< /Subtype /Square /Rect [10 20 30 40] >>";
  p.annotations.push_back(annot);
  ASSERT_TRUE(fx::writeFixturePdf(src, {p}));
  QPDF pdf;
  QPDFObjectHandle page = firstPage(pdf, src);
  page.removeKey("/Contents");
  ASSERT_TRUE(scaleContextPageAnisotropic(pdf, 1, 2, 2));
  EXPECT_FALSE(page.hasKey("/Contents"));
  EXPECT_FALSE(page.hasKey("/Rotate"));
  EXPECT_FALSE(page.hasKey("/CropBox"));
  QPDFObjectHandle box = page.getKey("/MediaBox");
  ASSERT_TRUE(box.isArray());
  // Turned upright the page is 200 x 100, doubled 400 x 200.
  EXPECT_NEAR(box.getArrayItem(2).getNumericValue(), 400, 1e-6);
  EXPECT_NEAR(box.getArrayItem(3).getNumericValue(), 200, 1e-6);
  // The media corner (10, 20) is the shown top-left corner: (0, 200) after the turn and scale.
  QPDFObjectHandle rect = page.getKey("/Annots").getArrayItem(0).getKey("/Rect");
  EXPECT_NEAR(rect.getArrayItem(0).getNumericValue(), 0, 1e-6);
  EXPECT_NEAR(rect.getArrayItem(1).getNumericValue(), 160, 1e-6);
  EXPECT_NEAR(rect.getArrayItem(2).getNumericValue(), 40, 1e-6);
  EXPECT_NEAR(rect.getArrayItem(3).getNumericValue(), 200, 1e-6);
}

}  // namespace
}  // namespace tarvex::pageimport
