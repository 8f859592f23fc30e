// Failures of system calls in the updater's file work, with their kinds.
//
// The kinds are the main program's (base/file_error_kind.hpp): a missing file, a folder
// missing on the way to it, or a file where a folder should be on the way is notFound; every
// other reason (permissions, space, a folder where a file should be) is fileSystem.
// The texts are the system's reason after the step and the path, as the log has always shown.
// Thread rules: pure functions.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"
#include "base/file_error_kind.hpp"

namespace tarvex::updater {

// fileErrorKind for an errno value.
[[nodiscard]] inline ErrorKind errnoKind(int error) {
  return fileErrorKind(std::error_code(error, std::generic_category()));
}

// The system's reason for `error` alone: "No such file or directory".
[[nodiscard]] inline std::unexpected<Error> systemFailure(int error) {
  return fail(errnoKind(error), std::strerror(error));
}

// "<what> <path>: <reason>", or "<path>: <reason>" without a step. The arguments are taken
// before anything is built, so errno is read as the failed call left it.
[[nodiscard]] inline std::unexpected<Error> systemFailure(int error,
                                                          const std::filesystem::path& path,
                                                          std::string_view what = {}) {
  std::string text(what);
  if (!text.empty()) text += ' ';
  text += path.string();
  text += ": ";
  text += std::strerror(error);
  return fail(errnoKind(error), std::move(text));
}

}  // namespace tarvex::updater
