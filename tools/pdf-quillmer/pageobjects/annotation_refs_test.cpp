/*
 * Checks which annotations a selection rectangle offers and what editing them by object number
 * does to the document. Both tests start from the bytes of annotatedPage(), and Parsed opens such
 * bytes to find object numbers beforehand and to read geometry afterwards. The edit cases look
 * objects up in the rewritten file by the numbers found in the source, so they also rely on the
 * rewrite keeping object numbers.
 */
#include "pageobjects/annotation_refs.hpp"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageobjects/page_listing.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

// A 200 x 100 pt page: a highlight with its pop-up (also listed in /Annots), a link, a widget,
// a square, and a square written directly into /Annots.
std::string annotatedPage() {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.annotations.push_back(
      {.dict =
           "<< /Subtype /Highlight /Rect [10 10 50 20] /QuadPoints [10 20 50 20 10 10 50 10] >>",
       .withPopup = true});
  page.annotations.push_back({.dict = "<< /Subtype /Link /Rect [60 10 90 20] >>"});
  page.annotations.push_back(
      {.dict = "<< /Subtype /Widget /Rect [60 40 90 50] >>", .fieldName = "f1"});
  page.annotations.push_back({.dict = "<< /Subtype /Square /Rect [100 10 120 30] >>"});
  page.annotations.push_back(
      {.dict = "<< /Subtype /Square /Rect [130 10 150 30] >>", .direct = true});
  testing::FixtureDir dir;
  const auto path = dir.file("annotated.pdf");
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  return testing::fileBytes(path);
}

// qpdf reads from the caller's buffer and does not copy it, so the string given here must outlive
// the Parsed object.
struct Parsed {
  QPDF pdf;
  QPDFObjectHandle page;
  explicit Parsed(const std::string& bytes) {
    pdf.processMemoryFile("page.pdf", bytes.data(), bytes.size());
    page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
  }
  // The object number of the first annotation held by reference with this subtype.
  int numberOf(const std::string& subtype) {
    for (QPDFObjectHandle a : page.getKey("/Annots").getArrayAsVector())
      if (a.isIndirect() && a.getKey("/Subtype").isNameAndEquals(subtype)) return a.getObjectID();
    // No object has number -1, so the ASSERT_GT checks stop the test when a subtype is missing.
    return -1;
  }
  std::vector<double> numbers(int object, const std::string& key) {
    std::vector<double> out;
    for (QPDFObjectHandle v : pdf.getObjectByID(object, 0).getKey(key).getArrayAsVector())
      out.push_back(v.getNumericValue());
    return out;
  }
  std::vector<std::string> annots() {
    std::vector<std::string> out;
    QPDFObjectHandle list = page.getKey("/Annots");
    // A page without an /Annots array counts as having no annotations.
    if (!list.isArray()) return out;
    for (QPDFObjectHandle a : list.getArrayAsVector())
      out.push_back((a.isIndirect() ? "" : "direct ") + a.getKey("/Subtype").getName());
    return out;
  }
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want,
                const std::string& what) {
  // ASSERT leaves this helper only, which keeps the loop from reading past the shorter list; the
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

TEST(AnnotationSelection,
     OffersOnlyEditableAnnotationsHeldByReferenceThatTheRectangleStrictlyMeets) {
  const std::string bytes = annotatedPage();
  struct Case {
    std::string name;
    PageFractionRect rect;
    std::vector<std::string> subtypes;
  };
  // Display fractions of the 200 x 100 page, y downwards: the highlight spans x .05-.25, the
  // square x .5-.6, the direct square x .65-.75.
  const std::vector<Case> cases = {
      {"the whole page: no link, widget, pop-up or direct entry",
       {0, 0, 1, 1},
       {"/Highlight", "/Square"}},
      {"a rectangle ending on the square's left edge", {0.3, 0, 0.5, 1}, {}},
      {"a rectangle inside the square", {0.55, 0.8, 0.56, 0.85}, {"/Square"}},
      {"a rectangle over the direct square only", {0.66, 0, 0.74, 1}, {}},
  };
  Parsed parsed(bytes);
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const PageObjectInfo& info : selectableAnnotationObjects(bytes, c.rect, PageItem{})) {
      EXPECT_EQ(info.type, "annotation") << c.name;
      // The path holds just the object number, the same value as the index, so a listed object can
      // be named to rewriteAnnotationRefs by either.
      EXPECT_EQ(info.path, std::vector<int64_t>{info.index}) << c.name;
      got.push_back(
          parsed.pdf.getObjectByID(static_cast<int>(info.index), 0).getKey("/Subtype").getName());
    }
    EXPECT_EQ(got, c.subtypes) << c.name;
  }
}

