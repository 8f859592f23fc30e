// The hand-over against a fake PDF Velmo service on the loopback interface.
#include "documents/velmo_handover.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

using namespace std::chrono_literals;

// Repeated here because the constant in the source file has internal linkage; the two texts have
// to be changed together.
constexpr const char* kNotRunning =
    "열려 있는 PDF Velmo를 찾을 수 없습니다. PDF Velmo를 실행한 후 다시 시도해 주세요";

// A service on a free port that answers with `handler`, run until the test ends.
class FakeVelmo {
 public:
  // The route is registered and the port bound before the thread starts, so `port_` is set once
  // and is known when the constructor returns.
  explicit FakeVelmo(httplib::Server::Handler handler) {
    server_.Post("/apply", std::move(handler));
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and join() would wait for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() ends the listening loop and lets join() return; destroying a thread that is still
  // joinable would end the program. A handler still running is waited for.
  ~FakeVelmo() {
    server_.stop();
    thread_.join();
  }
  VelmoEndpoint endpoint(std::chrono::milliseconds timeout = 5s) const { return {port_, timeout}; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class VelmoHandover : public ::testing::Test {
 protected:
  // The file must be a real PDF, since the path is validated before any request is made.
  void SetUp() override { ASSERT_TRUE(testing::writeFixturePdf(pdf_, {testing::FixturePage{}})); }
  testing::FixtureDir dir_;
  // Declared after `dir_` because its initializer uses it, and members are initialized in the
  // order of declaration.
  std::filesystem::path pdf_ = dir_.file("saved.pdf");
};

TEST_F(VelmoHandover, ChecksComeBeforeAnyRequest) {
  // Atomic because the handler runs on a server thread. It is declared before the service, so it
  // is still alive when the service's destructor joins that thread.
  std::atomic<int> requests = 0;
  FakeVelmo velmo([&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.status = 200;
  });
  // Both arguments are bad here, and the answer names the group size: that check comes before the
  // path is looked at.
  const auto four = applySavedPDFToVelmo(dir_.file("missing.pdf").string(), 4, velmo.endpoint());
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(four.error().message, "적용 방식은 2p 또는 3p여야 합니다");
  const auto missing = applySavedPDFToVelmo(dir_.file("missing.pdf").string(), 2, velmo.endpoint());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound) << missing.error().message;
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(VelmoHandover, SendsTheAbsolutePathAndGroupSize) {
  // Filled by the handler before it replies and read after the call has returned.
  nlohmann::json seen;
  std::string contentType;
  FakeVelmo velmo([&](const httplib::Request& req, httplib::Response& res) {
    seen = nlohmann::json::parse(req.body);
    contentType = req.get_header_value("Content-Type");
    res.status = 204;
  });
  // The spaces around the path must be gone from the JSON, and the 204 counts as done although it
  // has no body.
  ASSERT_TRUE(applySavedPDFToVelmo(" " + pdf_.string() + " ", 3, velmo.endpoint()));
  EXPECT_EQ(seen, (nlohmann::json{{"filePath", pdf_.string()}, {"groupSize", 3}}));
  EXPECT_EQ(contentType, "application/json");
}

TEST_F(VelmoHandover, FailuresSayWhatTheServiceAnswered) {
  struct Case {
    std::string_view name;
    int status;
    std::string body;
    std::string expected;  // "" for the time-out text
  };
  // In the long case the head holds 4094 'x' and two of the three bytes of "가", 4096 in all. One
  // continuation byte is stepped over, the lead byte asks for 3 bytes where 2 are there, and both
  // go, which leaves 4094.
  const Case cases[] = {
      {"500 with text", 500, "  파일이 잠겨 있습니다\n", "파일이 잠겨 있습니다"},
      {"500 empty", 500, "", "HTTP 500"},
      {"504 empty", 504, "", ""},
      {"timeout words", 409, "적용 시간이 초과되었습니다", ""},
      // 4096 bytes cut inside the fourth byte of "가" (3 bytes): the broken character goes.
      {"long", 500, std::string(4094, 'x') + "가나", std::string(4094, 'x')},
  };
  for (const Case& c : cases) {
    FakeVelmo velmo([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "text/plain; charset=utf-8");
    });
    const Status result = applySavedPDFToVelmo(pdf_.string(), 2, velmo.endpoint());
    ASSERT_FALSE(result) << c.name;
    if (c.expected.empty()) {
      EXPECT_NE(result.error().message.find("시간이 초과"), std::string::npos) << c.name;
      // The 409 body holds the time-out words itself but not the program's name, so this second
      // check shows that the body was replaced by the full message.
      EXPECT_NE(result.error().message.find("PDF Velmo"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(result.error().message, c.expected) << c.name;
    }
  }
}

TEST_F(VelmoHandover, NoListenerAHangingPeerAndAFloodingPeer) {
  // A port that was free a moment ago and that nobody listens on.
  int freePort = 0;
  {
    // Port 0 lets the system choose a free port, and getsockname tells which one. The socket never
    // listens, so after closing it a connection there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    freePort = ntohs(addr.sin_port);
    ::close(fd);
  }
  const Status nobody = applySavedPDFToVelmo(pdf_.string(), 2, {freePort, 2s});
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().kind, ErrorKind::notFound);
  EXPECT_EQ(nobody.error().message, kNotRunning);

  // The handler sleeps longer than the 300 ms limit, so the connection is made but no status
  // arrives. That has to give the time-out text, not the advice to start the program.
  FakeVelmo hanging([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.status = 200;
  });
  const Status waited = applySavedPDFToVelmo(pdf_.string(), 2, hanging.endpoint(300ms));
  ASSERT_FALSE(waited);
  EXPECT_NE(waited.error().message.find("시간이 초과"), std::string::npos)
      << waited.error().message;

  // A peer that would send a gigabyte: the first 4096 bytes are read and the rest never is.
  std::atomic<size_t> sent = 0;
  FakeVelmo flooding([&](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content_provider(
        size_t{1} << 30, "text/plain", [&](size_t offset, size_t length, httplib::DataSink& sink) {
          // Chunks are at most 64 KiB. Once the client has closed the connection the write fails,
          // and answering false ends the transfer.
          const std::string chunk(std::min<size_t>(length, 65536), 'y');
          sent += chunk.size();
          return sink.write(chunk.data(), chunk.size()) && offset < (size_t{1} << 30);
        });
  });
  const auto started = std::chrono::steady_clock::now();
  const Status flooded = applySavedPDFToVelmo(pdf_.string(), 2, flooding.endpoint());
  ASSERT_FALSE(flooded);
  // The status 500 was known before the transfer was cut, so the head serves as the error text;
  // 'y' is a single byte, so nothing is trimmed from the 4096.
  EXPECT_EQ(flooded.error().message, std::string(4096, 'y'));
  // The bound lies under the default 5 s limit of endpoint(), so passing shows that the read was
  // stopped and did not merely time out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

}  // namespace
}  // namespace tarvex::documents
