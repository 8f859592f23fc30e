/*
 * Runs both outlining routes, the choice between them, the font pruning and the page operation on
 * small generated PDFs. Input pages are built by pageWithFonts from fonts taken out of cairo-made
 * documents, a content string and an optional tweak that edits the page before it is saved. The
 * table tests compare the counts of an outcome and then, where a new document came back, render it
 * against the input, so a conversion must both be counted and look the same. The fonts are picked
 * for the route they lead to: the stream route converts the TrueType one and leaves the bare CFF
 * one as text.
 */
#include "printprep/font_outlines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "pageops/pageops_test_support.hpp"
#include "printprep/outline_test_support.hpp"
#include "printprep/page_font_outlines.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
using testing::FontPick;
using testing::PageTweak;
using testing::pageWithFonts;

FontPick trueType() {
  // Static, so the cairo document is made once and serves every later call.
  static const std::string pdf = testing::cairoTextPdf("DejaVu Sans", "AB");
  return {pdf, "/TrueType"};
}
// Nimbus Sans of the URW base fonts, which cairo embeds as a bare CFF program; its space has
// no outline.
FontPick bareCFF() {
  // The sample text holds a space because a case further down shows (A B) with this font.
  static const std::string pdf = testing::cairoTextPdf("Nimbus Sans", "A B");
  return {pdf, "/Type1"};
}

// A job runner over an engine of the test's own that counts its jobs.
struct CountingRunner {
  rendering::RenderEngine engine;
  int jobs = 0;
  // The returned function holds `this`, so the CountingRunner must outlive it. A job is counted
  // before it runs, so one that fails counts too.
  RenderJobRunner runner() {
    return [this](const rendering::RenderJob& job) {
      ++jobs;
      return engine.run(job);
    };
  }
};

PageTweak withImage() {
  return [](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
    // One pixel of 8-bit gray is exactly one byte of data; the length is given so that the string
    // is built from that byte alone.
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, std::string("\x80", 1));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", image);
    page.getKey("/Resources").replaceKey("/XObject", xobjects);
  };
}

// The content is captured by value because the tweak runs after this function has returned.
PageTweak withForm(std::string content) {
  return [content](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // The copy of the resources is taken before /XObject is added to the page, so the form gets
    // the page's fonts but no entry that leads back to itself.
    xobjects.replaceKey("/Fm1", testing::makeForm(pdf, content, resources.shallowCopy()));
    resources.replaceKey("/XObject", xobjects);
  };
}

