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
// Thread rules: like httplib::Server; each connection runs on the task queue's thread.
#pragma once

#include <chrono>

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

class FramedHttpServer : public httplib::Server {
 public:
  explicit FramedHttpServer(FramingOptions options) : options_(options) {}

 private:
  bool process_and_close_socket(socket_t sock) override;

  const FramingOptions options_;
};

}  // namespace tarvex::shell
