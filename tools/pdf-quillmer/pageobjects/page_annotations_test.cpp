/*
 * Tests the annotation calls end to end: each one builds a small PDF, adds, changes or removes
 * annotations through the public functions, then opens the result with plain qpdf and compares the
 * stored dictionaries and the listing with worked-out values. Chained edits feed the item returned
 * by one call into the next. The fixture gives each test its own temporary root and collects
 * registered paths, so tests can also check that nothing is left behind. Two geometry tests and
 * one JSON test need no file, and one test has MuPDF read the written kinds as a second opinion.
 */
#include "pageobjects/page_annotations.hpp"

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pageobjects/page_annotation_dict.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::pageobjects {
namespace {

namespace fs = std::filesystem;

// A4 in points: 210 / 25.4 * 72 and 297 / 25.4 * 72. Expected positions are fractions of these,
// with y counted from the bottom.
constexpr double kA4W = 595.2756, kA4H = 841.8898;

// The size in millimetres has to match the fixture page; the crop window is left at its default,
// the whole page.
PageItem itemOf(const fs::path& path, double widthMM = 210, double heightMM = 297) {
  PageItem item;
  item.filePath = path.string();
  item.originalFilePath = "/home/user/original.pdf";
  item.pageNo = 1;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

// Opens a result with qpdf alone, so the checks do not lean on the reading code under test. `page`
// and the returned handles belong to `pdf` and must not be used after the Doc is gone.
struct Doc {
  QPDF pdf;
  QPDFObjectHandle page;
  explicit Doc(const std::string& path) {
    pdf.processFile(path.c_str());
    page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
  }
  std::vector<QPDFObjectHandle> annots() {
    QPDFObjectHandle a = page.getKey("/Annots");
    return a.isArray() ? a.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
  }
  QPDFObjectHandle only() {
    auto all = annots();
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only be used in a function
    // returning void. The null handle lets the caller go on after the failure.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? QPDFObjectHandle::newNull() : all.front();
  }
};

std::vector<double> numbers(QPDFObjectHandle array) {
  std::vector<double> out;
  for (QPDFObjectHandle v : array.getArrayAsVector()) out.push_back(v.getNumericValue());
  return out;
}

void expectNumbers(QPDFObjectHandle array, const std::vector<double>& want, double tol,
                   const std::string& what) {
  const auto got = numbers(array);
  // Stops before the loop would index past a shorter array. It leaves only this helper; the
  // calling test carries on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " #" << i;
}

// A page with a private temporary folder, the file the tests start from and the results the
// calls registered.
class AnnotationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each registered path in order, standing in for the application's list of working
    // files.
    services_.trackResult = [this](std::string_view path) {
      registered_.emplace_back(path);
      return ok();
    };
  }
  fs::path writePage(const testing::FixturePage& page, const std::string& name = "in.pdf") {
    const fs::path path = dir_.file(name);
    EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
    return path;
  }
  fs::path a4() {
    testing::FixturePage page;
    return writePage(page);
  }
  Result<PageItem> add(const PageItem& item, const AddPageAnnotationDraft& draft) {
    return addPageAnnotation(item, draft, services_);
  }
  std::vector<PageAnnotationInfo> list(const PageItem& item) {
    auto r = listPageAnnotations(item, services_);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? r->annotations : std::vector<PageAnnotationInfo>{};
  }
  // Work folders and result files share this prefix, so the count shows both: 1 after a single
  // successful add, 0 after refused calls.
  int leftovers() const { return temp_.countPrefixed("pdf-annot-"); }

  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  AnnotationServices services_;
  std::vector<std::string> registered_;
};

TEST_F(AnnotationsTest, NoteHangsA22PointSquareAndListsBackAtItsPoint) {
  const PageItem item = itemOf(a4());
  // The padded, capitalised kind and the padded text check the trimming and lower-casing. The
  // bounds are a single point, as a click gives, which only a note accepts.
  auto out =
      add(item, {.kind = " Note ", .contents = "  검토 메모 ", .bounds = {0.5, 0.5, 0.5, 0.5}});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->pageNo, 1);
  EXPECT_EQ(out->originalFilePath, item.originalFilePath);
  EXPECT_NEAR(out->widthMM, 210, 0.01);
  ASSERT_EQ(registered_, std::vector<std::string>{out->filePath});
  EXPECT_EQ(fs::path(out->filePath).parent_path(), temp_.root());
  EXPECT_TRUE(fs::path(out->filePath).filename().string().starts_with("pdf-annot-add-"));
  EXPECT_EQ(leftovers(), 1) << "only the result stays; the work folder is gone";
  EXPECT_TRUE(testing::checkWithQpdfTool(out->filePath).has_value());

  Doc doc(out->filePath);
  QPDFObjectHandle a = doc.only();
  // 0.5 of the page is 297.64 across and 420.94 up; the square runs 22 pt right and 22 pt down
  // from there, to 319.64 and 398.94.
  expectNumbers(a.getKey("/Rect"), {297.64, 398.94, 319.64, 420.94}, 0.01, "Rect");
  EXPECT_EQ(a.getKey("/Subtype").getName(), "/Text");
  EXPECT_EQ(a.getKey("/P").getObjGen(), doc.page.getObjGen());
  // Compares the raw bytes, so the encoding is checked as well as the text; getUTF8Value would
  // hide the byte-order mark.
  EXPECT_EQ(a.getKey("/Contents").getStringValue(), pdfTextString("검토 메모"));
  EXPECT_TRUE(a.getKey("/Contents").getStringValue().starts_with("\xFE\xFF"));
  EXPECT_EQ(a.getKey("/T").getUTF8Value(), "TarvexPDF");
  EXPECT_EQ(a.getKey("/Subj").getUTF8Value(), "Sticky Note");
  EXPECT_TRUE(a.getKey("/NM").getUTF8Value().starts_with("tarvex-note-"));
  const std::regex date(R"(D:\d{14}[+-]\d\d'\d\d')");
  EXPECT_TRUE(std::regex_match(a.getKey("/CreationDate").getUTF8Value(), date));
  // One stamp serves both dates, so they agree to the second even if the clock ticks during the
  // call.
  EXPECT_EQ(a.getKey("/ModDate").getUTF8Value(), a.getKey("/CreationDate").getUTF8Value());
  // In the PDF annotation flags the value 4 is the Print bit.
  EXPECT_EQ(a.getKey("/F").getIntValue(), 4);
  // The draft names no colour, so the default 37,99,235 is stored as fractions of 255. The
  // tolerance allows for decimals shortened in the file.
  expectNumbers(a.getKey("/C"), {37 / 255.0, 99 / 255.0, 235 / 255.0}, 1e-5, "C");
  EXPECT_FALSE(a.hasKey("/AP"));

  const auto listed = list(*out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].kind, "note");
  EXPECT_EQ(listed[0].contents, "검토 메모");
  EXPECT_EQ(listed[0].id, a.getKey("/NM").getUTF8Value());
  EXPECT_EQ(listed[0].objNr, a.getObjectID());
  // Only the top-left corner can match the draft: the stored square has a size, while the draft
  // was a point.
  EXPECT_NEAR(listed[0].bounds.left, 0.5, 1e-4);
  EXPECT_NEAR(listed[0].bounds.top, 0.5, 1e-4);
  EXPECT_EQ(listed[0].color, (PageAnnotationColor{37, 99, 235}));
}

