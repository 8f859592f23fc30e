#include "update/update_http.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace tarvex::update {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  bool stoppedBySink = false;
  bool gotBody = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(transfer->curl, CURLINFO_REDIRECT_URL, &location);
  if (isRedirect(status) && location != nullptr) return bytes;  // a hop's body is nobody's
  transfer->gotBody = true;
  if (!transfer->request->sink) return bytes;
  if (!transfer->request->sink(status, std::string_view(data, bytes))) {
    transfer->stoppedBySink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// The reason of a failed exchange in the user's words. libcurl's own texts ("Couldn't resolve
// host name") are English: they go to the log only.
std::string curlReason(CURLcode code) {
  std::fprintf(stderr, "tarvex: http: %s\n", curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "서버 주소를 찾을 수 없습니다. 인터넷 연결을 확인하세요";
    case CURLE_COULDNT_CONNECT:
      return "서버에 연결할 수 없습니다";
    case CURLE_OPERATION_TIMEDOUT:
      return "시간 초과";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return "서버와 안전하게 연결하지 못했습니다";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "서버와의 연결이 끊겼습니다";
    case CURLE_URL_MALFORMAT:
      return "주소가 올바르지 않습니다";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "지원하지 않는 주소 형식입니다";
    case CURLE_OUT_OF_MEMORY:
      return "메모리 부족";
    default:
      return "서버와 주고받지 못했습니다";
  }
}

std::unexpected<HttpError> failure(HttpFailure kind, std::string message) {
  return std::unexpected(HttpError{kind, std::move(message)});
}

}  // namespace

std::expected<HttpResponse, HttpError> httpExchange(const HttpRequest& request,
                                                    const std::string* sinkError) {
  initialiseCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return failure(HttpFailure::build, "libcurl을 초기화하지 못했습니다");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) return failure(HttpFailure::build, "메모리 부족");
    (void)headers.release();
    headers.reset(grown);
  }

  const auto deadline = Clock::now() + request.timeout;
  std::string url = request.url;
  std::string method = request.method;
  for (int hop = 0;; ++hop) {
    Transfer transfer{curl.get(), &request};
    CURL* h = curl.get();
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "TarvexPDF-update");
    if (method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return failure(HttpFailure::connect, "시간 초과");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
      if (transfer.stoppedBySink) {
        if (sinkError != nullptr && !sinkError->empty()) {
          return failure(HttpFailure::sink, *sinkError);
        }
      } else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        return failure(HttpFailure::build, curlReason(rc));
      } else {
        return failure(status != 0 ? HttpFailure::read : HttpFailure::connect, curlReason(rc));
      }
    }

    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (isRedirect(status) && location != nullptr) {
      if (hop >= kMaxRedirects) return failure(HttpFailure::connect, "리디렉션이 너무 많습니다");
      std::string next = location;
      if (request.checkRedirect) {
        if (auto st = request.checkRedirect(next); !st) {
          return failure(HttpFailure::connect, st.error().message);
        }
      }
      // As browsers do: a POST answered with 301, 302 or 303 is repeated as a GET.
      if (status == 303 || (method == "POST" && (status == 301 || status == 302))) method = "GET";
      url = std::move(next);
      continue;
    }

    HttpResponse response;
    response.status = status;
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      response.contentType = type;
    }
    return response;
  }
}

}  // namespace tarvex::update
