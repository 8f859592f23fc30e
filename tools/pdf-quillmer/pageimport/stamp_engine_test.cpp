/*
 * Builds small target and overlay PDFs, merges or opens them through the stamp functions, and
 * judges the results by rendered colours, extracted text and the objects read back from the
 * output. StampFixture gives each test or table row fresh files and a separate work folder, so
 * leftovers can be seen. Rendered areas are measured from the top left while page content counts
 * from the bottom left, so expected positions are flipped by the page height. The last test covers
 * the naming and loading of stamp fonts.
 */
#include "pageimport/stamp_engine.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/stamp_font.hpp"
#include "pdf/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fx = tarvex::testing;
using testing::Rgb;

// Each colour tells where a pixel came from: red is drawn by overlays, green and blue by targets,
// and white is bare paper.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// Both dictionaries use the name F1 for different fonts, so a merge has to rename one, and
// /BaseFont shows which font each name ended up with.
constexpr const char* kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
constexpr const char* kCourier =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

// Fixtures are laid out in points, while the stamp functions take the shown size in millimetres.
double mm(double pt) {
  return units::ptToMM(pt);
}

fx::FixtureImage solidImage(std::string name, Rgb c, std::vector<std::string> aliases = {}) {
  std::string rgb;
  // Four pixels of three bytes each, the 12 bytes a 2 x 2 RGB image needs.
  for (int i = 0; i < 4; ++i) {
    rgb += static_cast<char>(c.r);
    rgb += static_cast<char>(c.g);
    rgb += static_cast<char>(c.b);
  }
  return fx::FixtureImage{std::move(name), std::move(aliases), 2, 2, rgb};
}

fx::FixturePage squarePage(double side, std::string content) {
  fx::FixturePage page;
  page.mediaBox = {0, 0, side, side};
  page.content = std::move(content);
  return page;
}

// Object handles taken from the document are usable only while it lives, so callers keep the
// returned pointer in a variable.
std::unique_ptr<QPDF> readBack(const fs::path& path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->processFile(path.c_str());
  return pdf;
}

// Gives an empty string when there is no readable content, so a search in it fails as an ordinary
// expectation.
std::string pageContent(const fs::path& path) {
  auto pdf = readBack(path);
  auto content = readPageContent(pdf->getAllPages().front());
  return content && content->has_value() ? **content : std::string();
}

// `dir` has to stay the first member, because the initializers of the three paths use it. `work`
// is a folder of its own, so a test can check that no extract is left there.
struct StampFixture {
  fx::FixtureDir dir;
  TempDir work = std::move(*TempDir::create("stamp-test-"));
  fs::path target = dir.file("target.pdf");
  fs::path overlay = dir.file("overlay.pdf");
  fs::path out = dir.file("out.pdf");

  Status merge(double widthPt, double heightPt, int pageNo = 1) {
    return appendStampPDF(out, PageImportRef{target.string(), pageNo, mm(widthPt), mm(heightPt)},
                          overlay, work.path(), mm(widthPt), mm(heightPt));
  }
};

