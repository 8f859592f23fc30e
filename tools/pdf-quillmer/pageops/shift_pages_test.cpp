/*
 * Runs shiftPage on small PDFs written into a fixture's folder and judges the new file by its
 * content bytes, annotation rectangles and rendered colours, or a refusal by its error kind and
 * message. The page itself (a stray "Q", a /UserUnit) or the hooks in the context's seams decide
 * which writer finishes the job. Those hooks run before or after a named route and can fail or
 * throw there, so they are set before the call.
 */
#include "pageops/shift_pages.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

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
constexpr render::Rgb kBlue{0, 0, 255};
constexpr render::Rgb kGreen{0, 255, 0};
constexpr render::Rgb kWhite{255, 255, 255};

constexpr const char* kLink =
    "<< /Subtype /Link /Rect [100 100 200 150] /Border [0 0 0] "
    "/A << /S /URI /URI (https://example.com) >> >>";

// Records which writers ran, in order, and fails none.
struct RouteLog {
  std::vector<std::string> routes;
  // The returned function keeps a pointer to this log, so the log must stay alive and in place
  // while the hook can run.
  std::function<Status(std::string_view)> hook() {
    return [this](std::string_view r) {
      routes.emplace_back(r);
      return ok();
    };
  }
};

// The limit is inclusive: 5000 mm passes and 5000.001 mm does not. An offset of 1e-10 mm counts as
// none and gets the message for a missing distance, not the one for the range.
TEST(ShiftPage, RefusesOffsetsPastItsLimits) {
  OpsFixture f;
  const fs::path src = f.write("page.pdf", {testing::solidPage(200, 200, "1 0 0")});
  struct Case {
    const char* name;
    double dx, dy;
    const char* error;  // nullptr: shifted
  };
  // Comparisons with NaN are false, so a bare "greater than the limit" check would let it through;
  // the table expects the range message.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no offset", 0, 0, "이동할 거리(mm)를 입력하세요"},
      {"below the smallest offset", 1e-10, -1e-10, "이동할 거리(mm)를 입력하세요"},
      {"half a millimetre", 0.5, 0, nullptr},
      {"the limit both ways", 5000, -5000, nullptr},
      {"just past the limit", 5000.001, 0, "이동 거리는 ±5000 mm 이내여야 합니다"},
      {"past the limit downwards", 0, -5001, "이동 거리는 ±5000 mm 이내여야 합니다"},
      {"not a number", nan, 0, "이동 거리는 ±5000 mm 이내여야 합니다"},
  };
  for (const Case& c : cases) {
    auto shifted = shiftPage(f.ctx, itemOf(src), {c.dx, c.dy});
    if (c.error == nullptr) {
      ASSERT_TRUE(shifted) << c.name << ": " << shifted.error().message;
      EXPECT_EQ(shifted->pageNo, 1) << c.name;
      // The page keeps its 200 pt, about 70.56 mm, even when a shift of 5000 mm moves the content
      // right off it.
      EXPECT_NEAR(shifted->widthMM, units::ptToMM(200), 1e-6) << c.name;
      EXPECT_TRUE(fx::checkWithQpdfTool(shifted->filePath)) << c.name;
    } else {
      ASSERT_FALSE(shifted) << c.name;
      EXPECT_EQ(shifted.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(shifted.error().message, c.error) << c.name;
    }
  }
}

// The wrap adds one line feed only where the old content lacks one, and nothing at all to a
// page without content.
TEST(ShiftPage, WrapsTheContentOnceAndLeavesAnEmptyPageEmpty) {
  OpsFixture f;
  struct Case {
    const char* name;
    const char* content;
    const char* expected;
  };
  // 10 mm is 10 * 72 / 25.4 = 28.34646 pt and -5 mm is -14.17323 pt, written with five decimals.
  // Both inputs must give identical bytes: the first gains a line feed before "Q", the second
  // keeps its own.
  const Case cases[] = {
      {"no final line feed", "0 0 1 rg 0 0 9 9 re f",
       "q 1 0 0 1 28.34646 -14.17323 cm\n0 0 1 rg 0 0 9 9 re f\nQ\n"},
      {"final line feed", "0 0 1 rg 0 0 9 9 re f\n",
       "q 1 0 0 1 28.34646 -14.17323 cm\n0 0 1 rg 0 0 9 9 re f\nQ\n"},
  };
  for (const Case& c : cases) {
    fx::FixturePage page;
    page.mediaBox = {0, 0, 300, 300};
    page.content = c.content;
    auto shifted = shiftPage(f.ctx, itemOf(f.write("p.pdf", {page})), {10, -5});
    ASSERT_TRUE(shifted) << c.name << ": " << shifted.error().message;
    EXPECT_EQ(testing::pageContent(shifted->filePath), c.expected) << c.name;
  }
  // A page whose /Contents is missing altogether.
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 300] >>");
  pdf.addPage(pdf.makeIndirectObject(dict), false);
  const fs::path bare = f.sources.file("bare.pdf");
  QPDFWriter(pdf, bare.c_str()).write();
  auto shifted = shiftPage(f.ctx, itemOf(bare), {10, 0});
  ASSERT_TRUE(shifted) << shifted.error().message;
  EXPECT_EQ(testing::pageContent(shifted->filePath), "");
}

