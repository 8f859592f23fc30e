#include <fstream>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "pageimport/annotation_carry.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/annotation_matrix.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/qpdf_io.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fixtures = ::tarvex::testing;
using fixtures::FixtureAnnotation;
using fixtures::FixtureDir;
using fixtures::FixturePage;

std::vector<double> numbers(QPDFObjectHandle arr) {
  std::vector<double> out;
  if (!arr.isArray()) return out;
  for (auto item : arr.getArrayAsVector()) {
    if (item.isNumber()) out.push_back(item.getNumericValue());
  }
  return out;
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
}

void expectPoint(PdfPoint p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

// Annotations of the first page by /Subtype (the first of each kind).
QPDFObjectHandle annotOf(QPDFObjectHandle page, const std::string& subtype) {
  for (auto ref : pageAnnotRefs(page)) {
    if (ref.getKey("/Subtype").isNameAndEquals(subtype)) return ref;
  }
  return QPDFObjectHandle::newNull();
}

FixtureAnnotation highlight() {
  FixtureAnnotation a;
  a.dict = "<< /Subtype /Highlight /Rect [10 10 50 20] /QuadPoints [10 20 50 20 10 10 50 10] >>";
  a.appearance = "1 1 0 rg 0 0 40 10 re f";
  a.withPopup = true;
  return a;
}

// A page with one annotation of each geometry kind and the broken ones a viewer meets.
FixturePage annotatedPage() {
  FixturePage page = fixtures::pageMM(210, 297);
  page.annotations = {
      highlight(),
      {.dict = "<< /Subtype /Ink /Rect [0 0 10 10] /InkList [[0 0 10 10]] >>"},
      {.dict = "<< /Subtype /Square >>"},
      {.dict = "<< /Subtype /Circle /Rect 5 >>"},
      {.dict = "<< /Subtype /Line /Rect [1 (x) 3 4] >>"},
      {.dict = "<< /Subtype /Text /Rect [0 0 5 5] >>", .direct = true},
  };
  return page;
}

TEST(AnnotationMatrices, UprightTurnMapsTheMediaBoxOntoTheScaledPage) {
  // A media box off the origin: 100 x 200 pt at (10, 20), scaled by 2 x 3 once upright.
  struct Case {
    int rotation;
    double w, h;      // size after the turn
    PdfPoint corner;  // where the media box's lower-left corner lands
  };
  const Case cases[] = {{0, 100, 200, {0, 0}},
                        {90, 200, 100, {0, 300}},
                        {180, 100, 200, {200, 600}},
                        {270, 200, 100, {400, 0}},
                        {-90, 200, 100, {400, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const PdfMatrix m = scaledPageAnnotationAffine(c.rotation, c.w, c.h, 10, 20, 2, 3);
    expectPoint(m.apply({10, 20}), c.corner.x, c.corner.y);
    const auto box = transformedRect(m, 10, 20, 110, 220);
    expectNear({box.begin(), box.end()}, {0, 0, c.w * 2, c.h * 3});
  }

  const PdfMatrix cms[] = {PdfMatrix::translate(10, 0), PdfMatrix::scale(2, 2)};
  expectPoint(affineFromOuterCMs(cms).apply({1, 1}), 12, 2);
  expectPoint(affineFromOuterCMs({}).apply({3, 4}), 3, 4);

  // A 100 x 50 page centred on 200 x 200 and turned a quarter clockwise: its centre stays on
  // the target's centre and its right edge turns downwards.
  const PdfMatrix placed = pageContentAffine(100, 50, 200, 200, 1, 1, 0, 0, 90);
  expectPoint(placed.apply({50, 25}), 100, 100);
  expectPoint(placed.apply({100, 25}), 100, 50);
  expectPoint(pageContentAffine(100, 50, 200, 200, 2, 2, 5, -5, 0).apply({100, 50}), 205, 145);
}

TEST(TransformPageAnnotations, GeometryAndAppearanceFollowTheMatrix) {
  struct Case {
    const char* name;
    PdfMatrix m;
    std::vector<double> rect;
    std::vector<double> quads;
    std::vector<double> apMatrix;  // empty: the appearance keeps no /Matrix
  };
  const Case cases[] = {
      {"move", PdfMatrix::translate(5, -3), {15, 7, 55, 17}, {15, 17, 55, 17, 15, 7, 55, 7}, {}},
      {"scale and move",
       {2, 0, 0, 2, 1, 1},
       {21, 21, 101, 41},
       {21, 41, 101, 41, 21, 21, 101, 21},
       {}},
      {"quarter turn",
       PdfMatrix::rotate(90),
       {-20, 10, -10, 50},
       {-20, 10, -20, 50, -10, 10, -10, 50},
       {0, 1, -1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDir dir;
    const auto path = dir.file("page.pdf");
    ASSERT_TRUE(fixtures::writeFixturePdf(path, {annotatedPage()}));
    auto opened = pdf::openPdf(path);
    ASSERT_TRUE(opened);
    QPDF& pdf = *opened->pdf;
    QPDFObjectHandle page = pdf.getAllPages().front();
    ASSERT_TRUE(transformPageAnnotations(pdf, page, std::nullopt, c.m));

    QPDFObjectHandle mark = annotOf(page, "/Highlight");
    expectNear(numbers(mark.getKey("/Rect")), c.rect);
    expectNear(numbers(mark.getKey("/QuadPoints")), c.quads);
    // The pop-up is listed in /Annots too and still moved only once.
    expectNear(numbers(annotOf(page, "/Popup").getKey("/Rect")), c.rect);
    QPDFObjectHandle appearance = mark.getKey("/AP").getKey("/N").getDict();
    expectNear(numbers(appearance.getKey("/Matrix")), c.apMatrix);
    if (!c.apMatrix.empty()) {
      // The appearance's box after its matrix has the turned rectangle's shape, so the viewer
      // fits it without squeezing.
      const auto m = numbers(appearance.getKey("/Matrix"));
      ASSERT_EQ(m.size(), 6u);
      const auto box = transformedRect({m[0], m[1], m[2], m[3], m[4], m[5]}, 0, 0, 40, 10);
      EXPECT_NEAR(box[2] - box[0], c.rect[2] - c.rect[0], 1e-6);
      EXPECT_NEAR(box[3] - box[1], c.rect[3] - c.rect[1], 1e-6);
    }
    const PdfPoint inkEnd = c.m.apply({10, 10});
    expectNear(numbers(annotOf(page, "/Ink").getKey("/InkList").getArrayItem(0)),
               {c.m.e, c.m.f, inkEnd.x, inkEnd.y});
    // Broken annotations stay as they were.
    EXPECT_FALSE(annotOf(page, "/Square").hasKey("/Rect"));
    EXPECT_TRUE(annotOf(page, "/Circle").getKey("/Rect").isInteger());
    EXPECT_EQ(annotOf(page, "/Line").getKey("/Rect").unparse(), "[ 1 (x) 3 4 ]");

    const auto out = dir.file("out.pdf");
    ASSERT_TRUE(writeContextFile(pdf, out));
    EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
  }
}

TEST(TransformPageAnnotations, TargetsMustBeOnThePage) {
  FixtureDir dir;
  const auto path = dir.file("page.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(path, {annotatedPage()}));
  auto opened = pdf::openPdf(path);
  ASSERT_TRUE(opened);
  QPDFObjectHandle page = opened->pdf->getAllPages().front();
  const int mark = annotOf(page, "/Highlight").getObjectID();
  auto missing = transformPageAnnotations(*opened->pdf, page, std::set<int>{mark, 9999},
                                          PdfMatrix::translate(1, 1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "주석을 찾지 못했습니다");
  expectNear(numbers(annotOf(page, "/Highlight").getKey("/Rect")), {10, 10, 50, 20});
  ASSERT_TRUE(transformPageAnnotations(*opened->pdf, page, std::set<int>{mark},
                                       PdfMatrix::translate(1, 1)));
  expectNear(numbers(annotOf(page, "/Highlight").getKey("/Rect")), {11, 11, 51, 21});
  expectNear(numbers(annotOf(page, "/Ink").getKey("/Rect")), {0, 0, 10, 10});
}

// A page-writer document with pages of `sizes` (pt), as the writers build it (`before` adds to
// it what it holds already): the carries go onto its pages in memory, then it is written once.
Status carryAndWrite(const std::vector<std::pair<double, double>>& sizes,
                     std::span<const AnnotationCarry> carries, const fs::path& out,
                     const std::function<void(QPDF&)>& before = {}) {
  PageWriter writer;
  for (const auto& [w, h] : sizes) writer.addPage(w, h);
  if (before) before(writer.document());
  JoinImporter importer = newJoinImporter();
  if (auto st = carryImportedAnnotations(importer, writer, carries); !st) return st;
  return closeImportedPDF(importer, writer, out);
}

TEST(CarryImportedAnnotations, CarriesAnnotationsLinksAndFieldsThroughATurn) {
  FixtureDir dir;
  FixturePage first = fixtures::pageMM(210, 297);
  first.annotations = {
      highlight(),
      {.dict = "<< /Subtype /Link /Rect [100 100 150 120] >>", .destPage = 1},
      {.dict = "<< /Subtype /Link /Rect [100 200 150 220] >>", .destPage = 0},
      {.dict = "<< /Subtype /Widget /Rect [100 300 200 320] /MK << /R 0 >> >>",
       .appearance = "0 0 1 rg 0 0 100 20 re f",
       .appearanceBBox = {0, 0, 100, 20},
       .fieldName = "customer"},
      {.dict = "<< /Subtype /Text /Rect [0 0 5 5] >>", .direct = true},
  };
  const auto src = dir.file("src.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {first, fixtures::pageMM(210, 297)}));
  const auto out = dir.file("out.pdf");

  // The source page turned a quarter counter-clockwise onto the landscape page, which already
  // holds an annotation of its own.
  const PdfMatrix m{0, 1, -1, 0, 842, 0};
  const AnnotationCarry carry{.sourcePath = src.string(), .m = m};
  auto kept = carryAndWrite({{842, 595}}, {&carry, 1}, out, [](QPDF& doc) {
    QPDFObjectHandle target = doc.getAllPages().front();
    QPDFObjectHandle own = doc.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [1 1 2 2] >>"));
    own.replaceKey("/P", target);
    target.replaceKey("/Annots", QPDFObjectHandle::newArray({own}));
  });
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));

  auto opened = pdf::openPdf(out);
  ASSERT_TRUE(opened);
  QPDF& pdf = *opened->pdf;
  QPDFObjectHandle page = pdf.getAllPages().front();
  const auto refs = pageAnnotRefs(page);
  // The target's own square, the highlight and its pop-up, the link to this page, the widget;
  // the link to page 2 has no page to lead to here and the direct note is not carried.
  ASSERT_EQ(refs.size(), 5u);
  EXPECT_TRUE(QPDFObjectHandle(refs.front()).getKey("/Subtype").isNameAndEquals("/Square"));
  for (auto ref : refs) EXPECT_EQ(ref.getKey("/P").getObjGen(), page.getObjGen());
  QPDFObjectHandle link = annotOf(page, "/Link");
  expectNear(numbers(link.getKey("/Rect")), {622, 100, 642, 150});
  EXPECT_EQ(link.getKey("/Dest").getArrayItem(0).getObjGen(), page.getObjGen());

  QPDFObjectHandle mark = annotOf(page, "/Highlight");
  expectNear(numbers(mark.getKey("/Rect")), {822, 10, 832, 50});
  expectNear(numbers(mark.getKey("/AP").getKey("/N").getDict().getKey("/Matrix")),
             {0, 1, -1, 0, 0, 0});
  EXPECT_EQ(mark.getKey("/Popup").getKey("/Parent").getObjGen(), mark.getObjGen());

  QPDFObjectHandle widget = annotOf(page, "/Widget");
  EXPECT_EQ(widget.getKey("/MK").getKey("/R").getIntValue(), 90);
  QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
  ASSERT_TRUE(form.isDictionary());
  ASSERT_EQ(form.getKey("/Fields").getArrayNItems(), 1);
  EXPECT_EQ(form.getKey("/Fields").getArrayItem(0).getObjGen(), widget.getObjGen());
  EXPECT_EQ(form.getKey("/Fields").getArrayItem(0).getKey("/T").getUTF8Value(), "customer");
  EXPECT_TRUE(form.getKey("/DA").isString());
}

TEST(CarryImportedAnnotations, TurnedAppearanceRendersTurned) {
  // Red left half, blue right half; turned a quarter counter-clockwise about the page centre,
  // red must end up below blue (a squeezed appearance would keep them side by side).
  FixtureDir dir;
  FixturePage page = fixtures::pageMM(100, 100);
  page.annotations = {{.dict = "<< /Subtype /Square /Rect [20 20 100 40] >>",
                       .appearance = "1 0 0 rg 0 0 40 20 re f 0 0 1 rg 40 0 40 20 re f",
                       .appearanceBBox = {0, 0, 80, 20}}};
  const auto src = dir.file("src.pdf");
  const auto out = dir.file("out.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {page}));
  const double c = page.mediaBox.urx / 2;
  const PdfMatrix turn =
      PdfMatrix::translate(-c, -c) * PdfMatrix::rotate(90) * PdfMatrix::translate(c, c);
  const AnnotationCarry carry{.sourcePath = src.string(), .m = turn};
  ASSERT_TRUE(carryAndWrite({{page.mediaBox.urx, page.mediaBox.ury}}, {&carry, 1}, out));
  auto rendered = testing::renderPage(out);
  ASSERT_TRUE(rendered) << rendered.error().message;
  // The turned rectangle spans x 243..263 and y 20..100 pt, i.e. rows 183..263 from the top.
  EXPECT_GT(rendered->share(246, 226, 260, 260, {255, 0, 0}), 0.9);
  EXPECT_GT(rendered->share(246, 186, 260, 220, {0, 0, 255}), 0.9);
}

TEST(CarryImportedAnnotations, BrokenAnnotationsAreCarriedAsFarAsTheyRead) {
  FixtureDir dir;
  const auto src = dir.file("src.pdf");
  const auto out = dir.file("out.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {annotatedPage()}));
  const AnnotationCarry carry{.sourcePath = src.string(), .m = PdfMatrix::translate(5, 5)};
  ASSERT_TRUE(carryAndWrite({{595, 842}}, {&carry, 1}, out));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
  auto opened = pdf::openPdf(out);
  ASSERT_TRUE(opened);
  QPDFObjectHandle page = opened->pdf->getAllPages().front();
  // Everything held by reference travels, the direct note does not.
  EXPECT_EQ(pageAnnotRefs(page).size(), 6u);
  EXPECT_FALSE(annotOf(page, "/Square").hasKey("/Rect"));
  EXPECT_TRUE(annotOf(page, "/Circle").getKey("/Rect").isInteger());
  // The copy keeps the numbers of a damaged rectangle: too few for a box, so its one pair moves.
  expectNear(numbers(annotOf(page, "/Line").getKey("/Rect")), {6, 8});
}

// A source without annotations, one that is no PDF, one that is missing and a blank path give
// the page nothing and fail nothing: the page is written as it was drawn.
TEST(CarryImportedAnnotations, NothingToCarryLeavesThePageAlone) {
  FixtureDir dir;
  const auto plain = dir.file("plain.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(plain, {fixtures::pageMM(50, 50)}));
  const auto garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "not a pdf";
  for (const fs::path& src : {plain, garbage, dir.file("missing.pdf"), fs::path("  ")}) {
    SCOPED_TRACE(src.string());
    const auto out = dir.file("out.pdf");
    const AnnotationCarry carry{.sourcePath = src.string(), .m = PdfMatrix::identity()};
    ASSERT_TRUE(carryAndWrite({{100, 100}}, {&carry, 1}, out));
    EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
    auto opened = pdf::openPdf(out);
    ASSERT_TRUE(opened);
    QPDFObjectHandle page = opened->pdf->getAllPages().front();
    EXPECT_FALSE(page.hasKey("/Annots"));
    EXPECT_FALSE(opened->pdf->getRoot().hasKey("/AcroForm"));
  }
}

// Several sources onto the pages of one document: each carry lands on its own page through its
// own matrix, after what the page already took; a page the document lacks and a source that
// cannot be read take nothing.
TEST(CarryImportedAnnotations, EachCarryLandsOnItsOwnPage) {
  FixtureDir dir;
  FixturePage square = fixtures::pageMM(50, 50);
  square.annotations = {{.dict = "<< /Subtype /Square /Rect [10 10 20 20] >>"}};
  FixturePage circle = fixtures::pageMM(50, 50);
  circle.annotations = {{.dict = "<< /Subtype /Circle /Rect [0 0 5 5] >>"}};
  const auto src = dir.file("src.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {square, circle}));
  const auto garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "not a pdf";
  const auto out = dir.file("out.pdf");

  const std::vector<AnnotationCarry> carries = {
      {.targetPage = 1, .sourcePath = src, .sourcePageNo = 1, .m = PdfMatrix::translate(50, 0)},
      {.targetPage = 0, .sourcePath = src, .sourcePageNo = 2, .m = PdfMatrix::translate(1, 2)},
      {.targetPage = 0, .sourcePath = src, .sourcePageNo = 1, .m = PdfMatrix::identity()},
      {.targetPage = 2, .sourcePath = src, .sourcePageNo = 1, .m = PdfMatrix::identity()},
      {.targetPage = 0, .sourcePath = garbage, .sourcePageNo = 1, .m = PdfMatrix::identity()},
  };
  auto carried = carryAndWrite({{283.5, 141.7}, {283.5, 141.7}}, carries, out);
  ASSERT_TRUE(carried) << carried.error().message;
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
  auto opened = pdf::openPdf(out);
  ASSERT_TRUE(opened);
  const auto pages = opened->pdf->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pageAnnotRefs(pages[0]).size(), 2u);
  expectNear(numbers(annotOf(pages[0], "/Circle").getKey("/Rect")), {1, 2, 6, 7});
  expectNear(numbers(annotOf(pages[0], "/Square").getKey("/Rect")), {10, 10, 20, 20});
  ASSERT_EQ(pageAnnotRefs(pages[1]).size(), 1u);
  expectNear(numbers(annotOf(pages[1], "/Square").getKey("/Rect")), {60, 10, 70, 20});
}

TEST(AnnotationBytes, TransferAndSeedRestoration) {
  FixtureDir dir;
  FixturePage seedPage = fixtures::pageMM(100, 100);
  seedPage.annotations = {{.dict = "<< /Subtype /Square /Rect [10 10 50 20] >>"}};
  const auto seedPath = dir.file("seed.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(seedPath, {seedPage}));
  const std::string seed = *pdf::readFileBytes(seedPath);
  const auto plainPath = dir.file("plain.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(plainPath, {fixtures::pageMM(100, 100)}));
  const std::string plain = *pdf::readFileBytes(plainPath);

  auto unchanged = transferAnnotationBytes(plain, seed, PdfMatrix::translate(3, 3));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, seed);
  EXPECT_FALSE(pdfHasPageAnnots(plain));
  EXPECT_TRUE(pdfHasPageAnnots(seed));

  auto moved = [&](double by) {
    auto ctx = readSinglePageContext(seed);
    EXPECT_TRUE(ctx);
    EXPECT_TRUE(
        transformPageAnnotations(ctx->pdf(), ctx->page, std::nullopt, PdfMatrix::translate(by, 0)));
    return *writeContextBytes(ctx->pdf());
  };
  const std::string slightly = moved(0.8);
  EXPECT_EQ(keepSeedAnnotations(seed, slightly), slightly);
  const std::string restored = keepSeedAnnotations(seed, moved(1.0));
  auto rects = annotationRectList(restored);
  ASSERT_TRUE(rects);
  ASSERT_EQ(rects->size(), 1u);
  expectNear(rects->front(), {10, 10, 50, 20});
}

TEST(DeletePageAnnotations, RemovesPopupsFieldsAndFinallyTheList) {
  FixtureDir dir;
  FixturePage page = fixtures::pageMM(100, 100);
  page.annotations = {
      highlight(),
      {.dict = "<< /Subtype /Widget /Rect [0 0 20 10] >>", .fieldName = "name"},
  };
  const auto path = dir.file("page.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(path, {page}));
  auto ctx = readSinglePageContext(*pdf::readFileBytes(path));
  ASSERT_TRUE(ctx);
  QPDF& pdf = ctx->pdf();
  const int mark = annotOf(ctx->page, "/Highlight").getObjectID();
  const int widget = annotOf(ctx->page, "/Widget").getObjectID();

  EXPECT_FALSE(deletePageAnnotations(pdf, ctx->page, {9999}));
  ASSERT_TRUE(deletePageAnnotations(pdf, ctx->page, {mark}));
  const auto left = pageAnnotRefs(ctx->page);
  ASSERT_EQ(left.size(), 1u);  // the pop-up went with its highlight
  EXPECT_EQ(left.front().getObjectID(), widget);
  ASSERT_TRUE(deletePageAnnotations(pdf, ctx->page, {widget}));
  EXPECT_FALSE(ctx->page.hasKey("/Annots"));
  EXPECT_EQ(pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);
}

}  // namespace
}  // namespace tarvex::pageimport