TEST(OpenStampPage, RefusesPagesItCannotMergeOnto) {
  struct Case {
    const char* name;
    fx::FixturePage page;
    fx::FixtureOptions options;
    const char* error;  // nullptr: accepted
    ErrorKind kind = ErrorKind::declined;
  };
  // Starts from a page that would be accepted and applies one edit, so a refusal can be traced to
  // that edit.
  auto page = [](auto&& edit) {
    fx::FixturePage p = squarePage(300, "0 0 1 rg 0 0 10 10 re f");
    edit(p);
    return p;
  };
  // The page itself has no /Rotate here; the turn is found only by looking it up through the
  // parent node.
  fx::FixtureOptions inheritedTurn;
  inheritedTurn.pagesNodes = {fx::FixturePagesNode{std::nullopt, 270}};
  const Case cases[] = {
      {"plain", page([](auto&) {}), {}, nullptr},
      // The turn is refused before the (wrong) size is looked at.
      {"turned",
       page([](auto& p) { p.rotate = 90, p.mediaBox.urx = 500; }),
       {},
       "회전된 페이지는 덧붙일 수 없습니다"},
      {"turned by its parent", page([](auto&) {}), inheritedTurn,
       "회전된 페이지는 덧붙일 수 없습니다"},
      {"turned a full circle", page([](auto& p) { p.rotate = -360; }), {}, nullptr},
      {"1.5 pt wider", page([](auto& p) { p.mediaBox.urx = 301.5; }), {}, nullptr},
      {"2.5 pt wider",
       page([](auto& p) { p.mediaBox.urx = 302.5; }),
       {},
       "페이지 크기가 화면과 다릅니다"},
      {"crop 0.8 pt inside",
       page([](auto& p) {
         // Left and top edges are each off by 0.8 pt. With the next row's 1.2 pt this brackets the
         // crop tolerance from both sides.
         p.cropBox = fx::Box{0.8, 0, 300, 299.2};
       }),
       {},
       nullptr},
      {"crop 1.2 pt inside",
       page([](auto& p) {
         p.cropBox = fx::Box{0, 1.2, 300, 300};
       }),
       {},
       "CropBox가 남은 페이지는 덧붙일 수 없습니다"},
      {"UserUnit 1.0005", page([](auto& p) { p.userUnit = 1.0005; }), {}, nullptr},
      {"UserUnit 2",
       page([](auto& p) { p.userUnit = 2; }),
       {},
       "UserUnit 페이지는 덧붙일 수 없습니다"},
      {"no MediaBox to speak of",
       page([](auto& p) {
         // Half a point wide, below the 1 pt a usable box needs, so the box counts as missing.
         p.mediaBox = {0, 0, 0.5, 300};
       }),
       {},
       "MediaBox가 없습니다",
       ErrorKind::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampFixture f;
    ASSERT_TRUE(fx::writeFixturePdf(f.target, {c.page}, c.options));
    // The shown size stays 300 x 300 pt for all rows, so the rows with a wider box differ from it
    // by exactly their edit.
    auto opened = openStampPage(PageImportRef{f.target.string(), 1, mm(300), mm(300)},
                                f.work.path(), mm(300), mm(300));
    if (c.error == nullptr) {
      EXPECT_TRUE(opened) << opened.error().message;
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, c.kind);
      EXPECT_EQ(opened.error().message, c.error);
    }
  }
}

