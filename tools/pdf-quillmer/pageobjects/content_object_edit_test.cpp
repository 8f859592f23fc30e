/*
 * Checks object edits at two levels: the exact bytes of the rewritten content stream, and the
 * pixels of the rendered page where only the picture shows that font, colour or clip survived. The
 * rewrite helper needs only a content string, while the other edits go through real one-page PDFs
 * built by pagePdf. The last two tests cover the block-based editor, which works on top-level q …
 * Q blocks, and the kinds of failure that let an edit go on to another route.
 */
#include "pageobjects/content_object_edit.hpp"

#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/fragile_page_edit.hpp"
#include "pageobjects/object_edit_pipeline.hpp"
#include "pageobjects/object_splice_edit.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

constexpr const char* kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Segments the same string it rewrites, so the object offsets fit the content passed on.
Result<std::string> rewrite(std::string_view content, std::set<size_t> selection,
                            const PdfMatrix& e) {
  auto objects = segmentContentObjects(content);
  if (!objects) return std::unexpected(objects.error());
  return rewriteContentObjects(content, *objects, std::move(selection), e);
}

// The folder lives only for this call; the file's bytes are read into the result before it goes.
std::string pagePdf(const std::string& content, const std::string& resources = kHelvetica) {
  testing::FixtureDir dir;
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.content = content;
  page.resources = resources;
  EXPECT_TRUE(testing::writeFixturePdf(dir.file("p.pdf"), {page}).has_value());
  return testing::fileBytes(dir.file("p.pdf"));
}

// Gives an empty string when the PDF cannot be opened or read, so a caller's comparison with real
// content fails instead of the helper crashing.
std::string contentOf(const std::string& pdfBytes) {
  auto opened = pdf::openPdfBytes(pdfBytes, "test");
  if (!opened) return {};
  auto content = pageimport::readPageContent(
      QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle());
  return content && *content ? **content : std::string();
}

// The page rendered at 4 px/pt; the colour at a point in pt (y up).
struct Render {
  rendering::Bitmap bitmap;
  double heightPt = 100;
  static constexpr double kScale = 4;
  // PDF heights count up and bitmap rows count down: (120, 60) pt becomes column 480, row 160.
  // Callers must stay inside the 200 x 100 pt page, with y above 0, because y = 0 would be row
  // 400, just past the last row.
  const uint8_t* at(double x, double y) const {
    return bitmap.at(static_cast<int>(x * kScale), static_cast<int>((heightPt - y) * kScale));
  }
  // True when some pixel of the box (pt) is mostly red.
  bool redIn(double x0, double y0, double x1, double y1) const {
    // At 4 px/pt a step of 0.25 pt is one pixel, so the scan skips none. The upper bounds are not
    // included.
    for (double y = y0; y < y1; y += 0.25)
      for (double x = x0; x < x1; x += 0.25) {
        const uint8_t* p = at(x, y);
        if (p[0] > 200 && p[1] < 80 && p[2] < 80) return true;
      }
    return false;
  }
};

// Uses an engine of its own. On failure the test is marked failed and the bitmap in the result
// keeps its default state.
Render render(const std::string& pdfBytes) {
  Render out;
  rendering::RenderEngine engine;
  auto st = engine.run([&](rendering::RenderSession& session) -> Status {
    auto doc = session.openDocumentFromBytes(
        std::span(reinterpret_cast<const uint8_t*>(pdfBytes.data()), pdfBytes.size()));
    if (!doc) return std::unexpected(doc.error());
    auto bitmap = doc->renderPage(0, {rendering::RenderSize::byScale(Render::kScale)});
    if (!bitmap) return std::unexpected(bitmap.error());
    // Moved out to the caller's variable because the document and the local bitmap end with this
    // callback.
    out.bitmap = std::move(*bitmap);
    return ok();
  });
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message);
  return out;
}

