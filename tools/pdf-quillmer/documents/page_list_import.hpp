// Page lists from spreadsheets: every page number and range found in any cell of a workbook's
// first sheet or of a comma-separated text, as one sorted "3,5,6,7" list.
//
// A cell is read by the page-range reader's listed mode (base/page_ranges.hpp): split at runs of
// commas, semicolons and white space, each piece a range "a-b" (either order) or a single
// number, and only pages 1 to 100000 count. Unreadable pieces are skipped without a word; only
// a file without any page is an error. The pages found are kept
// in one set of 100000 slots that skips ranges it already holds, so a million "1-100000" cells
// cost a million look-ups, not a million walks. Thread rules: pure functions of their
// arguments and the file they read; any task.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::documents {

inline constexpr int kMaxListedPage = 100000;

inline constexpr const char* kNoPagesInSpreadsheetMessage =
    "엑셀에서 페이지 번호를 찾지 못했습니다.";

// The pages of one cell's pieces, each range reported once as its part within 1..100000
// (`first` <= `last`), in cell order.
void forEachPageRange(std::string_view cell, const std::function<void(int first, int last)>& visit);

// The pages one cell contributes, in cell order (ranges ascending).
std::vector<int> parsePageTokens(std::string_view cell);

// The distinct pages of many cells; add cells in any order, read them sorted.
class PageNumberSet {
 public:
  PageNumberSet();
  void addCell(std::string_view cell);
  void addRange(int first, int last);
  bool empty() const { return count_ == 0; }
  std::vector<int> sorted() const;

 private:
  int nextFree(int page);

  std::vector<bool> taken_;
  // nextFree_[p]: a page >= p that may still be free (path-compressed hops over taken runs).
  std::vector<int32_t> nextFree_;
  int count_ = 0;
};

// Every cell of every row, row by row, left to right.
std::vector<int> collectPageNumbersFromRows(std::span<const std::vector<std::string>> rows);

// "3,5,6,7": decimal, joined by ",", no spaces; empty for none.
std::string formatPageSpec(std::span<const int> numbers);

// The reader chosen by the extension of the file name (lower-cased): ".csv"/".txt" and
// ".xlsx"/".xlsm"; ".xls" and everything else are refused with their messages.
[[nodiscard]] Result<std::string> readExcelPageList(std::string_view path);
[[nodiscard]] Result<std::string> readCSVPageList(std::string_view path);
[[nodiscard]] Result<std::string> readXLSXPageList(std::string_view path);

}  // namespace tarvex::documents
