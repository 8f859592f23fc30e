#include "pdf/verified_output.hpp"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/printf.h>

#include "pdf/file_error_text.hpp"

namespace tarvex::pdf {
namespace fs = std::filesystem;
namespace {

constexpr const char* kMoveAsideMessage = "기존 출력 파일을 교체할 수 없습니다: %s";
constexpr const char* kPlaceMessage = "검증된 결합 파일을 저장하지 못했습니다: %s";
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kFallbackUmask = 022;

// The umask without changing it: umask(2) can only be read by setting it, which would race with
// every other thread creating files. Linux reports it in /proc/self/status.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    unsigned value = 0;
    const char* begin = line.data() + line.find_first_not_of(" \t", 6);
    if (std::from_chars(begin, line.data() + line.size(), value, 8).ec == std::errc()) {
      return static_cast<mode_t>(value) & 0777;
    }
  }
  return kFallbackUmask;
}

}  // namespace

mode_t userFileMode(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return kNewFileMode & ~currentUmask();
}

Status replaceVerifiedOutput(const fs::path& tmp, const fs::path& target) {
  fs::path backup = target;
  backup += std::string(kVerifiedOutputBackupSuffix);
  std::error_code ignored;
  fs::remove(backup, ignored);  // a stale backup of an earlier run; a failure shows below

  // A file system that keeps no modes (a FAT stick) refuses the change; the file is still saved.
  (void)::chmod(tmp.c_str(), userFileMode(target));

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
