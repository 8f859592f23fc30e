// One HTTP exchange with an outside peer, through libcurl: the one client the AI services use
// (and the one the update client is to move onto).
//
// Every exchange has a deadline judged by the steady clock, a cap on the body it reads, and a
// cancellation token that ends a waiting exchange within a tenth of a second. A redirect is
// never followed: the 3xx answer itself comes back, so the caller decides what it means.
// Nothing is retried and nothing is logged: requests carry keys in their headers. Only https is
// spoken, except plain http to 127.0.0.1, which is how tests reach their loopback fakes; peer
// certificates and host names are always checked. A header that holds a control byte is refused
// before anything is sent, so no key with a stray line break can split a request.
// Thread rules: any thread; one exchange per call, nothing shared between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "core/cancel_token.hpp"

namespace tarvex::net {

// One part of a multipart/form-data body; a part with a file name is sent as a file.
struct FormPart {
  std::string name;
  std::string data;
  std::string fileName;     // empty: a plain field
  std::string contentType;  // files only
};

struct HttpRequest {
  std::string method = "GET";        // "GET" or "POST"
  std::string url;                   // https://…, or http://127.0.0.1:PORT/…
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // a POST's raw body, unless `form` is given
  std::vector<FormPart> form;        // a POST's multipart body when not empty
  std::chrono::milliseconds timeout{60'000};
  size_t bodyCap = 64 << 20;  // bytes of the answer's body read at most
  CancelToken cancel;
};

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased; the last of a name wins
  std::string body;

  // The header's value, or "" when the answer has none.
  std::string header(const std::string& lowerName) const;
};

enum class HttpFailureKind {
  refused,    // the request was not sent: a bad address, a header with a control byte
  connect,    // no answer: name, connection, certificate, reset
  timeout,    // the deadline passed
  cancelled,  // the token was cancelled while the exchange waited
  tooLarge,   // the body ran past the cap; reading stopped there
  read,       // the answer broke off after its headers arrived
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::connect;
  long status = 0;      // the answer's status when its headers had arrived
  std::string message;  // libcurl's or our own text; never the request's headers
};

[[nodiscard]] std::expected<HttpReply, HttpFailure> httpExchange(const HttpRequest& request);

}  // namespace tarvex::net
