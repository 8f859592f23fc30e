/*
 * Turns typed page lists into closed intervals, checks or clips them against the page count, and
 * expands them to numbers last. The strict readers, parsePageRanges and parsePageIndexes, stop at
 * the first bad part; countTypedPageNumbers and listedPageIntervals skip what they cannot read.
 * Apart from listedPageIntervals, they feed an IntervalSet that merges overlaps: parsePageRanges
 * collects the fresh parts add returns, which keeps the written order, while the other two use the
 * merged set.
 */
#include "base/page_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/trim_text.hpp"

namespace tarvex {
namespace {

constexpr const char* kRangesEmpty = "인쇄할 페이지 범위를 입력하세요.";
constexpr const char* kRangesBadPart = "페이지 범위를 확인하세요: {}";
constexpr const char* kRangesOutOfRange = "페이지는 1~{} 범위로 입력하세요.";
constexpr const char* kRangesStartAfterEnd = "시작 페이지가 마지막 페이지보다 큽니다: {}";
constexpr const char* kIndexesEmpty = "페이지 번호를 입력하세요. 예: 1,3,5-8";
constexpr const char* kIndexesBadToken = "페이지 번호 형식이 올바르지 않습니다: {}";
constexpr const char* kIndexesOutOfRange = "페이지 번호는 1~{} 범위여야 합니다.";
constexpr const char* kIndexesNothing = "적용할 페이지가 없습니다.";

// Past every page count: digits beyond it compare as "too large" whatever they spell.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();

struct Interval {
  int64_t lo = 0;
  int64_t hi = 0;
};

bool isBlank(char c) {
  return kAsciiWhiteSpace.find(c) != std::string_view::npos;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// NaN, infinity and anything not above 0 count as no pages, so the strict readers then refuse
// whatever number is typed; 12.9 becomes 12.
int64_t pageCountOf(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  const double floored = std::floor(value);
  // As a double kHuge rounds up to 2^63, so >= catches the first value whose cast to int64_t would
  // be undefined.
  return floored >= static_cast<double>(kHuge) ? kHuge : static_cast<int64_t>(floored);
}

// A run of digits as a number; saturates at kHuge.
int64_t numberOf(std::string_view digits) {
  int64_t n = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Tested before multiplying, since signed overflow is undefined: n * 10 + d fits exactly when
    // n is at most (kHuge - d) / 10.
    if (n > (kHuge - d) / 10) return kHuge;
    n = n * 10 + d;
  }
  return n;
}

// `text` is digits only, at least one.
bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Sorted, disjoint, non-adjacent closed intervals of integers.
class IntervalSet {
 public:
  // Adds [lo, hi]; answers the parts of it that were not in the set yet, ascending.
  std::vector<Interval> add(int64_t lo, int64_t hi) {
    // With {2-2, 4-4} stored, adding 1-6 yields 1-1, 3-3 and 5-6 and leaves the single span 1-6;
    // cursor moves 1, 3, 5 on the way.
    std::vector<Interval> fresh;
    int64_t cursor = lo;   // the first number of [lo, hi] not known to be covered
    bool covered = false;  // [cursor, hi] is covered already
    int64_t mergedLo = lo;
    int64_t mergedHi = hi;
    // The first span that touches or follows lo: one starting before lo touches when its end
    // reaches lo - 1.
    auto it = spans_.upper_bound(lo);
    // Using lo - 1 rather than lo also picks up a span that merely abuts, so 1-3 followed by 4-6
    // becomes 1-6 and the spans stay non-adjacent.
    if (it != spans_.begin() && std::prev(it)->second >= lo - 1) --it;
    const auto touches = [hi](int64_t start) {
      // The hi < kHuge test keeps hi + 1 from overflowing for a saturated bound.
      return start <= hi || (hi < kHuge && start == hi + 1);
    };
    while (it != spans_.end() && touches(it->first)) {
      const auto [a, b] = *it;
      if (!covered && a > cursor) fresh.push_back({cursor, std::min(a - 1, hi)});
      // A span reaching hi leaves nothing after it to report. This includes one that starts at hi
      // + 1, whose gap was just pushed; covered stops the code after the loop from pushing it
      // again.
      if (b >= hi) {
        covered = true;
      } else {
        cursor = std::max(cursor, b + 1);
      }
      mergedLo = std::min(mergedLo, a);
      mergedHi = std::max(mergedHi, b);
      // Absorbed spans are removed here and replaced by one merged span after the loop; erase
      // returns the next valid iterator.
      it = spans_.erase(it);
    }
    if (!covered && cursor <= hi) fresh.push_back({cursor, hi});
    spans_.emplace(mergedLo, mergedHi);
    return fresh;
  }

