/*
 * Checks the paint move at three levels: the rewriting of content strings, the edit of a document
 * in memory, and the whole operation on files. The file tests build small PDFs from raw objects,
 * run the move through the fixture's helper, and then reopen the result to look at its streams or
 * render it. Rendering is done with the new layer shown and again with it hidden, because only the
 * hidden copy proves that paint really belongs to the layer. The fixture's sink records registered
 * results and can be told to refuse them.
 */
#include "layers/paint_move.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "layers/layer_list.hpp"
#include "layers/layer_text.hpp"
#include "layers/layers_test_pdf.hpp"
#include "layers/paint_assign.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_render_check.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::layers {
namespace {

using pageimport::testing::renderPage;
using pageimport::testing::Rgb;
using testpdf::contentObject;
using testpdf::layeredObjects;
using testpdf::layerObject;
using testpdf::RawObject;

// The page text as poppler's pdftotext extracts it, honouring the default layer states. MuPDF
// 1.21 does not hide optional content marked inside a text object, so text shows are checked
// with poppler.
std::string popplerText(const std::filesystem::path& pdf) {
  // The final "-" sends the text to standard output, which the pipe reads. The path stands in
  // single quotes, so it must not hold one itself. If the tool gives nothing the result is empty,
  // so the tests that look for hidden text to be gone also look for text that must be present.
  const std::string command = "pdftotext -q '" + pdf.string() + "' -";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
  }
  return text;
}

// Matches by look, so both "1 0 0 rg" and "0 1 1 0 k" count as red in the cases below. The key is
// a valid constant, so the result is taken without a check.
ColorMatch red() {
  return *parseColorKeys(std::vector<std::string>{"looks:1,0,0"});
}

// New sequences are written under the name L, while `names` lists the names that count as being on
// the layer already; the two are separate because one resource dictionary may name a layer several
// times.
PaintAssignment assign(std::string_view content, std::set<std::string> names = {"L"}) {
  const auto tokens = printprep::tokenizePrepContent(content);
  return assignPaintColor(tokens, red(), "L", names);
}

