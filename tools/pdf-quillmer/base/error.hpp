// Error values for every fallible operation.
//
// An Error carries the full Korean text that the page shows and a kind: the few distinctions
// code decides on (an image without pixels is reported as it is, a cancel is an outcome, the
// page may tell a damaged file from a missing one). Code decides on the kind, never on the text.
// Each layer adds a prefix naming the step that failed ("PDF 결합 실패: cause"); `wrap` keeps the
// cause's kind, a failure reworded without its cause takes the default kind. Expected outcomes
// (a cancelled dialog, "not found" as an answer) are results, never errors.
// Thread rules: plain values, safe to copy between threads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tarvex {

enum class ErrorKind {
  failed,           // a step failed and no caller tells its reasons apart (the default)
  internal,         // a fault of the program: an exception at an operation's boundary
  invalidArgument,  // the call's arguments do not fit: count, type, field, value, page number
  notFound,         // what was named does not exist: an operation, a file
  fileSystem,       // a file-system call failed: permissions, space, a folder in the way
  damaged,          // the bytes are not what they claim to be, or broken past recovery
  encrypted,        // the PDF needs a password
  empty,            // the input holds nothing to work on: an image without pixels
  tooLarge,         // beyond a stated limit of size or pixels
  unsupported,      // a well-formed input this program does not handle
  cancelled,        // the user, or the owner of the work, stopped it
  declined,         // this route does not take the input; the caller may try another route
};

// The kind's name as the bridge sends it: lowerCamelCase, "invalidArgument".
std::string_view errorKindName(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  Error(ErrorKind errorKind, std::string text) : kind(errorKind), message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

// A Result<void> that reads as "no error" only when explicitly made so.
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

[[nodiscard]] inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error{kind, std::move(message)});
}

// "prefix: cause", the one way layers add context to a failure; the cause's kind stays.
[[nodiscard]] inline Error wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += ": ";
  text += cause.message;
  return Error{cause.kind, std::move(text)};
}

[[nodiscard]] inline std::unexpected<Error> failWrapped(std::string_view prefix,
                                                        const Error& cause) {
  return std::unexpected<Error>(wrap(prefix, cause));
}

[[nodiscard]] inline Status ok() {
  return {};
}

}  // namespace tarvex
