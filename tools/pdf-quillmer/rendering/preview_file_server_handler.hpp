// The preview file handler as a plain function: a request (method, URL path, headers) in, an
// answer (status, headers, a body read piece by piece) out, with no socket involved, so that the
// whole of the HTTP behaviour can be tested directly and the server merely copies the answer out
// (preview_file_server_httplib.hpp).
//
// GET and HEAD of "/__tarvex_pdf__/<token>" (the prefix may be absent) answer the token's file
// as application/pdf with byte ranges, multipart ranges, 416 for ranges outside the file, and
// conditional requests judged on the modification time; everything carries
// "Cache-Control: no-store". Errors are short text bodies: 405 "method not allowed",
// 404 "404 page not found", 404 "file unavailable".
//
// Thread rules: any number of requests at once. The file is opened per request, outside every
// lock, and stays open while its answer's body exists; the body never holds more than one chunk
// of it in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rendering/preview_file_server.hpp"

namespace tarvex::rendering {

// Header fields in arrival order; names compare without regard to letter case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of the header `name`, or nothing.
std::optional<std::string_view> headerValue(const HeaderList& headers, std::string_view name);

struct PreviewRequest {
  std::string method;
  std::string path;  // the URL's path, without the query
  HeaderList headers;
};

class ServedFile;

// The bytes of an answer: literal texts and stretches of one open file, in order.
class PreviewBody {
 public:
  void addText(std::string text);
  // `length` bytes of `file` from `offset` (the file is kept open by the body).
  void addFile(std::shared_ptr<const ServedFile> file, uint64_t offset, uint64_t length);

  uint64_t size() const { return size_; }
  // Appends to `out` at most `maxBytes` bytes of the body from `offset` (at least one while
  // `offset` is inside the body). False when the file can no longer be read, or came up short.
  bool read(uint64_t offset, size_t maxBytes, std::string& out) const;

 private:
  struct Piece {
    uint64_t start = 0;  // offset of the piece within the body
    uint64_t length = 0;
    std::string text;                        // a literal piece when `file` is null
    std::shared_ptr<const ServedFile> file;  // else `length` bytes from `fileOffset`
    uint64_t fileOffset = 0;
  };
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
};

struct PreviewAnswer {
  int status = 200;
  HeaderList headers;  // Content-Type and Content-Length included
  PreviewBody body;    // empty for HEAD, 304 and 412
};

// Answers one request of the preview file server.
PreviewAnswer servePDFPreview(PreviewTokens tokens, const PreviewRequest& request,
                              PreviewClock::time_point now = PreviewClock::now());

}  // namespace tarvex::rendering