// A link at (100, 100, 200, 150) shifted by (10, -5) mm lands at (128.35, 85.83, 228.35, 135.83)
// whichever writer moved it; a stray "Q" in the content sends the page to the page writer.
TEST(ShiftPage, LinksFollowTheShiftInEitherWriter) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> routes;
  };
  // A string view does not turn into a std::string implicitly; data() works because each constant
  // views a whole literal, null character included. The second case still lists the in-place
  // route, since the hook records it before that writer turns the content down.
  const Case cases[] = {
      {"in place",
       "1 0 0 rg 100 100 100 50 re f",
       {kContentEditStep.data(), kShiftInPlaceRoute.data()}},
      {"page writer",
       "1 0 0 rg 100 100 100 50 re f Q",
       {kContentEditStep.data(), kShiftInPlaceRoute.data(), kShiftPageWriterRoute.data()}},
  };
  for (const Case& c : cases) {
    // A new fixture per case, so the check for leftovers sees the entries of this case alone.
    OpsFixture f;
    RouteLog log;
    f.ctx.seams.beforeRoute = log.hook();
    fx::FixturePage page = fx::pageMM(210, 297);
    page.content = c.content;
    page.annotations = {{.dict = kLink}};
    auto shifted = shiftPage(f.ctx, itemOf(f.write("link.pdf", {page})), {10, -5});
    ASSERT_TRUE(shifted) << c.name << ": " << shifted.error().message;
    EXPECT_EQ(log.routes, c.routes) << c.name;
    const auto rects = testing::annotationRects(shifted->filePath);
    ASSERT_EQ(rects.size(), 1u) << c.name;
    const double expected[] = {128.35, 85.83, 228.35, 135.83};
    // The expected numbers are rounded to two decimals (100 + 28.34646 is written as 128.35),
    // hence the tolerance.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[0][i], expected[i], 0.005) << c.name << " " << i;
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
}

// Content that closes more graphics states than it opens: the wrap's own "Q" would be popped
// half way and everything after the stray "Q" would stay where it was.
TEST(ShiftPage, ContentWithAStrayRestoreShiftsWhole) {
  // ptToMM(100) makes the shift 100 pt: red moves from x 0..100 to 100..200 and blue from 200..300
  // to 300..400, the right edge of the page.
  OpsFixture f;
  fx::FixturePage page;
  page.mediaBox = {0, 0, 400, 100};
  page.content = "1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 200 0 100 100 re f";
  auto shifted = shiftPage(f.ctx, itemOf(f.write("stray.pdf", {page})), {units::ptToMM(100), 0});
  ASSERT_TRUE(shifted) << shifted.error().message;
  auto shown = render::renderPage(shifted->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_GT(shown->share(110, 10, 190, 90, kRed), 0.95);
  EXPECT_GT(shown->share(310, 10, 390, 90, kBlue), 0.95);
  EXPECT_GT(shown->share(0, 10, 90, 90, kWhite), 0.95);
  // Blue was painted at x 200..300, after the stray "Q", and would still fill this strip had the
  // shift ended there.
  EXPECT_GT(shown->share(210, 10, 290, 90, kWhite), 0.95) << "the second square stayed behind";
}

// A page with /UserUnit 2 goes to the page writer, whose template scales it; the annotation must
// be scaled the same way before it is shifted, or it ends up off its content.
TEST(ShiftPage, AnnotationsOfAUserUnitPageFollowTheirContent) {
  OpsFixture f;
  fx::FixturePage page;
  page.mediaBox = {0, 0, 300, 300};
  page.userUnit = 2;
  page.content = "1 0 0 rg 50 50 50 50 re f";
  fx::FixtureAnnotation square;
  // /F 4 sets the print flag. The appearance box is as large as the /Rect, 50 by 50, so it covers
  // the red square without a stretch of its own.
  square.dict = "<< /Subtype /Square /Rect [50 50 100 100] /F 4 >>";
  square.appearance = "0 1 0 rg 0 0 50 50 re f";
  square.appearanceBBox = {0, 0, 50, 50};
  page.annotations = {square};
  auto shifted = shiftPage(f.ctx, itemOf(f.write("unit.pdf", {page})), {units::ptToMM(100), 0});
  ASSERT_TRUE(shifted) << shifted.error().message;
  const auto rects = testing::annotationRects(shifted->filePath);
  ASSERT_EQ(rects.size(), 1u);
  // One unit is 2 pt: 50..100 becomes 100..200 on both axes, then x alone gains 100. Shifted
  // without the scaling, the rectangle would be [150 50 200 100].
  const double expected[] = {200, 100, 300, 200};  // the content's square, in points
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[0][i], expected[i], 0.01) << i;
  auto shown = render::renderPage(shifted->filePath);
  ASSERT_TRUE(shown) << shown.error().message;
  // 300 units of 2 pt, drawn at one pixel per point. Pixel rows count from the top, so the
  // square's y 100..200 lies in rows 400..500.
  ASSERT_EQ(shown->width, 600);
  // The green appearance covers the red square exactly: no red left around it.
  EXPECT_GT(shown->share(205, 405, 295, 495, kGreen), 0.95);
  EXPECT_LT(shown->share(150, 350, 350, 550, kRed), 0.01);
}

