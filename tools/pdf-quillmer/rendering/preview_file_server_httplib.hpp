// The preview file handler inside the program's loopback server (cpp-httplib).
//
// cpp-httplib 0.11 parses a request's Range header itself and, after the handler has run, cuts
// whatever the handler answered down to those ranges, whatever its status (a 404 text or a 416
// included) and with its own Content-Range. This adapter therefore clears the ranges the server
// parsed and copies the plain handler's answer out as it stands: status, headers and a body
// streamed in chunks from the open file.
//
// One limit remains outside the handler's reach: a Range value that httplib's own parser
// refuses (another unit, blanks around a range, a number past 2^63) is answered 416, without
// Content-Range, by the server before any handler runs.
//
// Thread rules: the handler may run on many server threads at once; it borrows the token registry,
// which must outlive the server.
#pragma once

#include <functional>

#include <httplib.h>

#include "core/preview_tokens.hpp"

namespace tarvex::rendering {

// Bytes handed to the socket per write while a body streams.
inline constexpr size_t kPreviewStreamChunkBytes = size_t{64} << 10;

using PreviewHTTPHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The handler for the paths under "/__tarvex_pdf__/".
PreviewHTTPHandler PDFPreviewHandler(PreviewTokens tokens);

}  // namespace tarvex::rendering
