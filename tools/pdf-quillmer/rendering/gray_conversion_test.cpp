// The file as a whole: backup and restore on every failure, the written form, the report.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::ref;
using graytest::TestPdf;

// Directory iteration has no defined order, so the names are sorted before a test compares them
// with a fixed list.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Two pages in colour, so that a late failure has a changed file to undo.
void writeTwoColourPages(const fs::path& path) {
  // The ASSERT below leaves just this helper when the write fails, which is why it returns void;
  // the calling test runs on.
  TestPdf pdf;
  pdf.addPage("1 0 0 rg 0 0 100 100 re f", "");
  pdf.addPage("0 0 1 RG 0 0 m 100 100 l S", "");
  ASSERT_TRUE(pdf.write(path));
}

// Each case writes a file, keeps its bytes, runs the conversion with a fault and then checks three
// things: the message, the unchanged bytes and a directory that holds nothing but the file.
TEST(GrayConversionFile, EveryFailureLeavesTheFileAsItWasWithoutBackup) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> write;
    // Left empty where the file itself causes the failure.
    std::function<Status(GrayStep, int)> inject;
    std::string message;  // exact, or a prefix when it ends with "…"
  };
  // The returned hook holds its step and page by value, so it outlives this call. It fails when
  // both match: with readPage and 2 it lets page 1 pass. The cases for writing and verifying pass
  // 0, as those steps concern the file and not a page.
  auto failAt = [](GrayStep at, int page) {
    return [at, page](GrayStep step, int pageNumber) -> Status {
      if (step == at && pageNumber == page) return fail("주입된 실패");
      return ok();
    };
  };
  const Case cases[] = {
      {"page 2 cannot be read", writeTwoColourPages, failAt(GrayStep::readPage, 2),
       "2페이지 회색 변환 실패: 주입된 실패"},
      {"the library faults on a page", writeTwoColourPages,
       [](GrayStep step, int) -> Status {
         // Throws where the other hooks return a status, so this case covers exceptions: the text
         // "boom" has to come back inside an ordinary error message.
         if (step == GrayStep::readPage) throw std::runtime_error("boom");
         return ok();
       },
       "회색 변환 중 예외: PDF 처리 오류 (boom)"},
      {"writing fails", writeTwoColourPages, failAt(GrayStep::writeResult, 0),
       "회색 변환 PDF 저장 실패: 주입된 실패"},
      {"the written file fails its check", writeTwoColourPages, failAt(GrayStep::verifyResult, 0),
       "회색 변환 결과 검증 실패: 주입된 실패"},
      {"not a PDF",
       [](const fs::path& p) { std::ofstream(p) << "plain text, not a PDF"; },
       {},
       "회색 변환용 PDF 읽기 실패: …"},
      {"page content that is not a stream",
       [](const fs::path& p) {
         // The document is still well formed for qpdf and can be written. The failure comes from
         // convertPage, which accepts a stream, an array or null as /Contents but not the integer
         // 5.
         TestPdf pdf;
         QPDFObjectHandle page = pdf.addPage("1 0 0 rg", "");
         page.replaceKey("/Contents", QPDFObjectHandle::newInteger(5));
         ASSERT_TRUE(pdf.write(p));
       },
       {},
       "1페이지 콘텐츠 회색 변환 실패: 페이지 콘텐츠가 스트림이 아닙니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarvex::testing::FixtureDir dir;
    const fs::path path = dir.file("page.pdf");
    c.write(path);
    // Read before the conversion starts, so the later comparison is byte for byte against the
    // input and not against a file that is merely equivalent.
    const std::string original = tarvex::testing::fileBytes(path);

    const GrayConversion result = applyPageGrayscale(path, {c.inject});
    ASSERT_FALSE(result.status);
    const std::string& message = result.status.error().message;
    if (c.message.ends_with("…")) {
      // The closing "…" takes three bytes in UTF-8, so cutting three bytes leaves exactly the
      // prefix before it.
      EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(tarvex::testing::fileBytes(path), original);
    // A backup or a half-written output left behind would show up here as a second name.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"page.pdf"});
  }
}

// Nothing is written to the directory first, so the error must already come from the backup step,
// with the kind notFound.
TEST(GrayConversionFile, MissingFileFailsAtTheBackup) {
  tarvex::testing::FixtureDir dir;
  const GrayConversion result = applyPageGrayscale(dir.file("absent.pdf"));
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().kind, ErrorKind::notFound);
  EXPECT_TRUE(result.status.error().message.starts_with("회색 변환 백업 실패: "))
      << result.status.error().message;
  // The failed attempt must not have created a file under the missing name or a backup beside it.
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Both pages use /PCS and /P, which are found only in the page tree's root. Conversion has to add
// a colour space name to the pages without hiding those inherited entries.
TEST(GrayConversionFile, WritesAClassicFileAndPushesInheritedResourcesDownBeforeAdding) {
  tarvex::testing::FixtureDir dir;
  const fs::path path = dir.file("inherited.pdf");
  {
    TestPdf pdf;
    // PaintType 2 is an uncoloured tiling pattern: its cell sets no colour, and scn supplies the
    // components ahead of the pattern name. Turning it gray therefore needs a colour space of the
    // form [/Pattern /DeviceGray] in the resources.
    auto pattern = pdf.stream(
        "<< /Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1"
        " /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >> >>",
        "0 0 3 3 re f");
    // Content stored with two filters; its colours change, so it is written back with one.
    QPDFObjectHandle first = pdf.addPage("/PCS cs 1 0 0 /P scn 0 0 50 50 re f", "");
    QPDFObjectHandle content = first.getKey("/Contents");
    // /Filter lists filters in decoding order, so the data is built the other way round:
    // compressed first, then wrapped in ASCII85.
    content.replaceStreamData(
        graytest::ascii85Encode(graytest::zlibCompress("/PCS cs 1 0 0 /P scn 0 0 50 50 re f")),
        QPDFObjectHandle::parse("[/ASCII85Decode /FlateDecode]"), QPDFObjectHandle::newNull());
    pdf.addPage("/PCS cs 0 0 1 /P scn 0 0 50 50 re f", "");
    // Both pages take their resources from the page tree's root.
    pdf.pdf().getRoot().getKey("/Pages").replaceKey(
        "/Resources", QPDFObjectHandle::parse(
                          &pdf.pdf(), "<< /Pattern << /P " + ref(pattern) +
                                          " >> /ColorSpace << /PCS [/Pattern /DeviceRGB] >> >>"));
    ASSERT_TRUE(pdf.write(path));
  }
  const GrayConversion result = applyPageGrayscale(path);
  ASSERT_TRUE(result.status) << result.status.error().message;
  EXPECT_TRUE(result.report.pagesLeftInColour.empty());
  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(path));

  const std::string written = tarvex::testing::fileBytes(path);
  // The leading line break matters: "startxref" near the end of a PDF also contains "xref", but
  // not at the start of a line.
  EXPECT_NE(written.find("\nxref\n"), std::string::npos) << "a classic cross-reference table";
  // Object streams need a cross-reference stream to be found, so none may appear beside a classic
  // table.
  EXPECT_EQ(written.find("/ObjStm"), std::string::npos);

  auto after = graytest::openResult(path);
  std::vector<QPDFObjectHandle> pages = after->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    QPDFObjectHandle resources = pages[i].getKey("/Resources");
    ASSERT_TRUE(resources.isDictionary()) << "each page has resources of its own";
    EXPECT_TRUE(resources.getKey("/Pattern").getKey("/P").isStream()) << "inherited entries kept";
    // The name carries no number because nothing else in these resources had taken it.
    EXPECT_EQ(resources.getKey("/ColorSpace").getKey("/TarvexGrayPattern").unparse(),
              "[ /Pattern /DeviceGray ]");
  }
  // Pushing attributes down moves them to the pages, so the root of the page tree must not keep a
  // copy.
  EXPECT_TRUE(after->getRoot().getKey("/Pages").getKey("/Resources").isNull());
  EXPECT_EQ(pages[0].getKey("/Contents").getDict().getKey("/Filter").unparse(), "/FlateDecode");
  // Red 1 0 0 turns into its luminance weight, 0.299, written with four decimals. The pattern name
  // and the path stay as they were.
  EXPECT_EQ(graytest::contentTokens(graytest::pageContent(*after, 0)),
            "/TarvexGrayPattern cs 0.2990 /P scn 0 0 50 50 re f");
  // Blue 0 0 1 gives 0.114 by the same weights.
  EXPECT_EQ(graytest::contentTokens(graytest::pageContent(*after, 1)),
            "/TarvexGrayPattern cs 0.1140 /P scn 0 0 50 50 re f");
}