// The page is marked as drawn on one layer: the layer and its mark survive.
PageTweak withLayer() {
  // The layer is made indirect so that the page's /Properties, the /OCGs list and the /ON list all
  // refer to one object; separate direct copies would not be the same layer.
  return [](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
    QPDFObjectHandle ocg =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (Ink) >>"));
    QPDFObjectHandle props = QPDFObjectHandle::newDictionary();
    props.replaceKey("/L0", ocg);
    page.getKey("/Resources").replaceKey("/Properties", props);
    QPDFObjectHandle oc = QPDFObjectHandle::newDictionary();
    oc.replaceKey("/OCGs", QPDFObjectHandle::newArray({ocg}));
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/ON", QPDFObjectHandle::newArray({ocg}));
    oc.replaceKey("/D", d);
    pdf.getRoot().replaceKey("/OCProperties", oc);
  };
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

TEST(ApplyFontOutlines, TheEngineRouteRunsOnlyWhenTheStreamsConvertNothingOnPlainArtwork) {
  struct Case {
    std::string name;
    std::vector<FontPick> fonts;
    std::string content;
    PageTweak tweak;
    int jobs;
    int changed;
    int chars;
    int skipped;
  };
  const std::string line = "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n";
  // The numbers are jobs, changed, chars and skipped. In "partial" the stream route converts the
  // (AB) of /F1 and leaves /F2, giving 1, 2 and 1 with no job, since one conversion is enough to
  // stay on that route. "A bare CFF font alone" converts nothing there and skips one font on plain
  // artwork, so one job runs and its own counts, 1, 2 and 0, replace the first ones. "No text"
  // skips nothing, so there is no reason for a job.
  const std::vector<Case> cases = {
      {"TrueType only", {trueType()}, line, {}, 0, 1, 2, 0},
      {"an image and a bare CFF font", {bareCFF()}, "/Im1 Do " + line, withImage(), 0, 0, 0, 1},
      {"no text", {trueType()}, "0 0 9 9 re f\n", {}, 0, 0, 0, 0},
      {"text only in a form", {trueType()}, "/Fm1 Do\n", withForm(line), 0, 1, 2, 0},
      {"partial",
       {trueType(), bareCFF()},
       line + "BT /F2 24 Tf 20 70 Td (AB) Tj ET\n",
       {},
       0,
       1,
       2,
       1},
      {"a bare CFF font alone", {bareCFF()}, line, {}, 1, 1, 2, 0},
      {"clipping keeps the engine away", {bareCFF()}, "0 0 100 100 re W n " + line, {}, 0, 0, 0, 1},
      {"layers are kept", {trueType()}, "/OC /L0 BDC " + line + "EMC\n", withLayer(), 0, 1, 2, 0},
      // The form selects no font of its own: it draws with the one the page set before it.
      {"a form after outlined text keeps its inherited font",
       {trueType()},
       line + "/Fm1 Do\n",
       withForm("BT 20 70 Td (AB) Tj ET\n"),
       0,
       1,
       2,
       1},
  };
  fx::FixtureDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh runner for each case, so that `jobs` starts at zero.
    CountingRunner run;
    const std::string input = pageWithFonts(c.fonts, c.content, c.tweak);
    auto got = applyFontOutlines(input, run.runner());
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(run.jobs, c.jobs);
    EXPECT_EQ(got->changed, c.changed);
    EXPECT_EQ(got->chars, c.chars);
    EXPECT_EQ(got->skipped, c.skipped);
    // Empty bytes and a zero `changed` must go together: callers can tell from either one that the
    // input still stands.
    EXPECT_EQ(got->bytes.empty(), c.changed == 0);
    if (got->bytes.empty()) continue;
    testing::expectRendersAsBefore(dir.path(), input, got->bytes);
    QPDF pdf;
    pdf.processMemoryFile("after", got->bytes.data(), got->bytes.size());
    QPDFObjectHandle resources = QPDFObjectHandle(pdf.getAllPages().front()).getKey("/Resources");
    // Where something was skipped, the remaining text still needs its font, so an empty /Font is
    // expected only without skips. The case with text only in a form is left out of this check.
    if (c.skipped == 0 && c.name != "text only in a form") {
      EXPECT_TRUE(resources.getKey("/Font").isNull() || resources.getKey("/Font").getKeys().empty())
          << "no font is left that nothing selects";
    }
    if (c.name == "layers are kept") {
      EXPECT_TRUE(pdf.getRoot().hasKey("/OCProperties"));
      // Keeping /OCProperties is not enough: the mark in the content must also still name /L0, or
      // the text would no longer belong to the layer.
      EXPECT_TRUE(has(testing::firstPageContent(got->bytes), "/OC /L0 BDC"));
    }
  }
}

