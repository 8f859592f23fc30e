/*
 * Runs the whole page preparation on small PDFs made for each case and checks the outcome from
 * several sides: counts and messages, the content stream, a render compared with the source, and
 * the files left on disk. The shared page carries one white overprint and one spot fill, so the
 * expected counts are known beforehand. Failures are injected through the context's hooks and the
 * outline job, at points where a result file is already reserved.
 */
#include "printprep/print_prep_apply.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"
#include "printprep/outline_test_support.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;
using pageops::testing::pageContent;
using pageops::testing::pageHasKey;

constexpr double kDpi = 150;
constexpr int kChannelTolerance = 3;  // rounding of the CMYK written with four decimals

constexpr const char* kPrintResources =
    "<< /ExtGState << /OPon << /op true /OP true >> >>"
    " /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK"
    " << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 0.9 0.1] /N 1 >>] >> >>";

// Black ground, a white square that overprints, a spot-coloured square and a form (which the
// fixture gives only the page's XObjects as resources, so it draws in device colour).
fx::FixturePage printPage() {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.resources = kPrintResources;
  // The spot square is painted before /OPon, the white one after it. The form is drawn with
  // overprint still on but in blue, so it adds nothing to the count: one overprint fix and one
  // spot fix. The three figures don't overlap, so a change to one of them shows in the render.
  page.content =
      "0 g 0 0 200 100 re f\n/Gold cs 0.5 scn 150 40 20 20 re f\n"
      "/OPon gs 1 g 20 20 60 60 re f\n/Fm1 Do\n";
  page.forms.push_back({"Fm1", "0 0 1 rg 110 20 30 30 re f", {0, 0, 200, 100}});
  return page;
}

// The largest channel difference of two renders of one size.
int renderDifference(const fs::path& a, const fs::path& b) {
  auto ra = pageimport::testing::renderPage(a, 0, kDpi);
  auto rb = pageimport::testing::renderPage(b, 0, kDpi);
  EXPECT_TRUE(ra && rb);
  // 256 is above the largest difference two 8-bit channels can have, so a failed render or a size
  // mismatch fails any tolerance. It also keeps the loop from comparing buffers of different
  // length.
  if (!ra || !rb || ra->width != rb->width || ra->height != rb->height) return 256;
  int worst = 0;
  for (size_t i = 0; i < ra->rgb.size(); ++i) {
    worst = std::max(worst, std::abs(int(ra->rgb[i]) - int(rb->rgb[i])));
  }
  return worst;
}

// The work folder and the result file share this prefix, so an empty list means that both are
// gone.
std::vector<std::string> prepEntries(const OpsFixture& f) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(f.temp.root())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pdf-merge-prep-")) out.push_back(name);
  }
  return out;
}

// Each case ends in an ordinary answer with a message, not an error. They stop at different
// depths: the first two before any folder exists, the others after the page was prepared and a
// result reserved.
TEST(ApplyPrintPrep, ExpectedOutcomesComeBackUnchangedWithoutLeavingFiles) {
  OpsFixture f;
  fx::FixturePage plain;
  plain.mediaBox = {0, 0, 200, 100};
  plain.content = "0.2 g 0 0 200 100 re f\n";
  fx::FixturePage inlineOnly = printPage();
  inlineOnly.forms.clear();
  // The stream holds a white fill under overprint that would otherwise be fixed, but the inline
  // image makes the rewrite leave the content as it is. The image is one 8-bit grey pixel, hence
  // the single data byte before EI.
  inlineOnly.content = "/OPon gs 1 g BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI 0 0 9 9 re f\n";
  const fs::path plainPath = f.write("plain.pdf", {plain});
  const fs::path inlinePath = f.write("inline.pdf", {inlineOnly});
  PageItem blank;
  blank.isBlank = true;
  blank.widthMM = 210;
  blank.heightMM = 297;
  struct Case {
    std::string_view name;
    PageItem item;
    PrintPrepOptions options;
    std::string message;
  };
  // The options are given in the order of the struct: white overprint, outlines, spot to CMYK. The
  // blank page has options set so that it gets past the test for an empty selection.
  const std::vector<Case> cases = {
      {"no option", itemOf(plainPath), {}, "적용할 항목을 선택하세요."},
      {"blank page", blank, {true, false, true}, "빈 페이지는 그대로 둡니다."},
      {"nothing to fix", itemOf(plainPath), {true, false, true}, "바꿀 내용이 없습니다."},
      {"no text to outline", itemOf(plainPath), {false, true, false}, "바꿀 내용이 없습니다."},
      {"inline image",
       itemOf(inlinePath),
       {true, false, false},
       "인라인 이미지가 있는 내용은 유지."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = applyPrintPrep(f.ctx, c.item, c.options);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->unchanged);
    EXPECT_EQ(got->message, c.message);
    EXPECT_TRUE(got->page.filePath.empty());
    EXPECT_FALSE(got->skippedFonts.has_value());
    EXPECT_EQ(got->overprintFixes + got->spotFixes, 0);
    // Checked inside the loop, so a leftover is reported under the case that caused it.
    EXPECT_TRUE(prepEntries(f).empty());
  }
  EXPECT_TRUE(f.tracked.empty());
}