// The move is (10, 20) on the page. Under a scale of 2 it is written as (5, 10). Baselines 70 and
// 82 are exactly 12 pt apart and move together, while 82.5 is too far. In the last case both
// blocks have y = 10 in text space, but the first shows at 50 on the page, so the second stays.
TEST(ContentObjectEdit, SplicesWrapExactlyTheSelectedObjects) {
  const PdfMatrix move = PdfMatrix::translate(10, 20);
  const struct {
    const char* name;
    std::string content;
    std::set<size_t> selection;
    std::string expected;
  } cases[] = {
      {"path under the identity", "0 0 m 100 0 l S", {0}, "q 1 0 0 1 10 20 cm 0 0 m 100 0 l S Q"},
      {"path under a scale of 2",
       "q 2 0 0 2 0 0 cm 0 0 m 1 1 l S Q",
       {0},
       "q 2 0 0 2 0 0 cm q 1 0 0 1 5 10 cm 0 0 m 1 1 l S Q Q"},
      {"text moves with its block, its state set again after the Q",
       "BT /F1 12 Tf 1 0 0 rg 72 70 Td (Hello) Tj ET",
       {0},
       "q 1 0 0 1 10 20 cm\nBT /F1 12 Tf 1 0 0 rg 72 70 Td (Hello) Tj ET\nQ /F1 12 Tf 1 0 0 rg"},
      {"a clip the path sets holds after the Q",
       "0 0 50 50 re W f 1 1 m 2 2 l S",
       {0},
       "q 1 0 0 1 10 20 cm 0 0 50 50 re W f Q 0 0 50 50 re W n 1 1 m 2 2 l S"},
      {"a line 12 pt away moves with the block",
       "BT 0 70 Td (a) Tj ET BT 90 82 Td (b) Tj ET",
       {0},
       "q 1 0 0 1 10 20 cm\nBT 0 70 Td (a) Tj ET\nQ q 1 0 0 1 10 20 cm\nBT 90 82 Td (b) Tj ET\nQ"},
      {"a line 12.5 pt away stays",
       "BT 0 70 Td (a) Tj ET BT 90 82.5 Td (b) Tj ET",
       {0},
       "q 1 0 0 1 10 20 cm\nBT 0 70 Td (a) Tj ET\nQ BT 90 82.5 Td (b) Tj ET"},
      // Two columns: the same text-space line under different matrices is not one page line.
      {"lines compared on the page",
       "q 1 0 0 1 0 40 cm BT 0 10 Td (a) Tj ET Q BT 90 10 Td (b) Tj ET",
       {0},
       "q 1 0 0 1 0 40 cm q 1 0 0 1 10 20 cm\nBT 0 10 Td (a) Tj ET\nQ Q BT 90 10 Td (b) Tj ET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = rewrite(c.content, c.selection, move);
    // An assertion that fails here ends the whole test, so later rows of the table are not run.
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(ContentObjectEdit, RefusesWhatItCannotKeep) {
  const PdfMatrix move = PdfMatrix::translate(1, 0);
  // The ' operator starts a new line before it shows its string, a layout the rewrite does not
  // carry over.
  EXPECT_EQ(rewrite("BT (a) Tj (b) ' ET", {0}, move).error().message,
            std::string(kMsgTextLayoutKept));
  // There is no ET, so the block has no end to put the Q after.
  EXPECT_EQ(rewrite("BT 0 0 Td (a) Tj", {0}, move).error().message,
            std::string(kMsgTextLayoutKept));
  // An all-zero matrix has no inverse, so no cm placed under it can produce the wanted move.
  EXPECT_EQ(rewrite("q 0 0 0 0 0 0 cm 0 0 m 1 1 l S Q", {0}, move).error().message,
            std::string(kMsgShapeMatrix));

  const std::string pdf = pagePdf("0 0 m 10 10 l S");
  EXPECT_EQ(applyContentStreamObjectEdit(pdf, {{{0}, ""}}, objectEditAction(objectEditDelete{}))
                .error()
                .message,
            std::string(kMsgNoDeleteBySplice));
  const objectEditAction moveAction(objectEditMove{1, 2});
  // Two indexes mean an object inside a form, which this route leaves to others.
  EXPECT_EQ(applyContentStreamObjectEdit(pdf, {{{0, 2}, ""}}, moveAction).error().message,
            std::string(kMsgRefMismatch));
  // The index exists, but the object there is a path; a ref with the wrong type must not edit it.
  EXPECT_EQ(applyContentStreamObjectEdit(pdf, {{{0}, "image"}}, moveAction).error().message,
            std::string(kMsgRefMismatch));
}

// -0.000001 is above the 1e-8 cutoff in size, so it is rounded to "-0.00000" and trimmed to "-0";
// 5e-9 is below it and gives a plain "0".
TEST(ContentObjectEdit, NumbersPrintShortAndLocaleFree) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},      {2, "2"},    {1234.567891, "1234.56789"},
               {-0.000001, "-0"}, {5e-9, "0"}, {-12.25, "-12.25"}};
  for (const auto& c : cases) EXPECT_EQ(formatStreamNum(c.value), c.text) << c.value;
}

