// The loopback HTTP server with bounded request framing.
//
// The HTTP library reads a request line or header line until its line break however long it
// grows, and leaves the body of a request it refused unread, to be parsed as the next request.
// This server takes over the connection loop: it reads each request head itself, bounded in
// bytes and time, screens it (request_head.hpp), refuses what it must with a plain answer and
// closes the connection, and hands the library a stream that ends where the request ends (the
// head plus the body its Content-Length announces). A request whose body the handlers did not
// read (a refusal, an unknown route) ends its connection, so no body is ever read as a request.
// Bytes of a following pipelined request stay buffered for the next round.
//
// A handler that runs on for long may have its request answered early, from another thread,
// through the request's EarlyAnswer: the connection ends after that answer, the handler's own
// answer goes nowhere, and the handler finishes on its thread holding no connection.
//
// Thread rules: like httplib::Server; each connection runs on the task queue's thread.
// `earlyAnswer` is called by a handler on its own thread; an EarlyAnswer's members may be
// called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

#include "shell/request_head.hpp"

namespace tarvex::shell {

struct FramingOptions {
  RequestLimits limits;
  // A head must arrive within this time of its first byte.
  std::chrono::milliseconds headDeadline{10000};
  // After a refusal, unread bytes are read and dropped for at most this long (and this many
  // bytes) before the socket closes, so that the refusal is not lost to a connection reset.
  std::chrono::milliseconds lingerTime{1000};
  size_t lingerBytes = size_t{4} << 20;
};

class RequestStream;

// The answer of one request given while its handler still runs. Either the handler keeps its
// request (it answers it itself, as any handler does) or, before that, another thread gives the
// answer; whichever comes first decides, once.
class EarlyAnswer {
 public:
  explicit EarlyAnswer(int fd) : fd_(fd) {}

  // Unless the handler kept its request: writes the answer with `status`, `contentType` and
  // the body `body()` makes (called under the decision, so whatever it sets up is in place
  // before the handler learns of it), then ends the connection's sending side. True when this
  // answered the request (the client may have gone meanwhile; the connection ends all the same).
  bool give(int status, std::string_view contentType, const std::function<std::string()>& body);
  // The handler answers its request itself: true unless the answer was given already. The first
  // write of the handler's answer keeps the request too.
  bool keep();
  bool given() const { return given_.load(std::memory_order_acquire); }

 private:
  const int fd_;
  std::mutex mu_;
  bool kept_ = false;
  std::atomic<bool> given_ = false;
};

class FramedHttpServer : public httplib::Server {
 public:
  explicit FramedHttpServer(FramingOptions options) : options_(options) {}

  // The early answer of `req`, which a handler of this server is running now on its thread;
  // nothing when `req` is not such a request.
  std::shared_ptr<EarlyAnswer> earlyAnswer(const httplib::Request& req);

 private:
  bool process_and_close_socket(socket_t sock) override;

  const FramingOptions options_;
  // The requests being served now, each with the stream it is read from and answered on.
  std::mutex runningMu_;
  std::map<const httplib::Request*, RequestStream*> running_;
};

}  // namespace tarvex::shell
