/*
 * Carries one update request through as many single exchanges as its redirects take, one per turn
 * of a loop. The address and the method are the state that passes from hop to hop, while the
 * headers go out unchanged each time. A redirect loops back with a new address, any other answer
 * becomes the response, and a failure of the client is translated into this module's own kinds. A
 * sink sees the body while the exchange runs, and what it leaves in the shared error text decides
 * how an early stop is reported.
 */
#include "update/update_http.hpp"

#include <cstdio>
#include <string>

#include "net/http_client.hpp"

namespace tarvex::update {

namespace {

using Clock = std::chrono::steady_clock;

// Hops count from 0, so ten redirects are followed and an eleventh ends the exchange: at most
// eleven requests go out.
constexpr int kMaxRedirects = 10;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::unexpected<HttpError> failure(HttpFailure kind, std::string message, long status = 0,
                                   std::string contentType = {}) {
  return std::unexpected(HttpError{kind, std::move(message), status, std::move(contentType)});
}

}  // namespace

std::expected<HttpResponse, HttpError> httpExchange(const HttpRequest& request,
                                                    const std::string* sinkError) {
  const auto deadline = Clock::now() + request.timeout;
  std::string url = request.url;
  std::string method = request.method;
  for (int hop = 0;; ++hop) {
    // Each hop gets only what the earlier ones left: of 12 s, a first hop of 5 s leaves 7 s. The
    // cast rounds down, so less than 1 ms counts as time run out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(HttpFailure::connect, "시간 초과");
    net::HttpRequest exchange{.method = method,
                              .url = url,
                              .headers = request.headers,
                              .body = method == "POST" ? request.body : std::string(),
                              .timeout = left,
                              .bodyCap = request.bodyCap,
                              .userAgent = "TarvexPDF-update"};
    if (request.sink) {
      exchange.sink = [&request](const net::HttpReply& head, std::string_view bytes) {
        // A hop's body is nobody's.
        if (isRedirect(head.status) && !head.header("location").empty()) return true;
        // A redirect status without a Location header is a final answer, so its body does reach
        // the sink.
        return request.sink(head.status, bytes);
      };
    }
    auto reply = net::httpExchange(exchange);
    if (!reply) {
      const net::HttpFailure& f = reply.error();
      // libcurl's own words go to the log only; the user reads the reason.
      if (!f.message.empty() && f.kind != net::HttpFailureKind::stopped) {
        std::fprintf(stderr, "tarvex: http: %s\n", f.message.c_str());
      }
      switch (f.kind) {
        case net::HttpFailureKind::refused:
          return failure(HttpFailure::build, f.reason);
        case net::HttpFailureKind::tooLarge:
          return failure(HttpFailure::tooLarge, f.reason, f.status, f.contentType);
        // A sink that returned false arrives here as an error. Empty or absent error text means it
        // had enough, which is a success with an empty body.
        case net::HttpFailureKind::stopped:
          if (sinkError != nullptr && !sinkError->empty()) {
            return failure(HttpFailure::sink, *sinkError, f.status, f.contentType);
          }
          return HttpResponse{f.status, f.contentType, {}};
        case net::HttpFailureKind::read:
        case net::HttpFailureKind::timeout:
          // A status of 0 means that no headers had arrived.
          return failure(f.status != 0 ? HttpFailure::read : HttpFailure::connect, f.reason,
                         f.status, f.contentType);
        case net::HttpFailureKind::connect:
        case net::HttpFailureKind::cancelled:
          return failure(HttpFailure::connect, f.reason);
      }
      return failure(HttpFailure::connect, f.reason);
    }

    if (isRedirect(reply->status) && !reply->redirectUrl.empty()) {
      if (hop >= kMaxRedirects) return failure(HttpFailure::connect, "리디렉션이 너무 많습니다");
      std::string next = std::move(reply->redirectUrl);
      if (request.checkRedirect) {
        if (auto st = request.checkRedirect(next); !st) {
          return failure(HttpFailure::connect, st.error().message);
        }
      }
      // As browsers do: a POST answered with 301, 302 or 303 is repeated as a GET.
      const long status = reply->status;
      // 307 and 308 keep the method, so a POST sends its body again. Once changed to GET, the
      // method stays GET for the later hops and the body is left out.
      if (status == 303 || (method == "POST" && (status == 301 || status == 302))) method = "GET";
      url = std::move(next);
      continue;
    }
    return HttpResponse{reply->status, reply->header("content-type"), std::move(reply->body)};
  }
}

}  // namespace tarvex::update