// The fixes must change how the page separates on press without changing how it looks, so the test
// reads the stream and compares renders as well.
TEST(ApplyPrintPrep, FixesPageAndFormsIntoARegisteredFileThatPrintsTheSame) {
  OpsFixture f;
  const fs::path source = f.write("print.pdf", {printPage()});
  auto got = applyPrintPrep(f.ctx, itemOf(source), {true, false, true});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->unchanged);
  EXPECT_EQ(got->overprintFixes, 1);
  EXPECT_EQ(got->spotFixes, 1);
  EXPECT_EQ(got->message, "흰색 오버프린트 1곳 해제. 별색 1곳 CMYK 변환.");
  // An empty list, not null: the page was changed and no font was skipped.
  EXPECT_EQ(got->skippedFonts, std::vector<std::string>{});
  const fs::path result = got->page.filePath;
  EXPECT_TRUE(result.filename().string().starts_with("pdf-merge-prep-"));
  EXPECT_EQ(result.extension(), ".pdf");
  EXPECT_EQ(f.tracked, std::vector<std::string>{result.string()});
  EXPECT_EQ(got->page.pageNo, 1);
  // 200 pt is 200 * 25.4 / 72 = 70.56 mm, and 100 pt is 35.28 mm.
  EXPECT_NEAR(got->page.widthMM, 200 * 25.4 / 72, 0.01);
  EXPECT_NEAR(got->page.heightMM, 100 * 25.4 / 72, 0.01);
  EXPECT_TRUE(fx::checkWithQpdfTool(result));
  const std::string content = pageContent(result);
  // Overprint is turned off just around the white fill and on again after it, so what follows,
  // here the form, is painted in the state the page had set.
  EXPECT_NE(content.find("/TvxFillOPOff gs\n f\n/TvxFillOPOn gs"), std::string::npos);
  EXPECT_EQ(content.find("scn"), std::string::npos);
  // MuPDF draws neither overprint nor plates: the page must look exactly as before.
  EXPECT_LE(renderDifference(source, result), kChannelTolerance);

  EXPECT_EQ(f.strayTempEntries(), std::set<std::string>{});
}

// The crop fractions refer to the page as turned. The white square lies inside the window that is
// kept, so there is still something to fix and a file is written.
TEST(ApplyPrintPrep, ACroppedTurnedItemComesBackUprightAtItsVisibleSize) {
  OpsFixture f;
  const fs::path source = f.write("print.pdf", {printPage()});
  PageItem item = itemOf(source);
  item.rotation = 90;
  item.cropLeft = 0.1;
  item.cropRight = 0.9;
  item.cropBottom = 0;
  item.cropTop = 1;
  auto got = applyPrintPrep(f.ctx, item, {true, false, false});
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_FALSE(got->unchanged) << got->message;
  const fs::path result = got->page.filePath;
  // At 72 dpi one pixel is one point, so the render's size can be compared with the page's
  // directly.
  auto render = pageimport::testing::renderPage(result, 0, 72);
  ASSERT_TRUE(render);
  // Turned a quarter: the 200 x 100 page stands 100 wide, then 0.8 of the turned height.
  EXPECT_NEAR(got->page.widthMM * 72 / 25.4, 100 * 0.8, 1.0);
  EXPECT_NEAR(got->page.heightMM * 72 / 25.4, 200, 1.0);
  EXPECT_NEAR(render->width, 80, 1);
  EXPECT_NEAR(render->height, 200, 1);
  // The window and the turn are part of the content by now. If the page or its item still carried
  // them, they would be applied a second time.
  EXPECT_FALSE(pageHasKey(result, "/CropBox"));
  EXPECT_FALSE(pageHasKey(result, "/Rotate"));
  EXPECT_EQ(got->page.rotation, 0);
  EXPECT_EQ(got->page.cropRight, 0);
}