TEST(AnnotationGeometry, PositionsGoThroughTheCropWindowFromTheVisibleOrigin) {
  PageItem cropped;
  cropped.cropLeft = 0.1;
  cropped.cropBottom = 0.2;
  cropped.cropRight = 0.9;
  cropped.cropTop = 0.8;
  struct Case {
    const char* name;
    PageSpace space;
    PageItem item;
    PageAnnotationPoint in;
    PdfPoint want;
  } cases[] = {
      {"crop top-left", {0, 0, 500, 1000}, cropped, {0, 0}, {50, 800}},
      {"crop bottom-right", {0, 0, 500, 1000}, cropped, {1, 1}, {450, 200}},
      {"outside is clamped", {0, 0, 500, 1000}, cropped, {-0.5, 1.7}, {50, 200}},
      {"origin off zero", {100, 100, 200, 300}, PageItem{}, {0, 0}, {100, 400}},
      {"origin off zero, far corner", {100, 100, 200, 300}, PageItem{}, {1, 1}, {300, 100}},
  };
  for (const Case& c : cases) {
    const AnnotationFrame frame = annotationFrame(c.space, c.item);
    const PdfPoint p = displayPointToPdf(frame, c.in);
    EXPECT_NEAR(p.x, c.want.x, 1e-9) << c.name;
    EXPECT_NEAR(p.y, c.want.y, 1e-9) << c.name;
    const PageAnnotationPoint back = pdfPointToDisplayNormal(frame, p.x, p.y);
    // The way back can only give the clamped input: -0.5 was moved to 0 before the conversion and
    // cannot be recovered.
    EXPECT_NEAR(back.x, std::clamp(c.in.x, 0.0, 1.0), 1e-9) << c.name;
    EXPECT_NEAR(back.y, std::clamp(c.in.y, 0.0, 1.0), 1e-9) << c.name;
  }
}