TEST(PaintAssign, WrapsMatchingPaintAndLeavesTheRest) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;  // empty: unchanged
    // Counts painting operators, not sequences: two text shows moved together in one text object
    // give 2.
    int count;
  };
  // The expected strings are exact, spaces and line breaks included. A wrapped path gets q and Q
  // around it, so the colours restated inside end with it. PDF does not allow q and Q within a
  // text object, so there both colours are stated again after EMC instead. When another sequence
  // is open, its EMC comes first and its opening operator is repeated after the move, which keeps
  // the sequences from overlapping.
  const std::vector<Case> cases{
      {"red text inside BT … ET, no q and Q", "BT 1 0 0 rg (a) Tj ET",
       "BT 1 0 0 rg/OC /L BDC\n1 0 0 rg\n0 G\n (a) Tj\nEMC\n1 0 0 rg\n0 G\n ET", 1},
      {"red text shown outside BT … ET", "1 0 0 rg (a) Tj", "", 0},
      {"another layer's sequence is closed and opened again",
       "/OC /MC0 BDC 1 0 0 rg 0 0 5 5 re f EMC",
       "/OC /MC0 BDC 1 0 0 rg\nEMC\n/OC /L BDC\nq\n1 0 0 rg\n0 G\n 0 0 5 5 re f\nQ\nEMC\n"
       "/OC /MC0 BDC\n EMC",
       1},
      {"a BMC sequence too", "/Span BMC 0 0 1 RG 0 1 1 0 k 0 0 5 5 re B EMC",
       "/Span BMC 0 0 1 RG 0 1 1 0 k\nEMC\n/OC /L BDC\nq\n0 1 1 0 k\n0 0 1 RG\n 0 0 5 5 re B\n"
       "Q\nEMC\n/Span BMC\n EMC",
       1},
      {"already on the layer", "/OC /L BDC 1 0 0 rg 0 0 5 5 re f EMC", "", 0},
      {"images, inline images and shadings", "1 0 0 rg /Im1 Do BI /W 1 /H 1 ID x EI /Sh0 sh", "",
       0},
      {"q 1 0 0 rg Q leaves black", "q 1 0 0 rg Q 0 0 5 5 re f", "", 0},
      {"a stroke matches by the stroke colour", "1 0 0 RG 0 0 m 5 5 l S 0 0 m 5 5 l f",
       "1 0 0 RG/OC /L BDC\nq\n0 g\n1 0 0 RG\n 0 0 m 5 5 l S\nQ\nEMC\n 0 0 m 5 5 l f", 1},
      {"n ends a path unpainted", "1 0 0 rg 0 0 5 5 re W n", "", 0},
      {"a path part without m keeps its place", "0 0 5 5 re f 0 W 2 w 0 0 m 9 9 l S", "", 0},
      // The clip of a painted clipping path is set again after the Q.
      {"painted clip", "1 0 0 rg 0 0 5 5 re W f 0 0 1 rg 0 0 9 9 re f",
       "1 0 0 rg/OC /L BDC\nq\n1 0 0 rg\n0 G\n 0 0 5 5 re W f\nQ\nEMC\n 0 0 5 5 re W n\n"
       " 0 0 1 rg 0 0 9 9 re f",
       1},
      // A sequence opened before BT cannot close inside it: the text object goes whole.
      {"text object under an open sequence, all shows red",
       "/OC /MC0 BDC BT 1 0 0 rg (a) Tj [(b)] TJ ET EMC",
       "/OC /MC0 BDC \nEMC\n/OC /L BDC\nBT 1 0 0 rg (a) Tj [(b)] TJ ET\nEMC\n/OC /MC0 BDC\n EMC",
       2},
      {"text object under an open sequence, one show black",
       "/OC /MC0 BDC BT 1 0 0 rg (a) Tj 0 g (b) Tj ET EMC", "", 0},
  };
  for (const Case& c : cases) {
    const PaintAssignment got = assign(c.in);
    EXPECT_EQ(got.content, c.out.empty() ? c.in : c.out) << c.name;
    EXPECT_EQ(got.count, c.count) << c.name;
    // Running again over the result moves nothing more.
    EXPECT_EQ(assign(got.content).count, 0) << c.name;
  }
}

class PaintMoveFile : public ::testing::Test {
 protected:
  // Unnamed files become in1.pdf, in2.pdf and so on; the counter steps only when no name is given,
  // so several inputs in one test do not overwrite each other.
  std::filesystem::path write(const std::vector<RawObject>& objects, const std::string& name = "") {
    const auto path = dir_.file(name.empty() ? fmt::format("in{}.pdf", ++count_) : name);
    testpdf::writeFile(path, testpdf::rawPdf(objects, "1.4"));
    return path;
  }

  // The callback holds `this`, so a sink must not outlive the fixture. It reads failRegistration_
  // when called, not when made, and records a path only when registration succeeds.
  LayerResultSink sink() {
    LayerResultSink s;
    s.trackResult = [this](std::string_view path) -> Status {
      if (failRegistration_) return fail("등록 실패");
      tracked_.emplace_back(path);
      return ok();
    };
    return s;
  }

  Result<PDFLayerMoveResult> move(const std::filesystem::path& in, std::vector<int> pages,
                                  std::vector<std::string> colors = {"looks:1,0,0"},
                                  std::string layer = "Red") {
    // The request is filled by member order, which is layer name, colours, pages; this helper
    // takes them the other way round so that tests can leave out the layer and the colours.
    return movePDFPaintToLayer(in.string(), {std::move(layer), std::move(colors), std::move(pages)},
                               sink());
  }

