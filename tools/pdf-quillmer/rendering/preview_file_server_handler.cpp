/*
 * Turns one preview request into a status, headers and a body that is read later in chunks. The
 * path yields a token, the token an entry, and the entry an open file, whose size and modification
 * time then drive the conditional and range handling. The body is a list of text and file pieces;
 * the file pieces share ownership of the open file, so the descriptor outlives the call that built
 * the answer. Content-Length has to agree with the bytes the pieces add up to, so both are set
 * together.
 */
#include "rendering/preview_file_server_handler.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/regular_file.hpp"
#include "rendering/preview_file_server_http.hpp"

namespace tarvex::rendering {

// One file opened for one answer; closed when the last body piece reading it is gone.
class ServedFile {
 public:
  // Nothing when the entry's path cannot be opened, is not a regular file, or no longer names
  // the file that was registered.
  static std::shared_ptr<const ServedFile> open(const PreviewEntry& entry) {
    // Opens by path again under the link rule recorded at registration, then compares identities,
    // so another file put at the same path is refused.
    auto opened = openRegularFile(entry.path, entry.links);
    if (!opened || !opened->identity.sameFile(entry.file)) return nullptr;
    // `release` passes the descriptor to the ServedFile, whose destructor closes it. Size and time
    // are taken once here, so the headers and ranges of one answer rest on the same values.
    auto file = std::make_shared<ServedFile>(opened->fd.release());
    file->size_ = static_cast<uint64_t>(opened->identity.size);
    // HTTP dates carry whole seconds, so the fraction is dropped: 5,900,000,000 ns becomes 5.
    file->modifiedSeconds_ = opened->identity.modifiedNanos / 1'000'000'000;
    return file;
  }

  explicit ServedFile(int fd) : fd_(fd) {}  // takes the descriptor over
  ~ServedFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  uint64_t size() const { return size_; }
  int64_t modifiedSeconds() const { return modifiedSeconds_; }

