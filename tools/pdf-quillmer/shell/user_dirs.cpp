/*
 * Works out the program's configuration and data folders from the environment, with the home
 * directory as fallback, and creates a folder with owner-only access on request.
 */
#include "shell/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace tarvex::shell {

namespace {

constexpr const char* kAppFolder = "TarvexPDF";

std::filesystem::path homeDirectory() {
  // An empty HOME counts as unset. The user database comes next, and /tmp is used when that gives
  // no folder either.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/tmp";
}

// XDG says a relative value is invalid and must be ignored.
std::filesystem::path xdgBase(const char* variable, const char* fallbackBelowHome) {
  // The first character decides: "/cfg" is used, while "cfg" and an empty value fall back to the
  // folder below home.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  return homeDirectory() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path configDirectory() {
  return xdgBase("XDG_CONFIG_HOME", ".config") / kAppFolder;
}

std::filesystem::path dataDirectory() {
  return xdgBase("XDG_DATA_HOME", ".local/share") / kAppFolder;
}

Status ensurePrivateDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return fail(ErrorKind::fileSystem,
                fmt::format("폴더를 만들지 못했습니다: {}: {}", dir.string(), ec.message()));
  // Replaces the mode of an existing folder too; parents created above keep their default mode.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) {
    return fail(ErrorKind::fileSystem,
                fmt::format("폴더 권한을 바꾸지 못했습니다: {}: {}", dir.string(), ec.message()));
  }
  return ok();
}

}  // namespace tarvex::shell