TEST(ContentObjectEdit, MovedBlockLeavesLaterTextItsFontAndColour) {
  // The first block sets font and colour that the second relies on; after the move the second
  // must still paint in red with that font.
  const std::string pdf =
      pagePdf("BT /F1 24 Tf 1 0 0 rg 10 10 Td (a) Tj ET BT 120 60 Td (b) Tj ET 0 0 m 9 9 l S");
  auto edited =
      applyContentStreamObjectEdit(pdf, {{{0}, "text"}}, objectEditAction(objectEditMove{0, 40}));
  ASSERT_TRUE(edited.has_value()) << edited.error().message;
  const Render shown = render(*edited);
  // The baselines 10 and 60 are 50 pt apart, so the second block is not taken as the same line and
  // stays at 60. The first goes from 10 to 50.
  EXPECT_TRUE(shown.redIn(120, 60, 135, 78)) << "the later block lost its font or colour";
  EXPECT_TRUE(shown.redIn(10, 50, 25, 68)) << "the moved block is not where it was sent";
  // The black line from the page's corner ends at (9, 9) and is not red, so it cannot disturb this
  // check.
  EXPECT_FALSE(shown.redIn(10, 10, 25, 28)) << "the moved block is still in its old place";
}

TEST(ContentObjectEdit, ClipsOfMovedAndDeletedPathsStillClipWhatFollows) {
  // The first path fills and clips; the red square after it shows only inside that clip.
  const std::string pdf = pagePdf("0 0 50 50 re W f 1 0 0 rg 0 0 100 100 re f");
  auto moved =
      applyContentStreamObjectEdit(pdf, {{{0}, "path"}}, objectEditAction(objectEditMove{60, 0}));
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  // Deleting goes through another function, since the content-stream route refuses deletes; both
  // results must pass the same checks.
  auto deleted = applyObjectSpliceEdit(pdf, {{{0}, "path"}}, objectEditAction(objectEditDelete{}));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  for (const std::string* edited : {&*moved, &*deleted}) {
    const Render shown = render(*edited);
    // The clip must still be the square from 0 to 50 pt. The moved path itself is filled black
    // from x = 60 on, so red in the second box could only come from the later fill escaping its
    // clip.
    EXPECT_TRUE(shown.redIn(20, 20, 30, 30));
    EXPECT_FALSE(shown.redIn(70, 20, 90, 30)) << "the clip was lost";
  }
}

TEST(ContentObjectEdit, TextThatClipsStillClipsAfterItsBlockMoved) {
  // With "7 Tr BT" the block inherits its mode, which has to be written out after the clip replay.
  // With "BT 7 Tr" the mode comes back with the block's own state.
  for (const char* mode : {"7 Tr BT", "BT 7 Tr"}) {
    SCOPED_TRACE(mode);
    // A glyph in clip mode (set before or inside its block), then a red page-wide fill.
    const std::string pdf =
        pagePdf(std::string(mode) + " /F1 80 Tf 10 15 Td (I) Tj ET 1 0 0 rg 0 0 200 100 re f");
    auto moved = applyContentStreamObjectEdit(pdf, {{{0}, "text"}},
                                              objectEditAction(objectEditMove{100, 0}));
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    const Render shown = render(*moved);
    // The moved block paints nothing in mode 7. The red seen here is the later fill showing
    // through the replayed clip, which stays at the glyph's old place.
    EXPECT_TRUE(shown.redIn(10, 20, 40, 60)) << "the clip is not where the glyph was";
    // This box is far from both the old and the new glyph position, so red here means that the
    // clip is gone.
    EXPECT_FALSE(shown.redIn(150, 80, 195, 95)) << "the fill is no longer clipped";
  }
}

TEST(ContentObjectEdit, PageOfTwoStreamsComesBackAsOneEdited) {
  const std::string pdf = pagePdf("0 0 m 10 10 l S");
  auto opened = pdf::openPdfBytes(pdf, "test");
  ASSERT_TRUE(opened.has_value());
  QPDFObjectHandle page =
      QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle();
  QPDFObjectHandle second = QPDFObjectHandle::newStream(opened->pdf.get(), " 20 20 m 30 30 l S");
  // /Contents becomes an array of the fixture's stream and the new one, which a reader takes as
  // one joined content.
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newArray(
                      {page.getKey("/Contents"), opened->pdf->makeIndirectObject(second)}));
  auto twoStreams = pageimport::writeContextBytes(*opened->pdf);
  ASSERT_TRUE(twoStreams.has_value());
  // Index 1 is the path of the second stream: objects are counted across the joined content and do
  // not start again at 0 for the second stream.
  auto edited = applyContentStreamObjectEdit(*twoStreams, {{{1}, "path"}},
                                             objectEditAction(objectEditMove{5, 0}));
  ASSERT_TRUE(edited.has_value()) << edited.error().message;
  auto reread = pdf::openPdfBytes(*edited, "test");
  ASSERT_TRUE(reread.has_value());
  QPDFObjectHandle out = QPDFPageDocumentHelper(*reread->pdf).getAllPages().at(0).getObjectHandle();
  // The edit writes the joined content back as a single stream in place of the array.
  EXPECT_TRUE(out.getKey("/Contents").isStream());
  EXPECT_NE(contentOf(*edited).find("q 1 0 0 1 5 0 cm 20 20 m 30 30 l S Q"), std::string::npos)
      << contentOf(*edited);
}