  int64_t size() const {
    int64_t total = 0;
    // The sum stays within int64_t because the spans are disjoint and callers add nothing below 1:
    // even 1..kHuge counts exactly kHuge.
    for (const auto& [lo, hi] : spans_) total += hi - lo + 1;
    return total;
  }
  bool empty() const { return spans_.empty(); }
  const std::map<int64_t, int64_t>& spans() const { return spans_; }

 private:
  std::map<int64_t, int64_t> spans_;  // lo -> hi
};

// Numbers are walked one by one here, so callers must pass disjoint pieces already checked against
// the page count; offset -1 turns page numbers into 0-based indexes.
void appendExpanded(std::vector<int64_t>& out, Interval piece, int64_t offset) {
  for (int64_t n = piece.lo; n <= piece.hi; ++n) out.push_back(n + offset);
}

// "a-b" or "a - b" or "a": the numbers; nothing when the part is neither.
std::optional<Interval> rangePart(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && isDigit(part[i])) ++i;
  // The caller has trimmed the part, so it must begin with a digit: "-3" fails here.
  if (i == 0) return std::nullopt;
  const int64_t start = numberOf(part.substr(0, i));
  if (i == part.size()) return Interval{start, start};
  size_t j = i;
  while (j < part.size() && isBlank(part[j])) ++j;
  // "3 5" stops at the 5 and fails, since blanks may stand around a dash but not in place of one.
  if (j == part.size() || part[j] != '-') return std::nullopt;
  ++j;
  while (j < part.size() && isBlank(part[j])) ++j;
  const std::string_view rest = part.substr(j);
  // What follows the first dash must be digits to the end, so "1-2-3" fails with "2-3" left over.
  if (!allDigits(rest)) return std::nullopt;
  return Interval{start, numberOf(rest)};
}

// The tokens of parsePageIndexes: blanks around a dash removed, then split at commas and blanks.
std::vector<std::string> indexTokens(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  std::string joined;
  // "1 - 3 5" becomes "1-3 5" here, so the later split at blanks gives "1-3" and "5" instead of
  // tearing the range apart.
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '-') {
      while (!joined.empty() && isBlank(joined.back())) joined.pop_back();
      joined += '-';
      while (i + 1 < trimmed.size() && isBlank(trimmed[i + 1])) ++i;
    } else {
      joined += trimmed[i];
    }
  }
  std::vector<std::string> tokens;
  std::string token;
  for (char c : joined) {
    if (c == ',' || isBlank(c)) {
      if (!token.empty()) tokens.push_back(std::move(token));
      // A moved-from string has an unspecified value; clearing it makes the next token start
      // empty.
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

// A token as the 1-based interval it names ("7", or "a-b" in either order); nothing otherwise.
std::optional<Interval> tokenInterval(std::string_view token) {
  if (allDigits(token)) {
    const int64_t n = numberOf(token);
    return Interval{n, n};
  }
  // Splitting at the first dash leaves any second one in b, where allDigits rejects it; "-4" fails
  // because a is empty.
  const auto dash = token.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = token.substr(0, dash);
  const std::string_view b = token.substr(dash + 1);
  if (!allDigits(a) || !allDigits(b)) return std::nullopt;
  const int64_t x = numberOf(a);
  const int64_t y = numberOf(b);
  // Ordering the bounds here lets callers test lo against 1 and hi against the count without
  // checking the other two combinations.
  return Interval{std::min(x, y), std::max(x, y)};
}

}  // namespace

Result<std::vector<int64_t>> parsePageRanges(std::string_view text, double pageCount) {
  const int64_t count = pageCountOf(pageCount);
  std::vector<std::string_view> parts;
  std::string_view rest = trimWhiteSpace(text);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // With no comma left, find gives npos and substr takes the whole remainder. The parts are
    // views into text, so nothing is copied.
    const std::string_view part = trimWhiteSpace(rest.substr(0, comma));
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (parts.empty()) return fail(ErrorKind::invalidArgument, kRangesEmpty);

  IntervalSet seen;
  std::vector<Interval> pieces;
  for (const std::string_view part : parts) {
    const auto range = rangePart(part);
    if (!range) return fail(ErrorKind::invalidArgument, fmt::format(kRangesBadPart, part));
    const auto [start, end] = *range;
    // Bounds are checked before order, so with 9 pages "12-3" gets the out-of-range message and
    // "7-3" the reversed one.
    if (start < 1 || end < 1 || start > count || end > count) {
      return fail(ErrorKind::invalidArgument, fmt::format(kRangesOutOfRange, count));
    }
    if (start > end)
      return fail(ErrorKind::invalidArgument, fmt::format(kRangesStartAfterEnd, part));
    // Only numbers not seen before are kept: after "4, 2", the part "1-6" adds 1, 3, 5 and 6.
    for (const Interval& piece : seen.add(start, end)) pieces.push_back(piece);
  }
  std::vector<int64_t> out;
  // Expansion waits until every part has passed, so a late error never costs a built list.
  for (const Interval& piece : pieces) appendExpanded(out, piece, 0);
  return out;
}

Result<std::vector<int64_t>> parsePageIndexes(std::string_view text, double pageCount) {
  const int64_t count = pageCountOf(pageCount);
  // Catches blank text; a lone "," gets past this, produces no token and ends at the empty-set
  // check below.
  if (trimWhiteSpace(text).empty()) return fail(ErrorKind::invalidArgument, kIndexesEmpty);
  IntervalSet set;
  for (const std::string& token : indexTokens(text)) {
    const auto interval = tokenInterval(token);
    if (!interval) return fail(ErrorKind::invalidArgument, fmt::format(kIndexesBadToken, token));
    if (interval->lo < 1 || interval->hi > count) {
      return fail(ErrorKind::invalidArgument, fmt::format(kIndexesOutOfRange, count));
    }
    (void)set.add(interval->lo, interval->hi);
  }
  if (set.empty()) return fail(ErrorKind::invalidArgument, kIndexesNothing);
  std::vector<int64_t> out;
  for (const auto& [lo, hi] : set.spans()) appendExpanded(out, {lo, hi}, -1);
  return out;
}

std::vector<PageInterval> listedPageIntervals(std::string_view text, int64_t maxPage) {
  // A number of the listed reading: digits only (a "+" where allowed) that fit 64 bits.
  const auto number = [](std::string_view digits, bool allowPlus) -> std::optional<int64_t> {
    // One plus is dropped, so "+5" reads as 5 while "++5" fails the digit test.
    if (allowPlus && digits.starts_with('+')) digits.remove_prefix(1);
    if (!allDigits(digits)) return std::nullopt;
    int64_t n = 0;
    // Unlike numberOf, an oversized number is rejected instead of saturated, which makes the
    // caller skip the whole piece.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
  };
  // Blanks split unconditionally here, so "3 - 5" reads as pages 3 and 5 with the bare dash
  // skipped, not as the range 3-5.
  const auto isSeparator = [](char c) { return c == ',' || c == ';' || isBlank(c); };
  std::vector<PageInterval> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::string_view piece = text.substr(i, end - i);
    i = end;
    if (piece.empty()) continue;
    std::optional<int64_t> lo, hi;
    const auto dash = piece.find('-');
    // A leading dash goes to the single-number branch and fails there, so "-4" is skipped rather
    // than read as a range without a start.
    if (dash != std::string_view::npos && dash > 0) {
      lo = number(piece.substr(0, dash), false);
      hi = number(piece.substr(dash + 1), false);
      if (lo && hi && *lo > *hi) std::swap(*lo, *hi);
    } else {
      lo = hi = number(piece, true);
    }
    if (!lo || !hi) continue;
    // With maxPage 10, "0-3" becomes 1-3, "8-12" becomes 8-10 and "12-15" is dropped. Results are
    // not merged, so repeated or overlapping pieces stay.
    const int64_t first = std::max<int64_t>(*lo, 1);
    const int64_t last = std::min(*hi, maxPage);
    if (first <= last) out.push_back({first, last});
  }
  return out;
}

int64_t countTypedPageNumbers(std::string_view text, double pageCount) {
  const int64_t count = pageCountOf(pageCount);
  IntervalSet set;
  for (const std::string& token : indexTokens(text)) {
    const auto interval = tokenInterval(token);
    if (!interval) continue;
    // Clipping comes before adding, so with 4 pages "0-3, 2-5" adds 1-3 and 2-4, and the merged
    // span 1-4 counts 4.
    const int64_t lo = std::max<int64_t>(interval->lo, 1);
    const int64_t hi = std::min(interval->hi, count);
    if (lo <= hi) (void)set.add(lo, hi);
  }
  return set.size();
}

}  // namespace tarvex
