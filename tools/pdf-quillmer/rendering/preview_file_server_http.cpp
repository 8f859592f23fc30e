/*
 * Reads Range headers and HTTP dates by hand and weighs conditional headers against a modification
 * time, keeping no state between calls. selectRanges splits its header at the commas and reads the
 * elements through trimSpaces, allDigits and saturatingNumber. parseHTTPDate tries three readers
 * in turn; each walks a DateCursor over the text and fills a DateFields, which unixTime checks
 * against the calendar and turns into seconds. evaluateConditions and ifRangeHolds rest on that
 * parser and treat an unreadable date as a missing value.
 */
#include "rendering/preview_file_server_http.hpp"

#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

namespace tarvex::rendering::http {

namespace {

// The order is fixed: formatHTTPDate indexes this table with the weekday's C encoding, where
// Sunday is 0.
constexpr std::array<std::string_view, 7> kShortDays{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
// Index 0 is January, so readMonth adds 1 and formatHTTPDate subtracts 1.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An empty text is refused, which is what makes the range "bytes=-" malformed. Signs and blanks
// are refused too.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number of any length; values past 2^64 - 1 stay there (a position that far lies
// past every file, which is what such a number means).
uint64_t saturatingNumber(std::string_view digits) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests n * 10 + d > kMax without computing it, since the product could wrap. With n =
    // 1844674407370955161, a next digit 5 still fits exactly, and a next digit 6 gives kMax.
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

// Letters of s are lowered but those of prefix are not, so prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Reads the fixed-width fields of an HTTP date from left to right.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}

  // Moves on after a full match and otherwise stays put; oneOf depends on that to try its next
  // name at the same place. pos_ thus never passes the end of the text, which substr requires.
  bool literal(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }
  std::optional<int> digits(size_t count) {
    if (pos_ + count > text_.size()) return std::nullopt;
    const auto field = text_.substr(pos_, count);
    if (!allDigits(field)) return std::nullopt;
    pos_ += count;
    return static_cast<int>(saturatingNumber(field));
  }
  template <size_t N>
  std::optional<unsigned> oneOf(const std::array<std::string_view, N>& names) {
    // The first match wins, which is sound because no name in these tables is the start of
    // another.
    for (size_t i = 0; i < N; ++i) {
      if (literal(names[i])) return static_cast<unsigned>(i);
    }
    return std::nullopt;
  }
  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Numbers as they were read; a day of 31 in February can stand here until unixTime refuses it.
struct DateFields {
  int year = 0;
  unsigned month = 0;  // 1-12
  int day = 0;
  int hour = 0, minute = 0, second = 0;
};

// Checks the shape "dd:dd:dd" alone and fills f once all three numbers are read; their ranges are
// left to unixTime.
bool readTime(DateCursor& c, DateFields& f) {
  auto h = c.digits(2);
  if (!h || !c.literal(":")) return false;
  auto m = c.digits(2);
  if (!m || !c.literal(":")) return false;
  auto s = c.digits(2);
  if (!s) return false;
  f.hour = *h;
  f.minute = *m;
  f.second = *s;
  return true;
}

bool readMonth(DateCursor& c, DateFields& f) {
  auto m = c.oneOf(kMonths);
  if (!m) return false;
  f.month = *m + 1;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateFields> readPreferredDate(std::string_view text) {
  DateCursor c(text);
  DateFields f;
  // The weekday must be a known name, but it is not compared with the date that follows.
  if (!c.oneOf(kShortDays) || !c.literal(", ")) return std::nullopt;
  auto day = c.digits(2);
  if (!day || !c.literal(" ") || !readMonth(c, f) || !c.literal(" ")) return std::nullopt;
  auto year = c.digits(4);
  if (!year || !c.literal(" ") || !readTime(c, f) || !c.literal(" GMT") || !c.atEnd()) {
    return std::nullopt;
  }
  f.day = *day;
  f.year = *year;
  return f;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<DateFields> readRfc850Date(std::string_view text) {
  DateCursor c(text);
  DateFields f;
  if (!c.oneOf(kLongDays) || !c.literal(", ")) return std::nullopt;
  auto day = c.digits(2);
  if (!day || !c.literal("-") || !readMonth(c, f) || !c.literal("-")) return std::nullopt;
  // With the pivot below, 94 becomes 1994, 69 becomes 1969 and 68 becomes 2068.
  auto year = c.digits(2);
  if (!year || !c.literal(" ") || !readTime(c, f) || !c.literal(" GMT") || !c.atEnd()) {
    return std::nullopt;
  }
  f.day = *day;
  // Two-digit years from 69 on are the 1900s, as Unix-era clients meant them.
  f.year = *year >= 69 ? 1900 + *year : 2000 + *year;
  return f;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<DateFields> readAsctimeDate(std::string_view text) {
  DateCursor c(text);
  DateFields f;
  if (!c.oneOf(kShortDays) || !c.literal(" ") || !readMonth(c, f) || !c.literal(" ")) {
    return std::nullopt;
  }
  // The separating blank is already consumed, so another blank here means a padded one-digit day
  // ("Nov  6"); otherwise two digits are required ("Nov 16").
  auto day = c.literal(" ") ? c.digits(1) : c.digits(2);
  if (!day || !c.literal(" ") || !readTime(c, f) || !c.literal(" ")) return std::nullopt;
  auto year = c.digits(4);
  if (!year || !c.atEnd()) return std::nullopt;
  f.day = *day;
  f.year = *year;
  return f;
}

std::optional<int64_t> unixTime(const DateFields& f) {
  using namespace std::chrono;
  const year_month_day date{year{f.year}, month{f.month}, day{static_cast<unsigned>(f.day)}};
  // Upper bounds suffice because the fields come from digits without a sign. This refuses 31 Feb,
  // 24:00:00 and a second of 60.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const auto at = sys_days{date} + hours{f.hour} + minutes{f.minute} + seconds{f.second};
  return at.time_since_epoch().count();
}

}  // namespace

RangeSelection selectRanges(std::optional<std::string_view> rangeHeader, uint64_t size) {
  using Kind = RangeSelection::Kind;
  // An empty result means Kind::Whole, the default of RangeSelection.
  if (!rangeHeader) return {};
  std::string_view spec = trimSpaces(*rangeHeader);
  if (spec.empty()) return {};
  constexpr std::string_view kUnit = "bytes=";
  if (!startsWithIgnoringCase(spec, kUnit)) return {Kind::Malformed, {}};
  spec.remove_prefix(kUnit.size());

  RangeSelection out{Kind::Parts, {}};
  bool anySpec = false;
  while (true) {
    const auto comma = spec.find(',');
    // Without a comma, find gives npos and substr takes the whole rest. Empty elements are
    // skipped, so "0-9,,20-29" holds two ranges.
    const std::string_view element = trimSpaces(spec.substr(0, comma));
    if (!element.empty()) {
      anySpec = true;
      // Splits at the first dash; "1-2-3" leaves "2-3" as the last position, which allDigits then
      // refuses.
      const auto dash = element.find('-');
      if (dash == std::string_view::npos) return {Kind::Malformed, {}};
      const std::string_view firstText = element.substr(0, dash);
      const std::string_view lastText = element.substr(dash + 1);
      if (firstText.empty()) {
        // "-N": the last N bytes; "-0" asks for nothing and overlaps no file.
        if (!allDigits(lastText)) return {Kind::Malformed, {}};
        // Capping at size keeps size - n from wrapping. For 1000 bytes, "-300" gives first 700 and
        // length 300, and "-5000" gives the full 1000 bytes.
        const uint64_t n = std::min(saturatingNumber(lastText), size);
        if (n > 0) out.ranges.push_back({size - n, n});
      } else {
        if (!allDigits(firstText) || (!lastText.empty() && !allDigits(lastText))) {
          return {Kind::Malformed, {}};
        }
        const uint64_t first = saturatingNumber(firstText);
        const uint64_t last =
            lastText.empty() ? std::numeric_limits<uint64_t>::max() : saturatingNumber(lastText);
        if (last < first) return {Kind::Malformed, {}};
        // first < size also means size is at least 1, so size - 1 cannot wrap. For 1000 bytes,
        // "900-2000" becomes first 900, length 100.
        if (first < size) out.ranges.push_back({first, std::min(last, size - 1) - first + 1});
      }
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  // "bytes=" and "bytes=," end here. The check precedes the one for an empty file, so an
  // unreadable header is refused whatever the size.
  if (!anySpec) return {Kind::Malformed, {}};
  // Some clients send a range with every request; an empty file answers them whole.
  if (size == 0) return {};
  if (out.ranges.empty()) return {Kind::Unsatisfiable, {}};
  // Ranges that together ask for more than the file (overlaps, many repeats) are a client
  // mistake or an attempt to make us send far more than the file; the file itself is cheaper.
  uint64_t sum = 0;
  // For 1000 bytes, "0-499,500-" sums to exactly 1000 and stands, while "0-,0-" reaches 2000 and
  // yields the whole file.
  for (const auto& r : out.ranges) {
    sum += r.length;
    if (sum > size) return {};
  }
  return out;
}

// The range must hold at least one byte, because last() subtracts 1; selectRanges adds no empty
// ones.
std::string contentRange(ByteRange range, uint64_t size) {
  return fmt::format("bytes {}-{}/{}", range.first, range.last(), size);
}

std::string unsatisfiedContentRange(uint64_t size) {
  return fmt::format("bytes */{}", size);
}

std::string formatHTTPDate(int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds at{seconds{unixSeconds}};
  // floor rounds to the earlier day, which keeps the time of day positive before 1970: -1 gives
  // Wed, 31 Dec 1969 23:59:59.
  const auto dayPoint = floor<days>(at);
  const year_month_day date{dayPoint};
  const hh_mm_ss time{at - dayPoint};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT",
                     kShortDays[weekday{dayPoint}.c_encoding()], static_cast<unsigned>(date.day()),
                     kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::optional<int64_t> parseHTTPDate(std::string_view text) {
  text = trimSpaces(text);
  // The character after the day name separates the forms ("Sun,", "Sunday,", "Sun "), so at most
  // one reader accepts. Its fields are final: an impossible date ends the search with nothing.
  for (auto reader : {&readPreferredDate, &readRfc850Date, &readAsctimeDate}) {
    if (auto fields = reader(text)) return unixTime(*fields);
  }
  return std::nullopt;
}

// Within each pair the tag header hides the date header, and a blank value counts as absent. The
// first pair is judged first, so a 412 wins over a 304.
Precondition evaluateConditions(const Conditions& c, int64_t modifiedSeconds) {
  auto present = [](std::optional<std::string_view> v) { return v && !trimSpaces(*v).empty(); };
  // Without an entity tag only "*" (the file exists) can match a tag list.
  if (present(c.ifMatch)) {
    if (trimSpaces(*c.ifMatch) != "*") return Precondition::PreconditionFailed;
  } else if (present(c.ifUnmodifiedSince)) {
    // An equal time passes, and an unreadable date sets no condition.
    if (auto since = parseHTTPDate(*c.ifUnmodifiedSince); since && modifiedSeconds > *since) {
      return Precondition::PreconditionFailed;
    }
  }
  if (present(c.ifNoneMatch)) {
    // "*" matches any existing file; a tag list never matches ours, so the request goes on and
    // If-Modified-Since is not consulted.
    return trimSpaces(*c.ifNoneMatch) == "*" ? Precondition::NotModified : Precondition::Proceed;
  }
  if (present(c.ifModifiedSince)) {
    if (auto since = parseHTTPDate(*c.ifModifiedSince); since && modifiedSeconds <= *since) {
      return Precondition::NotModified;
    }
  }
  return Precondition::Proceed;
}

bool ifRangeHolds(std::string_view ifRange, int64_t modifiedSeconds) {
  ifRange = trimSpaces(ifRange);
  // An entity tag (quoted, or weak "W/") never names our file; a date must be exactly ours.
  if (ifRange.starts_with('"') || ifRange.starts_with("W/")) return false;
  // Equality is required here, unlike in evaluateConditions: a date later than the modification
  // time does not hold either.
  const auto date = parseHTTPDate(ifRange);
  return date && *date == modifiedSeconds;
}

}  // namespace tarvex::rendering::http
