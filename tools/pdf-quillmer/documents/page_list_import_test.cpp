/*
 * Checks the page-list import from single cells up to whole files. The file tests write their
 * input into a FixtureDir, as text or as a small workbook built by workbookParts, sheetXml and
 * writeZip, then run a reader and compare the list or the error message. The last two tests guard
 * cost as well: how far a workbook part may unpack, and how long a million overlapping ranges
 * take.
 */
#include "documents/page_list_import.hpp"

#include <zip.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/xlsx_sheet.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

using testing::FixtureDir;

// The stream is a temporary, so the file is flushed and closed before the call returns. Binary
// mode keeps line endings exactly as the test wrote them.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A zip archive of the given parts, deflated, written with libzip.
void writeZip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts) {
  int code = 0;
  zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the map
    // of parts has to stay alive until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::string sheetXml(const std::string& rows) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// A workbook whose sheets are listed in `order` (rIds) and stored as the given parts.
std::map<std::string, std::string> workbookParts(
    const std::vector<std::pair<std::string, std::string>>& sheets,
    const std::string& sharedStrings = "") {
  std::string list, rels;
  int n = 0;
  for (const auto& [target, xml] : sheets) {
    ++n;
    list += "<sheet name=\"S" + std::to_string(n) + "\" sheetId=\"" + std::to_string(n) +
            "\" r:id=\"rId" + std::to_string(n) + "\"/>";
    rels +=
        "<Relationship Id=\"rId" + std::to_string(n) +
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"" +
        target + "\"/>";
  }
  if (!sharedStrings.empty()) {
    rels +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  }
  std::map<std::string, std::string> parts{
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
           list + "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           rels + "</Relationships>"},
  };
  for (const auto& [target, xml] : sheets) {
    // An empty xml leaves the sheet listed in the workbook while its part is absent from the
    // archive; the damaged-workbook cases depend on this.
    if (!xml.empty()) parts["xl/" + target] = xml;
  }
  if (!sharedStrings.empty()) parts["xl/sharedStrings.xml"] = sharedStrings;
  return parts;
}

TEST(PageTokens, CellsContributeTheirPagesInCellOrder) {
  struct Case {
    std::string_view cell;
    std::vector<int> pages;
  };
  std::vector<int> from99999 = {99999, 100000};
  // A piece counts whole or not at all, so "2x" and "1-2-3" give nothing. A range that reaches
  // past the limit is cut instead: 99999-100003 keeps two pages.
  const Case cases[] = {
      {"3, 5-7", {3, 5, 6, 7}},
      {"7;9", {7, 9}},
      {"12-10", {10, 11, 12}},
      {"12 - 10", {12, 10}},  // white space splits before ranges are seen
      {"0", {}},
      {"100001", {}},
      {"99999-100003", from99999},
      {"+4", {4}},
      {"-4", {}},
      {"1-2-3", {}},
      {"abc, 2x, 8", {8}},
      {"99999999999999999999-3", {}},  // a bound past 64 bits
      {" \t2 ,,; 1 ", {2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePageTokens(c.cell), c.pages) << c.cell;
  }
}

// The upper bound is cut to 100000 before parsePageTokens expands the range, leaving pages 2 to
// 100000, which is 99999 pages. A leading zero is accepted.
TEST(PageTokens, HugeRangesWalkOnlyTheValidPages) {
  const auto pages = parsePageTokens("02-1234567890");
  ASSERT_EQ(pages.size(), 99999u);
  EXPECT_EQ(pages.front(), 2);
  EXPECT_EQ(pages.back(), 100000);
}

// 3 and 7 occur twice but come out once: when 5-7 arrives, 7 is already held from "7;9", so only 5
// and 6 are added.
TEST(PageTokens, RowsGiveDistinctSortedPages) {
  const std::vector<std::vector<std::string>> rows = {{"12-10", "3"}, {"", "7;9"}, {"3, 5-7"}};
  EXPECT_EQ(formatPageSpec(collectPageNumbersFromRows(rows)), "3,5,6,7,9,10,11,12");
  EXPECT_EQ(formatPageSpec(collectPageNumbersFromRows({})), "");
}

TEST(PageListFiles, ReaderFollowsTheLowerCasedExtension) {
  FixtureDir dir;
  writeText(dir.file("list.CSV"), "3, 5-7\n7;9\n12-10\n");
  writeZip(
      dir.file("list.XLSX"),
      workbookParts({{"worksheets/sheet1.xml", sheetXml(R"(<row><c r="A1"><v>4</v></c></row>)")}}));
  // The content is irrelevant for these two files, because they are refused by their extension.
  writeText(dir.file("list.xls"), "x");
  writeText(dir.file("list.ods"), "x");

  EXPECT_EQ(readExcelPageList(dir.file("list.CSV").string()).value(), "3,5,6,7,9,10,11,12");
  EXPECT_EQ(readExcelPageList(dir.file("list.XLSX").string()).value(), "4");
  EXPECT_EQ(readExcelPageList(dir.file("list.xls").string()).error().message,
            "xls는 지원하지 않습니다. Excel에서 xlsx 또는 csv로 저장한 뒤 다시 선택하세요.");
  EXPECT_EQ(readExcelPageList(dir.file("list.ods").string()).error().message,
            "지원하지 않는 파일 형식입니다. xlsx 또는 csv를 선택하세요.");
  // Only the prefix is compared, as the rest is the system's own error text.
  EXPECT_TRUE(readExcelPageList(dir.file("gone.csv").string())
                  .error()
                  .message.starts_with("파일을 열 수 없습니다: "));
}

TEST(PageListFiles, CsvQuotesAreLenient) {
  FixtureDir dir;
  // A BOM, a quoted field with a comma and a line break, a stray quote, CRLF records.
  writeText(dir.file("q.csv"),
            "\xEF\xBB\xBF"
            "1,\"2, 3\nx 4\",5\"6\r\n\"7\"\"\" ,8\r\n");
  // In the third line the doubled quote gives one quote, and the next one is followed by a space,
  // so it is text too and the field stays open. At the end of the file finish() hands over 7"" ,8,
  // where 7"" is skipped and 8 is read. 5"6 is skipped as well.
  EXPECT_EQ(readCSVPageList(dir.file("q.csv").string()).value(), "1,2,3,4,8");
}

TEST(PageListFiles, WorkbookReadsItsFirstListedSheetWithSharedAndInlineStrings) {
  FixtureDir dir;
  const std::string strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>5-6</t></si><si><r><t>1</t></r><r><t>0</t></r><rPh><t>99</t></rPh></si></sst>)";
  // The archive stores sheet2 before sheet1; the workbook lists "b.xml" first.
  writeZip(
      dir.file("a.xlsx"),
      workbookParts(
          {{"worksheets/b.xml",
            sheetXml(
                R"(<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="inlineStr"><is><t>20;21</t></is></c><c t="s"><v>7</v></c></row><row><c><v>2</v></c></row>)")},
           {"worksheets/a.xml", sheetXml(R"(<row><c><v>40</v></c></row>)")}},
          strings));
  // Shared string 0 gives 5 and 6. String 1 joins its runs "1" and "0" into 10 and leaves out the
  // phonetic 99. Index 7 is past the two strings and adds nothing. The 40 belongs to a.xml, which
  // comes first in the archive but second in the workbook's list.
  EXPECT_EQ(readXLSXPageList(dir.file("a.xlsx").string()).value(), "2,5,6,10,20,21");
}

TEST(PageListFiles, NumbersOnlyOnTheSecondSheetAreNotFound) {
  FixtureDir dir;
  writeZip(dir.file("b.xlsx"),
           workbookParts({{"worksheets/sheet1.xml",
                           sheetXml(R"(<row><c t="inlineStr"><is><t>이름</t></is></c></row>)")},
                          {"worksheets/sheet2.xml", sheetXml(R"(<row><c><v>3</v></c></row>)")}}));
  // The first sheet holds only text, so the read succeeds with an empty list and does not fall
  // back to the second sheet.
  EXPECT_EQ(readXLSXPageList(dir.file("b.xlsx").string()).value(), "");
}

TEST(PageListFiles, DamagedWorkbooksFailWithTheirStep) {
  FixtureDir dir;
  writeText(dir.file("notzip.xlsx"), "plain text");
  writeZip(dir.file("nosheet.xlsx"), workbookParts({{"worksheets/sheet1.xml", ""}}));
  // The target climbs out of the archive's folder. The workbook is refused while opening, before
  // any sheet is read, and the message names the target.
  writeZip(dir.file("outside.xlsx"), workbookParts({{"../../etc/passwd", ""}}));
  // A workbook that lists no sheets is not damaged: it reads as an empty list.
  writeZip(dir.file("nolist.xlsx"), workbookParts({}));

  EXPECT_TRUE(readXLSXPageList(dir.file("notzip.xlsx").string())
                  .error()
                  .message.starts_with("엑셀 파일을 읽는 중 오류가 발생했습니다: "));
  EXPECT_TRUE(readXLSXPageList(dir.file("nosheet.xlsx").string())
                  .error()
                  .message.starts_with("엑셀 시트를 읽는 중 오류가 발생했습니다: "));
  const auto outside = readXLSXPageList(dir.file("outside.xlsx").string());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().message.starts_with("엑셀 파일을 읽는 중 오류가 발생했습니다: "));
  EXPECT_NE(outside.error().message.find("../../etc/passwd"), std::string::npos);
  EXPECT_EQ(readXLSXPageList(dir.file("nolist.xlsx").string()).value(), "");
}

