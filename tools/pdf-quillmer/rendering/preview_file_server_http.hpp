// The HTTP rules of serving a file: byte ranges, conditional requests on the modification time
// and the HTTP date. Pure functions over texts and numbers; no I/O, no locale (GTK may switch
// LC_TIME, so dates are written from fixed English names).
//
// The rules follow the HTTP semantics: a Range header the server cannot read is refused (416),
// ranges past the end are clipped, ranges that ask for more bytes in sum than the file holds are
// ignored (the whole file is sent), and an empty file ignores its ranges. The resource has no
// entity tag, only its modification time, so If-Match and If-Range with a tag never hold.
// Thread rules: none (plain values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::rendering::http {

// `length` bytes from `first`, inside the file.
struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;

  uint64_t last() const { return first + length - 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeSelection {
  enum class Kind {
    Whole,          // no ranges: the whole file with status 200
    Parts,          // `ranges` with status 206 (one range, or a multipart body)
    Unsatisfiable,  // no range overlaps the file: 416
    Malformed,      // the header cannot be read: 416
  };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> ranges;
};

// What a "Range" header value (nothing when the header is absent) asks of a file of `size`
// bytes.
RangeSelection selectRanges(std::optional<std::string_view> rangeHeader, uint64_t size);

// "bytes FIRST-LAST/SIZE".
std::string contentRange(ByteRange range, uint64_t size);
// "bytes */SIZE", for a 416 answer.
std::string unsatisfiedContentRange(uint64_t size);

// The preferred HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT", of a Unix time.
std::string formatHTTPDate(int64_t unixSeconds);
// Any of the three HTTP date forms (the preferred one, the obsolete RFC 850 and asctime forms);
// nothing when the text is none of them.
std::optional<int64_t> parseHTTPDate(std::string_view text);

// The conditional headers of a request; each is absent when the request lacks it.
struct Conditions {
  std::optional<std::string_view> ifMatch;
  std::optional<std::string_view> ifUnmodifiedSince;
  std::optional<std::string_view> ifNoneMatch;
  std::optional<std::string_view> ifModifiedSince;
};

enum class Precondition {
  Proceed,             // answer the request
  NotModified,         // 304
  PreconditionFailed,  // 412
};

// Judges the conditions of a GET or HEAD request for a file last modified at `modifiedSeconds`
// (Unix time, whole seconds), in the order the HTTP semantics fix.
Precondition evaluateConditions(const Conditions& conditions, int64_t modifiedSeconds);

// Whether an "If-Range" value lets the range request stand; otherwise the whole file is sent.
bool ifRangeHolds(std::string_view ifRange, int64_t modifiedSeconds);

}  // namespace tarvex::rendering::http