TEST_F(AnnotationsTest, MediaBoxOffTheOriginPlacesAndListsFromItsCorner) {
  testing::FixturePage page;
  // The box is given by its corners, so the page is 200 by 300 pt; the item's size below is that
  // converted to millimetres.
  page.mediaBox = {100, 100, 300, 400};
  const PageItem item = itemOf(writePage(page), 200 * 25.4 / 72, 300 * 25.4 / 72);
  auto out = add(item, {.kind = "highlight", .bounds = {0.25, 0.5, 0.75, 1}});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  Doc doc(out->filePath);
  QPDFObjectHandle a = doc.only();
  const auto rect = numbers(a.getKey("/Rect"));
  const auto media = numbers(doc.page.getKey("/MediaBox"));
  // Wherever the working copy keeps the box, the highlight covers the same part of it.
  ASSERT_EQ(media.size(), 4u);
  // Offsets from the box's corner: 0.25 * 200 = 50 and 0.75 * 200 = 150 across; bottom fraction 1
  // lies at 0 and top fraction 0.5 at 150 up.
  EXPECT_NEAR(rect[0] - media[0], 50, 0.01);
  EXPECT_NEAR(rect[1] - media[1], 0, 0.01);
  EXPECT_NEAR(rect[2] - media[0], 150, 0.01);
  EXPECT_NEAR(rect[3] - media[1], 150, 0.01);
  const auto listed = list(*out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NEAR(listed[0].bounds.left, 0.25, 1e-4);
  EXPECT_NEAR(listed[0].bounds.top, 0.5, 1e-4);
  EXPECT_NEAR(listed[0].bounds.bottom, 1, 1e-4);
}

TEST_F(AnnotationsTest, RefusedDraftsLeaveNoResult) {
  const PageItem item = itemOf(a4());
  // Just below the 2 pt minimum length of an arrow.
  const double step = 1.9 / kA4W;  // 1.9 pt across the page
  struct Case {
    const char* name;
    AddPageAnnotationDraft draft;
    std::string message;
  } cases[] = {
      {"short arrow",
       {.kind = "arrow", .points = {{0.5, 0.5}, {0.5 + step, 0.5}}},
       "화살표가 너무 짧습니다"},
      {"arrow of one point",
       {.kind = "arrow", .points = {{0.5, 0.5}}},
       "화살표는 시작점과 끝점이 필요합니다"},
      {"thin highlight",
       {.kind = "highlight", .bounds = {0.1, 0.1, 0.103, 0.6}},
       "영역이 너무 작습니다"},
      {"callout without tip",
       {.kind = "callout", .bounds = {0.1, 0.1, 0.3, 0.2}},
       "말풍선은 지시점이 필요합니다"},
      {"flat callout box",
       {.kind = "callout", .bounds = {0.1, 0.1, 0.3, 0.101}, .points = {{0.5, 0.5}}},
       "말풍선 영역이 너무 작습니다"},
      {"unknown kind", {.kind = "Circle"}, "지원하지 않는 주석 종류입니다: Circle"},
      {"foreign kind", {.kind = "square"}, "지원하지 않는 주석 종류입니다: square"},
  };
  for (const Case& c : cases) {
    auto out = add(item, c.draft);
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error().message, c.message) << c.name;
  }
  // These drafts fail at different stages, some before the working copy exists and some after;
  // neither may leave a folder, a result file or a registration.
  EXPECT_EQ(leftovers(), 0);
  EXPECT_TRUE(registered_.empty());

  // An "obj:" id counts as no name, and with object number 0 nothing is left to search by, so the
  // call is refused instead of taking 7 from the id.
  auto noId = removePageAnnotation(item, {.id = " obj:7 ", .objNr = 0}, services_);
  ASSERT_FALSE(noId.has_value());
  EXPECT_EQ(noId.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(noId.error().message, "삭제할 주석을 지정하세요");
  // The kind has to be a valid one here, because it is checked before the target and would
  // otherwise be the error reported.
  auto noTarget = updatePageAnnotation(item, {.id = "", .objNr = 0, .kind = "note"}, services_);
  ASSERT_FALSE(noTarget.has_value());
  EXPECT_EQ(noTarget.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(noTarget.error().message, "수정할 주석을 지정하세요");
  // A well-formed reference that matches nothing is a different error: it is found only after the
  // page was opened, and carries the operation's prefix.
  auto missing = removePageAnnotation(item, {.id = "nobody"}, services_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_EQ(missing.error().message, "주석 삭제 실패: 주석을 찾지 못했습니다");
  // A blank item is refused while the working copy is being prepared, so the message comes through
  // without a listing prefix.
  PageItem blank;
  blank.isBlank = true;
  auto onBlank = listPageAnnotations(blank, services_);
  ASSERT_FALSE(onBlank.has_value());
  EXPECT_EQ(onBlank.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(onBlank.error().message, "빈 페이지에는 편집할 객체가 없습니다");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(AnnotationsTest, ArrowsWriteLinesAndPolyLinesThatListTheirPoints) {
  const PageItem item = itemOf(a4());
  auto line = add(item, {.kind = "arrow", .points = {{0.1, 0.1}, {0.5, 0.5}}});
  ASSERT_TRUE(line.has_value()) << line.error().message;
  {
    Doc doc(line->filePath);
    QPDFObjectHandle a = doc.only();
    EXPECT_EQ(a.getKey("/Subtype").getName(), "/Line");
    // Fractions count down from the top and PDF points up from the bottom, so y 0.1 is stored as
    // 0.9 of the height.
    expectNumbers(a.getKey("/L"), {0.1 * kA4W, 0.9 * kA4H, 0.5 * kA4W, 0.5 * kA4H}, 0.01, "L");
    EXPECT_EQ(a.getKey("/IT").getName(), "/LineArrow");
    // One ending per end of the line: none at the start, the arrowhead at the last point.
    EXPECT_EQ(a.getKey("/LE").unparse(), "[ /None /ClosedArrow ]");
    EXPECT_EQ(a.getKey("/BS").getKey("/W").getIntValue(), 2);
    EXPECT_FALSE(a.hasKey("/Border"));
    expectNumbers(a.getKey("/C"), {220 / 255.0, 38 / 255.0, 38 / 255.0}, 1e-5, "C");
  }
  const std::vector<PageAnnotationPoint> three{{0.1, 0.1}, {0.4, 0.2}, {0.3, 0.6}};
  // Added to the file that already holds the line. New annotations are appended, which is why the
  // polyline is taken from the back and listed second.
  auto poly = add(*line, {.kind = "arrow", .color = {1, 2, 3}, .points = three});
  ASSERT_TRUE(poly.has_value()) << poly.error().message;
  Doc doc(poly->filePath);
  QPDFObjectHandle a = doc.annots().back();
  EXPECT_EQ(a.getKey("/Subtype").getName(), "/PolyLine");
  EXPECT_FALSE(a.hasKey("/IT"));
  // The box is the points' bounding box grown by 12 pt.
  expectNumbers(a.getKey("/Rect"),
                {0.1 * kA4W - 12, 0.4 * kA4H - 12, 0.4 * kA4W + 12, 0.9 * kA4H + 12}, 0.01, "Rect");
  const auto listed = list(*poly);
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(listed[1].points.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(listed[1].points[i].x, three[i].x, 1e-4);
    EXPECT_NEAR(listed[1].points[i].y, three[i].y, 1e-4);
  }
  // The colour goes through fractions of 255 in the file and must come back as the same whole
  // numbers, even for values as small as 1, 2 and 3.
  EXPECT_EQ(listed[1].color, (PageAnnotationColor{1, 2, 3}));
  EXPECT_EQ(listed[0].points.size(), 2u);
}

// Covers a leader given by one point only. The box spans 0.5 to 0.6 of the height from the bottom
// and the tip sits at 0.55, so the leader meets the middle of the left side and stays level.
TEST_F(AnnotationsTest, CalloutLeaderEndsOnTheNearestSideOfItsBox) {
  const PageItem item = itemOf(a4());
  // The tip lies left of the box at its mid height.
  auto out = add(
      item,
      {.kind = "callout", .contents = "", .bounds = {0.4, 0.4, 0.6, 0.5}, .points = {{0.1, 0.45}}});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  Doc doc(out->filePath);
  QPDFObjectHandle a = doc.only();
  const double tipX = 0.1 * kA4W, y = 0.55 * kA4H, boxX = 0.4 * kA4W;
  // Three points are written for the single one given: the tip, an added knee halfway at (0.1 +
  // 0.4) / 2 = 0.25 of the width, and the point where the leader meets the box.
  expectNumbers(a.getKey("/CL"), {tipX, y, (tipX + boxX) / 2, y, boxX, y}, 0.01, "CL");
  expectNumbers(a.getKey("/Rect"), {0.4 * kA4W, 0.5 * kA4H, 0.6 * kA4W, 0.6 * kA4H}, 0.01, "Rect");
  EXPECT_EQ(a.getKey("/IT").getName(), "/FreeTextCallout");
  EXPECT_EQ(a.getKey("/DA").getStringValue(), " 0.10 0.10 0.10 rg");
  // An empty callout text is stored as one space, in both the plain and the rich text entry.
  EXPECT_EQ(a.getKey("/Contents").getUTF8Value(), " ");
  EXPECT_EQ(a.getKey("/RC").getUTF8Value(), " ");
  const auto listed = list(*out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].kind, "callout");
  // The tip and the knee are listed, but not the point on the box, which follows from the box
  // itself.
  ASSERT_EQ(listed[0].points.size(), 2u);
  EXPECT_NEAR(listed[0].points[0].x, 0.1, 1e-4);
  EXPECT_NEAR(listed[0].points[1].x, 0.25, 1e-4);
}

// Above and below win over left and right: the first point is far to the left, yet at y 151 over a
// top of 150 it goes to the top centre. The last two cases lie on either side of the tie rule: x
// 149 is left of the centre 150 and goes to the left side, x 150 itself goes to the right.
TEST(AnnotationGeometry, CalloutAttachPointFollowsTheLastLeaderPoint) {
  const PdfRect box{100, 100, 200, 150};
  struct Case {
    const char* name;
    PdfPoint last;
    PdfPoint want;
  } cases[] = {
      {"above", {10, 151}, {150, 150}},
      {"below", {300, 99}, {150, 100}},
      {"left of centre", {149, 120}, {100, 125}},
      {"at the centre", {150, 120}, {200, 125}},
  };
  for (const Case& c : cases) {
    const PdfPoint p = calloutAttachPoint(box, c.last);
    EXPECT_DOUBLE_EQ(p.x, c.want.x) << c.name;
    EXPECT_DOUBLE_EQ(p.y, c.want.y) << c.name;
  }
}

TEST_F(AnnotationsTest, HighlightDefaultsToYellowWithOneQuadrilateral) {
  // The bounds are drawn from the bottom-right corner to the top-left, so both pairs arrive
  // swapped and must be put in order.
  auto out = add(itemOf(a4()), {.kind = "highlight", .bounds = {0.6, 0.2, 0.1, 0.1}});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  Doc doc(out->filePath);
  QPDFObjectHandle a = doc.only();
  expectNumbers(a.getKey("/C"), {1, 230 / 255.0, 80 / 255.0}, 1e-5, "C");
  const double l = 0.1 * kA4W, r = 0.6 * kA4W, t = 0.9 * kA4H, b = 0.8 * kA4H;
  // The corners run upper left, upper right, lower left, lower right, not around the outline. Top
  // 0.1 and bottom 0.2 become 0.9 and 0.8 of the height.
  expectNumbers(a.getKey("/QuadPoints"), {l, t, r, t, l, b, r, b}, 0.01, "QuadPoints");
  // Unlike a callout, a highlight without text gets no text entry at all.
  EXPECT_FALSE(a.hasKey("/Contents"));
}

// Another program's page: a note with author, pop-up, a reply and two lines of text; a square
// and a text annotation without a name, whose contents hold a tab and a line break.
fs::path foreignPage(const fs::path& path) {
  testing::FixturePage page;
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFObjectHandle p = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
  // Each annotation is made an indirect object, because the pop-up, parent and reply entries below
  // have to refer to one shared object and not hold copies.
  auto make = [&](const std::string& text) {
    QPDFObjectHandle a = pdf.makeIndirectObject(QPDFObjectHandle::parse(text));
    a.replaceKey("/P", p);
    return a;
  };
  QPDFObjectHandle note = make(
      "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /NM (foreign-1) /T (Reviewer) "
      "/Contents (first line\nsecond line) /C [0 1 0] /CreationDate (D:20200101120000+09'00') "
      "/AP << /N << >> >> >>");
  // An appearance is a stream, which cannot be written inside the parsed text above, so the
  // placeholder is replaced by a real one here. The update test needs it to see that an old
  // appearance is dropped.
  note.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
  note.getKey("/AP").replaceKey("/N", pdf.newStream("0 1 0 rg 0 0 20 20 re f"));
  QPDFObjectHandle popup =
      make("<< /Type /Annot /Subtype /Popup /Rect [130 600 330 700] /Open false >>");
  popup.replaceKey("/Parent", note);
  note.replaceKey("/Popup", popup);
  QPDFObjectHandle reply = make(
      "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /NM (foreign-2) "
      "/Contents (agreed) /RT /R >>");
  reply.replaceKey("/IRT", note);
  QPDFObjectHandle square =
      make("<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /Contents (box) >>");
  QPDFObjectHandle tabbed =
      make("<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (a\tb\nc) >>");
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  // The tests rely on this order. In /Annots the indexes are note 0, pop-up 1, reply 2, square 3
  // and the nameless one 4; the listing skips the pop-up, so there the reply is 1, the square 2
  // and the nameless one 3.
  for (auto a : {note, popup, reply, square, tabbed}) annots.appendItem(a);
  p.replaceKey("/Annots", annots);
  QPDFWriter w(pdf, path.c_str());
  w.write();
  return path;
}

TEST_F(AnnotationsTest, ForeignNoteMovedAndRecolouredKeepsWhatItHad) {
  const PageItem item = itemOf(foreignPage(dir_.file("foreign.pdf")));
  const auto listed = list(item);
  ASSERT_EQ(listed.size(), 4u) << "the pop-up is not listed";
  const PageAnnotationInfo& note = listed[0];
  EXPECT_EQ(note.id, "foreign-1");
  // The listing removes the line break without putting a space in its place; the tab and break of
  // "a\tb\nc" vanish the same way further down.
  EXPECT_EQ(note.contents, "first linesecond line");
  EXPECT_EQ(note.color, (PageAnnotationColor{0, 255, 0}));
  EXPECT_EQ(listed[2].kind, "square");
  EXPECT_EQ(listed[3].id, fmt::format("obj:{}", listed[3].objNr));
  EXPECT_EQ(listed[3].contents, "abc");

  // Sends the text exactly as it was listed, which is what a page does when the user only moves or
  // recolours a note.
  auto moved = updatePageAnnotation(item,
                                    {.id = note.id,
                                     .objNr = note.objNr,
                                     .kind = "note",
                                     .contents = note.contents,
                                     .bounds = {0.5, 0.5, 0.5, 0.5},
                                     .color = {220, 38, 38}},
                                    services_);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_TRUE(fs::path(moved->filePath).filename().string().starts_with("pdf-annot-upd-"));
  Doc doc(moved->filePath);
  auto annots = doc.annots();
  // The same five entries as before: the edit changed the note in place and neither added nor
  // replaced one.
  ASSERT_EQ(annots.size(), 5u);
  QPDFObjectHandle a = annots[0];
  EXPECT_EQ(a.getKey("/NM").getUTF8Value(), "foreign-1");
  EXPECT_EQ(a.getKey("/T").getUTF8Value(), "Reviewer");
  // The line break is back although the text sent had none: a text equal to the listed form leaves
  // the stored one alone.
  EXPECT_EQ(a.getKey("/Contents").getUTF8Value(), "first line\nsecond line");
  EXPECT_EQ(a.getKey("/CreationDate").getUTF8Value(), "D:20200101120000+09'00'");
  EXPECT_NE(a.getKey("/ModDate").getUTF8Value(), "");
  // The pop-up and the reply below refer to the note as an object, so these links hold only if
  // that object is kept.
  EXPECT_EQ(a.getKey("/Popup").getObjGen(), annots[1].getObjGen());
  EXPECT_EQ(annots[2].getKey("/IRT").getObjGen(), a.getObjGen()) << "the reply still answers it";
  EXPECT_FALSE(a.hasKey("/AP")) << "the old appearance would show the old colour";
  expectNumbers(a.getKey("/C"), {220 / 255.0, 38 / 255.0, 38 / 255.0}, 1e-5, "C");
  // Its own 20 pt icon, hung from the new point.
  expectNumbers(a.getKey("/Rect"), {0.5 * kA4W, 0.5 * kA4H - 20, 0.5 * kA4W + 20, 0.5 * kA4H}, 0.01,
                "Rect");

  const auto again = list(*moved);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0].objNr, note.objNr);
  EXPECT_NEAR(again[0].bounds.left, 0.5, 1e-4);

  // The name stayed, so removal by the old id still works, and it takes the pop-up along.
  auto removed = removePageAnnotation(*moved, {.id = "foreign-1"}, services_);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  Doc after(removed->filePath);
  // Of five entries the note and its pop-up are gone. The reply, the square and the nameless note
  // remain.
  EXPECT_EQ(after.annots().size(), 3u);
  for (QPDFObjectHandle left : after.annots())
    EXPECT_NE(left.getKey("/Subtype").getName(), "/Popup");
  EXPECT_TRUE(testing::checkWithQpdfTool(removed->filePath).has_value());
}

TEST_F(AnnotationsTest, ForeignKindsAreDeletableNotEditable) {
  const PageItem item = itemOf(foreignPage(dir_.file("foreign.pdf")));
  const auto listed = list(item);
  ASSERT_EQ(listed.size(), 4u);
  const PageAnnotationInfo& square = listed[2];
  // Refused at the first check, since "square" is not a kind that can be written.
  auto asSquare = updatePageAnnotation(
      item, {.id = square.id, .objNr = square.objNr, .kind = "square", .bounds = square.bounds},
      services_);
  ASSERT_FALSE(asSquare.has_value());
  EXPECT_EQ(asSquare.error().kind, ErrorKind::unsupported);
  EXPECT_EQ(asSquare.error().message, "지원하지 않는 주석 종류입니다: square");
  // Here the kind sent is valid, so the refusal comes from comparing it with the stored one. The
  // message names the stored kind, and the error passes through without the prefix for a failed
  // change.
  auto asNote = updatePageAnnotation(
      item, {.id = square.id, .objNr = square.objNr, .kind = "note", .bounds = square.bounds},
      services_);
  ASSERT_FALSE(asNote.has_value());
  EXPECT_EQ(asNote.error().kind, ErrorKind::unsupported);
  EXPECT_EQ(asNote.error().message, "지원하지 않는 주석 종류입니다: square");
  EXPECT_EQ(leftovers(), 0);

  // The nameless one goes by its object number.
  auto removed =
      removePageAnnotation(item, {.id = listed[3].id, .objNr = listed[3].objNr}, services_);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  // Its listed id has the "obj:" form and counts as no name, so the object number alone selected
  // it. The others must still be there.
  const auto left = list(*removed);
  ASSERT_EQ(left.size(), 3u);
  for (const auto& info : left) EXPECT_NE(info.objNr, listed[3].objNr);
}

TEST_F(AnnotationsTest, EditedTextReplacesTheStoredOneAndRemovalByNameWorks) {
  auto first = add(itemOf(a4()), {.kind = "callout",
                                  .contents = "처음",
                                  .bounds = {0.4, 0.4, 0.6, 0.5},
                                  .points = {{0.1, 0.1}, {0.2, 0.3}}});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // A second annotation in the same file shows that names do not collide and that the later edit
  // and removal touch only their own target.
  auto both = add(*first, {.kind = "note", .bounds = {0.2, 0.2, 0.2, 0.2}});
  ASSERT_TRUE(both.has_value()) << both.error().message;
  const auto listed = list(*both);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(listed[0].id, listed[1].id);
  // Everything but the text is sent back as listed, the way an editor would after changing only
  // the words.
  auto edited = updatePageAnnotation(*both,
                                     {.id = listed[0].id,
                                      .objNr = listed[0].objNr,
                                      .kind = "callout",
                                      .contents = "고친 글",
                                      .bounds = listed[0].bounds,
                                      .color = listed[0].color,
                                      .points = listed[0].points},
                                     services_);
  ASSERT_TRUE(edited.has_value()) << edited.error().message;
  {
    Doc doc(edited->filePath);
    QPDFObjectHandle a = doc.annots()[0];
    EXPECT_EQ(a.getKey("/Contents").getUTF8Value(), "고친 글");
    // The rich text has to follow the plain text, or a viewer that prefers it would go on showing
    // the old words.
    EXPECT_EQ(a.getKey("/RC").getUTF8Value(), "고친 글");
    EXPECT_EQ(a.getKey("/NM").getUTF8Value(), listed[0].id);
  }
  // Object number 0 leaves the name as the only way to find the annotation, so this also proves
  // that the edit kept the name.
  auto removed = removePageAnnotation(*edited, {.id = listed[0].id, .objNr = 0}, services_);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  const auto left = list(*removed);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, listed[1].id);
}

// MuPDF's command-line runner lists the annotations of page 1: "type|contents|r,g,b".
std::vector<std::string> mupdfAnnotations(const fs::path& pdf, const fs::path& work) {
  const fs::path script = work / "annots.js";
  {
    // The script is written out and closed before mutool runs, so that its buffered text is on
    // disk by then.
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(
        "var page = new PDFDocument(scriptArgs[0]).loadPage(0);\n"
        "var a = page.getAnnotations();\n"
        "for (var i = 0; i < a.length; i++)\n"
        "  print(a[i].getType() + '|' + a[i].getContents() + '|' + a[i].getColor().map(function "
        "(c) { return Math.round(c * 255); }));\n",
        f);
    std::fclose(f);
  }
  // Error output is merged into the result, so a script error or a missing mutool shows up as
  // lines in the failed comparison. The quotes keep paths with spaces in one piece.
  const std::string command = "mutool run '" + script.string() + "' '" + pdf.string() + "' 2>&1";
  // The deleter closes the pipe on every way out; a unique_ptr does not call it for a null
  // pointer, so a failed popen needs only the check below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::vector<std::string> lines;
  if (!pipe) return lines;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, pipe.get())) {
    std::string line(buf);
    // fgets keeps the newline, which would spoil the comparison with the expected lines.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST_F(AnnotationsTest, EveryWrittenKindReadsBackInMuPDF) {
  Result<PageItem> item = itemOf(a4());
  const AddPageAnnotationDraft drafts[] = {
      {.kind = "note", .contents = "메모 하나", .bounds = {0.1, 0.1, 0.1, 0.1}},
      {.kind = "arrow", .points = {{0.2, 0.2}, {0.4, 0.3}}},
      {.kind = "arrow", .points = {{0.2, 0.5}, {0.4, 0.6}, {0.3, 0.7}}},
      {.kind = "callout",
       .contents = "말풍선 글",
       .bounds = {0.5, 0.5, 0.7, 0.6},
       .points = {{0.9, 0.9}}},
      {.kind = "highlight", .bounds = {0.1, 0.8, 0.5, 0.85}},
  };
  for (const auto& d : drafts) {
    // Each add starts from the previous result, so the last file holds all five in the order of
    // `drafts`. The assertion below ends the test before a failed item could be used again.
    item = add(*item, d);
    ASSERT_TRUE(item.has_value()) << d.kind << ": " << item.error().message;
  }
  // An arrow of two points reads back as Line, one of three as PolyLine. The empty field between
  // the bars stands for a missing text, and the colours are the kinds' defaults because no draft
  // sets one.
  EXPECT_EQ(mupdfAnnotations(item->filePath, dir_.path()), (std::vector<std::string>{
                                                               "Text|메모 하나|37,99,235",
                                                               "Line||220,38,38",
                                                               "PolyLine||220,38,38",
                                                               "FreeText|말풍선 글|37,99,235",
                                                               "Highlight||255,230,80",
                                                           }));
  EXPECT_TRUE(testing::checkWithQpdfTool(item->filePath).has_value());
}

