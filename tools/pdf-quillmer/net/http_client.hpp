// One HTTP exchange with an outside peer, through libcurl: the one client the AI services, the
// update client and the hand-over to the sibling program speak through.
//
// Every exchange has a deadline judged by the steady clock, a cap on the body it reads, and a
// cancellation token that ends a waiting exchange within a tenth of a second. A redirect is
// never followed: the 3xx answer itself comes back with the address it names, so the caller
// decides what it means (the update client checks each hop before it asks it). A body may go to
// a sink instead of memory (a download into a file); the cap counts it all the same.
// Nothing is retried and nothing is logged: requests carry keys in their headers. Only https is
// spoken, except plain http to 127.0.0.1, which is how tests reach their loopback fakes; peer
// certificates and host names are always checked. A header that holds a control byte is refused
// before anything is sent, so no key with a stray line break can split a request.
// Thread rules: any thread; one exchange per call, nothing shared between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel_token.hpp"

namespace tarvex::net {

struct HttpReply;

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
  // Unset: the body is kept in `HttpReply::body`. Set: every piece of it goes here instead, with
  // the answer's status and headers so far (its body stays empty); false ends the read, and the
  // exchange fails as `stopped`.
  std::function<bool(const HttpReply& head, std::string_view bytes)> sink;
  std::string userAgent = "TarvexPDF";
};

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased; the last of a name wins
  std::string body;
  std::string redirectUrl;  // a 3xx answer's Location made absolute; "" for any other answer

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
  stopped,    // the request's sink ended the read
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::connect;
  long status = 0;          // the answer's status when its headers had arrived
  std::string contentType;  // the answer's Content-Type when its headers had arrived
  bool connected = false;   // a connection to the peer was made
  std::string message;      // libcurl's or our own text; never the request's headers
  std::string reason;       // the failure in the user's words, in Korean ("시간 초과")
};

[[nodiscard]] std::expected<HttpReply, HttpFailure> httpExchange(const HttpRequest& request);

}  // namespace tarvex::net