// The engine's route writes content too: colours stay as written, per character.
TEST(OutlineSimplePageFonts, EngineFontsDrawTheSameWithTheColoursAsWritten) {
  struct Case {
    std::string name;
    std::string content;
    int changed;
    int chars;
    int skipped;
    std::vector<std::string> present;
    PageTweak tweak = {};
  };
  // The numbers are changed, chars and skipped, with changed and skipped counting text objects:
  // the two colours sit in one BT/ET pair and so give 1, not 2. A space counts as a character
  // although it draws nothing, hence 3 for (A B). Invisible text that is removed counts as
  // converted, while clipping text is left in place and counts as skipped.
  const std::vector<Case> cases = {
      {"plain", "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n", 1, 2, 0, {"h\nf\n"}},
      {"a blank without an outline", "BT /F1 24 Tf 20 40 Td (A B) Tj ET\n", 1, 3, 0, {}},
      {"CMYK black and a red letter",
       "BT /F1 24 Tf 20 40 Td 0 0 0 1 k (A) Tj 1 0 0 rg (B) Tj ET\n",
       1,
       2,
       0,
       {"0 0 0 1 k", "1 0 0 rg"}},
      {"invisible text goes", "BT /F1 24 Tf 3 Tr 20 40 Td (AB) Tj ET 0 0 9 9 re f\n", 1, 2, 0, {}},
      {"clip text stays",
       "q BT /F1 24 Tf 7 Tr 20 40 Td (AB) Tj ET 0 0 1 rg 0 0 200 100 re f Q\n",
       0,
       0,
       1,
       {}},
      {"a font the engine substitutes stays",
       "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n",
       0,
       0,
       1,
       {},
       [](QPDF&, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // The new font names a face but embeds no program, so the glyphs the engine would draw
         // come from some other font and must not be turned into outlines.
         fonts.replaceKey("/F1", QPDFObjectHandle::parse(
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Futura-Bold >>"));
       }},
      {"a Type 3 font stays",
       "BT /F1 24 Tf 20 40 Td (A) Tj ET\n",
       0,
       0,
       1,
       {},
       [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle fonts) {
         // A Type 3 glyph is a small content stream, not a font program. This one fills a square
         // of 750 units, which the font matrix of 0.001 and size 24 make 18 points wide; code 65,
         // the letter A, selects it through /Differences.
         QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
         procs.replaceKey("/a", QPDFObjectHandle::newStream(
                                    &pdf, std::string("1000 0 0 0 750 750 d1 0 0 750 750 re f")));
         QPDFObjectHandle font = QPDFObjectHandle::parse(
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 "
             "0 0] /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] "
             ">>");
         font.replaceKey("/CharProcs", procs);
         fonts.replaceKey("/F1", font);
       }},
  };
  fx::FixtureDir dir;
  // One engine serves all cases, each as a job of its own.
  rendering::RenderEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = pageWithFonts({bareCFF()}, c.content, c.tweak);
    // Optional because the result is made inside the job and read after it; the job itself returns
    // ok, so a failed outcome shows up in the next assertion and not as a failed run.
    std::optional<Result<FontOutlineOutcome>> got;
    ASSERT_TRUE(engine.run([&](rendering::RenderSession& session) -> Status {
      got = outlineSimplePageFonts(session, input);
      return ok();
    }));
    ASSERT_TRUE(*got) << (*got).error().message;
    const FontOutlineOutcome& outcome = **got;
    EXPECT_EQ(outcome.changed, c.changed);
    EXPECT_EQ(outcome.chars, c.chars);
    EXPECT_EQ(outcome.skipped, c.skipped);
    // Cases that convert nothing have no document to look at; their counts are the whole check.
    if (outcome.bytes.empty()) continue;
    const std::string content = testing::firstPageContent(outcome.bytes);
    // Holds for each case that gets this far, because the converted ones skip nothing and so keep
    // no text object.
    EXPECT_FALSE(has(content, "BT")) << content;
    for (const std::string& part : c.present) EXPECT_TRUE(has(content, part)) << content;
    testing::expectRendersAsBefore(dir.path(), input, outcome.bytes);
  }
}

TEST(OutlineTextStreams, DamagedDocumentsAreErrorsAndInlineImagesStayWhole) {
  // A header alone does not make a document: the failure must carry the damaged kind as well as
  // the prefix of the opening step.
  auto damaged = outlineTextStreams("%PDF-1.4\nnot a pdf");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(damaged.error().message.starts_with("PDF 열기 실패: "));
  // The image's bytes travel as one token: text around it is outlined, the image kept.
  const std::string input = pageWithFonts(
      {trueType()},
      "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q BT /F1 24 Tf 20 40 Td (AB) Tj "
      "ET\n");
  // The byte 0x80 is the whole image, one 8-bit gray pixel. The check below compares everything
  // from BI to EI, so a rewrite that split or re-encoded the image data would fail it.
  auto got = outlineTextStreams(input);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->changed, 1);
  EXPECT_TRUE(has(testing::firstPageContent(got->bytes), "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI"));
}