// The target leaves a translation in force (an unclosed q), has an inline image whose data
// holds "Q" bytes, and uses the names F1 and Im1 that the overlay uses too.
TEST(AppendStampPDF, OverlayLandsInPlaceOverClashingNamesAndOpenState) {
  // The inline image data is the three bytes "Q Q". Taken for operators, they would upset the
  // count of open q and with it the number of Q written before the overlay.
  StampFixture f;
  fx::FixturePage target =
      squarePage(200,
                 "q 1 0 0 1 50 50 cm 0 0 1 rg 0 0 20 20 re f\n"
                 "q 20 0 0 20 100 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID Q Q\nEI Q\n"
                 "q 20 0 0 20 100 100 cm /Im1 Do Q\n"
                 "BT /F1 10 Tf 0 -30 Td (Target) Tj ET\n");
  target.resources = kHelvetica;
  target.images = {solidImage("Im1", kGreen)};
  fx::FixturePage overlay =
      squarePage(200, "q 60 0 0 60 10 130 cm /Im1 Do Q\nBT /F1 12 Tf 120 20 Td (Stamp) Tj ET\n");
  overlay.resources = kCourier;
  overlay.images = {solidImage("Im1", kRed)};
  ASSERT_TRUE(fx::writeFixturePdf(f.target, {target}));
  ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {overlay}));
  // Taken before the merge, to prove afterwards that the source file was not touched.
  const std::string targetBytes = *pdf::readFileBytes(f.target);

  ASSERT_TRUE(f.merge(200, 200)) << "merge failed";
  EXPECT_TRUE(fx::checkWithQpdfTool(f.out));
  EXPECT_EQ(*pdf::readFileBytes(f.target), targetBytes);

  auto page = testing::renderPage(f.out);
  ASSERT_TRUE(page) << page.error().message;
  // The image covers y 130 to 190 from the bottom, which is 10 to 70 from the top of a 200 pt
  // page. Samples are taken 2 pt inside the edges to avoid blended pixels.
  EXPECT_GT(page->share(12, 12, 68, 68, kRed), 0.95);      // overlay image, untranslated
  // Drawn at 0 to 20 under the 50, 50 translation, so it covers x 50 to 70 and, from the top, y
  // 130 to 150.
  EXPECT_GT(page->share(52, 132, 68, 148, kBlue), 0.95);   // target's square, still translated
  EXPECT_GT(page->share(152, 32, 168, 48, kGreen), 0.95);  // target's own Im1 kept its image
  // The colour is the image's own data: "Q" is byte 81 and the space is 32, giving 81, 32, 81.
  EXPECT_GT(page->share(152, 132, 168, 148, Rgb{81, 32, 81}, 30), 0.9);  // the inline image

  auto text = testing::extractText(f.out);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Target"), std::string::npos);
  EXPECT_NE(text->find("Stamp"), std::string::npos);

  auto result = readBack(f.out);
  QPDFObjectHandle resultPage = result->getAllPages().front();
  QPDFObjectHandle fonts = resultPage.getKey("/Resources").getKey("/Font");
  // The target keeps its name and the overlay's font takes the new one, since the old content is
  // not rewritten.
  EXPECT_EQ(fonts.getKey("/F1").getKey("/BaseFont").getName(), "/Helvetica");
  EXPECT_EQ(fonts.getKey("/Ns2F1").getKey("/BaseFont").getName(), "/Courier");
  const std::string content = pageContent(f.out);
  EXPECT_NE(content.find("/Ns2Im1 Do"), std::string::npos);
  EXPECT_NE(content.find("/Ns2F1 12 Tf"), std::string::npos);
  // "q", the old content, two "Q" (its open q and ours), the overlay.
  EXPECT_EQ(content.rfind("q\n", 0), 0u);
  EXPECT_NE(content.find("Q\nQ\nq 60 0 0 60 10 130 cm"), std::string::npos);
}

// Runs an overlay made by the real page writer through the merge; the Korean text can be found
// again only if the font data it needs was copied along with the content.
TEST(AppendStampPDF, KoreanOverlayTextFromThePageWriterStaysSearchable) {
  StampFixture f;
  fx::FixturePage target = squarePage(300, "BT /F1 10 Tf 20 20 Td (Base page) Tj ET\n");
  target.resources = kHelvetica;
  ASSERT_TRUE(fx::writeFixturePdf(f.target, {target}));

  PageWriter writer(WriterUnit::mm);
  writer.addPage(mm(300), mm(300));
  auto family = addStampUTF8Font(&writer, "Drw", defaultStampFontPath());
  ASSERT_TRUE(family) << family.error().message;
  ASSERT_TRUE(writer.setFont(*family, 18));
  writer.setFillColor(WriterColor::rgb(1, 0, 0));
  writer.rect({10, 10, 30, 20}, PaintStyle::fill);
  writer.text(10, 50, "검수 완료 도장");
  ASSERT_TRUE(writer.write(f.overlay));

  ASSERT_TRUE(f.merge(300, 300));
  EXPECT_TRUE(fx::checkWithQpdfTool(f.out));
  auto text = testing::extractText(f.out);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("검수 완료 도장"), std::string::npos) << *text;
  EXPECT_NE(text->find("Base page"), std::string::npos) << *text;
  auto page = testing::renderPage(f.out);
  ASSERT_TRUE(page);
  // The rectangle runs from 10 to 40 mm across and from 10 to 30 mm down. 10 mm is 28.35 pt, cut
  // to 28 and moved in by 2, so sampling starts at 30; 40 mm is 113.39 pt and ends it at 111.
  const int x0 = static_cast<int>(units::mmToPt(10)) + 2;
  const int x1 = static_cast<int>(units::mmToPt(40)) - 2;
  const int y0 = static_cast<int>(units::mmToPt(10)) + 2;
  const int y1 = static_cast<int>(units::mmToPt(30)) - 2;
  EXPECT_GT(page->share(x0, y0, x1, y1, kRed), 0.95);
}

