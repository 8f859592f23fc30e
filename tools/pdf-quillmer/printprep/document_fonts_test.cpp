/*
 * Tests the font report on PDFs built by hand, where every font has a known reason to be listed or
 * left out. One three-page document carries most of the cases: nested forms, a form without
 * resources, a checkbox state, repeated fonts and an embedded alias. The tests compare the
 * complete lists, then the warnings and counts for bad sources, then pages given as live bytes.
 * The last one reads a file made by the program's own page writer and needs an installed font.
 */
#include "printprep/document_fonts.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pageimport/page_writer.hpp"
#include "printprep/ttf_test_support.hpp"
#include "testing/pdf_fixture_objects.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {

// Read by gtest where an expectation fails.
std::ostream& operator<<(std::ostream& out, const DocumentFontInfo& f) {
  // Sits in the type's own namespace and outside the unnamed one, so that gtest finds it by
  // argument-dependent lookup.
  return out << "{" << f.name << " | " << f.actualName << " | " << f.type << " | " << f.encoding
             << " | " << f.actualType << " | " << f.embedded << " | " << f.status << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::fixtureStream;

void writeBytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete when a
  // test opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A font program whose naming table gives the family "Plain Sans" and the PostScript name "abc".
std::string aliasFontProgram() {
  using namespace testfonts;
  // Holds a naming table and nothing else: no glyphs are needed to find the real name behind an
  // alias.
  return sfnt({{"name", nameTable({english(1, u"Plain Sans"), english(6, u"abc")})}});
}

// Objects 1..: catalog, pages, three pages, then fonts and forms. Page 1 selects FA and FB,
// paints the first of nine nested forms (the 8th selects F8, the 9th F9) and a form without
// resources that selects FN (which sits in the page's fonts); FU is never selected. Page 2
// selects FC, FD, FE and FA again and has a checkbox whose /N /On state selects FO. Page 3
// selects a font the page writer embedded under its alias.
std::string reportDocument() {
  // The index is the object number. Slot 0 stays unused and gaps are allowed, which leaves room to
  // group fonts and forms by number.
  std::vector<std::string> o(64);
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] ";
  o[3] = page +
         "/Resources << /Font << /FA 10 0 R /FB 11 0 R /FU 12 0 R /FN 13 0 R >>"
         " /XObject << /Fm1 31 0 R /Fn 40 0 R >> >> /Contents 6 0 R >>";
  o[4] = page +
         "/Resources << /Font << /FC 14 0 R /FD 15 0 R /FE 16 0 R /FA 10 0 R >> >>"
         " /Contents 7 0 R /Annots [<< /Type /Annot /Subtype /Widget /FT /Btn"
         " /Rect [0 0 9 9] /AS /On /AP << /N << /On 41 0 R /Off 42 0 R >> >> >>] >>";
  o[5] = page + "/Resources << /Font << /FX 50 0 R >> >> /Contents 8 0 R >>";
  // FU is in the resources above but not named here, so it must stay out of the report. /Fm1
  // starts the nested chain and /Fn paints the form without resources.
  o[6] = fixtureStream("", "BT /FA 9 Tf (x) Tj /FB 9 Tf ET /Fm1 Do /Fn Do");
  o[7] = fixtureStream("", "BT /FC 1 Tf /FD 1 Tf /FE 1 Tf /FA 2 Tf ET");
  o[8] = fixtureStream("", "BT /FX 1 Tf <0001> Tj ET");
  // The subset prefix is in the name, and the stream in object 18 can't be parsed as a font, so
  // the expected actual name "Gothic" has to come from the name itself.
  o[10] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Gothic /FontDescriptor 17 0 R >>";
  o[11] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[12] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  o[13] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>";
  o[14] =
      "<< /Type /Font /Subtype /Type3 /BaseFont /Marks /FontBBox [0 0 1 1]"
      " /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Encoding << /Differences [0 /a] >> >>";
  o[15] =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial"
      " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space] >> >>";
  // The # pairs are the PDF notation for raw bytes in a name; the report must show them as
  // readable Korean text.
  o[16] = "<< /Type /Font /Subtype /TrueType /BaseFont /#B8#BC#C0#BA >>";  // EUC-KR
  o[17] = "<< /Type /FontDescriptor /FontName /ABCDEF+Gothic /FontFile2 18 0 R >>";
  o[18] = fixtureStream("", "not a font program");
  o[19] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
  o[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
  o[21] = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbolish >>";
  // Form n is object 30 + n and paints form n + 1 at object 31 + n: form 1 is object 31 and paints
  // 32, form 8 is 38 and paints 39. The ninth paints nothing.
  for (int depth = 1; depth <= 9; ++depth) {
    std::string resources = "/Resources << ";
    std::string content;
    if (depth < 9) {
      resources += "/XObject << /Fm" + std::to_string(depth + 1) + " " + ref(31 + depth) + " >> ";
      content = "/Fm" + std::to_string(depth + 1) + " Do ";
    }
    // The comma joins both appends under one condition. Form 8 is the last the walk reads, so F8
    // must be reported and F9 on the next line must not.
    if (depth == 8) resources += "/Font << /F8 19 0 R >> ", content += "BT /F8 1 Tf ET";
    if (depth == 9) resources += "/Font << /F9 20 0 R >> ", content += "BT /F9 1 Tf ET";
    o[30 + depth] =
        fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] " + resources + ">>", content);
  }
  // FN exists only in page 1's resources. If forms borrowed those, Courier-Bold would turn up in
  // the report.
  o[40] = fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "BT /FN 1 Tf ET");
  o[41] = fixtureStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 9 9]"
      " /Resources << /Font << /FO 21 0 R >> >>",
      "BT /FO 5 Tf ET");
  // The state not shown has empty content and so adds no font.
  o[42] = fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "");
  // Neither this font nor its descendant tells the real name; only the program in object 53 does,
  // which is where "Plain Sans" and "abc" in the expected entry come from.
  o[50] =
      "<< /Type /Font /Subtype /Type0 /BaseFont /UTF8DrwFont /Encoding /Identity-H"
      " /DescendantFonts [51 0 R] >>";
  o[51] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /UTF8DrwFont /FontDescriptor 52 0 R >>";
  o[52] = "<< /Type /FontDescriptor /FontName /UTF8DrwFont /FontFile2 53 0 R >>";
  o[53] = fixtureStream("", aliasFontProgram());
  std::vector<std::string> bodies;
  // Starts at 1 so that body n becomes object n. Unused numbers are filled with null, or every
  // later reference would point at the wrong object.
  for (size_t n = 1; n < o.size(); ++n) bodies.push_back(o[n].empty() ? "null" : o[n]);
  return testing::pdfFromObjects(bodies);
}