TEST(AnnotationRecords, JsonLeavesEmptyPointsOutAndRefusesFractionalColours) {
  PageAnnotationInfo info{.id = "n", .objNr = 4, .kind = "note"};
  nlohmann::json j = info;
  // Checked on the JSON itself, since a decoded record could not show whether the key was absent
  // or held an empty list.
  EXPECT_FALSE(j.contains("points"));
  info.points = {{0.25, 0.5}};
  j = info;
  EXPECT_EQ(j["points"], nlohmann::json::parse(R"([{"x":0.25,"y":0.5}])"));
  const auto draft = nlohmann::json::parse(R"({"kind":"note","color":{"r":1.5}})");
  // A fraction is refused and not cut to 1, so a page that sends colours on another scale is
  // noticed.
  EXPECT_THROW((void)draft.get<AddPageAnnotationDraft>(), std::invalid_argument);
  // Missing keys are accepted where wrong types are not: a point with only x gets y = 0, the
  // default of its struct.
  const auto lenient = nlohmann::json::parse(R"({"kind":"arrow","points":[{"x":0.1}]})")
                           .get<AddPageAnnotationDraft>();
  ASSERT_EQ(lenient.points.size(), 1u);
  EXPECT_EQ(lenient.points[0].y, 0);
}

}  // namespace
}  // namespace tarvex::pageobjects