TEST(AppendStampPDF, UnbalancedTargetIsCompensatedAndOffsetBoxesShifted) {
  struct Case {
    const char* name;
    fx::Box media;
    std::string targetContent;
    const char* expectInContent;
    int redX0, redY0;  // top-left of the 50 x 50 pt red square in the render
  };
  // In the first row the stray Q rules out wrapping in q and Q. The square's y 100 to 150 lies 150
  // to 200 from the top of a 300 pt page. In the second row the shift puts it at 110 to 160, which
  // is 100 from the box's left edge and, counted down from 310, 150 from its top.
  const Case cases[] = {
      // A Q without q, then a 2x scale: the overlay is wrapped in the inverse.
      {"Q without q",
       {0, 0, 300, 300},
       "Q 2 0 0 2 0 0 cm 0 0 1 rg 0 0 10 10 re f\n",
       "q 0.500000 0.000000 0.000000 0.500000 0.000000 0.000000 cm\n",
       100,
       150},
      {"MediaBox off the origin",
       {10, 10, 310, 310},
       "0 0 1 rg 20 20 10 10 re f\n",
       "q 1 0 0 1 10.00000 10.00000 cm\n",
       100,
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampFixture f;
    fx::FixturePage target;
    target.mediaBox = c.media;
    target.content = c.targetContent;
    ASSERT_TRUE(fx::writeFixturePdf(f.target, {target}));
    ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {squarePage(300, "1 0 0 rg 100 100 50 50 re f\n")}));
    ASSERT_TRUE(f.merge(300, 300));
    EXPECT_NE(pageContent(f.out).find(c.expectInContent), std::string::npos) << pageContent(f.out);
    auto page = testing::renderPage(f.out);
    ASSERT_TRUE(page);
    EXPECT_GT(page->share(c.redX0 + 2, c.redY0 + 2, c.redX0 + 48, c.redY0 + 48, kRed), 0.95);
    // Looks at the paper to the right of and above the square, x 152 to 200 and y 90 to 148, which
    // a square drawn too large would reach into.
    EXPECT_GT(page->share(c.redX0 + 52, c.redY0 - 60, c.redX0 + 100, c.redY0 - 2, kWhite), 0.95);
  }
}

