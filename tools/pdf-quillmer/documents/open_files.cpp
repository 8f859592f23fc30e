/*
 * Supplies the open dialogs and the first facts about a chosen PDF: its page count, its size in
 * bytes and its content as base64. The dialog functions need a shell and return an error without
 * one. The file functions all check the path first and then trim it before use. Page counting
 * tries the geometry store and opens the document with qpdf only when the store gives no usable
 * count.
 */
#include "documents/open_files.hpp"

#include <exception>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include <fmt/printf.h>

#include "base/base64_text.hpp"
#include "core/document_cache.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoShellMessage = "앱이 준비되지 않았습니다";
constexpr const char* kPageCountMessage = "PDF 페이지 수 확인 실패";
constexpr const char* kReadFileMessage = "PDF 파일 읽기 실패";

// Patterns are separated by semicolons, so the combined filter can simply put "*.pdf;" in front.
constexpr const char* kImagePatterns = "*.jpg;*.jpeg;*.jpe;*.png;*.bmp;*.gif;*.tif;*.tiff;*.webp";
const FileFilter kPdfOnlyFilter{"PDF 파일 (*.pdf)", "*.pdf"};

// Turns a missing shell into an ordinary error, so the callers can dereference the pointer once
// the result has been checked.
Result<ShellContext*> shellContext(ShellContext* shell) {
  if (shell == nullptr) return fail(ErrorKind::internal, kNoShellMessage);
  return shell;
}

}  // namespace

// The std::string is needed for the joined pattern, since two character pointers cannot be added.
OpenDialogOptions pdfFilesDialogOptions() {
  return OpenDialogOptions{.title = "PDF·그림 파일 선택",
                           .filters = {{"PDF·그림 파일", std::string("*.pdf;") + kImagePatterns},
                                       kPdfOnlyFilter,
                                       {"그림 파일", kImagePatterns}}};
}

OpenDialogOptions overlayPDFsDialogOptions() {
  return OpenDialogOptions{.title = "오버레이 PDF 파일 선택", .filters = {kPdfOnlyFilter}};
}

OpenDialogOptions overlayPDFDialogOptions() {
  return OpenDialogOptions{.title = "오버레이 PDF 선택", .filters = {kPdfOnlyFilter}};
}

Result<std::vector<std::string>> selectPDFFiles(ShellContext* shell) {
  auto ctx = shellContext(shell);
  if (!ctx) return std::unexpected(ctx.error());
  return (*ctx)->openMultipleFilesDialog(pdfFilesDialogOptions());
}

Result<std::vector<std::string>> selectOverlayPDFs(ShellContext* shell) {
  auto ctx = shellContext(shell);
  if (!ctx) return std::unexpected(ctx.error());
  return (*ctx)->openMultipleFilesDialog(overlayPDFsDialogOptions());
}

Result<std::string> selectOverlayPDF(ShellContext* shell) {
  auto ctx = shellContext(shell);
  if (!ctx) return std::unexpected(ctx.error());
  return (*ctx)->openFileDialog(overlayPDFDialogOptions());
}

Result<int> pdfPageCount(VisibleInfoStore& geometry, std::string_view path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const std::string file(trimCachePath(path));
  // The stored geometry when the file was read; else the file's first pages and its page tree's
  // own count, as the viewer and the renderer count pages, so that the page's first batch of a
  // large file waits for neither a whole read nor every page dictionary. A count the first
  // pages already contradict is not taken.
  if (auto first = geometry.leadingVisibleInfo(absoluteCachePath(file)); first) {
    const auto found = static_cast<int64_t>(first->info->dims.size());
    if (first->wholeFile && found > 0) return static_cast<int>(found);
    if (found > 0 && first->declaredCount >= found &&
        first->declaredCount <= std::numeric_limits<int>::max()) {
      return static_cast<int>(first->declaredCount);
    }
  }
  auto opened = pdf::openPdfBlockRead(file);
  if (!opened) return failWrapped(kPageCountMessage, opened.error());
  // qpdf reports damage by throwing, also while it walks the page tree; the catch turns that into
  // a Result like the other failures.
  try {
    return static_cast<int>(opened->pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return failWrapped(kPageCountMessage, pdf::qpdfError(e));
  }
}

Result<int64_t> PDFFileBytes(std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const fs::path file(std::string(trimCachePath(path)));
  // The error_code overload keeps file_size from throwing, so a missing or unreadable file becomes
  // a Result error.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return fail(pdf::fileErrorKind(ec), pdf::fileErrorText(file, ec));
  return static_cast<int64_t>(size);
}

// The file's bytes and their base64 text are in memory together, and the text is a third larger:
// 30 MB of PDF becomes about 40 MB of text.
Result<std::string> GetPDFFileData(std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  auto bytes = pdf::readFileBytes(fs::path(std::string(trimCachePath(path))));
  if (!bytes) return failWrapped(kReadFileMessage, bytes.error());
  return encodeBase64(*bytes);
}

}  // namespace tarvex::documents
