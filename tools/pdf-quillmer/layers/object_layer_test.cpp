/*
 * Exercises reading and changing the layer of page objects and annotations, on small PDFs
 * assembled from raw objects. Each test writes its PDF through the fixture, runs a move or a read
 * on that path, and reads the outcome back from the file the move reports, so the two operations
 * check each other. Some tests also open the output with qpdf, render it or extract its text. The
 * fixture installs a render engine before a test body runs, and its sink counts registered
 * results, which separates a written file from an unchanged one.
 */
#include "layers/object_layer.hpp"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "layers/layer_list.hpp"
#include "layers/layers_test_pdf.hpp"
#include "layers/object_layer_content.hpp"
#include "layers/object_paints.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_render_check.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::layers {
namespace {

using pageimport::testing::renderPage;
using pageimport::testing::Rgb;
using pageobjects::PageObjectRef;
using testpdf::contentObject;
using testpdf::RawObject;

// Registers objects 10 and 11 as layers, both switched on. A catalog that uses this needs those
// two objects in the file, which withLayers adds.
constexpr const char* kTwoLayers =
    "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /Order [10 0 R 11 0 R] /ON [10 0 R 11 0 R] "
    ">> >>";

// Callers must leave object numbers 10 and 11 free. A comes before B, and the tests rely on that
// when they take row 1 of the layer list as B.
std::vector<RawObject> withLayers(std::vector<RawObject> objects) {
  objects.push_back(testpdf::layerObject(10, "(A)"));
  objects.push_back(testpdf::layerObject(11, "(B)"));
  return objects;
}

// One 200 pt page: a square on A (MC0), one on B (MC1), one on no layer, and two annotations,
// 12 on A and 13 on none.
std::string layeredPage(const std::string& content =
                            "/OC /MC0 BDC 1 0 0 rg 0 0 10 10 re f EMC\n"
                            "/OC /MC1 BDC 0 1 0 rg 20 0 10 10 re f EMC\n"
                            "0 0 1 rg 40 0 10 10 re f",
                        const std::string& properties = "/MC0 10 0 R /MC1 11 0 R") {
  // Annotation 12 carries /OC in its own dictionary, while the squares get their layer from marked
  // content resolved through /Properties. Both ways of being on a layer are thus on one page.
  std::vector<RawObject> objects = withLayers({
      {1, 0, std::string("<< /Type /Catalog /Pages 2 0 R ") + kTwoLayers + " >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
       "/Properties << " +
           properties + " >> >> /Annots [12 0 R 13 0 R] >>"},
      contentObject(4, content),
      {12, 0, "<< /Type /Annot /Subtype /Square /Rect [0 100 10 110] /OC 10 0 R >>"},
      {13, 0, "<< /Type /Annot /Subtype /Square /Rect [20 100 30 110] >>"},
  });
  // Optional content came into the format with PDF 1.5, hence the version.
  return testpdf::rawPdf(objects, "1.5");
}

// A top-level object, counted from 0 in content order: in layeredPage, 0 is the square on A, 1 the
// one on B and 2 the one on no layer. The path stays empty.
PageObjectRef object(int64_t index) {
  return {index, "", {}};
}
// The path runs from the outside in: {0, 1} is the second child of the form that is page object 0.
// It must not be empty, because of back(). Braced initialisers are evaluated left to right, so
// back() is read before the vector is moved away.
PageObjectRef inForm(std::vector<int64_t> path) {
  return {path.back(), "", std::move(path)};
}
// Annotations are named by PDF object number, not by their place in /Annots, so a reference holds
// only for the file it was read from.
PageObjectRef annotation(int64_t number) {
  return {number, "annotation", {}};
}

// The object numbers of page 1's annotations, in /Annots order.
std::vector<int> annotNumbers(const std::string& path) {
  std::vector<int> out;
  auto opened = pdf::openPdf(path);
  // ASSERT_TRUE would not compile in a function that returns a value, so a failed open is recorded
  // here and the list comes back empty.
  EXPECT_TRUE(opened);
  if (!opened) return out;
  QPDFObjectHandle page = opened->pdf->getAllPages().front();
  for (QPDFObjectHandle annot : page.getKey("/Annots").getArrayAsVector()) {
    out.push_back(annot.getObjectID());
  }
  return out;
}

// Gives each test its own files and sink, and short forms of the two operations under test.
class ObjectLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
    // Counts registrations and accepts each one. The lambda captures this, which holds because the
    // sink is a member of the same fixture.
    sink_.trackResult = [this](std::string_view) {
      ++tracked_;
      return ok();
    };
  }
  // Takes the engine out again so that it does not stay installed after the test; the next SetUp
  // installs a fresh one.
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = dir_.file(name);
    testpdf::writeFile(path, bytes);
    return path.string();
  }

  // Hands the layer name on untouched, so tests can pass " A " with blanks, or an empty name to
  // take objects off their layer. The Result is returned unchecked because some tests expect a
  // refusal.
  Result<PDFLayerMoveResult> move(const std::string& path, std::string layer,
                                  std::vector<PageObjectRef> refs, int pageNo = 1) {
    return movePageObjectsToLayer(path, PDFLayerObjectMove{std::move(layer), pageNo, refs}, sink_,
                                  renderEngineJobs());
  }

  PDFObjectLayer layerOf(const std::string& path, std::vector<PageObjectRef> refs, int pageNo = 1) {
    auto read = readPageObjectLayer(path, PDFObjectLayerQuery{pageNo, std::move(refs)});
    // The message is only evaluated when the expectation fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(read) << read.error().message;
    // No test expects the name "<unread>", so a failed read also fails the comparison at the
    // caller.
    return read ? *read : PDFObjectLayer{"<unread>", false, false};
  }

  // Declared ahead of dir_, so it is built first and destroyed last.
  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  LayerResultSink sink_;
  int tracked_ = 0;
};