TEST(PageListFiles, DecompressedSizeIsBounded) {
  FixtureDir dir;
  // A few kilobytes in the archive, 4 MiB once inflated.
  const std::string padding(4u << 20, ' ');
  writeZip(
      dir.file("bomb.xlsx"),
      workbookParts({{"worksheets/sheet1.xml", sheetXml("<row><c><v>1</v></c></row>" + padding)}}));
  // Makes sure the packed file really is small, so the failure below can only come from the
  // unpacked size.
  ASSERT_LT(std::filesystem::file_size(dir.file("bomb.xlsx")), 64u * 1024);

  auto book = XlsxWorkbook::open(dir.file("bomb.xlsx").string(),
                                 {.partBytes = 1u << 20, .totalBytes = 2u << 20});
  // Opening succeeds because the workbook's own parts are small. The limit is met when the sheet
  // is read: its 4 MiB pass the 1 MiB allowed for one part.
  ASSERT_TRUE(book);
  const Status read = book->forEachCellOfFirstSheet([](std::string_view) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(read.error().message,
            "압축을 푼 크기가 한도(1 MiB)를 넘습니다: xl/worksheets/sheet1.xml");
  // Under the default limits the same workbook reads.
  EXPECT_EQ(readXLSXPageList(dir.file("bomb.xlsx").string()).value(), "1");
}

TEST(PageListFiles, AMillionFullRangeCellsStayFast) {
  FixtureDir dir;
  {
    // The inner scope closes the stream, so the whole file is on disk before the clock starts.
    std::ofstream out(dir.file("big.csv"));
    for (int i = 0; i < 1'000'000; ++i) out << "1-100000\n";
  }
  const auto started = std::chrono::steady_clock::now();
  // The first cell takes all 100000 pages, and the second follows the links once and shortens
  // them. From the third on, nextFree(1) reaches slot 100001 in one hop and addRange has nothing
  // to do.
  const auto list = readCSVPageList(dir.file("big.csv").string());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->starts_with("1,2,3,"));
  EXPECT_TRUE(list->ends_with(",99999,100000"));
  // Walking each range would take minutes; skipping what the set holds takes well under this.
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tarvex::documents
