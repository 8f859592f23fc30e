/*
 * Reads one-page PDFs into a page handle plus its document, and writes QPDF documents out as bytes
 * or files. Writers take one of two routes: serialize to a string, check its size and store it, or
 * stream to disk and measure the file afterwards. Both routes share the same write options and
 * minimum size. The entry points differ in the target: a plain path, a reserved file whose mode is
 * set after the write, or a replacement made through a second path. Failures come back as error
 * results.
 */
#include "pageimport/single_page_context.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/file_descriptor.hpp"
#include "base/file_replace.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kReadFailed = "페이지 읽기 실패";
constexpr const char* kWriteFailedFormat = "페이지 저장 실패: %s";
constexpr const char* kEmptyResult = "결과 페이지가 비어 있습니다";

// Must run right after the failing call, since a later library call may overwrite errno.
std::string errnoText() {
  return std::strerror(errno);
}

Status writeAllTo(int fd, std::string_view bytes) {
  if (auto written = writeAllBytes(fd, bytes); !written) {
    return fail(written.error().kind,
                fmt::format("결과 파일 쓰기 실패: {}", written.error().message));
  }
  return ok();
}

}  // namespace

// Drops the leading slash of the name, so /1.7 gives "1.7"; a missing or non-name entry, or a bare
// slash, gives an empty string.
std::string catalogVersion(QPDF& doc) {
  QPDFObjectHandle version = doc.getRoot().getKey("/Version");
  if (!version.isName()) return {};
  std::string name = version.getName();
  return name.size() > 1 ? name.substr(1) : std::string();
}

Result<SinglePageContext> readSinglePageContext(std::string pdfBytes) {
  if (pdfBytes.size() <= 7) return fail(ErrorKind::damaged, kReadFailed);
  auto opened = pdf::openPdfBytes(std::move(pdfBytes), "page");
  if (!opened) return fail(ErrorKind::damaged, kReadFailed);
  try {
    auto pages = opened->pdf->getAllPages();
    if (pages.empty() || !pages.front().isDictionary())
      return fail(ErrorKind::damaged, kReadFailed);
    SinglePageContext ctx;
    // The handle refers to objects owned by the QPDF, so the context carries the document along
    // with it; the page is usable only while that document lives.
    ctx.page = pages.front();
    ctx.doc = std::move(*opened);
    return ctx;
  } catch (const std::exception&) {
    return fail(ErrorKind::damaged, kReadFailed);
  }
}

namespace {

pdf::WriteOptions contextWriteOptions(QPDF& doc) {
  pdf::WriteOptions options;
  options.forImporter = true;
  try {
    options.minimumVersion = catalogVersion(doc);
  } catch (const std::exception&) {
    // An unreadable catalog costs only the minimum version; the write itself still goes ahead.
    options.minimumVersion.clear();
  }
  return options;
}

// Writes `doc` straight into the file at `path` (truncated first), never holding the whole
// output in memory: a document of tens of thousands of sheets would otherwise sit in memory
// twice more, as the writer's buffer and as the copy of it. Refuses a result under 32 bytes.
Status writeContextStreamed(QPDF& doc, const fs::path& path) {
  if (auto st = pdf::writePdf(doc, path, contextWriteOptions(doc)); !st) {
    return fail(st.error().kind, fmt::sprintf(kWriteFailedFormat, st.error().message));
  }
  std::error_code ec;
  // The size can be judged only once the output is on disk, so a refused result has already
  // overwritten the file at `path`.
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(ErrorKind::fileSystem, fmt::format("결과 파일 쓰기 실패: {}", ec.message()));
  if (size < kMinContextBytes) return fail(ErrorKind::internal, kEmptyResult);
  return ok();
}

}  // namespace

Result<std::string> writeContextBytes(QPDF& doc) {
  auto bytes = pdf::writePdfBytes(doc, contextWriteOptions(doc));
  if (!bytes)
    return fail(bytes.error().kind, fmt::sprintf(kWriteFailedFormat, bytes.error().message));
  if (bytes->size() < kMinContextBytes) return fail(ErrorKind::internal, kEmptyResult);
  return bytes;
}

namespace {

Status writeBytesTo(const fs::path& path, std::string_view bytes) {
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kResultFileMode));
  if (fd.get() < 0)
    return fail(ErrorKind::fileSystem, fmt::format("결과 파일 쓰기 실패: {}", errnoText()));
  if (auto written = writeAllTo(fd.get(), bytes); !written) return written;
  // Closing can report a delayed write error, so it is checked here and not left to the
  // destructor.
  if (fd.close() != 0)
    return fail(ErrorKind::fileSystem, fmt::format("결과 파일 쓰기 실패: {}", errnoText()));
  return ok();
}

}  // namespace

// Serializes before opening the file, so a failed or undersized result leaves an existing file
// untouched.
Status writeContextFile(QPDF& doc, const fs::path& path) {
  auto bytes = writeContextBytes(doc);
  if (!bytes) return std::unexpected(bytes.error());
  return writeBytesTo(path, *bytes);
}

Status writeBytesIntoReserved(const fs::path& path, std::string_view bytes) {
  if (auto st = writeBytesTo(path, bytes); !st) return st;
  // The mode given to open counts only when it creates the file, so one that already exists needs
  // its mode set separately.
  return giveResultFileMode(path);
}

Status writeContextIntoReserved(QPDF& doc, const fs::path& path) {
  if (auto st = writeContextStreamed(doc, path); !st) return st;
  return giveResultFileMode(path);
}

Status replaceFileContents(const fs::path& path, std::string_view bytes) {
  return replaceFileWith(path, [&](const fs::path& beside) { return writeBytesTo(beside, bytes); });
}

// Streaming truncates its target at once, so it is pointed at the path supplied by
// replaceFileWith, not at `path`.
Status writeContextReplacing(QPDF& doc, const fs::path& path) {
  return replaceFileWith(path,
                         [&](const fs::path& beside) { return writeContextStreamed(doc, beside); });
}

}  // namespace tarvex::pageimport
