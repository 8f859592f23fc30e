// Page lists typed by the user ("1-3, 5, 8-10"), read by the same rules as the page's readers
// (frontend/src/lib/page-ranges.js); the cases both sides agree on are in
// testing/cases/page_ranges.json.
//
// - `parsePageRanges`: the page numbers in the order first written, each once.
// - `parsePageIndexes`: sorted, distinct 0-based indexes.
// - `countTypedPageNumbers`: how many of the pages 1..count the text names.
// - `listedPageIntervals`: the spreadsheet's lenient reading of a cell, pieces that do not read
//   skipped without a word.
// A range is an interval: it is checked, merged and counted as one, never walked number by
// number, so a typed "1-1000000000" costs what "1-2" does and the lists returned never hold
// more than the document's pages. The page count is floored and read as 0 below 0. White space
// is the ASCII set (base/trim_text.hpp). Errors carry the page's Korean texts, with the kind
// invalidArgument. Thread rules: pure functions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex {

// Parts split at ",", each trimmed, empty ones skipped; a part is a number or two numbers
// joined by "-" (blanks allowed around it). Errors: "인쇄할 페이지 범위를 입력하세요." (nothing
// typed), "페이지 범위를 확인하세요: {part}", "페이지는 1~{count} 범위로 입력하세요.", "시작
// 페이지가 마지막 페이지보다 큽니다: {part}"; the first error ends the reading.
[[nodiscard]] Result<std::vector<int64_t>> parsePageRanges(std::string_view text, double pageCount);

// Tokens split at commas and white space (blanks around a "-" belong to the range); a token is
// a number or "a-b" in either order. Errors: "페이지 번호를 입력하세요. 예: 1,3,5-8" (nothing
// typed), "페이지 번호 형식이 올바르지 않습니다: {token}", "페이지 번호는 1~{count} 범위여야
// 합니다.", "적용할 페이지가 없습니다." (no token at all).
[[nodiscard]] Result<std::vector<int64_t>> parsePageIndexes(std::string_view text,
                                                            double pageCount);

// The tokens of parsePageIndexes, other tokens ignored, numbers outside 1..count counting for
// nothing.
int64_t countTypedPageNumbers(std::string_view text, double pageCount);

// A closed interval of 1-based page numbers.
struct PageInterval {
  int64_t first = 0;
  int64_t last = 0;
  bool operator==(const PageInterval&) const = default;
};

// The spreadsheet's reading of one cell: pieces split at runs of ",", ";" and white space; a
// piece is "a-b" (either order) or one number (a leading "+" allowed), and its part within
// 1..maxPage is answered, in cell order. Anything else ("-4", "1-2-3", letters, a bound past 64
// bits) is skipped, as is a piece with no page in the range: a sheet holds more than page
// lists, and only a sheet without any page is an error (its reader's).
std::vector<PageInterval> listedPageIntervals(std::string_view text, int64_t maxPage);

}  // namespace tarvex
