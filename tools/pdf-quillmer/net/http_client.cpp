/*
 * Performs one HTTP GET or POST over libcurl and returns either the answer or a described failure.
 * httpExchange checks the request, then drives a single easy handle through a multi handle, so
 * that it can look at the cancel token and the clock between waits. Meanwhile libcurl calls
 * onHeader and onBody on the same thread; they fill a shared Transfer and can abort, leaving a
 * flag that says why. After the loop those flags are read before libcurl's own result code.
 */
#include "net/http_client.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "net/curl_library.hpp"

namespace tarvex::net {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity lasts: the most a cancel or the deadline can lag.
constexpr std::chrono::milliseconds kPollSlice{50};
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kTimeoutReason = "시간 초과";

// The opened library; only reached once an exchange has found it open.
const curl::Functions& lib() {
  // Dereferences without a test, so httpExchange checks functions() for null before its first use.
  // The deleters below rely on that check too.
  return *curl::functions();
}

struct EasyDeleter {
  void operator()(CURL* curl) const { lib().easyCleanup(curl); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { lib().multiCleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { lib().slistFreeAll(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { lib().mimeFree(mime); }
};

bool holdsControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Plain char may be signed: without the cast the bytes of UTF-8 text, 0x80 and up, would be
    // negative and count as below 0x20. Line breaks are caught here, so one header string cannot
    // become two lines.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

// Plain http only to the loopback address, where the tests' fakes listen.
bool addressAllowed(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!url.starts_with(kLoopbackPrefix)) return false;
  std::string_view rest = url.substr(kLoopbackPrefix.size());
  const size_t end = rest.find('/');
  const std::string_view port = rest.substr(0, end);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The number must fill the whole part before the slash: "8080/a" gives port 8080 and passes,
  // while "80@host" stops at the @ and is refused, as are 0, 65536 and a number too big for int.
  return !port.empty() && ec == std::errc() && ptr == port.data() + port.size() && value > 0 &&
         value < 65536;
}

// State the callbacks share with httpExchange. A callback can abort but not tell libcurl why, so
// overCap and stopped carry the reason past the loop; announcedOverCap waits from the
// Content-Length line to the blank line that ends the headers.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpReply reply;
  uint64_t bodyBytes = 0;
  bool overCap = false;
  bool announcedOverCap = false;
  bool stopped = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // A body of exactly bodyCap passes: with a cap of 10 and 8 bytes taken, a chunk of 2 fits, and
  // one of 3 is refused whole.
  if (transfer->bodyBytes + bytes > transfer->request->bodyCap) {
    transfer->overCap = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->bodyBytes += bytes;
  if (!transfer->request->sink) {
    transfer->reply.body.append(data, bytes);
    return bytes;
  }
  // The sink is shown the reply so far, whose status is otherwise filled in after the loop, so it
  // is fetched here first. With a sink, reply.body stays empty.
  lib().easyGetinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &transfer->reply.status);
  if (!transfer->request->sink(transfer->reply, std::string_view(data, bytes))) {
    transfer->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->reply.headers.clear();  // a new status line (after a 100 Continue) starts over
    transfer->announcedOverCap = false;
    return bytes;
  }
  if (trimWhiteSpace(line).empty()) {
    // A body announced past the cap is refused before any of it is read, once every header
    // (its type included) has come.
    if (transfer->announcedOverCap) {
      transfer->overCap = true;
      return 0;
    }
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string name = lowerAscii(trimWhiteSpace(line.substr(0, colon)));
  std::string value(trimWhiteSpace(line.substr(colon + 1)));
  if (name == "content-length") {
    uint64_t length = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A length that does not parse or overflows 64 bits is passed over here, and onBody's running
    // count still holds the cap. The reservation below asks for no more than bodyCap, whatever the
    // peer announces.
    if (ec == std::errc() && length > transfer->request->bodyCap) {
      transfer->announcedOverCap = true;
    } else if (ec == std::errc() && !transfer->request->sink) {
      // Read into one buffer of the announced size: growing by doubling would hold up to
      // twice a large body while it is copied over.
      transfer->reply.body.reserve(static_cast<size_t>(length));
    }
  }
  // Names are stored in lower case, and a repeated header replaces the earlier one: of two
  // Set-Cookie lines the last stays.
  transfer->reply.headers[std::move(name)] = std::move(value);
  return bytes;
}

// libcurl's failure in the user's words; its own texts ("Couldn't resolve host name") are
// English and stay in `message`.
std::string curlReason(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "서버 주소를 찾을 수 없습니다. 인터넷 연결을 확인하세요";
    case CURLE_COULDNT_CONNECT:
      return "서버에 연결할 수 없습니다";
    case CURLE_OPERATION_TIMEDOUT:
      return std::string(kTimeoutReason);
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

// A failure before anything was sent: its text is already the user's.
std::unexpected<HttpFailure> refusal(std::string message) {
  HttpFailure f{.kind = HttpFailureKind::refused, .message = message};
  f.reason = std::move(message);
  return std::unexpected(std::move(f));
}

}  // namespace

// The name must already be in lower case, as onHeader stores it. A missing header and an empty one
// both give an empty string.
std::string HttpReply::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::expected<HttpReply, HttpFailure> httpExchange(const HttpRequest& request) {
  if (!addressAllowed(request.url)) {
    return refusal("https 주소만 사용할 수 있습니다");
  }
  if (request.method != "GET" && request.method != "POST") {
    return refusal("지원하지 않는 HTTP 메서드입니다");
  }
  for (const auto& header : request.headers) {
    if (holdsControlByte(header)) {
      return refusal("요청 헤더에 제어 문자가 있습니다");
    }
  }
  if (curl::functions() == nullptr) return refusal("libcurl을 초기화하지 못했습니다");
  // Locals are destroyed in reverse order: `detach` first takes the easy handle off the multi
  // handle, then the form, the header list, the multi handle and the easy handle are freed. Keep
  // that order, or the transfer could still refer to freed memory.
  std::unique_ptr<CURL, EasyDeleter> curl(lib().easyInit());
  std::unique_ptr<CURLM, MultiDeleter> multi(lib().multiInit());
  if (!curl || !multi) return refusal("libcurl을 초기화하지 못했습니다");

  // libcurl would add "Expect: 100-continue" to a large POST and wait for it.
  std::unique_ptr<curl_slist, ListDeleter> headers(lib().slistAppend(nullptr, "Expect:"));
  if (!headers) return refusal("메모리 부족");
  for (const auto& header : request.headers) {
    // libcurl returns the head of the list, the pointer `headers` already holds; a reset without
    // the release would free the list and keep the dead pointer. On null the old list is untouched
    // and `headers` frees it.
    curl_slist* grown = lib().slistAppend(headers.get(), header.c_str());
    if (grown == nullptr) return refusal("메모리 부족");
    (void)headers.release();
    headers.reset(grown);
  }

  CURL* h = curl.get();
  Transfer transfer{.curl = h, .request = &request};
  lib().easySetopt(h, CURLOPT_URL, request.url.c_str());
  lib().easySetopt(h, CURLOPT_PROTOCOLS_STR,
                   request.url.starts_with("https://") ? "https" : "http");
  // A redirect's target has not been through addressAllowed, so it is reported in redirectUrl
  // instead of being followed.
  lib().easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  lib().easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  lib().easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  lib().easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  lib().easySetopt(h, CURLOPT_HTTPHEADER, headers.get());
  lib().easySetopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  lib().easySetopt(h, CURLOPT_WRITEDATA, &transfer);
  lib().easySetopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  lib().easySetopt(h, CURLOPT_HEADERDATA, &transfer);
  lib().easySetopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  // A proxy named in the environment is never asked for this machine's own peers.
  if (request.url.starts_with(kLoopbackPrefix)) lib().easySetopt(h, CURLOPT_NOPROXY, "127.0.0.1");

  // Declared outside the branch because libcurl reads the form while the transfer runs. A
  // non-empty form wins, and `body` is then not sent.
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (request.method == "POST") {
    if (!request.form.empty()) {
      mime.reset(lib().mimeInit(h));
      for (const auto& part : request.form) {
        curl_mimepart* field = lib().mimeAddpart(mime.get());
        if (field == nullptr) return refusal("메모리 부족");
        lib().mimeName(field, part.name.c_str());
        lib().mimeData(field, part.data.data(), part.data.size());
        if (!part.fileName.empty()) lib().mimeFilename(field, part.fileName.c_str());
        if (!part.contentType.empty()) lib().mimeType(field, part.contentType.c_str());
      }
      lib().easySetopt(h, CURLOPT_MIMEPOST, mime.get());
    } else {
      lib().easySetopt(h, CURLOPT_POST, 1L);
      // libcurl keeps this pointer and does not copy the body, so the request must stay unchanged
      // until the exchange returns. The explicit size lets zero bytes through.
      lib().easySetopt(h, CURLOPT_POSTFIELDS, request.body.data());
      lib().easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
  }

  // The deadline is kept here, by the clock, not by libcurl's own timer: a cancel and the
  // deadline are both seen at the next slice.
  const auto deadline = Clock::now() + request.timeout;
  lib().multiAddHandle(multi.get(), h);
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { lib().multiRemoveHandle(multi, easy); }
  } detach{multi.get(), h};

  // A failure once the request is under way, with what had come of the answer.
  const auto failure = [&](HttpFailureKind kind, std::string message, std::string reason) {
    HttpFailure f{.kind = kind, .message = std::move(message), .reason = std::move(reason)};
    lib().easyGetinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
    if (f.status != 0) f.contentType = transfer.reply.header("content-type");
    curl_off_t connectedAfter = 0;
    lib().easyGetinfo(h, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    // An answer proves a connection; without one, a non-zero connect time does.
    f.connected = f.status != 0 || connectedAfter > 0;
    return std::unexpected(std::move(f));
  };

  CURLcode result = CURLE_OK;
  // Completion is tested before cancel and deadline, so an answer that finished during the last
  // wait is returned, not reported as late.
  for (;;) {
    int running = 0;
    if (lib().multiPerform(multi.get(), &running) != CURLM_OK) {
      return failure(HttpFailureKind::connect, "HTTP 전송을 진행하지 못했습니다",
                     "서버와 주고받지 못했습니다");
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = lib().multiInfoRead(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    if (request.cancel.cancelled()) {
      return failure(HttpFailureKind::cancelled, "요청이 취소됐습니다", "요청이 취소됐습니다");
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      return failure(HttpFailureKind::timeout, "응답 대기 시간이 지났습니다",
                     std::string(kTimeoutReason));
    }
    // With 20 ms left the wait is 20, not 50. Rounding goes up: 0.3 ms cut down to 0 would make
    // the loop spin until the deadline.
    const auto slice = std::min<Clock::duration>(kPollSlice, deadline - now);
    const int ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (lib().multiPoll(multi.get(), nullptr, 0, ms, nullptr) != CURLM_OK) {
      return failure(HttpFailureKind::connect, "HTTP 전송을 기다리지 못했습니다",
                     "서버와 주고받지 못했습니다");
    }
  }

  // These two come before `result`, since a callback's abort shows there as a plain write error
  // and would be reported below as a failed read.
  if (transfer.overCap) {
    return failure(HttpFailureKind::tooLarge, "응답 본문이 허용 크기를 넘었습니다",
                   "응답 본문이 허용 크기를 넘었습니다");
  }
  if (transfer.stopped) return failure(HttpFailureKind::stopped, "본문 읽기를 멈췄습니다", "");
  long status = 0;
  lib().easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    if (result == CURLE_OPERATION_TIMEDOUT) {
      return failure(HttpFailureKind::timeout, "응답 대기 시간이 지났습니다",
                     std::string(kTimeoutReason));
    }
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL) {
      return failure(HttpFailureKind::refused, lib().easyStrerror(result), curlReason(result));
    }
    // The status tells how far it got: a connection lost after a 200 line is a read failure, one
    // without any status a connect failure.
    return failure(status != 0 ? HttpFailureKind::read : HttpFailureKind::connect,
                   lib().easyStrerror(result), curlReason(result));
  }
  transfer.reply.status = status;
  // libcurl gives the target as an absolute address, even for a relative Location. It is null when
  // there is none, as with a plain 304.
  if (status >= 300 && status < 400) {
    char* location = nullptr;
    if (lib().easyGetinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      transfer.reply.redirectUrl = location;
  }
  // `reply` is a member, so without the move the whole body would be copied.
  return std::move(transfer.reply);
}

}  // namespace tarvex::net