  // A copy of `pdf` with the layer named `layer` hidden by default.
  std::filesystem::path hidden(const std::string& pdf, const std::string& layer) {
    // The layer is looked up by name to get the ID that the visibility request needs. The helper
    // returns a value, so it uses EXPECT rather than ASSERT, and a failed write comes back as an
    // empty path.
    auto opened = pdf::openPdf(pdf);
    EXPECT_TRUE(opened);
    auto ref = layerByName(*opened->pdf, layer);
    EXPECT_TRUE(ref);
    const std::vector<PDFLayerVisibility> requests{{ocgLayerID(*ref), false}};
    auto off = writePDFLayerVisibility(pdf, requests, sink());
    EXPECT_TRUE(off) << off.error().message;
    return off ? std::filesystem::path(*off) : std::filesystem::path();
  }

  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  int count_ = 0;
  // Set by a test to make the sink refuse the result file.
  bool failRegistration_ = false;
  std::vector<std::string> tracked_;
};

TEST_F(PaintMoveFile, ARedPageMovesOntoANewLayerOnceAndARerunChangesNothing) {
  // The resources start as an empty dictionary, so the check on the /Properties keys further down
  // sees just what the move added.
  auto opened = testpdf::openBytes(testpdf::rawPdf(
      layeredObjects("", {}, "1 0 0 rg\n10 10 100 50 re\nf", "/Resources << >>"), "1.4"));
  ASSERT_TRUE(opened.pdf);
  QPDF& doc = *opened.pdf;
  auto moved = movePaintColorsToLayer(doc, "Red", std::vector<std::string>{"looks:1,0,0"},
                                      std::vector<int>{1});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, 1);
  const auto layer = layerByName(doc, "Red");
  ASSERT_TRUE(layer);
  // The property name follows the layer's object number: object 12 would give TarvexL12.
  const std::string name = fmt::format("TarvexL{}", layer->getObj());
  QPDFObjectHandle page = doc.getAllPages().front();
  auto content = pageimport::readPageContent(page);
  // Two levels are tested: reading may fail, and a page that reads well may still have no content.
  ASSERT_TRUE(content && *content);
  // The bytes after rg are kept as they were, line breaks included. The source has a line break
  // between rg and the path, so two stand in a row here: one ends the restated stroke colour and
  // one is the page's own.
  EXPECT_EQ(**content,
            "1 0 0 rg/OC /" + name + " BDC\nq\n1 0 0 rg\n0 G\n\n10 10 100 50 re\nf\nQ\nEMC\n");
  QPDFObjectHandle properties = page.getKey("/Resources").getKey("/Properties");
  EXPECT_EQ(properties.getKeys(), std::set<std::string>{"/" + name});
  EXPECT_EQ(properties.getKey("/" + name).getObjGen(), *layer);

  // The same move on the written file: the paint is on the layer already.
  const auto in = write(layeredObjects("", {}, "1 0 0 rg\n10 10 100 50 re\nf"));
  auto first = move(in, {1});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->moved, 1);
  EXPECT_FALSE(first->unchanged);
  EXPECT_TRUE(testing::checkWithQpdfTool(first->filePath));
  // Counted after the first move, so the comparison below shows that the second one wrote no file.
  const int files = temp_.countPrefixed("pdf-merge-layers-");
  auto again = move(first->filePath, {1});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->moved, 0);
  EXPECT_TRUE(again->unchanged);
  // With nothing moved the answer is the input path itself, not a copy.
  EXPECT_EQ(again->filePath, first->filePath);
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), files);
  // Saved and read again, the new layer lists once.
  auto rows = listPDFLayers(first->filePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "Red");
}

// The layer is created in the open document before the pages are walked, so it exists for a while
// even when no paint matches. Because the count is 0, the document is dropped unwritten: no file,
// no registration, and the input path as the answer.
TEST_F(PaintMoveFile, NothingMovedKeepsNoNewLayerAndNoFile) {
  const auto in = write(layeredObjects("", {}, "0 0 1 rg 0 0 9 9 re f"));
  auto out = move(in, {1});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->unchanged);
  EXPECT_EQ(out->filePath, in.string());
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);
  EXPECT_TRUE(tracked_.empty());
}

