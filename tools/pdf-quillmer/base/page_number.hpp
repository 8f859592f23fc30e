// A page number checked against the document it names.
//
// Pages are numbered 1..count. A number outside that, 0, negative or past the last page, is an
// argument that does not fit the document: all the caller can do is name another page, as with a
// typed page list past the end (page_ranges.hpp). So every module refuses such a number with one
// kind, invalidArgument, whatever its own words; notFound is for what is named by identity and
// can be gone when the call comes (a file, a layer, an annotation), which a count of pages
// cannot. Thread rules: pure functions.
#pragma once

#include <concepts>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace tarvex {

// Whether `pageNo` (1-based) is one of the pages 1..pageCount. The comparison is made across
// signedness without conversion, so a negative number is never read as a huge unsigned one.
template <std::integral Number, std::integral Count>
[[nodiscard]] constexpr bool isPageOf(Number pageNo, Count pageCount) {
  return std::cmp_greater_equal(pageNo, 1) && std::cmp_less_equal(pageNo, pageCount);
}

// The refusal of a page number outside 1..count, in the caller's words.
[[nodiscard]] inline Error pageOutOfRange(std::string message) {
  return Error{ErrorKind::invalidArgument, std::move(message)};
}

}  // namespace tarvex
