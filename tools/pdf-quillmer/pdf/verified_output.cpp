#include "pdf/verified_output.hpp"

#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "pdf/file_error_text.hpp"

namespace tarvex::pdf {
namespace fs = std::filesystem;
namespace {

constexpr const char* kMoveAsideMessage = "기존 출력 파일을 교체할 수 없습니다: %s";
constexpr const char* kPlaceMessage = "검증된 결합 파일을 저장하지 못했습니다: %s";

}  // namespace

Status replaceVerifiedOutput(const fs::path& tmp, const fs::path& target) {
  fs::path backup = target;
  backup += std::string(kVerifiedOutputBackupSuffix);
  std::error_code ignored;
  fs::remove(backup, ignored);  // a stale backup of an earlier run; a failure shows below

  std::error_code ec;
  // A dangling link is still an entry the new file would replace, so it is kept aside too.
  const bool targetExists =
      fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
  if (targetExists) {
    fs::rename(target, backup, ec);
    if (ec) return fail(fmt::sprintf(kMoveAsideMessage, fileErrorText(target, backup, ec)));
  }

  fs::rename(tmp, target, ec);
  if (!ec) {
    if (targetExists) fs::remove(backup, ignored);
    return ok();
  }
  const std::string cause = fileErrorText(tmp, target, ec);
  if (targetExists) fs::rename(backup, target, ignored);
  return fail(fmt::sprintf(kPlaceMessage, cause));
}

}  // namespace tarvex::pdf