PageItem itemOf(const fs::path& path, int64_t pageNo) {
  PageItem item;
  item.filePath = path.string();
  item.pageNo = pageNo;
  return item;
}

std::vector<PageItem> allPages(const fs::path& path, int64_t count) {
  std::vector<PageItem> items;
  for (int64_t p = 1; p <= count; ++p) items.push_back(itemOf(path, p));
  return items;
}

TEST(DocumentFontReport, DescribesEveryFontTheContentSelectsOnceInItsList) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("report.pdf");
  writeBytes(path, reportDocument());
  // Pages 1 and 2 listed twice: each font still once.
  std::vector<PageItem> items = allPages(path, 3);
  items.push_back(itemOf(path, 2));
  // The same file under another spelling of its path, to check that both spellings are treated as
  // one file.
  items.push_back(itemOf(dir.path() / "." / "report.pdf", 1));
  const DocumentFontReport report = documentFontReport(items, nullptr);
  EXPECT_TRUE(report.success);
  EXPECT_EQ(report.message, "");
  // Three pages plus two repeats: the count follows the listed items, although only three pages
  // are read.
  EXPECT_EQ(report.pageCount, 5);
  const std::string sub = "포함된 서브세트";
  const std::string full = "전체 포함";
  const std::string none = "포함되지 않음";
  const std::vector<DocumentFontInfo> subset = {
      {"ABCDEF+Gothic", "Gothic", "TrueType", "Roman", "TrueType", "subset", sub},
      // The page writer's alias, named from the embedded naming table.
      {"EQWJNB+abc", "Plain Sans", "TrueType (CID)", "Identity-H", "TrueType", "subset", sub},
  };
  // In report order, which ignores case; the Korean name comes last because its UTF-8 bytes sort
  // after ASCII. Courier, Courier-Bold and Times-Roman are missing on purpose: one is never
  // selected, one is named in a form without resources, one sits nine forms deep.
  const std::vector<DocumentFontInfo> other = {
      {"Arial", "Arial", "TrueType", "WinAnsi (사용자 정의)", "", "none", none},
      {"Helvetica", "Helvetica", "Type 1", "Roman", "", "none", none},
      {"Helvetica-Bold", "Helvetica-Bold", "Type 1", "Roman", "", "none", none},  // 8 deep
      {"Marks", "Marks", "Type 3", "사용자 정의", "Type 3", "full", full},
      {"Symbolish", "Symbolish", "Type 1", "Roman", "", "none", none},  // checkbox /On
      {"맑은", "맑은", "TrueType", "Roman", "", "none", none},
  };
  EXPECT_EQ(report.subset, subset);
  EXPECT_EQ(report.other, other);
}

