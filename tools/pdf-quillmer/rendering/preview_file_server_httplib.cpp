#include "rendering/preview_file_server_httplib.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "rendering/preview_file_server_handler.hpp"

namespace tarvex::rendering {

namespace {

bool isHeader(std::string_view name, std::string_view wanted) {
  return std::ranges::equal(name, wanted, [](char a, char b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

PreviewHTTPHandler PDFPreviewHandler(PreviewTokens tokens) {
  return [tokens](const httplib::Request& req, httplib::Response& res) {
    PreviewRequest request{req.method, req.path, {}};
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
    // The server reads these ranges when it writes the answer. The request is the server's own
    // (non-const) object, handed to handlers as const; emptying them leaves our answer intact.
    const_cast<httplib::Request&>(req).ranges.clear();

    auto answer = servePDFPreview(tokens, request);
    res.status = answer.status;
    const uint64_t size = answer.body.size();
    std::string contentType;
    for (auto& [name, value] : answer.headers) {
      if (size > 0 && isHeader(name, "Content-Type")) {
        contentType = std::move(value);
      } else if (size > 0 && isHeader(name, "Content-Length")) {
        // Written by the server from the provider's length; a second copy would be a duplicate.
      } else {
        res.set_header(name, value);
      }
    }
    if (size == 0) return;
    auto body = std::make_shared<const PreviewBody>(std::move(answer.body));
    res.set_content_provider(
        static_cast<size_t>(size), contentType,
        [body](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string chunk;
          if (!body->read(offset, std::min(length, kPreviewStreamChunkBytes), chunk)) return false;
          return sink.write(chunk.data(), chunk.size());
        });
  };
}

}  // namespace tarvex::rendering