TEST(FragilePageEdit, TopLevelBlocksComeFromTokens) {
  const struct {
    const char* name;
    std::string content;
    size_t blocks;
  } cases[] = {
      {"three blocks", "q 1 0 0 1 0 0 cm Q q Q q Q", 3},
      {"nested blocks count once", "q q 0 0 m Q 1 1 l Q q 2 2 m Q", 2},
      {"a Q before any q is ignored, an open block is no block", "Q q 0 0 m Q q 1 1 m", 1},
      {"a q inside a string is no operator", "BT (q) Tj ET q 0 0 m Q", 1},
  };
  // In the third case the leading Q closes nothing, "q 0 0 m Q" is the one complete block, and the
  // last q has no partner, which leaves 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findTopLevelQBlocks(c.content).size(), c.blocks);
  }
  // This function writes five decimals with their trailing zeros, unlike formatStreamNum, and puts
  // the matrix right after the first q.
  auto injected = injectMatrixAfterOpeningQ("q /Im1 Do Q", {1, 0, 0, 1, 10, -5});
  ASSERT_TRUE(injected.has_value());
  EXPECT_EQ(*injected, "q 1.00000 0.00000 0.00000 1.00000 10.00000 -5.00000 cm /Im1 Do Q");
  EXPECT_EQ(injectMatrixAfterOpeningQ("/Im1 Do", {1, 0, 0, 1, 0, 0}).error().message,
            std::string(kMsgNoBlockQ));
}

TEST(FragilePageEdit, BlockIsUsedOnlyWhenItHoldsItsObject) {
  const std::string blocks = pagePdf("q 0 0 10 10 re f Q q 20 0 10 10 re f Q q 40 0 10 10 re f Q");
  auto deleted =
      applyFragilePageObjectEdit(blocks, {{{1}, ""}}, objectEditAction(objectEditDelete{}));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  // Only the block's own bytes go. The spaces on both sides of it stay, hence the two spaces in a
  // row.
  EXPECT_EQ(contentOf(*deleted), "q 0 0 10 10 re f Q  q 40 0 10 10 re f Q");

  // Each refusal keeps its words and is declined, which sends the edit to the next route; the
  // editor's other failures stop the edit.
  const std::string mixed = pagePdf("q 0 0 10 10 re f Q 20 0 10 10 re f q 40 0 10 10 re f Q");
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<wantedRef> refs;
    std::string_view message;
    ErrorKind kind;
  };
  const Case cases[] = {
      // Object 1 is the unwrapped B, not the second block.
      {"a block that is not the object",
       mixed,
       {{{1}, ""}},
       kMsgBlockMismatch,
       ErrorKind::declined},
      {"a nested object", mixed, {{{0, 1}, ""}}, kMsgNotDirect, ErrorKind::declined},
      {"a page without blocks",
       pagePdf("0 0 m 1 1 l S"),
       {{{0}, ""}},
       kMsgNoBlocks,
       ErrorKind::declined},
      {"an empty working page", "", {{{0}, ""}}, kMsgFragileEmpty, ErrorKind::empty},
      {"nothing named", blocks, {}, kMsgNothingToEdit, ErrorKind::invalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = applyFragilePageObjectEdit(c.pdf, c.refs, objectEditAction(objectEditDelete{}));
    // Asserted first, because error() may only be read on a result that holds no value.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, std::string(c.message));
    EXPECT_EQ(refused.error().kind, c.kind);
    // Only declined refusals may move on to the next route; the empty page and the empty selection
    // stop the edit.
    EXPECT_EQ(fragileObjectEditCanFallBack(refused.error()), c.kind == ErrorKind::declined);
  }
  // The decision is the kind's: the same words under another kind stop the edit.
  EXPECT_FALSE(fragileObjectEditCanFallBack(Error{ErrorKind::failed, std::string(kMsgNotDirect)}));
}

}  // namespace
}  // namespace tarvex::pageobjects
