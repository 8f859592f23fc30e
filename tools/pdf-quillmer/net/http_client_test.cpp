// The HTTP client against a fake peer on the loopback interface that the test starts.
#include "net/http_client.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace tarvex::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Routes: "/ok", "/drip" (a byte every 100 ms for a minute), "/stall" (no answer until the
// fake ends), "/big" (10 MB with its length), "/bigchunked" (10 MB without), "/redirect" (302
// to "/target"), "/target", "/form" (echoes the multipart parts it got). Every request's path
// is recorded.
class FakePeer {
 public:
  // Routes are registered before the listener thread starts, and the port is bound before that
  // thread exists, so `port_` is settled when a test first calls `url`. The closing loop holds the
  // constructor until the server runs, so a test's first request cannot come too early.
  FakePeer() {
    server_.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("X-Request-Id", "req-1");
      res.set_content("fine", "text/plain");
    });
    server_.Get("/drip", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        // One wait does two jobs: it spaces the bytes 100 ms apart, and it ends the stream as soon
        // as the destructor sets `ending_`.
        if (waitForEnd(100ms)) return false;
        return sink.write("x", 1);
      });
    });
    server_.Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The minute is only an upper bound; the destructor wakes this wait, so a cancelled test
      // does not sit it out.
      waitForEnd(60s);
      res.set_content("late", "text/plain");
    });
    server_.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // An error status, so the cap test can tell that the real status is reported and not an
      // assumed 200.
      res.status = 500;
      res.set_content(std::string(10 << 20, '<'), "text/html");
    });
    server_.Get("/bigchunked", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The provider runs again for each chunk after this handler has returned, so the count lives
      // on the heap and is captured by value.
      auto sent = std::make_shared<size_t>(0);
      res.set_chunked_content_provider("text/html", [sent](size_t, httplib::DataSink& sink) {
        if (*sent >= (10u << 20)) {
          sink.done();
          return true;
        }
        // 64 KiB a call, so the 10 MB limit above is reached after 160 chunks.
        static const std::string kChunk(64 << 10, '<');
        *sent += kChunk.size();
        return sink.write(kChunk.data(), kChunk.size());
      });
    });
    server_.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The address is given as a bare path, which leaves it to the client to make it absolute.
      res.set_redirect("/target", 302);
    });
    server_.Get("/target", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("moved here", "text/plain");
    });
    server_.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::string echo;
      // `files` is a multimap ordered by part name, so the echo comes out sorted and not in the
      // order sent.
      for (const auto& [name, file] : req.files) {
        echo += name + "|" + file.filename + "|" + file.content_type + "|" + file.content + "\n";
      }
      res.set_content(echo, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The order matters: waiting handlers are released first, because the listener thread returns
  // only when its workers are done. Without the wake-up, `join` could wait for a `/stall`
  // handler's whole minute.
  ~FakePeer() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    woken_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, since handler threads may still be adding paths.
  std::vector<std::string> paths() const {
    std::lock_guard lock(mu_);
    return paths_;
  }

 private:
  // Each handler calls this before anything else, so a request counts even if its answer is never
  // finished.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    paths_.push_back(req.path);
  }
  // True once the fake is ending.
  bool waitForEnd(std::chrono::milliseconds most) {
    std::unique_lock lock(mu_);
    // The predicate's value is the result: false when `most` runs out first, true at once if the
    // fake was already ending.
    return woken_.wait_for(lock, most, [this] { return ending_; });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const `paths` can lock it.
  mutable std::mutex mu_;
  std::condition_variable woken_;
  bool ending_ = false;
  std::vector<std::string> paths_;
};

// The text of a file, or of a command's output.
std::string readAll(FILE* in) {
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  return text;
}

// A process that never speaks to a peer never maps libcurl and the libraries it brings: the
// program does not name it among the libraries it starts with, and its first exchange opens it.
TEST(HttpClient, LibcurlIsOpenedByTheFirstExchangeNotAtStart) {
  // The path uses this process's own id because `/proc/self` inside the command would mean readelf
  // itself.
  std::unique_ptr<FILE, int (*)(FILE*)> dynamic(
      popen(("readelf -dW /proc/" + std::to_string(::getpid()) + "/exe").c_str(), "r"), pclose);
  ASSERT_TRUE(dynamic);
  const std::string needed = readAll(dynamic.get());
  // Shows that readelf ran and listed libraries; on empty output the absence check below would
  // pass for nothing.
  ASSERT_NE(needed.find("libstdc++"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libcurl"), std::string::npos) << needed;

  FakePeer peer;
  auto reply = httpExchange({.url = peer.url("/ok")});
  ASSERT_TRUE(reply) << reply.error().message;
  // Read after the exchange, when the library must be mapped into this process.
  std::unique_ptr<FILE, int (*)(FILE*)> maps(std::fopen("/proc/self/maps", "r"), std::fclose);
  ASSERT_TRUE(maps);
  EXPECT_NE(readAll(maps.get()).find("libcurl"), std::string::npos);
}

TEST(HttpClient, AnswersStatusBodyAndLowerCasedHeaders) {
  FakePeer peer;
  auto reply = httpExchange({.url = peer.url("/ok")});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "fine");
  EXPECT_EQ(reply->header("x-request-id"), "req-1");
}

TEST(HttpClient, HandsBackARedirectWithoutAskingItsTarget) {
  FakePeer peer;
  auto reply = httpExchange({.url = peer.url("/redirect")});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(reply->redirectUrl, peer.url("/target"));  // made absolute for the caller to judge
  // One recorded path proves that the client did not go on to `/target`.
  EXPECT_EQ(peer.paths(), std::vector<std::string>{"/redirect"});
}

TEST(HttpClient, StopsAtTheDeadlineWhileTheBodyStillDrips) {
  FakePeer peer;
  const auto start = Clock::now();
  auto reply = httpExchange({.url = peer.url("/drip"), .timeout = 1s});
  const auto took = Clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpFailureKind::timeout);
  EXPECT_EQ(reply.error().status, 200);  // the headers had come; the clock still decides
  EXPECT_TRUE(reply.error().connected);
  EXPECT_EQ(reply.error().reason, "시간 초과");
  EXPECT_GE(took, 1s);
  // A clock restarted by every byte would run until the drip's minute is over; a loaded machine
  // may add seconds to the deadline, never tens of them.
  EXPECT_LT(took, 20s);
}

