/*
 * Turns a spreadsheet file into one sorted, comma-joined list of page numbers. The file extension
 * picks a reader: the text reader runs lines through LenientCsv, the workbook reader takes the
 * cells of the first sheet, and both hand each cell's text to a PageNumberSet. The set marks the
 * pages it does not hold yet and is read once at the end. LenientCsv keeps state between lines, so
 * finish() has to follow the last feed().
 */
#include "documents/page_list_import.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/page_ranges.hpp"
#include "base/trim_text.hpp"
#include "documents/xlsx_sheet.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kXlsMessage =
    "xls는 지원하지 않습니다. Excel에서 xlsx 또는 csv로 저장한 뒤 다시 선택하세요.";
constexpr const char* kUnknownTypeMessage =
    "지원하지 않는 파일 형식입니다. xlsx 또는 csv를 선택하세요.";
constexpr const char* kOpenFailedFormat = "파일을 열 수 없습니다: %s";
constexpr const char* kCsvFailedFormat = "CSV를 읽는 중 오류가 발생했습니다: %s";
constexpr const char* kWorkbookFailedPrefix = "엑셀 파일을 읽는 중 오류가 발생했습니다";
constexpr const char* kSheetFailedPrefix = "엑셀 시트를 읽는 중 오류가 발생했습니다";

// The dot is looked for only after the last slash or backslash, so "a.b/list" gives an empty
// result. The dot stays in: "x.tar.CSV" gives ".csv".
std::string lowerExtension(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowerAscii(name.substr(dot));
}

// Comma-separated records read leniently: any number of fields, a quote inside an unquoted
// field is a character like any other, and a quoted field ends only at a quote followed by a
// separator or the end of a line ("" is one quote). Each finished field goes to `cell`.
class LenientCsv {
 public:
  explicit LenientCsv(PageNumberSet& pages) : pages_(pages) {}

  // Takes one line without its line break. An open quote carries quoted_ and field_ over to the
  // next call; otherwise the end of the line finishes the last field.
  void feed(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted_) {
        if (c != '"') {
          field_ += c;
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          field_ += '"';
          ++i;
        } else if (i + 1 == line.size() || line[i + 1] == ',') {
          quoted_ = false;
        } else {
          field_ += '"';
        }
      } else if (c == ',') {
        finishField();
      } else if (c == '"' && field_.empty() && !fieldHadText_) {
        quoted_ = true;
        fieldHadText_ = true;
      } else {
        field_ += c;
        fieldHadText_ = true;
      }
    }
    // The added break also keeps numbers apart: a 3 ending one line and a 4 starting the next stay
    // two pieces instead of becoming 34.
    if (quoted_) {
      field_ += '\n';  // a quoted field runs on over the line break
      return;
    }
    finishField();
  }
  // Only a quote still open at the end of the input leaves text here; feed() has already handed
  // over the other fields.
  void finish() {
    if (quoted_ || !field_.empty()) finishField();
  }

 private:
  void finishField() {
    pages_.addCell(field_);
    field_.clear();
    quoted_ = false;
    fieldHadText_ = false;
  }

  PageNumberSet& pages_;
  std::string field_;
  bool quoted_ = false;
  bool fieldHadText_ = false;
};

}  // namespace

void forEachPageRange(std::string_view cell, const std::function<void(int, int)>& visit) {
  for (const PageInterval& range : listedPageIntervals(cell, kMaxListedPage)) {
    visit(static_cast<int>(range.first), static_cast<int>(range.last));
  }
}

std::vector<int> parsePageTokens(std::string_view cell) {
  std::vector<int> pages;
  forEachPageRange(cell, [&](int first, int last) {
    for (int p = first; p <= last; ++p) pages.push_back(p);
  });
  return pages;
}

PageNumberSet::PageNumberSet() : taken_(kMaxListedPage + 2, false), nextFree_(kMaxListedPage + 2) {
  for (int p = 0; p <= kMaxListedPage + 1; ++p) nextFree_[p] = p;
}

