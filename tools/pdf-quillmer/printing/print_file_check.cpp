/*
 * Turns the text of a path into an absolute one, and refuses it, in this order, when it is blank,
 * cannot be made absolute, or names nothing or a folder.
 */
#include "printing/print_file_check.hpp"

#include <system_error>

#include <fmt/printf.h>

#include "base/trim_text.hpp"

namespace tarvex::printing {

namespace fs = std::filesystem;

Result<fs::path> checkPrintFile(std::string_view path) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) return fail(ErrorKind::invalidArgument, "인쇄할 파일 경로가 없습니다");
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(trimmed), ec);
  if (ec)
    return fail(ErrorKind::fileSystem, fmt::sprintf("인쇄 파일 경로 확인 실패: %s", ec.message()));
  // With `ec` these calls do not throw; a path whose state cannot be read counts as not found.
  if (!fs::exists(absolute, ec) || fs::is_directory(absolute, ec)) {
    return fail(ErrorKind::notFound,
                fmt::sprintf("인쇄할 파일을 찾을 수 없습니다: %s", absolute.string()));
  }
  return absolute;
}

}  // namespace tarvex::printing