TEST(AppendStampPDF, SharedOverlayObjectsAreCopiedOnceAndIndirectCategoriesSurvive) {
  StampFixture f;
  fx::FixturePage target = squarePage(200, "BT /F1 9 Tf 10 10 Td (a) Tj /F2 9 Tf (b) Tj ET\n");
  target.resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
      " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >>";
  ASSERT_TRUE(fx::writeFixturePdf(f.target, {target}));
  {
    // Move the target's /Font category into an object of its own.
    QPDF pdf;
    pdf.processFile(f.target.c_str());
    QPDFObjectHandle first = pdf.getAllPages().front();
    QPDFObjectHandle resources = first.getKey("/Resources");
    resources.replaceKey("/Font", pdf.makeIndirectObject(resources.getKey("/Font")));
    // Written under another name and renamed afterwards, because qpdf still reads from the target
    // file while it writes.
    QPDFWriter writer(pdf, f.dir.file("indirect.pdf").c_str());
    writer.write();
    fs::rename(f.dir.file("indirect.pdf"), f.target);
  }
  fx::FixturePage overlay = squarePage(200,
                                       "q 50 0 0 50 0 0 cm /Im1 Do Q q 50 0 0 50 60 0 cm /Im2 Do Q"
                                       " BT /F1 9 Tf 100 100 Td (c) Tj ET\n");
  overlay.resources = kCourier;
  // One image under two names, both drawn by the overlay, which is what tempts a merge into
  // copying it twice.
  overlay.images = {solidImage("Im1", kRed, {"Im2"})};
  ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {overlay}));
  ASSERT_TRUE(f.merge(200, 200));

  auto result = readBack(f.out);
  QPDFObjectHandle resultPage = result->getAllPages().front();
  QPDFObjectHandle resources = resultPage.getKey("/Resources");
  EXPECT_TRUE(resources.getKey("/Font").hasKey("/F1"));
  EXPECT_TRUE(resources.getKey("/Font").hasKey("/F2"));
  EXPECT_TRUE(resources.getKey("/Font").hasKey("/Ns2F1"));
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  // Equal object numbers show that both names lead to the same copied object.
  EXPECT_EQ(xobjects.getKey("/Im1").getObjGen(), xobjects.getKey("/Im2").getObjGen());
  int images = 0;
  // The target has no image of its own, so a second image stream in the result could only be a
  // duplicate of the overlay's.
  for (QPDFObjectHandle obj : result->getAllObjects()) {
    if (obj.isStream() && obj.getDict().getKey("/Subtype").isNameAndEquals("/Image")) ++images;
  }
  EXPECT_EQ(images, 1);
}

TEST(AppendStampPDF, OnePageOfALongerFileIsMergedAndTheExtractRemoved) {
  StampFixture f;
  ASSERT_TRUE(
      fx::writeFixturePdf(f.target, {squarePage(200, "BT /F1 9 Tf 10 10 Td (one) Tj ET\n"),
                                     squarePage(200, "0 0 1 rg 0 0 50 50 re f\n"),
                                     squarePage(200, "BT /F1 9 Tf 10 10 Td (three) Tj ET\n")}));
  ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {squarePage(200, "1 0 0 rg 100 100 50 50 re f\n")}));
  // Page 2 is the only one with the blue square, so finding blue in the result shows that the
  // right page was extracted.
  ASSERT_TRUE(f.merge(200, 200, 2));
  auto result = readBack(f.out);
  EXPECT_EQ(result->getAllPages().size(), 1u);
  auto page = testing::renderPage(f.out);
  ASSERT_TRUE(page);
  EXPECT_GT(page->share(2, 152, 48, 198, kBlue), 0.95);
  EXPECT_GT(page->share(102, 52, 148, 98, kRed), 0.95);
  // The extract lives only while the page is being opened; by the end of the merge its owner has
  // removed it.
  EXPECT_TRUE(fs::is_empty(f.work.path()));
}