TEST(AnnotationRefs, EditsTheNamedAnnotationsOrSaysWhyNot) {
  const std::string bytes = annotatedPage();
  Parsed before(bytes);
  const int highlight = before.numberOf("/Highlight");
  const int popup = before.numberOf("/Popup");
  const int square = before.numberOf("/Square");
  ASSERT_GT(highlight, 0);
  ASSERT_GT(popup, 0);
  ASSERT_GT(square, 0);
  // Without a path the index names the annotation; with one, the path's last element does and the
  // index is ignored.
  const auto annot = [](int64_t index, std::vector<int64_t> path = {}) {
    return PageObjectRef{index, "annotation", std::move(path)};
  };

  struct Case {
    std::string name;
    std::vector<PageObjectRef> refs;
    objectEditAction action;
    std::string error;                        // empty: succeeds
    std::function<void(Parsed&)> check = {};  // on the rewritten page
  };
  const std::vector<Case> cases = {
      {"a move by path (not index) shifts the highlight, its quad points and its pop-up once",
       {annot(square, {highlight}), annot(popup)},
       objectEditAction{objectEditMove{5, -3}},
       "",
       [&](Parsed& p) {
         // The highlight is named by its path and the pop-up by its index, although the pop-up
         // already moves with its highlight. Moving it twice would give 20, 4, 60, 14 instead of
         // 15, 7, 55, 17. The ref's index names the square, so the untouched square shows that the
         // path wins.
         expectNear(p.numbers(highlight, "/Rect"), {15, 7, 55, 17}, "highlight");
         expectNear(p.numbers(highlight, "/QuadPoints"), {15, 17, 55, 17, 15, 7, 55, 7}, "quads");
         expectNear(p.numbers(popup, "/Rect"), {15, 7, 55, 17}, "pop-up");
         expectNear(p.numbers(square, "/Rect"), {100, 10, 120, 30}, "untouched square");
       }},
      {"a quarter turn gives the box of the turned corners",
       {annot(square)},
       objectEditAction{PdfMatrix{0, 1, -1, 0, 0, 0}},
       "",
       [&](Parsed& p) {
         // The matrix sends (x, y) to (-y, x): corner (100, 10) goes to (-10, 100) and (120, 30)
         // to (-30, 120), and the new /Rect is the box around them.
         expectNear(p.numbers(square, "/Rect"), {-30, 100, -10, 120}, "square");
       }},
      {"a delete takes the pop-up with its note",
       {annot(0, {highlight})},
       objectEditAction{objectEditDelete{}},
       "",
       [&](Parsed& p) {
         // Only the highlight was named, yet /Popup is gone from the list too; the other entries
         // keep their order, the direct one included.
         EXPECT_EQ(p.annots(),
                   (std::vector<std::string>{"/Link", "/Widget", "/Square", "direct /Square"}));
       }},
      {"an empty path and index 0 name nothing",
       {annot(0)},
       objectEditAction{objectEditDelete{}},
       "주석을 찾지 못했습니다"},
      {"a number not on the page",
       {annot(9999)},
       objectEditAction{objectEditMove{1, 1}},
       "주석을 찾지 못했습니다"},
      {"a content object's number is no annotation",
       {PageObjectRef{square, "path", {square}}},
       objectEditAction{objectEditDelete{}},
       "주석을 찾지 못했습니다"},
      {"a move beyond single precision",
       {annot(square)},
       objectEditAction{objectEditMove{1e40, 0}},
       "주석 이동 정보가 없습니다"},
  };
  // The last case fails because 1e40 is above the largest float, about 3.4e38, and turns into
  // infinity in the single-precision matrix.
  for (const Case& c : cases) {
    auto result = rewriteAnnotationRefs(bytes, c.refs, c.action);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, c.error) << c.name;
      // Error cases carry no check, and calling an empty std::function would throw.
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    testing::FixtureDir dir;
    const auto out = dir.file("out.pdf");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the qpdf tool opens the file.
    std::ofstream(out, std::ios::binary) << *result;
    EXPECT_TRUE(testing::checkWithQpdfTool(out).has_value()) << c.name;
    Parsed after(*result);
    c.check(after);
  }

  // The bytes hold a header and nothing else. The ref names a positive number, so the call gets
  // past the empty-target error and fails on reading the page.
  auto unreadable =
      rewriteAnnotationRefs("%PDF-1.7", {annot(square)}, objectEditAction{objectEditDelete{}});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, ErrorKind::damaged);
  EXPECT_EQ(unreadable.error().message, "페이지 읽기 실패");
}

}  // namespace
}  // namespace tarvex::pageobjects
