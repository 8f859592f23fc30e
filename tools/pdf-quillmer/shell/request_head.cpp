/*
 * Finds the end of an HTTP request head in raw bytes and decides from its lines whether to refuse
 * it or how long its body is. findHeadEnd and incompleteHeadStatus serve a head that is still
 * arriving, and screenRequestHead one that has ended. None of them keeps state, so each call scans
 * its input from the start. All three split lines at '\n', and the size rules of the last two must
 * stay alike so that a head gets the same refusal from either.
 */
#include "shell/request_head.hpp"

#include <strings.h>
#include <algorithm>
#include <charconv>

namespace tarvex::shell {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr size_t kMaxLengthDigits = 19;  // below 2^63: no overflow

bool isSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

// Header names ignore case. The size is compared first, so strncasecmp stays inside both views,
// which need no terminator.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpaceOrTab(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpaceOrTab(s.back())) s.remove_suffix(1);
  return s;
}

HeadVerdict refusal(int status, std::string reason) {
  return HeadVerdict{status, std::move(reason), 0};
}

}  // namespace

std::optional<size_t> findHeadEnd(std::string_view buffered) {
  size_t lineStart = buffered.find('\n');
  if (lineStart == std::string_view::npos) return std::nullopt;
  ++lineStart;  // past the request line
  for (;;) {
    const size_t lineEnd = buffered.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    if (buffered.substr(lineStart, lineEnd + 1 - lineStart) == kCrlf) return lineEnd + 1;
    lineStart = lineEnd + 1;
  }
}

int incompleteHeadStatus(std::string_view buffered, const RequestLimits& limits) {
  const size_t firstBreak = buffered.find('\n');
  // Before any break arrives, everything buffered counts as request line: with the default limits,
  // 8193 bytes without a break give 414, while a short first line followed by 32 KiB of headers
  // gives 431.
  const size_t lineBytes = firstBreak == std::string_view::npos ? buffered.size() : firstBreak;
  if (lineBytes > limits.maxRequestLineBytes) return 414;
  if (buffered.size() > limits.maxHeadBytes) return 431;
  return 0;
}

HeadVerdict screenRequestHead(std::string_view head, const RequestLimits& limits) {
  if (head.size() > limits.maxHeadBytes) return refusal(431, "request head too large");
  const size_t requestLineEnd = head.find('\n');
  if (requestLineEnd == std::string_view::npos || requestLineEnd > limits.maxRequestLineBytes) {
    return refusal(414, "request line too long");
  }
  int hosts = 0;
  int lengths = 0;
  std::string_view length;
  size_t lineStart = requestLineEnd + 1;
  while (lineStart < head.size()) {
    const size_t lineEnd = head.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) break;
    std::string_view line = head.substr(lineStart, lineEnd + 1 - lineStart);
    lineStart = lineEnd + 1;
    // The library skips lines that do not end in CRLF; so does this check, and the blank
    // line that ends the head has no name.
    if (!line.ends_with(kCrlf) || line == kCrlf) continue;
    line.remove_suffix(kCrlf.size());
    const size_t colon = line.find(':');
    // Counted without trimming the name, as the library keys its headers; a name it would not
    // recognise frames no body here either.
    const std::string_view name = line.substr(0, colon);
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1));
    if (sameName(name, "Host")) {
      ++hosts;
    } else if (sameName(name, "Content-Length")) {
      ++lengths;
      length = value;
    } else if (sameName(name, "Transfer-Encoding")) {
      // Coding refusals return at once, so they win over a wrong number of Host or Content-Length
      // headers.
      return refusal(411, "transfer codings are not accepted; send a Content-Length");
    } else if (sameName(name, "Content-Encoding")) {
      return refusal(415, "content codings are not accepted");
    }
  }
  if (hosts != 1) return refusal(400, "exactly one Host header is required");
  if (lengths > 1) return refusal(400, "more than one Content-Length");
  HeadVerdict verdict;
  if (lengths == 1) {
    // from_chars stops quietly at the first character that is no digit and would read "12abc" as
    // 12, so the whole value is checked first; "+5", "5, 5" and an empty value are refused.
    const bool digits =
        !length.empty() && length.size() <= kMaxLengthDigits &&
        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return refusal(400, "malformed Content-Length");
    // Nineteen digits make at most 9999999999999999999, which uint64_t holds, so the conversion
    // cannot fail and its result is not looked at.
    std::from_chars(length.data(), length.data() + length.size(), verdict.bodyBytes);
    if (verdict.bodyBytes > limits.maxBodyBytes) return refusal(413, "request body too large");
  }
  // Without a Content-Length this is status 0 with a body of 0 bytes.
  return verdict;
}

}  // namespace tarvex::shell