// Both failures come after the result has been filled: one from the hook that follows the write,
// the other from the registration. The file exists at that moment, so finding none afterwards
// shows that it was removed.
TEST(ApplyPrintPrep, FailuresAtTheWriteAndTheRegistrationLeaveNoFileBehind) {
  for (const bool atWrite : {true, false}) {
    SCOPED_TRACE(atWrite ? "write" : "registration");
    OpsFixture f;
    const fs::path source = f.write("print.pdf", {printPage()});
    if (atWrite) {
      f.ctx.seams.afterRoute = [](std::string_view step) {
        // Fails for the write step alone; any other step name passes, so the page preparation
        // before it is not disturbed.
        return step == kPrintPrepWriteStep ? Status(fail("디스크가 가득 찼습니다")) : ok();
      };
    } else {
      f.ctx.trackResult = [](std::string_view) { return Status(fail("앱이 준비되지 않았습니다")); };
    }
    auto got = applyPrintPrep(f.ctx, itemOf(source), {true, false, true});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::failed);
    EXPECT_EQ(got.error().message, atWrite ? "디스크가 가득 찼습니다" : "앱이 준비되지 않았습니다");
    EXPECT_TRUE(prepEntries(f).empty());
  }
}

// White that overprints, a spot fill and a line of DejaVu text, all on one page.
std::string outlinePage(std::string_view text) {
  // The spot colour is set last, so the caller's text starts out in half-tint Gold. That makes one
  // spot fix, next to the one white overprint.
  return testing::pageWithFonts(
      {{testing::cairoTextPdf("DejaVu Sans", "AB"), "/TrueType"}},
      "0 g 0 0 200 100 re f\n/OPon gs 1 g 20 60 60 30 re f\n/Gold cs 0.5 scn " + std::string(text),
      [](QPDF&, QPDFObjectHandle page, QPDFObjectHandle) {
        // The two entries are added one at a time, which leaves the fonts already in the page's
        // resources in place.
        QPDFObjectHandle extra = QPDFObjectHandle::parse(kPrintResources);
        QPDFObjectHandle resources = page.getKey("/Resources");
        resources.replaceKey("/ExtGState", extra.getKey("/ExtGState"));
        resources.replaceKey("/ColorSpace", extra.getKey("/ColorSpace"));
      });
}

TEST(ApplyPrintPrep, TextIsOutlinedAfterTheColourFixesInTheFixedColour) {
  OpsFixture f;
  const fs::path source = testing::saveBytes(f.sources.path(), "text.pdf",
                                             outlinePage("BT /F1 24 Tf 20 20 Td (AB) Tj ET\n"));
  auto got = applyPrintPrep(f.ctx, itemOf(source), {true, true, true});
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_FALSE(got->unchanged) << got->message;
  EXPECT_EQ(got->overprintFixes, 1);
  EXPECT_EQ(got->spotFixes, 1);
  // One Tj is one run, however many letters it shows: "AB" counts once.
  EXPECT_EQ(got->outlinedRuns, 1);
  EXPECT_EQ(got->message, "흰색 오버프린트 1곳 해제. 별색 1곳 CMYK 변환. 글자 1곳 곡선 변환.");
  const fs::path result = got->page.filePath;
  EXPECT_TRUE(result.filename().string().starts_with("pdf-merge-prep-"));
  EXPECT_EQ(f.tracked, std::vector<std::string>{result.string()});
  EXPECT_TRUE(fx::checkWithQpdfTool(result));
  const std::string content = pageContent(result);
  EXPECT_EQ(content.find("BT"), std::string::npos);
  EXPECT_EQ(content.find("scn"), std::string::npos) << "the outlines are painted in CMYK";
  EXPECT_FALSE(pageHasKey(result, "/Rotate"));
  auto text = pageimport::testing::extractText(result);
  ASSERT_TRUE(text);
  // Extraction may still give blanks or line ends; any other character would mean that live text
  // was left on the page.
  EXPECT_EQ(text->find_first_not_of(" \n"), std::string::npos) << *text;
  EXPECT_LE(testing::renderMismatch(source, result), testing::kMaxMismatch);
  EXPECT_EQ(f.strayTempEntries(), std::set<std::string>{});
}