TEST_F(PaintMoveFile, PropertyNamesGrowUntilFree) {
  auto opened = testpdf::openBytes(testpdf::rawPdf(
      layeredObjects("", {layerObject(12, "(Red)"), layerObject(13, "(Other)")}), "1.4"));
  ASSERT_TRUE(opened.pdf);
  // Parsed with the document as context, so that 13 0 R refers to its object. Neither entry points
  // at layer 12, so no name can be reused; TarvexL12 and TarvexL12X are taken, whatever they hold,
  // and the next free name has two X.
  QPDFObjectHandle resources = QPDFObjectHandle::parse(
      opened.pdf.get(), "<< /Properties << /TarvexL12 13 0 R /TarvexL12X 5 >> >>");
  auto bound = bindLayerProperty(*opened.pdf, resources, QPDFObjGen(12, 0));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->name, "TarvexL12XX");
  EXPECT_EQ(bound->added, "TarvexL12XX");
  // A name that already points at the layer is used as it is.
  QPDFObjectHandle existing =
      QPDFObjectHandle::parse(opened.pdf.get(), "<< /Properties << /MC7 12 0 R >> >>");
  // Nothing was added here, so `added` stays empty. rewritePaintContent relies on that: it takes
  // out only a name that the call itself put in.
  auto reused = bindLayerProperty(*opened.pdf, existing, QPDFObjGen(12, 0));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->name, "MC7");
  EXPECT_TRUE(reused->added.empty());
  EXPECT_EQ(bindLayerProperty(*opened.pdf, QPDFObjectHandle::newNull(), QPDFObjGen(12, 0))
                .error()
                .message,
            kNoPageResources);
}

// Page 1 paints Fm1 twice and Fm2 once; page 2 paints Fm2 too; Fm1 paints Fm3, which paints
// itself. Every form fills red.
std::vector<RawObject> formPages() {
  // Objects 3 and 5 are the pages, 4 and 6 their contents, and 7, 8 and 9 are Fm1, Fm2 and Fm3.
  // Fm1 fills the lower left quarter and Fm2 the upper right, so a rendering can tell them apart.
  return {
      {1, 0, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
       "/XObject << /Fm1 7 0 R /Fm2 8 0 R >> >> >>"},
      contentObject(4, "/Fm1 Do /Fm2 Do /Fm1 Do"),
      {5, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Resources << "
       "/XObject << /Fm2 8 0 R >> >> >>"},
      contentObject(6, "/Fm2 Do"),
      contentObject(7, "1 0 0 rg 0 0 50 50 re f /Fm3 Do",
                    "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
                    "/Fm3 9 0 R >> >> "),
      contentObject(8, "1 0 0 rg 50 50 50 50 re f",
                    "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >> "),
      contentObject(9, "1 0 0 rg 90 0 5 5 re f /Fm3 Do",
                    "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
                    "/Fm3 9 0 R >> >> "),
  };
}