// Follows the links to the first free slot, which points to itself, then links the slots it passed
// straight to it. With 5 to 7 just taken, 5 leads to 6, 7 and 8; the call returns 8 and the next
// one from 5 needs a single hop.
int PageNumberSet::nextFree(int page) {
  int root = page;
  while (nextFree_[root] != root) root = nextFree_[root];
  while (nextFree_[page] != root) {
    const int next = nextFree_[page];
    nextFree_[page] = root;
    page = next;
  }
  return root;
}

// A range with first above last adds nothing, since nextFree never returns less than its argument.
// Adding 3-8 while 5-7 are held takes 3 and 4, hops to 8, takes it and stops at 9.
void PageNumberSet::addRange(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, kMaxListedPage);
  for (int p = nextFree(first); p <= last; p = nextFree(p)) {
    taken_[p] = true;
    ++count_;
    nextFree_[p] = p + 1;  // slot kMaxListedPage + 1 is never taken: every walk ends there
  }
}

void PageNumberSet::addCell(std::string_view cell) {
  forEachPageRange(cell, [this](int first, int last) { addRange(first, last); });
}

std::vector<int> PageNumberSet::sorted() const {
  std::vector<int> out;
  out.reserve(static_cast<size_t>(count_));
  for (int p = 1; p <= kMaxListedPage; ++p) {
    if (taken_[p]) out.push_back(p);
  }
  return out;
}

std::vector<int> collectPageNumbersFromRows(std::span<const std::vector<std::string>> rows) {
  PageNumberSet pages;
  for (const auto& row : rows) {
    for (const auto& cell : row) pages.addCell(cell);
  }
  return pages.sorted();
}

std::string formatPageSpec(std::span<const int> numbers) {
  std::string out;
  for (int n : numbers) {
    if (!out.empty()) out += ',';
    out += fmt::format("{}", n);
  }
  return out;
}

Result<std::string> readExcelPageList(std::string_view path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".csv" || ext == ".txt") return readCSVPageList(path);
  if (ext == ".xlsx" || ext == ".xlsm") return readXLSXPageList(path);
  if (ext == ".xls") return fail(ErrorKind::unsupported, kXlsMessage);
  return fail(ErrorKind::unsupported, kUnknownTypeMessage);
}

Result<std::string> readCSVPageList(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) {
    return fail(ErrorKind::fileSystem, fmt::sprintf(kOpenFailedFormat, std::strerror(errno)));
  }
  PageNumberSet pages;
  LenientCsv csv(pages);
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    std::string_view view(line);
    // Spreadsheet programs start their UTF-8 exports with a byte-order mark.
    if (first && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    first = false;
    // Binary mode leaves the \r of a CRLF line in place. Kept, it would stop a closing quote at
    // the end of the line from being recognised.
    if (view.ends_with('\r')) view.remove_suffix(1);
    csv.feed(view);
  }
  // Reaching the end of the file also ends the loop, so bad() is what tells a read error apart.
  if (in.bad()) return fail(ErrorKind::fileSystem, fmt::sprintf(kCsvFailedFormat, "읽기 오류"));
  csv.finish();
  return formatPageSpec(pages.sorted());
}

Result<std::string> readXLSXPageList(std::string_view path) {
  auto workbook = XlsxWorkbook::open(path);
  if (!workbook) return failWrapped(kWorkbookFailedPrefix, workbook.error());
  // A workbook without sheets gives an empty string, as does a sheet without page numbers; neither
  // is an error here.
  if (!workbook->hasSheets()) return std::string();
  PageNumberSet pages;
  const Status read =
      workbook->forEachCellOfFirstSheet([&](std::string_view cell) { pages.addCell(cell); });
  if (!read) return failWrapped(kSheetFailedPrefix, read.error());
  return formatPageSpec(pages.sorted());
}

}  // namespace tarvex::documents