TEST(AppendStampPDF, FailuresNameTheCauseAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    std::string overlayContent;  // empty: no overlay file at all
    double shownSidePt;
    const char* errorStart;
  };
  // The blank row does create an overlay file, since its text is not empty, only white space. The
  // last row has a good overlay but shows 250 pt for a 200 pt page, far beyond the 2 pt allowed.
  const Case cases[] = {
      {"blank overlay", "  \n ", 200, "덧그림 내용이 없습니다"},
      {"missing overlay", "", 200, "덧그림 읽기 실패: "},
      {"refused target", "1 0 0 rg 0 0 5 5 re f", 250, "페이지 크기가 화면과 다릅니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampFixture f;
    ASSERT_TRUE(fx::writeFixturePdf(f.target, {squarePage(200, "0 0 1 rg 0 0 5 5 re f")}));
    if (!c.overlayContent.empty()) {
      ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {squarePage(200, c.overlayContent)}));
    }
    {
      // Stands in for earlier contents of the result file; a merge that opened it for writing
      // before failing would have truncated it.
      std::FILE* previous = std::fopen(f.out.c_str(), "wb");
      std::fputs("previous result", previous);
      std::fclose(previous);
    }
    auto st = f.merge(c.shownSidePt, c.shownSidePt);
    ASSERT_FALSE(st);
    // A find from the back limited to position 0 tests for a prefix; the text after it comes from
    // the underlying error and is not fixed here.
    EXPECT_EQ(st.error().message.rfind(c.errorStart, 0), 0u) << st.error().message;
    EXPECT_EQ(*pdf::readFileBytes(f.out), "previous result");
    // The folder should hold the target, the previous result and, except in the missing row, the
    // overlay. A higher count would mean that a temporary file was left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()),
              c.overlayContent.empty() ? 2 : 3);
  }
}

// A path of spaces counts as no target. The page sizes do not matter then, since no page is
// opened, and equal bytes show that the overlay was not rewritten.
TEST(AppendStampPDF, WithoutATargetTheOverlayIsTheResult) {
  StampFixture f;
  ASSERT_TRUE(fx::writeFixturePdf(f.overlay, {squarePage(200, "1 0 0 rg 0 0 5 5 re f")}));
  ASSERT_TRUE(
      appendStampPDF(f.out, PageImportRef{"  ", 1, 0, 0}, f.overlay, f.work.path(), 70, 70));
  EXPECT_EQ(*pdf::readFileBytes(f.out), *pdf::readFileBytes(f.overlay));
}

TEST(StampFonts, FamilyNamesAndLoadFailures) {
  struct Case {
    const char* base;
    const char* file;
    const char* family;
  };
  // Spaces and punctuation drop out of the file stem. A stem with nothing left gives "Font", a
  // blank base gives "Stamp", and " Num " loses its outer spaces.
  const Case cases[] = {
      {"Drw", "/fonts/나눔 고딕.ttf", "Drw나눔고딕"},
      {"Drw", "/fonts/---.ttf", "DrwFont"},
      {"  ", "/fonts/Noto_Sans-KR2.otf", "StampNotoSansKR2"},
      {" Num ", "/fonts/.ttf", "Numttf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stampUTF8FontFamily(c.base, c.file), c.family) << c.file;
  }
  // "/fonts/.ttf" has the stem ".ttf": letters t, t, f.
  EXPECT_EQ(stampFontLoadHint("/x/굴림.ttc"),
            "굴림 글꼴은 PDF에 넣을 수 없습니다. TTF 글꼴을 선택하세요");

  EXPECT_EQ(addStampUTF8Font(nullptr, "Drw", defaultStampFontPath()).error().message,
            "글꼴을 불러올 PDF가 없습니다");
  fx::FixtureDir dir;
  const fs::path bogus = dir.file("Bogus.ttf");
  // The file exists and can be read but holds a PDF, so the failure comes from its contents and is
  // reported as damaged.
  ASSERT_TRUE(fx::writeFixturePdf(bogus, {squarePage(10, "")}));
  PageWriter writer;
  auto added = addStampUTF8Font(&writer, "Drw", bogus);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, ErrorKind::damaged);
  EXPECT_EQ(added.error().message.rfind(
                "Bogus 글꼴은 PDF에 넣을 수 없습니다. TTF 글꼴을 선택하세요: ", 0),
            0u)
      << added.error().message;
  // The failed font must not leave an error in the writer, which the caller may go on using with
  // another font.
  EXPECT_FALSE(writer.error().has_value());
  EXPECT_FALSE(addStampUTF8Font(&writer, "Drw", dir.file("missing.ttf")));
}

}  // namespace
}  // namespace tarvex::pageimport
