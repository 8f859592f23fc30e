#include "shell/framed_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarvex::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveBytes = 4096;
// How often a connection waiting for its next request looks whether the server stopped.
constexpr std::chrono::milliseconds kIdleSlice{100};

std::string_view statusText(int status) {
  switch (status) {
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

int millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Waits for `events` on `fd`; true when they came within `timeoutMs`.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// Acknowledges what arrived at once. Clients write a request's head and its body separately and,
// with Nagle's algorithm, send the body only once the head is acknowledged; a delayed
// acknowledgement (up to 40 ms) would stall each call that long. Linux drops the setting again
// by itself, so it is renewed after every receive.
void acknowledgeAtOnce(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// One accepted socket: the bytes received but not yet handed on, and the raw reads and writes.
class Connection {
 public:
  Connection(int fd, int readTimeoutMs, int writeTimeoutMs)
      : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  int fd() const { return fd_; }
  std::string_view buffered() const { return std::string_view(pending_).substr(start_); }
  void consume(size_t n) { start_ = std::min(pending_.size(), start_ + n); }
  // Drops what was handed on, keeping what follows (a pipelined request).
  void compact() {
    pending_.erase(0, start_);
    start_ = 0;
  }

  // Receives once into the buffer; false on end of stream, error or `timeoutMs` of silence.
  bool receive(int timeoutMs) {
    if (!waitFor(fd_, POLLIN, timeoutMs)) return false;
    char chunk[kReceiveBytes];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      acknowledgeAtOnce(fd_);
      pending_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  // Reads into `out`, from the buffer first, then from the socket.
  ssize_t read(char* out, size_t size) {
    if (size == 0) return 0;
    if (const auto have = buffered(); !have.empty()) {
      const size_t n = std::min(size, have.size());
      std::memcpy(out, have.data(), n);
      consume(n);
      return static_cast<ssize_t>(n);
    }
    if (!waitFor(fd_, POLLIN, readTimeoutMs_)) return -1;
    for (;;) {
      const ssize_t n = ::recv(fd_, out, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) acknowledgeAtOnce(fd_);
      return n;
    }
  }

  ssize_t write(const char* data, size_t size) {
    if (!waitFor(fd_, POLLOUT, writeTimeoutMs_)) return -1;
    for (;;) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = write(data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool readable() const { return !buffered().empty() || waitFor(fd_, POLLIN, readTimeoutMs_); }
  bool writable() const { return waitFor(fd_, POLLOUT, writeTimeoutMs_); }

  // Ends the sending side, then reads and drops what the client still sends, bounded, so the
  // kernel does not answer unread bytes with a reset that could destroy our last answer.
  void linger(std::chrono::milliseconds time, size_t bytes) {
    ::shutdown(fd_, SHUT_WR);
    const auto deadline = Clock::now() + time;
    char chunk[kReceiveBytes * 4];
    size_t dropped = 0;
    while (dropped < bytes && waitFor(fd_, POLLIN, millisUntil(deadline))) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

 private:
  const int fd_;
  const int readTimeoutMs_;
  const int writeTimeoutMs_;
  std::string pending_;
  size_t start_ = 0;
};

std::string refusalAnswer(int status, std::string_view reason) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, statusText(status), reason.size(), reason);
}

}  // namespace

// One request as the library sees it: its head and its announced body, then end of stream.
// Once the request was answered early, the handler's answer goes nowhere.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(Connection& connection, uint64_t frameBytes)
      : connection_(connection), left_(frameBytes) {}

  // The early answer a handler asked for (on this connection's thread).
  const std::shared_ptr<EarlyAnswer>& early() {
    if (!early_) early_ = std::make_shared<EarlyAnswer>(connection_.fd());
    return early_;
  }
  // The request was answered early: the connection ends after that answer.
  bool answeredEarly() const { return early_ && !early_->keep(); }

  bool consumedAll() const { return left_ == 0; }
  // The answer's head said "Connection: close" (every refusal of the handlers says so).
  bool answerCloses() const {
    const std::string_view head(answerHead_);
    for (size_t at = head.find("\r\n"); at != std::string_view::npos;
         at = head.find("\r\n", at + 2)) {
      const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
      if (line.size() == kCloseLine.size() &&
          ::strncasecmp(line.data(), kCloseLine.data(), line.size()) == 0) {
        return true;
      }
    }
    return false;
  }

  bool is_readable() const override { return left_ > 0 && !gone() && connection_.readable(); }
  bool is_writable() const override { return gone() || connection_.writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (left_ == 0 || gone()) return 0;
    const ssize_t n = connection_.read(ptr, static_cast<size_t>(std::min<uint64_t>(size, left_)));
    if (n > 0) left_ -= static_cast<uint64_t>(n);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    // The first write of the handler's answer keeps the request, so no early answer can come
    // between its bytes.
    if (early_ && !early_->keep()) return static_cast<ssize_t>(size);
    if (!answerHeadDone_) {
      answerHead_.append(ptr, std::min(size, kMaxAnswerHead - answerHead_.size()));
      answerHeadDone_ =
          answerHead_.find("\r\n\r\n") != std::string::npos || answerHead_.size() >= kMaxAnswerHead;
    }
    return connection_.write(ptr, size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(connection_.fd(), true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(connection_.fd(), false, ip, port);
  }
  socket_t socket() const override { return connection_.fd(); }

 private:
  static constexpr std::string_view kCloseLine = "Connection: close";
  static constexpr size_t kMaxAnswerHead = 8192;

  bool gone() const { return early_ && early_->given(); }

  Connection& connection_;
  uint64_t left_;
  std::string answerHead_;  // the first bytes written: the answer's status line and headers
  bool answerHeadDone_ = false;
  std::shared_ptr<EarlyAnswer> early_;
};

bool EarlyAnswer::give(int status, std::string_view contentType,
                       const std::function<std::string()>& body) {
  std::lock_guard lock(mu_);
  if (kept_ || given_) return false;
  const std::string content = body();
  const std::string answer = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, statusText(status), contentType, content.size(), content);
  given_.store(true, std::memory_order_release);
  // The socket's buffer is empty (the handler has written nothing), so a small answer goes out
  // whole at once; a client that does not take it loses its connection, never this thread.
  std::string_view left = answer;
  while (!left.empty()) {
    const ssize_t n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd_, left.empty() ? SHUT_WR : SHUT_RDWR);
  return true;
}

bool EarlyAnswer::keep() {
  std::lock_guard lock(mu_);
  if (given_) return false;
  kept_ = true;
  return true;
}

std::shared_ptr<EarlyAnswer> FramedHttpServer::earlyAnswer(const httplib::Request& req) {
  std::lock_guard lock(runningMu_);
  const auto at = running_.find(&req);
  if (at == running_.end()) return nullptr;
  return at->second->early();
}

bool FramedHttpServer::process_and_close_socket(socket_t sock) {
  const auto toMillis = [](time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
  };
  // An answer goes out as two writes (head, then body). With Nagle's algorithm on, the body
  // waits for the client to acknowledge the head, which a client delays by up to 40 ms: every
  // call from the page cost that much. The answers are whole when written; nothing is gained by
  // holding them back.
  const int noDelay = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  Connection connection(sock, toMillis(read_timeout_sec_, read_timeout_usec_),
                        toMillis(write_timeout_sec_, write_timeout_usec_));
  const auto refuse = [&](int status, std::string_view reason) {
    connection.writeAll(refusalAnswer(status, reason));
    connection.linger(options_.lingerTime, options_.lingerBytes);
  };

  bool answered = false;
  for (size_t round = 0; round < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++round) {
    connection.compact();
    // Idle until the next request begins; a stopping server ends idle connections.
    const auto idleUntil = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    bool begun = !connection.buffered().empty();
    while (!begun && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil) {
      if (waitFor(sock, POLLIN, static_cast<int>(kIdleSlice.count()))) begun = true;
    }
    if (!begun || svr_sock_ == INVALID_SOCKET) break;

    // The head, bounded in bytes and in time.
    const auto headUntil = Clock::now() + options_.headDeadline;
    std::optional<size_t> headEnd;
    int incomplete = 0;
    bool lost = false;
    while (!(headEnd = findHeadEnd(connection.buffered()))) {
      if ((incomplete = incompleteHeadStatus(connection.buffered(), options_.limits)) != 0) break;
      if (Clock::now() >= headUntil) {
        incomplete = 408;
        break;
      }
      if (!connection.receive(millisUntil(headUntil))) {
        lost = Clock::now() < headUntil;
        if (!lost) incomplete = 408;
        break;
      }
    }
    if (lost) break;
    if (incomplete != 0) {
      refuse(incomplete, incomplete == 408 ? "request head too slow" : "request head too large");
      break;
    }
    const HeadVerdict verdict =
        screenRequestHead(connection.buffered().substr(0, *headEnd), options_.limits);
    if (verdict.status != 0) {
      refuse(verdict.status, verdict.reason);
      break;
    }

    RequestStream stream(connection, *headEnd + verdict.bodyBytes);
    bool closeAfter = false;
    const bool last = round + 1 == keep_alive_max_count_;
    const httplib::Request* served = nullptr;
    answered = process_request(stream, last, closeAfter, [&](httplib::Request& req) {
      served = &req;
      std::lock_guard lock(runningMu_);
      running_.emplace(served, &stream);
    });
    if (served) {
      std::lock_guard lock(runningMu_);
      running_.erase(served);
    }
    // Answered early by another thread: that answer ended the connection.
    if (stream.answeredEarly()) break;
    if (!answered) break;
    if (!stream.consumedAll() || stream.answerCloses()) {
      // A refusal, or a request answered before its body was read: the unread bytes are no
      // request, and whatever the client sends next is not read.
      connection.linger(options_.lingerTime, options_.lingerBytes);
      break;
    }
    if (closeAfter || last) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return answered;
}

}  // namespace tarvex::shell