// Text mode 7 paints nothing and adds the glyphs to the clip, so the blue rectangle shows through
// the letters. The run has to stay text, and the page is still a changed one because of its
// overprint fix.
TEST(ApplyPrintPrep, RunsLeftAsTextAreListedAsText) {
  OpsFixture f;
  // A clip line cannot be outlined; the white overprint is still fixed and written.
  const fs::path source = testing::saveBytes(
      f.sources.path(), "clip.pdf",
      outlinePage("q BT /F1 24 Tf 7 Tr 20 20 Td (AB) Tj ET 0 0 1 rg 0 0 200 100 re f Q\n"));
  // Nothing converts, so the engine's route is tried too, and keeps the clip as well.
  rendering::RenderEngine engine;
  auto got = applyPrintPrep(f.ctx, itemOf(source), {true, true, false},
                            [&](const rendering::RenderJob& job) { return engine.run(job); });
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_FALSE(got->unchanged);
  // No run converted means that the file was written from the colour-fixed document and not from
  // the outliner's bytes.
  EXPECT_EQ(got->outlinedRuns, 0);
  EXPECT_EQ(got->skippedFonts,
            (std::vector<std::string>{"글자 (윤곽을 읽지 못했거나 자르기·숨김)"}));
  EXPECT_NE(got->message.find("곡선으로 바꾸지 않은 글꼴: 글자 (윤곽을 읽지 못했거나 자르기·숨김)"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(got->page.filePath));
}

// Outlining is the one option set here, so no colour fix can cause a write. The failing job stops
// the work while the reserved file is still empty; the failing hook stops it after the outlined
// page was written.
TEST(ApplyPrintPrep, AFailedOutlineJobOrWriteLeavesNoFileBehind) {
  for (const bool atWrite : {true, false}) {
    SCOPED_TRACE(atWrite ? "write" : "engine job");
    OpsFixture f;
    // Nimbus Sans comes as a bare CFF program: only the engine can outline it.
    const fs::path source = testing::saveBytes(
        f.sources.path(), "cff.pdf",
        testing::pageWithFonts({{testing::cairoTextPdf("Nimbus Sans", "AB"), "/Type1"}},
                               "BT /F1 24 Tf 20 20 Td (AB) Tj ET\n"));
    rendering::RenderEngine engine;
    // Stands in for the caller's engine. It refers to `engine` and `atWrite` by reference, so both
    // must outlive the call below.
    RenderJobRunner runner = [&](const rendering::RenderJob& job) -> Status {
      if (!atWrite) return fail("렌더링 엔진 초기화 실패: 메모리 부족");
      return engine.run(job);
    };
    if (atWrite) {
      f.ctx.seams.afterRoute = [](std::string_view step) {
        return step == kPrintPrepWriteStep ? Status(fail("디스크가 가득 찼습니다")) : ok();
      };
    }
    auto got = applyPrintPrep(f.ctx, itemOf(source), {false, true, false}, runner);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::failed);
    // Both messages arrive as they were raised, with no prefix added on the way.
    EXPECT_EQ(got.error().message,
              atWrite ? "디스크가 가득 찼습니다" : "렌더링 엔진 초기화 실패: 메모리 부족");
    EXPECT_TRUE(prepEntries(f).empty());
    EXPECT_EQ(f.strayTempEntries(), std::set<std::string>{});
  }
}

// An unknown key is ignored and a missing one stays false, but a value of the wrong kind throws:
// the string "yes" is not taken for true.
TEST(ApplyPrintPrep, OptionsAreReadStrictlyByKind) {
  PrintPrepOptions options = nlohmann::json::parse(R"({"clearWhiteOverprint": true, "x": 1})");
  EXPECT_TRUE(options.clearWhiteOverprint);
  EXPECT_FALSE(options.spotToCMYK);
  EXPECT_THROW((void)nlohmann::json::parse(R"({"spotToCMYK": "yes"})").get<PrintPrepOptions>(),
               std::invalid_argument);
  PrintPrepApplyResult unchanged;
  unchanged.unchanged = true;
  // The ordered type is needed for the check on the first key; plain nlohmann::json sorts its keys
  // and would begin with "message".
  nlohmann::ordered_json j = unchanged;
  EXPECT_TRUE(j["skippedFonts"].is_null());
  EXPECT_EQ(j.begin().key(), "page");
}

}  // namespace
}  // namespace tarvex::printprep
