#include "pdf/pdf_path_check.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "base/trim_text.hpp"

namespace tarvex::pdf {
namespace {

constexpr const char* kEmptyPathMessage = "PDF 파일 경로가 비어 있습니다";
constexpr const char* kNotPdfMessage = "PDF 파일이 아닙니다: %s";
constexpr const char* kNotFoundMessage = "PDF 파일을 찾을 수 없습니다: %s";
constexpr const char* kFolderMessage = "PDF 파일 경로가 아닙니다: %s";

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The extension runs from the last "." of the last path element ("/" or "\\"). An extension
// that must equal ".pdf" holds no separator, so the test is simply the name's last four bytes.
bool hasPdfExtension(std::string_view path) {
  constexpr std::string_view kExtension = ".pdf";
  return path.size() >= kExtension.size() &&
         equalsIgnoringAsciiCase(path.substr(path.size() - kExtension.size()), kExtension);
}

// The last element with trailing separators removed ("a/b.pdf/" names "b.pdf").
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto sep = path.rfind('/');
  return sep == std::string_view::npos || path.size() == 1 ? path : path.substr(sep + 1);
}

}  // namespace

Status validatePDFPath(std::string_view rawPath) {
  const std::string_view path = trimWhiteSpace(rawPath);
  if (path.empty()) return fail(ErrorKind::invalidArgument, kEmptyPathMessage);
  if (!hasPdfExtension(path)) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kNotPdfMessage, std::string(baseName(path))));
  }
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::path(std::string(path)), ec);
  if (ec || !std::filesystem::exists(status)) {
    return fail(ErrorKind::notFound, fmt::sprintf(kNotFoundMessage, std::string(path)));
  }
  if (std::filesystem::is_directory(status)) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kFolderMessage, std::string(path)));
  }
  return ok();
}

}  // namespace tarvex::pdf