TEST_F(PaintMoveFile, FormsOfSelectedPagesOnlyAreRewrittenOnce) {
  const auto in = write(formPages());
  auto onePage = move(in, {1});
  ASSERT_TRUE(onePage) << onePage.error().message;
  EXPECT_EQ(onePage->moved, 2) << "Fm1 and Fm3 once each; Fm2 is shared with page 2";
  // Page 2 is given twice and out of order; the pages are gathered in a set, so this is the same
  // as 1 and 2. Fm2 is now painted by selected pages only and moves too: three forms with one red
  // fill each.
  auto both = move(in, {2, 1, 2});
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(both->moved, 3);

  auto opened = pdf::openPdf(onePage->filePath);
  ASSERT_TRUE(opened);
  QPDFObjectHandle page1 = opened->pdf->getAllPages()[0];
  QPDFObjectHandle fm1 = page1.getKey("/Resources").getKey("/XObject").getKey("/Fm1");
  QPDFObjectHandle fm2 = page1.getKey("/Resources").getKey("/XObject").getKey("/Fm2");
  EXPECT_NE(pdf::decodeStreamLimited(fm1)->find("BDC"), std::string::npos);
  // The shared form must keep its bytes exactly, since page 2 was not selected and paints the same
  // object.
  EXPECT_EQ(*pdf::decodeStreamLimited(fm2), "1 0 0 rg 50 50 50 50 re f");
  // A form's content looks up names in the form's own resources, so the layer's name has to be
  // added there and not on the page.
  EXPECT_TRUE(fm1.getDict().getKey("/Resources").getKey("/Properties").isDictionary());
  EXPECT_TRUE(testing::checkWithQpdfTool(onePage->filePath));

  // Rendered: the moved square shows with the layer on and goes with it off; the shared one
  // stays either way.
  const std::filesystem::path off = hidden(onePage->filePath, "Red");
  for (const auto& [path, redShown] : std::vector<std::pair<std::filesystem::path, bool>>{
           {onePage->filePath, true}, {off, false}}) {
    auto page = renderPage(path);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_GT(page->share(60, 10, 90, 40, Rgb{255, 0, 0}), 0.9) << path;  // Fm2, top right
    // Rows count from the top here while PDF counts from the bottom: on a page 100 high, rows 60
    // to 90 are heights 10 to 40, well within Fm1's square of 0 to 50.
    EXPECT_EQ(page->share(10, 60, 40, 90, Rgb{255, 0, 0}) > 0.9, redShown) << path;
  }
}