TEST(HttpClient, ACancelEndsAWaitingExchangeAtOnce) {
  FakePeer peer;
  CancelToken cancel;
  // The thread cancels its own copy of the token, so this also checks that copies share one
  // cancelled state.
  std::thread canceller([cancel]() mutable {
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
  });
  const auto start = Clock::now();
  auto reply = httpExchange({.url = peer.url("/stall"), .timeout = 30s, .cancel = cancel});
  const auto took = Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpFailureKind::cancelled);
  // The cancel comes at 200 ms and should take effect within another 100 ms; one second leaves
  // slack and is still far from the 30 s deadline.
  EXPECT_LT(took, 1s);
}

TEST(HttpClient, StopsReadingAtTheBodyCap) {
  FakePeer peer;
  // The first route announces its length, the second does not, so there the cap can only be found
  // by counting bytes as they arrive.
  for (const char* path : {"/big", "/bigchunked"}) {
    SCOPED_TRACE(path);
    auto reply = httpExchange({.url = peer.url(path), .bodyCap = 1 << 20});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::tooLarge);
    // What the refused answer was stays known: a caller may word it by its status and type.
    EXPECT_EQ(reply.error().status, std::string_view(path) == "/big" ? 500 : 200);
    EXPECT_EQ(reply.error().contentType, "text/html");
  }
  // A sink is held to the same cap.
  size_t sunk = 0;
  auto capped = httpExchange({.url = peer.url("/bigchunked"),
                              .bodyCap = 1 << 20,
                              .sink = [&sunk](const HttpReply&, std::string_view bytes) {
                                sunk += bytes.size();
                                return true;
                              }});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, HttpFailureKind::tooLarge);
  // The piece that would pass the cap must not reach the sink, not even in part beyond the limit.
  EXPECT_LE(sunk, size_t{1} << 20);
  // A body of exactly the cap's size is accepted; only going past it fails.
  auto whole = httpExchange({.url = peer.url("/bigchunked"), .bodyCap = 10 << 20});
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->body.size(), size_t{10} << 20);
}

TEST(HttpClient, ASinkTakesTheBodyWithItsStatusAndMayEndTheRead) {
  FakePeer peer;
  std::string got;
  long status = 0;
  auto reply = httpExchange(
      {.url = peer.url("/ok"), .sink = [&](const HttpReply& head, std::string_view bytes) {
         status = head.status;
         got += bytes;
         return true;
       }});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, "fine");
  EXPECT_TRUE(reply->body.empty());

  size_t pieces = 0;
  // The sink answers true for pieces 1 and 2 and false for piece 3. A final count of 3 shows it is
  // not called again after refusing.
  auto stopped = httpExchange(
      {.url = peer.url("/bigchunked"),
       .sink = [&pieces](const HttpReply&, std::string_view) { return ++pieces < 3; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpFailureKind::stopped);
  EXPECT_EQ(stopped.error().status, 200);
  EXPECT_EQ(pieces, 3u);
}

TEST(HttpClient, SendsAMultipartFormPartByPart) {
  FakePeer peer;
  // The length is given because the data ends in two zero bytes, which a plain C string would
  // lose.
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  auto reply =
      httpExchange({.method = "POST",
                    .url = peer.url("/form"),
                    .form = {{"model", "m-1", "", ""}, {"image", png, "input.png", "image/png"}}});
  ASSERT_TRUE(reply) << reply.error().message;
  // "image" sorts before "model" in the peer's map. The plain field arrives with neither file name
  // nor content type, hence the three bars in a row.
  EXPECT_EQ(reply->body, "image|input.png|image/png|" + png + "\nmodel|||m-1\n");
}

TEST(HttpClient, RefusesWithoutSendingAnything) {
  FakePeer peer;
  struct Case {
    const char* name;
    HttpRequest request;
  };
  const std::vector<Case> cases = {
      {"plain http off the loopback", {.url = "http://example.invalid/ok"}},
      {"plain http to another loopback name", {.url = "http://localhost:1/ok"}},
      {"line feed in a header", {.url = peer.url("/ok"), .headers = {"Authorization: a\r\nX: b"}}},
      {"control byte in a header", {.url = peer.url("/ok"), .headers = {"x-api-key: ab\x01"}}},
      {"unknown method", {.method = "DELETE", .url = peer.url("/ok")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = httpExchange(c.request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::refused);
  }
  // Three of the cases point at this peer, so an empty list means they were refused before
  // sending.
  EXPECT_TRUE(peer.paths().empty());
}

TEST(HttpClient, NoPeerListeningIsAConnectFailure) {
  int port = 0;
  {
    FakePeer gone;
    port = std::stoi(gone.url("").substr(17));
  }
  auto reply = httpExchange({.url = "http://127.0.0.1:" + std::to_string(port) + "/ok"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpFailureKind::connect);
  EXPECT_FALSE(reply.error().connected);
  EXPECT_EQ(reply.error().reason, "서버에 연결할 수 없습니다");  // never libcurl's English
}

}  // namespace
}  // namespace tarvex::net