// Page 1 converts completely and must be absent from the report. Pages 2 to 4 each keep colour for
// a different reason, and page numbers count from 1.
TEST(GrayConversionFile, ReportNamesThePagesThatStayInColour) {
  tarvex::testing::FixtureDir dir;
  const fs::path path = dir.file("report.pdf");
  {
    TestPdf pdf;
    pdf.addPage("1 0 0 rg 0 0 10 10 re f", "");
    QPDFObjectHandle second = pdf.addPage("0 0 1 rg 0 0 10 10 re f", "");
    auto appearance = pdf.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>",
                                 "1 0 0 rg 0 0 10 10 re f");
    // The page's own blue fill can turn gray, so what remains is the appearance drawn by the
    // annotation. It has no /F entry and thus counts as visible.
    second.replaceKey("/Annots",
                      QPDFObjectHandle::parse(&pdf.pdf(),
                                              "[<< /Type /Annot /Subtype /Square /Rect [0 0 10 10]"
                                              " /AP << /N " +
                                                  ref(appearance) + " >> >>]"));
    pdf.addPage("/DeviceN0 cs 1 1 scn",
                "<< /ColorSpace << /DeviceN0 [/DeviceN [/A /B]"
                " /DeviceCMYK << /FunctionType 2 /Domain [0 1 0 1] /N 1 >>] >> >>");
    QPDFObjectHandle unread = pdf.addPage("1 0 0 rg", "");
    // /JBIG2Decode is not among the lossless filters, so the content cannot be decoded and the
    // page counts as unread. The writer does not decode streams either, so the mismatched label
    // reaches the file.
    unread.getKey("/Contents")
        .getDict()
        .replaceKey("/Filter", QPDFObjectHandle::newName("/JBIG2Decode"));
    ASSERT_TRUE(pdf.write(path));
  }
  const GrayConversion result = applyPageGrayscale(path);
  // Colour that stays behind is reported but does not make the conversion fail.
  ASSERT_TRUE(result.status) << result.status.error().message;
  const auto& pages = result.report.pagesLeftInColour;
  ASSERT_EQ(pages.size(), 3u);
  ColourLeft annotation;
  annotation.annotationAppearances = 1;
  ColourLeft deviceN;
  deviceN.colourSettings = 2;
  ColourLeft unreadable;
  unreadable.unreadContents = 1;
  EXPECT_EQ(pages[0].pageNumber, 2);
  // The whole struct is compared, so the counters that the test did not set must be zero as well.
  EXPECT_EQ(pages[0].left, annotation);
  EXPECT_EQ(pages[1].pageNumber, 3);
  EXPECT_EQ(pages[1].left, deviceN);
  EXPECT_EQ(pages[2].pageNumber, 4);
  EXPECT_EQ(pages[2].left, unreadable);
}

}  // namespace
}  // namespace tarvex::rendering