// Damaged and unreadable sources, and a failure injected into each writer and the final steps:
// the operation's message, the source untouched, nothing left in the private folder.
TEST(ShiftPage, FailsCleanlyOnBadSourcesAndInjectedFailures) {
  OpsFixture f;
  const fs::path good = f.write("good.pdf", {testing::solidPage(200, 200, "1 0 0")});
  const fs::path damaged = f.sources.file("damaged.pdf");
  { std::ofstream(damaged) << "%PDF-1.7\nthis is no PDF at all\n"; }
  const fs::path locked = f.sources.file("locked.pdf");
  {
    QPDF pdf;
    pdf.processFile(good.c_str());
    QPDFWriter writer(pdf, locked.c_str());
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
  }
  // Makes a hook that strikes at one route and lets the others pass. It can return an error or
  // throw, because the operation has to turn both into an error result.
  auto failWith = [](std::string_view route, bool throwIt) {
    return [route, throwIt](std::string_view r) -> Status {
      if (r != route) return ok();
      if (throwIt) throw std::runtime_error("보기 오류");
      return fail("주입된 실패");
    };
  };
  struct Case {
    const char* name;
    fs::path source;
    // An empty before or after leaves that seam without a hook; an empty track keeps the fixture's
    // own trackResult.
    std::function<Status(std::string_view)> before;
    std::function<Status(std::string_view)> after;
    std::function<Status(std::string_view)> track;
    std::string error;  // the message starts with it
    ErrorKind kind;
  };
  // When both writers fail, the error of the last one tried is reported, hence "shift-page-writer"
  // in the text. An exception thrown in a route must come back as an internal error.
  const Case cases[] = {
      {"missing file",
       f.sources.file("missing.pdf"),
       {},
       {},
       {},
       "페이지 준비 실패: ",
       ErrorKind::notFound},
      {"damaged file", damaged, {}, {}, {}, "페이지 준비 실패: ", ErrorKind::damaged},
      {"encrypted file", locked, {}, {}, {}, "페이지 준비 실패: ", ErrorKind::encrypted},
      {"page writer fails",
       good,
       testing::failRoutes({kShiftInPlaceRoute, kShiftPageWriterRoute}),
       {},
       {},
       "주입된 실패: shift-page-writer",
       ErrorKind::failed},
      {"fault inside the page writer",
       good,
       [&](std::string_view r) -> Status {
         // The good page would succeed in place, so that route has to fail first for the page
         // writer to be reached.
         if (r == kShiftInPlaceRoute) return fail("x");
         return failWith(kShiftPageWriterRoute, true)(r);
       },
       {},
       {},
       "페이지 이동 중 오류: PDF 처리 오류 (보기 오류)",
       ErrorKind::internal},
      {"final write fails",
       good,
       testing::failRoutes({kShiftInPlaceRoute}),
       failWith(kShiftPageWriterRoute, false),
       {},
       "주입된 실패",
       ErrorKind::failed},
      {"registration fails",
       good,
       {},
       {},
       [](std::string_view) -> Status {
         return fail(ErrorKind::internal, "앱이 준비되지 않았습니다");
       },
       "앱이 준비되지 않았습니다",
       ErrorKind::internal},
  };
  for (const Case& c : cases) {
    const std::string before = fx::fileBytes(c.source);
    f.ctx.seams.beforeRoute = c.before;
    f.ctx.seams.afterRoute = c.after;
    // The seams are set afresh in each round, but trackResult is replaced only when a case brings
    // its own, so it is saved here and put back right after the call.
    auto track = f.ctx.trackResult;
    if (c.track) f.ctx.trackResult = c.track;
    auto shifted = shiftPage(f.ctx, itemOf(c.source), {10, 10});
    f.ctx.trackResult = track;
    ASSERT_FALSE(shifted) << c.name;
    EXPECT_EQ(shifted.error().kind, c.kind) << c.name;
    EXPECT_TRUE(shifted.error().message.starts_with(c.error))
        << c.name << ": " << shifted.error().message;
    EXPECT_EQ(fx::fileBytes(c.source), before) << c.name;
    EXPECT_TRUE(f.strayTempEntries().empty()) << c.name;
  }
  // A failed in-place route leaves no half-written result behind for the page writer.
  f.ctx.seams = {};
  // This failure comes after the in-place writer has run, so its output may already be on disk
  // when the page writer takes over; the call must still end in a file qpdf accepts.
  f.ctx.seams.afterRoute = failWith(kShiftInPlaceRoute, false);
  auto shifted = shiftPage(f.ctx, itemOf(good), {10, 10});
  ASSERT_TRUE(shifted) << shifted.error().message;
  EXPECT_TRUE(fx::checkWithQpdfTool(shifted->filePath));
}

}  // namespace
}  // namespace tarvex::pageops