// A page's own resources replace the inherited ones and are not merged with them. Were the layer's
// name put into a fresh dictionary on the page, the font and the form would no longer be found;
// the form would likewise lose the font if it got a dictionary with the name alone.
TEST_F(PaintMoveFile, InheritedAndMissingResourcesStayVisible) {
  // The page inherits its font and its form from the page tree; the form has no resources and
  // shows text in the inherited font.
  const auto in = write({
      {1, 0, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, 0,
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 6 0 R >> /XObject << "
       "/Fm0 5 0 R >> >> >>"},
      {3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>"},
      contentObject(4, "1 0 0 rg 0 0 40 40 re f /Fm0 Do BT /F1 20 Tf 0 g 10 60 Td (Black) Tj ET"),
      contentObject(5, "BT /F1 20 Tf 1 0 0 rg 100 60 Td (Red) Tj ET",
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 100] "),
      {6, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
  auto out = move(in, {1});
  ASSERT_TRUE(out) << out.error().message;
  // One is the page's red square and the other the form's red text; the black text stays where it
  // was.
  EXPECT_EQ(out->moved, 2);
  EXPECT_TRUE(testing::checkWithQpdfTool(out->filePath));
  const std::string onText = popplerText(out->filePath);
  EXPECT_NE(onText.find("Black"), std::string::npos) << onText;
  EXPECT_NE(onText.find("Red"), std::string::npos) << onText;
  auto rendered = renderPage(out->filePath);
  ASSERT_TRUE(rendered);
  EXPECT_GT(rendered->share(2, 62, 38, 98, Rgb{255, 0, 0}), 0.9);
  const auto off = hidden(out->filePath, "Red");
  const std::string offText = popplerText(off);
  // Black text that is still found shows that the hidden layer took only the red paint with it,
  // and that the extraction worked at all.
  EXPECT_NE(offText.find("Black"), std::string::npos) << offText;
  EXPECT_EQ(offText.find("Red"), std::string::npos) << offText;
  auto hiddenPage = renderPage(off);
  ASSERT_TRUE(hiddenPage);
  EXPECT_LT(hiddenPage->share(2, 62, 38, 98, Rgb{255, 0, 0}), 0.01);
}

// The wrapped path sits between q and Q, and Q would also undo the clip that W set. The path is
// therefore set again as a clip with W n after the sequence, outside the layer, so it holds
// whether the layer is shown or hidden.
TEST_F(PaintMoveFile, AWrappedClipStillClipsWhatFollows) {
  // A red clipped square, then a blue fill of the whole page that the clip confines.
  const auto in =
      write(layeredObjects("", {}, "1 0 0 rg 0 0 50 50 re W f 0 0 1 rg 0 0 200 200 re f"));
  auto out = move(in, {1});
  ASSERT_TRUE(out) << out.error().message;
  // Both copies must look the same: with the layer on, blue covers the red square; with it off,
  // the red is not painted but the blue is still confined.
  for (const auto& path : {std::filesystem::path(out->filePath), hidden(out->filePath, "Red")}) {
    auto page = renderPage(path);
    ASSERT_TRUE(page) << page.error().message;
    // The page is 200 high, so the clip's heights 0 to 50 are rows 150 to 200, and the sampled box
    // lies inside them with a margin.
    EXPECT_GT(page->share(10, 160, 40, 190, Rgb{0, 0, 255}), 0.9) << path;      // inside the clip
    EXPECT_GT(page->share(100, 20, 190, 90, Rgb{255, 255, 255}), 0.9) << path;  // outside
  }
}

TEST_F(PaintMoveFile, TextUnderAnOpenSequenceMovesWholeAndNestsRightly) {
  const auto in = write(layeredObjects(
      "/OCProperties << /OCGs [10 0 R] /D << >> >>", {layerObject(10, "(Art)")},
      "/OC /MC0 BDC BT /F1 20 Tf 1 0 0 rg 10 10 Td (Red) Tj ET EMC",
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/Properties << /MC0 10 0 R >> >>"));
  auto out = move(in, {1});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->moved, 1);
  auto opened = pdf::openPdf(out->filePath);
  ASSERT_TRUE(opened);
  auto content = pageimport::readPageContent(opened->pdf->getAllPages().front());
  ASSERT_TRUE(content && *content);
  // No EMC between BT and ET.
  const size_t bt = (*content)->find("BT"), et = (*content)->find("ET");
  // The sequence around the text opened before BT, and marked content must nest properly with text
  // objects. An EMC inside would close a sequence that began outside, so the other layer's
  // sequence has to end before BT.
  EXPECT_EQ((*content)->substr(bt, et - bt).find("EMC"), std::string::npos) << **content;
  EXPECT_TRUE(testing::checkWithQpdfTool(out->filePath));
  // The whole text object lies in the layer's sequence: it shows and hides with the layer.
  const std::filesystem::path off = hidden(out->filePath, "Red");
  for (const auto& [path, shown] :
       std::vector<std::pair<std::filesystem::path, bool>>{{out->filePath, true}, {off, false}}) {
    auto page = renderPage(path);
    ASSERT_TRUE(page) << page.error().message;
    // Glyphs cover only a part of the box, so a small share of red is enough to count as shown.
    EXPECT_EQ(page->share(10, 170, 50, 190, Rgb{255, 0, 0}) > 0.05, shown) << path;
    EXPECT_EQ(popplerText(path).find("Red") != std::string::npos, shown) << path;
  }
}

TEST_F(PaintMoveFile, ATakenNameDoesNotPutThePaintOnAnotherLayer) {
  // TarvexL10 and TarvexL10X already name layer 11; the paint goes onto layer 10 all the same.
  const auto in = write(layeredObjects(
      "/OCProperties << /OCGs [10 0 R 11 0 R] /D << >> >>",
      {layerObject(10, "(Red)"), layerObject(11, "(Other)")}, "1 0 0 rg 20 20 60 60 re f",
      "/Resources << /Properties << /TarvexL10 11 0 R /TarvexL10X 11 0 R >> >>"));
  auto out = move(in, {1});
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->moved, 1);
  // Had the move used TarvexL10 as it found it, the paint would follow layer 11 and stay visible
  // with Red hidden. Rendering the hidden copy catches that, which the count of moved paint
  // cannot.
  const std::filesystem::path off = hidden(out->filePath, "Red");
  for (const auto& [path, shown] :
       std::vector<std::pair<std::filesystem::path, bool>>{{out->filePath, true}, {off, false}}) {
    auto page = renderPage(path);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->share(30, 130, 70, 170, Rgb{255, 0, 0}) > 0.9, shown) << path;
  }
}

TEST_F(PaintMoveFile, BadRequestsFailWithTheirMessageAndWriteNothing) {
  std::vector<RawObject> tenPages{{1, 0, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  // The ten pages are objects 10 to 19, clear of the catalog, the page tree and the content stream
  // in 1 to 3; the pages share that one stream.
  for (int i = 0; i < 10; ++i) kids += fmt::format("{} 0 R ", 10 + i);
  tenPages.push_back({2, 0, "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>"});
  tenPages.push_back(contentObject(3, "1 0 0 rg 0 0 9 9 re f"));
  for (int i = 0; i < 10; ++i) {
    tenPages.push_back({10 + i, 0,
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 3 0 R "
                        "/Resources << >> >>"});
  }
  const auto in = write(tenPages);
  // Taken before the first case and compared after each, so a failed request that touched the
  // input shows under its own name.
  const std::string before = testing::fileBytes(in);
  struct Case {
    std::string name;
    std::string path;
    std::vector<int> pages;
    std::vector<std::string> colors;
    std::string layer;
    // Looked for within the error's message, which may hold more text around it.
    std::string message;
    // Last and false by default, so only the row that needs it has to give it.
    bool failRegistration = false;
  } cases[] = {
      {"no page above 0", in.string(), {0, -1}, {"looks:1,0,0"}, "Red", kNoPagesToApply},
      {"a page past the end",
       in.string(),
       {1, 99},
       {"looks:1,0,0"},
       "Red",
       "페이지 번호는 1~10 범위여야 합니다"},
      {"bad colour key", in.string(), {1}, {"hsv:1,2,3"}, "Red", kBadColorSpace},
      {"no colour", in.string(), {1}, {}, "Red", kNoColorKeys},
      {"empty layer name", in.string(), {1}, {"looks:1,0,0"}, " ", kEmptyLayerName},
      {"empty path", "", {1}, {"looks:1,0,0"}, "Red", ""},
      {"missing file", dir_.file("gone.pdf").string(), {1}, {"looks:1,0,0"}, "Red", ""},
      {"registration fails", in.string(), {1}, {"looks:1,0,0"}, "Red", "등록 실패", true},
  };
  for (const Case& c : cases) {
    // Set for each case, because the fixture lives through the whole loop and a refusal would
    // otherwise carry over to the rows after it.
    failRegistration_ = c.failRegistration;
    auto out = move(c.path, c.pages, c.colors, c.layer);
    ASSERT_FALSE(out) << c.name;
    EXPECT_NE(out.error().message.find(c.message), std::string::npos)
        << c.name << ": " << out.error().message;
    EXPECT_EQ(testing::fileBytes(in), before) << c.name;
    // This matters most for the refused registration: there the request is valid and its paint
    // matches, yet no result file may stay behind.
    EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0) << c.name;
  }
}

TEST(PaintMoveRequest, PageNumbersAreCheckedAsIntegers) {
  const auto move =
      nlohmann::json::parse(R"({"layerName": "Cut", "colors": ["rgb:1,0,0"], "pageNos": [1, 3.0]})")
          .get<PDFLayerPaintMove>();
  // 3.0 has a whole value and is read as 3, while 1.5 below is refused rather than cut to 1.
  EXPECT_EQ(move.pageNos, (std::vector<int>{1, 3}));
  EXPECT_THROW(nlohmann::json::parse(R"({"pageNos": [1.5]})").get<PDFLayerPaintMove>(),
               std::invalid_argument);
  // 4294967297 is 2 to the power 32, plus 1; cut to 32 bits it would become page 1, so it has to
  // be refused before it is narrowed.
  EXPECT_THROW(nlohmann::json::parse(R"({"pageNos": [4294967297]})").get<PDFLayerPaintMove>(),
               std::invalid_argument);
  EXPECT_EQ(nlohmann::json(PDFLayerMoveResult{"/tmp/a.pdf", 3, false}).dump(),
            R"({"filePath":"/tmp/a.pdf","moved":3,"unchanged":false})");
}

}  // namespace
}  // namespace tarvex::layers
