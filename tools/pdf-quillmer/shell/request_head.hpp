// The screening of one HTTP request head before the HTTP library parses it.
//
// The library reads a request line or a header line into memory until it meets a line break,
// however long that takes, and reads whatever body the request announces. So the connection
// reads the head itself, bounded in bytes, and this check decides, from the head alone, whether
// the request may go on and how many body bytes belong to it: one Host header, at most one
// plain decimal Content-Length not above the body cap, no transfer or content coding (the page
// never sends them, and a compressed body could inflate far beyond the cap). Everything else
// about the request (routes, token, origin) stays with the server's handlers.
// Thread rules: pure functions over their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::shell {

struct RequestLimits {
  size_t maxRequestLineBytes = size_t{8} << 10;
  size_t maxHeadBytes = size_t{32} << 10;  // request line, headers and the blank line
  uint64_t maxBodyBytes = uint64_t{64} << 20;
};

// Where the head ends in `buffered` (the offset just past its blank line), nothing while it has
// not ended. A head ends at the first line, after the request line, that is exactly CRLF: the
// same line the HTTP library stops at, so both agree on where the body begins.
std::optional<size_t> findHeadEnd(std::string_view buffered);

struct HeadVerdict {
  int status = 0;          // 0: the request may go on; else the status of its refusal
  std::string reason;      // a short text for the refusal's body
  uint64_t bodyBytes = 0;  // the body that belongs to the request (when it may go on)
};

// Screens a complete head (up to and including its blank line).
HeadVerdict screenRequestHead(std::string_view head, const RequestLimits& limits);

// The refusal sent for a head that never completes: too long a request line (414) or head
// (431), judged from what has arrived so far; 0 while it may still complete.
int incompleteHeadStatus(std::string_view buffered, const RequestLimits& limits);

}  // namespace tarvex::shell
