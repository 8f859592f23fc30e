// One HTTP exchange with an update server, through the program's HTTP client (net/).
//
// Redirects are followed here, hop by hop, so that each new address can be checked before
// anything is sent to it; the client itself never follows one. The whole exchange, every hop
// included, has one deadline, and every hop's body is held to one cap. The body is kept, or
// goes to a sink; the exchange ends early, without an error, when the sink says it has had
// enough. Only https is spoken, and plain http to 127.0.0.1 (the tests' fakes).
// Thread rules: any thread; one exchange per call, nothing shared between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::update {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::string body;                  // POST only
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{12'000};
  size_t bodyCap = 1'048'576;  // bytes of one answer's body read at most
  // Asked for every redirect target before it is fetched; unset: every target is followed.
  std::function<Status(std::string_view url)> checkRedirect;
  // Receives the final response's body instead of `HttpResponse::body`. Returns false to stop
  // reading (the exchange still succeeds). Bodies of redirect responses never reach it.
  std::function<bool(long status, std::string_view bytes)> sink;
};

enum class HttpFailure {
  build,     // the request could not be made (a refused address, a malformed URL, no memory)
  connect,   // no answer: name, connection, TLS, a refused redirect, the deadline before headers
  read,      // the answer broke off (or the deadline passed) after its headers arrived
  tooLarge,  // the body ran past the cap (`status` and `contentType` say what it was)
  sink,      // the sink failed (its own error text is in `message`)
};

struct HttpError {
  HttpFailure failure = HttpFailure::connect;
  std::string message;  // the reason in the user's words
  long status = 0;
  std::string contentType;
};

struct HttpResponse {
  long status = 0;
  std::string contentType;
  std::string body;  // empty when the request had a sink
};

// Runs the exchange. `sinkError` lets a sink report why it stopped with an error rather than
// with enough: a sink that returns false after setting it makes the exchange fail with
// HttpFailure::sink.
[[nodiscard]] std::expected<HttpResponse, HttpError> httpExchange(
    const HttpRequest& request, const std::string* sinkError = nullptr);

}  // namespace tarvex::update