TEST(StripUnreferencedFontResources, DropsFontsTheContentNoLongerSelects) {
  // The page has /F1 and /F2 but its content selects only /F2, so /F1 must go. No text is outlined
  // here: the pruning depends on what the content selects, not on a conversion.
  const std::string input = pageWithFonts({trueType(), bareCFF()}, "BT /F2 24 Tf (AB) Tj ET\n");
  auto got = stripUnreferencedFontResources(input);
  ASSERT_TRUE(got) << got.error().message;
  QPDF pdf;
  pdf.processMemoryFile("stripped", got->data(), got->size());
  QPDFObjectHandle fonts =
      QPDFObjectHandle(pdf.getAllPages().front()).getKey("/Resources").getKey("/Font");
  EXPECT_EQ(fonts.getKeys(), std::set<std::string>{"/F2"});
}

TEST(OutlinePageFonts, ConvertsIntoARegisteredFileOrSaysWhyNot) {
  pageops::testing::OpsFixture f;
  const fs::path text =
      testing::saveBytes(f.sources.path(), "text.pdf",
                         pageWithFonts({trueType()}, "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n"));
  const fs::path none = testing::saveBytes(f.sources.path(), "none.pdf",
                                           pageWithFonts({trueType()}, "0 0 9 9 re f\n"));
  // The page operation passes on the route's counts: two characters outlined, and one converted
  // show operator reported as one removed object. The new file must be tracked exactly once.
  auto got = outlinePageFonts(f.ctx, pageops::testing::itemOf(text));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->unchanged);
  EXPECT_EQ(got->message, "글자 2자를 곡선으로 바꿨습니다.");
  EXPECT_EQ(got->outlinedChars, 2);
  EXPECT_EQ(got->removedObjects, 1);
  EXPECT_EQ(got->page.pageNo, 1);
  EXPECT_TRUE(
      fs::path(got->page.filePath).filename().string().starts_with("pdf-merge-font-outline-"));
  EXPECT_EQ(f.tracked, std::vector<std::string>{got->page.filePath});
  // ordered_json keeps keys in the order they were added, so the first key shows that the page is
  // written first.
  nlohmann::ordered_json j = *got;
  EXPECT_EQ(j.begin().key(), "page");

  // With nothing to convert the call still succeeds, and the page keeps the path of its source
  // file.
  auto unchanged = outlinePageFonts(f.ctx, pageops::testing::itemOf(none));
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->unchanged);
  EXPECT_EQ(unchanged->message, "글자가 없습니다.");
  EXPECT_EQ(unchanged->page.filePath, none.string());

  // Changes the shared context for the rest of the test, so the calls that need working tracking
  // come before it.
  f.ctx.trackResult = [](std::string_view) { return Status(fail("앱이 준비되지 않았습니다")); };
  auto refused = outlinePageFonts(f.ctx, pageops::testing::itemOf(text));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::failed);
  EXPECT_EQ(refused.error().message, "앱이 준비되지 않았습니다");
  // The refused call must leave no file of its own behind; the one counted belongs to the first
  // conversion.
  EXPECT_EQ(f.temp.countPrefixed("pdf-merge-font-outline-"), 1) << "only the first, kept result";
}

}  // namespace
}  // namespace tarvex::printprep