TEST(DocumentFontReport, TroubleBecomesWarningsInTheMessage) {
  testing::FixtureDir dir;
  const fs::path good = dir.file("report.pdf");
  writeBytes(good, reportDocument());
  const fs::path bare = dir.file("bare.pdf");
  // A valid page with neither content nor resources, which must lead to "no fonts" and not to a
  // warning.
  writeBytes(bare,
             testing::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"}));
  const fs::path truncated = dir.file("cut.pdf");
  // The cut loses the end of the file, where a PDF keeps its cross-reference table, and the page
  // objects with it.
  writeBytes(truncated, reportDocument().substr(0, 300));
  const fs::path locked = dir.file("locked.pdf");
  // A user password is needed to open this file and the report supplies none, so it counts as
  // unreadable.
  ASSERT_TRUE(
      testing::writeFixturePdf(locked, {testing::pageMM(50, 50)}, {.userPassword = "secret"}));
  PageItem blank;
  blank.isBlank = true;
  PageItem noPath;
  noPath.pageNo = 1;
  struct Case {
    const char* what;
    std::vector<PageItem> items;
    bool success;
    std::string message;
    int64_t pageCount;
    size_t fonts;
  };
  // In the last case five of six items count, as the blank one doesn't. The missing-path warning
  // appears once for two items and comes first, since it arises while items are sorted, before any
  // file is opened. The three fonts are those of page 1: Gothic, Helvetica and Helvetica-Bold.
  const Case cases[] = {
      {"no pages", {}, false, "열린 문서가 없습니다.", 0, 0},
      {"blank pages only",
       {blank, blank},
       true,
       "이 문서에서 글꼴을 읽을 페이지가 없습니다.",
       0,
       0},
      {"no font selected", {itemOf(bare, 1)}, true, "이 문서에서 사용된 글꼴이 없습니다.", 1, 0},
      {"nothing readable",
       {itemOf(truncated, 1), itemOf(locked, 1)},
       false,
       "cut.pdf 글꼴을 읽지 못했습니다. locked.pdf 글꼴을 읽지 못했습니다.",
       2,
       0},
      {"warnings beside fonts",
       {noPath, itemOf(good, 1), itemOf(good, 7), itemOf(dir.file("gone.pdf"), 1), blank, noPath},
       true,
       "파일 경로가 없는 페이지가 있습니다. report.pdf 7페이지가 없습니다. gone.pdf 글꼴을 "
       "읽지 못했습니다.",
       5,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null callback means that no page is under editing, so every item is read from its file.
    const DocumentFontReport report = documentFontReport(c.items, nullptr);
    EXPECT_EQ(report.success, c.success);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.pageCount, c.pageCount);
    EXPECT_EQ(report.subset.size() + report.other.size(), c.fonts);
  }
}

TEST(DocumentFontReport, LivePagesAreReadFromTheirBytes) {
  testing::FixtureDir dir;
  const fs::path source = dir.file("source.pdf");
  writeBytes(source, reportDocument());
  const std::string live = testing::pdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources << /Font << /F1 5 0 R >> >>"
       " /Contents 4 0 R >>",
       fixtureStream("", "BT /F1 9 Tf (edited) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >>"});
  // Both pages are readable in the file and have fonts of their own there, so a report that used
  // the file instead of the live bytes would show them.
  const std::vector<PageItem> items = {itemOf(source, 3), itemOf(source, 2)};
  // Page 3 is under object editing; page 2 claims to be, with bytes that are no PDF.
  const DocumentFontReport report =
      documentFontReport(items, [&](const PageItem& item) -> std::optional<std::string> {
        // The 13 garbage bytes pass the minimum of 8, so the item counts as live and fails in
        // parsing. It must then give a warning and not fall back to the file.
        return item.pageNo == 3 ? live : std::string("garbage bytes");
      });
  // One of the two sources was read, which is enough for success even with a warning in the
  // message.
  EXPECT_TRUE(report.success);
  EXPECT_EQ(report.message, "편집 중인 페이지의 글꼴을 읽지 못했습니다.");
  ASSERT_EQ(report.other.size(), 1u);
  EXPECT_EQ(report.other[0].name, "Courier-Oblique");
  EXPECT_TRUE(report.subset.empty());
}

TEST(DocumentFontReport, APageOurWriterStampedShowsItsSubsetFont) {
  const fs::path nanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
  // The font comes from the system, so a machine without it skips the test and does not fail it.
  if (!fs::exists(nanum)) GTEST_SKIP() << "NanumGothic is not installed";
  testing::FixtureDir dir;
  const fs::path path = dir.file("stamped.pdf");
  pageimport::PageWriter writer;
  writer.addPage(200, 200);
  ASSERT_TRUE(writer.addUTF8Font("Num", nanum));
  ASSERT_TRUE(writer.setFont("Num", 10));
  writer.text(20, 20, "- 1 -");
  ASSERT_TRUE(writer.write(path));
  const DocumentFontReport report = documentFontReport(allPages(path, 1), nullptr);
  ASSERT_EQ(report.subset.size(), 1u) << report.message;
  const DocumentFontInfo& font = report.subset[0];
  // The prefix is removed before comparing, so the test doesn't depend on its letters; the next
  // line checks that there is one. The name must be the font's own and not "Num", the one given to
  // the writer.
  EXPECT_EQ(stripSubsetPrefix(font.name), "NanumGothic");
  EXPECT_TRUE(hasSubsetPrefix(font.name));
  EXPECT_EQ(font.type, "TrueType (CID)");
  EXPECT_EQ(font.actualType, "TrueType");
  EXPECT_FALSE(font.actualName.empty());
}

}  // namespace
}  // namespace tarvex::printprep
