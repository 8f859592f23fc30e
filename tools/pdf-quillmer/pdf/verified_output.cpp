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
  // A file system that keeps no modes (a FAT stick) refuses the change; the file is still saved.
  (void)::chmod(tmp.c_str(), userFileMode(target));

  std::error_code ec;
  // A link at the target is replaced itself, not the file it points to, as with any new file.
  fs::rename(tmp, target, ec);
  if (!ec) return ok();
  return fail(fileErrorKind(ec), fmt::sprintf(kPlaceMessage, fileErrorText(tmp, target, ec)));
}

}  // namespace tarvex::pdf
