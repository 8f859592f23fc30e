// Error values for every fallible operation.
//
// An Error carries the full Korean text that the page shows; each layer adds a prefix naming the
// step that failed ("PDF 결합 실패: cause"). Expected outcomes (a cancelled dialog, "not found")
// are results, never errors. Thread rules: plain values, safe to copy between threads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tarvex {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// A Result<void> that reads as "no error" only when explicitly made so.
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// "prefix: cause", the one way layers add context to a failure.
[[nodiscard]] inline Error wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += ": ";
  text += cause.message;
  return Error{std::move(text)};
}

[[nodiscard]] inline std::unexpected<Error> failWrapped(std::string_view prefix,
                                                        const Error& cause) {
  return std::unexpected<Error>(wrap(prefix, cause));
}

[[nodiscard]] inline Status ok() { return {}; }

}  // namespace tarvex
