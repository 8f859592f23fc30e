// Failures of system calls in the updater's file work, with their kinds.
//
// The updater links only the base library, so it keeps this one mapping of its own, the same
// the main program makes: a missing file, or a folder missing on the way to it, is notFound;
// every other reason (permissions, space, a file where a folder should be) is fileSystem.
// The texts are the system's reason after the step and the path, as the log has always shown.
// Thread rules: pure functions.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace tarvex::updater {

[[nodiscard]] inline ErrorKind fileErrorKind(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory
             ? ErrorKind::notFound
             : ErrorKind::fileSystem;
}

// The same for an errno value.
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