TEST_F(ObjectLayer, ReadsTheLayerOfObjectsAndAnnotations) {
  const std::string path = file("in.pdf", layeredPage());
  struct Case {
    std::string name;
    std::vector<PageObjectRef> refs;
    PDFObjectLayer want;
  };
  // The expected values are the common layer name, whether the references disagree, and whether
  // there was anything to read. Being on no layer counts as an answer of its own: annotation 13
  // beside annotation 12 is mixed, not A. An empty selection is no error when reading; it only
  // clears the last flag.
  const std::vector<Case> cases{
      {"outside every sequence", {object(2)}, {"", false, true}},
      {"on A", {object(0)}, {"A", false, true}},
      {"on A and B", {object(0), object(1)}, {"", true, true}},
      {"an annotation on A beside an object on A", {annotation(12), object(0)}, {"A", false, true}},
      {"an annotation on no layer beside one on A",
       {annotation(13), annotation(12)},
       {"", true, true}},
      {"nothing readable", {}, {"", false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(layerOf(path, c.refs), c.want) << c.name;
}

// Runs a chain of moves. Those that start from the source file must leave its bytes alone, which
// the last line checks against the copy taken here at the start.
TEST_F(ObjectLayer, MovesIntoARegisteredNewFileAndSaysWhenNothingChanges) {
  const std::string path = file("in.pdf", layeredPage());
  const std::string before = testing::fileBytes(path);

  auto onA = move(path, "A", {object(1)});
  ASSERT_TRUE(onA) << onA.error().message;
  EXPECT_EQ(onA->moved, 1);
  EXPECT_FALSE(onA->unchanged);
  EXPECT_EQ(tracked_, 1);
  EXPECT_TRUE(testing::checkWithQpdfTool(onA->filePath));
  // Object 1 was on B. The same indexes still name the same squares in the new file, since the
  // move keeps the content order.
  EXPECT_EQ(layerOf(onA->filePath, {object(0), object(1)}), (PDFObjectLayer{"A", false, true}));
  EXPECT_EQ(layerOf(onA->filePath, {object(2)}), (PDFObjectLayer{"", false, true}));

  // Already there: the same path, nothing written.
  for (const auto& refs : std::vector<std::vector<PageObjectRef>>{{object(0)}, {annotation(12)}}) {
    // The blanks around the name must not matter: taken literally, " A " would be a new layer and
    // the move would not be unchanged.
    auto same = move(path, " A ", refs);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_TRUE(same->unchanged);
    EXPECT_EQ(same->moved, 0);
    EXPECT_EQ(same->filePath, path);
  }
  auto off = move(path, "", {object(2)});
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->unchanged) << "an object on no layer taken off stays";
  // Still the one registration of the first move; the three unchanged calls added none.
  EXPECT_EQ(tracked_, 1);

  // A new layer is made for a name no layer has; objects and annotations count together.
  auto fresh = move(path, "Cut", {object(2), object(0), annotation(13)});
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(fresh->moved, 3);
  // The writer numbers objects afresh: the annotations are found again in the new file.
  const std::vector<int> annots = annotNumbers(fresh->filePath);
  ASSERT_EQ(annots.size(), 2u);
  // The /Annots order survives the rewrite, so annots[1] is the former 13 and annots[0] the former
  // 12.
  EXPECT_EQ(layerOf(fresh->filePath, {object(0), object(2), annotation(annots[1])}),
            (PDFObjectLayer{"Cut", false, true}));
  auto rows = listPDFLayers(fresh->filePath);
  ASSERT_TRUE(rows);
  // A and B stay, and the new layer comes last.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].name, "Cut");

  // The two leave different layers in one call: object 0 is on Cut, the first annotation still on
  // A.
  auto takenOff = move(fresh->filePath, "", {object(0), annotation(annots[0])});
  ASSERT_TRUE(takenOff) << takenOff.error().message;
  EXPECT_EQ(takenOff->moved, 2);
  // This file was written anew as well, so the annotation number is looked up again instead of
  // reusing annots[0].
  EXPECT_EQ(layerOf(takenOff->filePath,
                    {object(0), annotation(annotNumbers(takenOff->filePath).front())}),
            (PDFObjectLayer{"", false, true}));
  EXPECT_EQ(testing::fileBytes(path), before);
}

// Page 1 and page 2 paint the same form, which has no resources of its own: a red square and a
// blue one on A. Moving the blue one of page 1 onto B leaves page 2's form as it was.
TEST_F(ObjectLayer, AFormChildMovesInACopyThatSparesTheFormsOtherUse) {
  // Both pages define /MC0 themselves, because the form has no /Resources and its layer name must
  // resolve through the page that paints it.
  const std::string page =
      "/Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Fm0 7 0 R "
      ">> /Properties << /MC0 10 0 R >> >>";
  std::vector<RawObject> objects = withLayers({
      {1, 0, std::string("<< /Type /Catalog /Pages 2 0 R ") + kTwoLayers + " >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, 0, "<< " + page + " /Contents 4 0 R >>"},
      contentObject(4, "q /Fm0 Do Q"),
      {5, 0, "<< " + page + " /Contents 6 0 R >>"},
      contentObject(6, "q /Fm0 Do Q"),
      contentObject(7, "/OC /MC0 BDC 1 0 0 rg 10 10 30 30 re f 0 0 1 rg 60 10 30 30 re f EMC",
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "),
  });
  const std::string path = file("form.pdf", testpdf::rawPdf(objects, "1.5"));
  // Object 0 of the page is the form and child 1 its blue square. Both squares share one
  // marked-content sequence, so the move has to split it.
  auto moved = move(path, "B", {inForm({0, 1})});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moved, 1);
  EXPECT_TRUE(testing::checkWithQpdfTool(moved->filePath));
  EXPECT_EQ(layerOf(moved->filePath, {inForm({0, 1})}), (PDFObjectLayer{"B", false, true}));
  EXPECT_EQ(layerOf(moved->filePath, {inForm({0, 0})}), (PDFObjectLayer{"A", false, true}));
  // The same path on page 2 still answers A; an edit of the shared form in place would answer B
  // here.
  EXPECT_EQ(layerOf(moved->filePath, {inForm({0, 1})}, 2), (PDFObjectLayer{"A", false, true}));

  // Hidden B blanks the blue square of page 1 only; the red stays everywhere.
  auto opened = pdf::openPdf(moved->filePath);
  ASSERT_TRUE(opened);
  auto rows = listPDFLayers(moved->filePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // Row 1 is B. Its id comes from a listing of the same file that is open here, so it fits this
  // document.
  ASSERT_TRUE(applyPDFLayerVisibility(*opened->pdf, {{(*rows)[1].id, false}}));
  const auto hidden = dir_.file("hidden.pdf");
  ASSERT_TRUE(pdf::writePdf(*opened->pdf, hidden));
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255};
  for (int pageIndex : {0, 1}) {
    auto shown = renderPage(hidden, pageIndex);
    ASSERT_TRUE(shown) << shown.error().message;
    // The samples stay 5 inside each square and count rows from the top: a square from y 10 to 40
    // on a 200 pt page covers rows 160 to 190, sampled from 165 to 185. The page index counts from
    // 0 here, unlike the page number given to move.
    EXPECT_GT(shown->share(15, 165, 35, 185, red), 0.9) << pageIndex;
    EXPECT_GT(shown->share(65, 165, 85, 185, pageIndex == 0 ? white : blue), 0.9) << pageIndex;
  }
}

// A form only this use paints is not kept beside its copy: the file holds one form, as before.
TEST_F(ObjectLayer, AFormPaintedOnceIsReplacedByItsCopy) {
  std::vector<RawObject> objects = withLayers({
      {1, 0, std::string("<< /Type /Catalog /Pages 2 0 R ") + kTwoLayers + " >>"},
      {2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, 0,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
       "/XObject << /Fm0 7 0 R >> >> >>"},
      contentObject(4, "/Fm0 Do"),
      contentObject(7, "/OC /MC0 BDC 0 0 1 1 re f 2 2 1 1 re f EMC",
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                    "/Properties << /MC0 10 0 R >> >> "),
  });
  const std::string path = file("once.pdf", testpdf::rawPdf(objects, "1.5"));
  // The first of two squares in one sequence moves to B; the second must stay on A, as the last
  // check reads.
  auto moved = move(path, "B", {inForm({0, 0})});
  ASSERT_TRUE(moved) << moved.error().message;
  auto opened = pdf::openPdf(moved->filePath);
  ASSERT_TRUE(opened);
  int forms = 0;
  // Looks through all objects of the file, not just those the page names, so that a leftover
  // original would be counted too.
  for (QPDFObjectHandle o : opened->pdf->getAllObjects()) {
    if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Form")) ++forms;
  }
  EXPECT_EQ(forms, 1);
  EXPECT_EQ(layerOf(moved->filePath, {inForm({0, 0})}), (PDFObjectLayer{"B", false, true}));
  EXPECT_EQ(layerOf(moved->filePath, {inForm({0, 1})}), (PDFObjectLayer{"A", false, true}));
}

// A page that inherits its resources from the page tree gets its own copy before a name is
// added, so the font and the layer names it inherits still resolve.
TEST_F(ObjectLayer, InheritedResourcesComeDownBeforeANameIsAdded) {
  std::vector<RawObject> objects = withLayers({
      {1, 0, std::string("<< /Type /Catalog /Pages 2 0 R ") + kTwoLayers + " >>"},
      {2, 0,
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font "
       "/Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << /MC0 10 0 R >> >> >>"},
      {3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      contentObject(4, "/OC /MC0 BDC BT /F1 12 Tf 20 100 Td (Kept) Tj ET EMC 0 0 9 9 re f"),
  });
  const std::string path = file("inherited.pdf", testpdf::rawPdf(objects, "1.5"));
  // Object 0 is the text on A and object 1 the bare rectangle. Cut is new, so the page needs a
  // property name that the inherited resources lack.
  auto moved = move(path, "Cut", {object(1)});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(layerOf(moved->filePath, {object(0)}), (PDFObjectLayer{"A", false, true}));
  EXPECT_EQ(layerOf(moved->filePath, {object(1)}), (PDFObjectLayer{"Cut", false, true}));
  auto text = pageimport::testing::extractText(moved->filePath);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("Kept"), std::string::npos) << *text;
  auto opened = pdf::openPdf(moved->filePath);
  ASSERT_TRUE(opened);
  QPDFObjectHandle page = opened->pdf->getAllPages().front();
  // getKey does not climb the page tree, so a dictionary here belongs to the page itself. It hides
  // the inherited one as a whole, which is why /F1 and /MC0 must be in it too.
  QPDFObjectHandle resources = page.getKey("/Resources");
  ASSERT_TRUE(resources.isDictionary());
  EXPECT_TRUE(resources.getKey("/Font").hasKey("/F1"));
  EXPECT_TRUE(resources.getKey("/Properties").hasKey("/MC0"));
}

// In a PDF name #20 stands for a space, so /MC#200 is the name "MC 0". The lookup has to compare
// decoded names, and the writer has to escape the name again.
TEST_F(ObjectLayer, APropertyNameIsReadDecodedAndReused) {
  const std::string path =
      file("escaped.pdf",
           layeredPage("/OC /MC#200 BDC 0 0 10 10 re f EMC 20 0 10 10 re f", "/MC#200 10 0 R"));
  EXPECT_EQ(layerOf(path, {object(0)}), (PDFObjectLayer{"A", false, true}));
  auto same = move(path, "A", {object(0)});
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_TRUE(same->unchanged);
  auto moved = move(path, "A", {object(1)});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moved, 1);
  auto opened = pdf::openPdf(moved->filePath);
  ASSERT_TRUE(opened);
  auto content = pageimport::readPageContent(opened->pdf->getAllPages().front());
  ASSERT_TRUE(content && *content);
  // Layer A already has a property name on this page, so the move must use it and add none of its
  // own.
  EXPECT_EQ((*content)->find("TarvexL"), std::string::npos) << **content;
  // Written unescaped, the operand would parse as the name /MC followed by the number 0.
  EXPECT_NE((*content)->find("EMC /OC /MC#200 BDC\n20 0 10 10 re f\nEMC"), std::string::npos)
      << **content;
}

// Every refusal leaves nothing behind: no file written, none registered.
TEST_F(ObjectLayer, BadSelectionsAreRefusedWithNothingWritten) {
  const std::string plain = file("in.pdf", layeredPage());
  const std::string unbalanced = file("q.pdf", layeredPage("0 0 10 10 re f Q"));
  // Object 1 lies two sequences deep, in /Span inside /OC. EMC closes the innermost sequence, so
  // the /OC one cannot be ended around this object without cutting through /Span.
  const std::string nested =
      file("nested.pdf", layeredPage("/OC /MC0 BDC 0 0 1 1 re f /Span BMC 2 2 1 1 re f EMC EMC"));
  // The segmenter counts an empty show, the engine does not: the path would be object 1 to the
  // rewrite and object 0 to the engine.
  const std::string mismatch = file("kinds.pdf", layeredPage("BT /F1 9 Tf [] TJ ET 0 0 1 1 re f"));
  struct Case {
    std::string name;
    std::string path;
    std::vector<PageObjectRef> refs;
    int pageNo;
    std::string error;
  };
  // Each case breaks one thing. The path {0, 0} fails because object 0 is a square and has no
  // children, and page 2 fails because the file has one page.
  const std::vector<Case> cases{
      {"no objects", plain, {}, 1, kSelectObjects},
      {"a reference past the objects", plain, {object(9)}, 1, kObjectMismatch},
      {"a negative reference", plain, {object(-1)}, 1, kBadObjectIndex},
      {"a path through a path", plain, {inForm({0, 0})}, 1, kGroupObjectNotFound},
      {"an annotation not on the page", plain, {annotation(77)}, 1, kAnnotsNotFound},
      {"a page past the end", plain, {object(0)}, 2, "페이지 번호는 1~1 범위여야 합니다"},
      {"unbalanced q and Q", unbalanced, {object(0)}, 1, std::string(pageobjects::kMsgUnbalancedQ)},
      {"interleaved marked content", nested, {object(1)}, 1, kMarksOverlap},
      {"objects the engine sees otherwise", mismatch, {object(1)}, 1, kObjectNotMovable},
      {"a file that is no PDF", file("bad.pdf", "%PDF-1.4 nothing"), {object(0)}, 1, ""},
  };
  for (const Case& c : cases) {
    // No object is on a layer called Cut, so no case can pass as unchanged before its fault is
    // met.
    auto got = move(c.path, "Cut", c.refs, c.pageNo);
    ASSERT_FALSE(got) << c.name;
    // An empty error stands for any message; for the file that is no PDF only the refusal is
    // checked.
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().message, c.error) << c.name;
    }
  }
  EXPECT_EQ(tracked_, 0);
  EXPECT_EQ(temp_.countPrefixed(kLayerFilePrefix), 0);
}

// Reading gives the same messages as moving for the same bad references. Page 0 tests the lower
// end of the range, where the move test takes the upper one.
TEST_F(ObjectLayer, ReadingRefusesWhatItCannotName) {
  const std::string path = file("in.pdf", layeredPage());
  struct Case {
    std::vector<PageObjectRef> refs;
    int pageNo;
    std::string error;
  };
  const std::vector<Case> cases{
      {{object(9)}, 1, kObjectMismatch},
      {{object(-1)}, 1, kBadObjectIndex},
      {{inForm({2, 0})}, 1, kGroupObjectNotFound},
      {{annotation(77)}, 1, kAnnotsNotFound},
      {{object(0)}, 0, "페이지 번호는 1~1 범위여야 합니다"},
  };
  for (const Case& c : cases) {
    auto got = readPageObjectLayer(path, PDFObjectLayerQuery{c.pageNo, c.refs});
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().message, c.error);
  }
}

}  // namespace
}  // namespace tarvex::layers