  // Appends up to `length` bytes from `offset`; false on an error or at the end of the file.
  bool readAt(uint64_t offset, size_t length, std::string& out) const {
    // Grows `out` for the full request, reads into the new tail, then cuts it to what arrived.
    // With 10 bytes present and 100 asked, a read of 40 leaves 50 and returns true; an error or
    // end of file leaves the original 10 and returns false. pread takes its own offset and moves
    // no shared file position, so several readers can use one ServedFile.
    const size_t before = out.size();
    out.resize(before + length);
    ssize_t n;
    do {
      n = ::pread(fd_, out.data() + before, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    out.resize(before + (n > 0 ? static_cast<size_t>(n) : 0));
    return n > 0;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  int64_t modifiedSeconds_ = 0;
};

namespace {

constexpr std::string_view kPdfType = "application/pdf";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kNotFound = "404 page not found";
constexpr std::string_view kFileUnavailable = "file unavailable";
constexpr std::string_view kMethodNotAllowed = "method not allowed";
constexpr std::string_view kMalformedRange = "invalid range";
constexpr std::string_view kUnsatisfiableRange = "requested range not satisfiable";

// Folds ASCII letters only, independent of the locale: 'A' (65) plus 32 is 'a' (97). Names of
// different length are never equal.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Overwrites the first field of that name or appends a new one, so callers can adjust prepared
// headers without creating duplicates.
void setHeader(HeaderList& headers, std::string_view name, std::string value) {
  for (auto& [n, v] : headers) {
    if (sameNameIgnoringCase(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void removeHeader(HeaderList& headers, std::string_view name) {
  std::erase_if(headers, [name](const auto& h) { return sameNameIgnoringCase(h.first, name); });
}

// An error answer: the message and a line end as plain text.
PreviewAnswer textAnswer(int status, std::string_view message, HeaderList headers = {}) {
  // Headers passed in are kept except for the three set below. A 416 therefore keeps Cache-Control
  // but swaps the PDF type for plain text.
  PreviewAnswer answer{status, std::move(headers), {}};
  std::string text = std::string(message) + "\n";
  setHeader(answer.headers, "Content-Type", std::string(kTextType));
  setHeader(answer.headers, "X-Content-Type-Options", "nosniff");
  setHeader(answer.headers, "Content-Length", std::to_string(text.size()));
  answer.body.addText(std::move(text));
  return answer;
}

// The token of "/__tarvex_pdf__/<token>" or "/<token>", slashes around it ignored.
std::optional<std::string_view> tokenOfPath(std::string_view path) {
  // "/__tarvex_pdf__/ab12/" gives "ab12", while "/a/b" gives nothing because a slash remains
  // inside. The result is a view into `path`, which must outlive it.
  if (path.starts_with(kPreviewURLPrefix)) path.remove_prefix(kPreviewURLPrefix.size());
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
  return path;
}

PreviewAnswer multipartAnswer(PreviewAnswer answer, const std::shared_ptr<const ServedFile>& file,
                              const std::vector<http::ByteRange>& ranges,
                              const std::string& boundary) {
  answer.status = 206;
  setHeader(answer.headers, "Content-Type",
            fmt::format("multipart/byteranges; boundary={}", boundary));
  // Each part is a boundary line, its own headers, a blank line and the file bytes. The line break
  // before a boundary belongs to the delimiter, so the first part goes without one.
  for (size_t i = 0; i < ranges.size(); ++i) {
    answer.body.addText(fmt::format("{}--{}\r\nContent-Type: {}\r\nContent-Range: {}\r\n\r\n",
                                    i == 0 ? "" : "\r\n", boundary, kPdfType,
                                    http::contentRange(ranges[i], file->size())));
    answer.body.addFile(file, ranges[i].first, ranges[i].length);
  }
  answer.body.addText(fmt::format("\r\n--{}--\r\n", boundary));
  // Set after the closing boundary is added, because the length covers the delimiters and part
  // headers as well as the file bytes.
  setHeader(answer.headers, "Content-Length", std::to_string(answer.body.size()));
  return answer;
}

// The standard serving of one open file: conditions, ranges, the body.
PreviewAnswer serveFile(const std::shared_ptr<const ServedFile>& file,
                        const HeaderList& requestHeaders) {
  const uint64_t size = file->size();
  const int64_t modified = file->modifiedSeconds();
  PreviewAnswer answer;
  answer.headers = {
      {"Content-Type", std::string(kPdfType)},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
      {"Last-Modified", http::formatHTTPDate(modified)},
  };

  const http::Conditions conditions{
      .ifMatch = headerValue(requestHeaders, "If-Match"),
      .ifUnmodifiedSince = headerValue(requestHeaders, "If-Unmodified-Since"),
      .ifNoneMatch = headerValue(requestHeaders, "If-None-Match"),
      .ifModifiedSince = headerValue(requestHeaders, "If-Modified-Since"),
  };
  // Conditions are judged before Range is looked at, so a 304 or 412 is answered even when the
  // request asks for a range.
  switch (http::evaluateConditions(conditions, modified)) {
    case http::Precondition::NotModified:
      answer.status = 304;
      removeHeader(answer.headers, "Content-Type");
      // The length the whole file would have; without it the server would claim 0.
      setHeader(answer.headers, "Content-Length", std::to_string(size));
      return answer;
    case http::Precondition::PreconditionFailed:
      answer.status = 412;
      removeHeader(answer.headers, "Content-Type");
      setHeader(answer.headers, "Content-Length", "0");
      return answer;
    case http::Precondition::Proceed:
      break;
  }

  auto rangeHeader = headerValue(requestHeaders, "Range");
  if (rangeHeader) {
    if (auto ifRange = headerValue(requestHeaders, "If-Range");
        ifRange && !http::ifRangeHolds(*ifRange, modified)) {
      rangeHeader.reset();  // the client's copy is stale: it gets the whole new file
    }
  }
  auto selection = http::selectRanges(rangeHeader, size);
  std::string boundary;
  if (selection.kind == http::RangeSelection::Kind::Parts && selection.ranges.size() > 1) {
    // The boundary must not occur in the file's bytes; 32 random hexadecimal digits make that
    // practically certain without scanning the file.
    auto token = makePreviewToken();
    if (token) {
      boundary = *token;
    } else {
      selection = {};  // without a boundary, the whole file answers the request just as well
    }
  }

  using Kind = http::RangeSelection::Kind;
  switch (selection.kind) {
    case Kind::Malformed:
    case Kind::Unsatisfiable: {
      // Moves the prepared headers out of `answer`, which is not used again on this path.
      auto headers = std::move(answer.headers);
      setHeader(headers, "Content-Range", http::unsatisfiedContentRange(size));
      return textAnswer(416,
                        selection.kind == Kind::Malformed ? kMalformedRange : kUnsatisfiableRange,
                        std::move(headers));
    }
    case Kind::Whole:
      setHeader(answer.headers, "Content-Length", std::to_string(size));
      // For an empty file this adds no piece, so the body stays empty and matches the
      // Content-Length of 0.
      answer.body.addFile(file, 0, size);
      return answer;
    case Kind::Parts:
      break;
  }
  if (selection.ranges.size() > 1) {
    return multipartAnswer(std::move(answer), file, selection.ranges, boundary);
  }
  // One range is sent as plain file bytes without multipart framing. A range with first 200 and
  // length 100 gives a Content-Length of 100 and a body read from file offset 200.
  const auto range = selection.ranges.front();
  answer.status = 206;
  setHeader(answer.headers, "Content-Range", http::contentRange(range, size));
  setHeader(answer.headers, "Content-Length", std::to_string(range.length));
  answer.body.addFile(file, range.first, range.length);
  return answer;
}

}  // namespace

// The view points into `headers`, so it is valid only while that list is unchanged.
std::optional<std::string_view> headerValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (sameNameIgnoringCase(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

void PreviewBody::addText(std::string text) {
  // Empty pieces are dropped here and in `addFile`, so piece starts strictly increase from 0,
  // which the search in `read` depends on.
  if (text.empty()) return;
  const uint64_t length = text.size();
  // `length` was taken beforehand because the text is moved away here. The old `size_` becomes the
  // start of the piece.
  pieces_.push_back({size_, length, std::move(text), nullptr, 0});
  size_ += length;
}

void PreviewBody::addFile(std::shared_ptr<const ServedFile> file, uint64_t offset,
                          uint64_t length) {
  if (length == 0) return;
  pieces_.push_back({size_, length, {}, std::move(file), offset});
  size_ += length;
}

bool PreviewBody::read(uint64_t offset, size_t maxBytes, std::string& out) const {
  if (offset >= size_ || maxBytes == 0) return false;
  // The last piece starting at or before `offset`.
  auto it = std::ranges::upper_bound(pieces_, offset, {}, &Piece::start);
  // A piece before `it` exists because the first one starts at 0 and `offset` lies inside the
  // body. Take 50 bytes of text followed by 1000 of file: offset 60 lands in the file piece with
  // `within` 10, and a request for 4096 is cut to 990. A read never crosses into the next piece,
  // so callers go on from the offset they reached.
  const Piece& piece = *std::prev(it);
  const uint64_t within = offset - piece.start;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(maxBytes, piece.length - within));
  if (!piece.file) {
    out.append(piece.text, static_cast<size_t>(within), count);
    return true;
  }
  return piece.file->readAt(piece.fileOffset + within, count, out);
}

PreviewAnswer servePDFPreview(PreviewTokens tokens, const PreviewRequest& request,
                              PreviewClock::time_point now) {
  // HEAD runs the same path as GET, so its status and headers come out the same; just the body is
  // replaced at the end.
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return textAnswer(405, kMethodNotAllowed);
  auto answer = [&]() -> PreviewAnswer {
    const auto token = tokenOfPath(request.path);
    if (!token) return textAnswer(404, kNotFound);
    // The lookup renews the token's life even if the file then turns out to be unavailable or the
    // answer is a 304. It returns a copy, so the file is opened after the token map has been let
    // go.
    const auto served = lookupPDFPreviewToken(tokens, *token, now);
    if (!served) return textAnswer(404, kNotFound);
    const auto file = ServedFile::open(*served);
    if (!file) return textAnswer(404, kFileUnavailable);
    return serveFile(file, request.headers);
  }();
  // A HEAD answer carries the headers (and length) of the GET answer, and no bytes.
  if (head) answer.body = PreviewBody{};
  return answer;
}

}  // namespace tarvex::rendering
