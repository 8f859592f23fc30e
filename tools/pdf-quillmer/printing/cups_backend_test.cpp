// The CUPS back end against schedulers that are not there: a closed loopback port and one that
// takes the connection but never answers. Each call must end with its failure message and the
// reason within its deadline.
#include "printing/cups_backend.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/file_descriptor.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printing {
namespace {

using namespace std::chrono_literals;

// A loopback socket that listens (the kernel completes connections) but is never read.
struct SilentScheduler {
  FileDescriptor fd{::socket(AF_INET, SOCK_STREAM, 0)};
  int port = 0;
  SilentScheduler() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::listen(fd.get(), 8) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
};

// A port nothing listens on: bound and closed again.
int closedPort() {
  const SilentScheduler probe;
  return probe.port;
}

// libcups reads CUPS_SERVER once per thread: each call runs on a thread of its own.
template <class F>
auto onThreadWithServer(int port, F call) {
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  decltype(call()) out;
  std::thread([&] { out = call(); }).join();
  ::unsetenv("CUPS_SERVER");
  return out;
}

class CupsWithoutScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::writeFixturePdf(file_, {testing::pageMM(100, 150)}));
  }
  testing::FixtureDir dir_;
  std::filesystem::path file_ = dir_.file("print-1.pdf");
  CupsPrintBackend backend_{nullptr, CupsLimits{.connect = 1s, .silence = 1s}};
};

TEST_F(CupsWithoutScheduler, EveryCallEndsWithTheReasonWithinItsDeadline) {
  const SilentScheduler silent;
  ASSERT_GT(silent.port, 0);
  struct Case {
    std::string name;
    int port;
    std::string reasonStart;
  };
  const std::vector<Case> cases = {
      {"nothing listens", closedPort(), "Host is down"},  // CUPS's word for a refused connect
      {"the scheduler never answers", silent.port, "Connection timed out"},
  };
  IgnoredProgress progress;
  // Each call is bounded on its own: its deadlines (1 s to connect, 1 s of silence) plus room
  // for a loaded machine, so a call that waited for the system's own time-out fails here.
  const auto timed = [&](int port, auto call) {
    const auto started = std::chrono::steady_clock::now();
    auto out = onThreadWithServer(port, call);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listed = timed(c.port, [&] { return backend_.list(); });
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, ErrorKind::failed);
    EXPECT_EQ(listed.error().message, "프린터 목록을 가져오지 못했습니다: " + c.reasonStart);

    auto named = timed(c.port, [&] {
      return backend_.printFile(CancelToken(), file_.string(), "office", progress);
    });
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().kind, ErrorKind::failed);
    EXPECT_EQ(named.error().message, "프린터 \"office\"로 인쇄하지 못했습니다: " + c.reasonStart);

    auto byDefault = timed(
        c.port, [&] { return backend_.printFile(CancelToken(), file_.string(), " ", progress); });
    ASSERT_FALSE(byDefault);
    EXPECT_EQ(byDefault.error().kind, ErrorKind::failed);
    EXPECT_EQ(byDefault.error().message, "기본 프린터로 인쇄하지 못했습니다: " + c.reasonStart);

    auto preferences = timed(c.port, [&] { return backend_.openPreferences(""); });
    ASSERT_FALSE(preferences);
    EXPECT_EQ(preferences.error().kind, ErrorKind::failed);
    EXPECT_EQ(preferences.error().message, "기본 프린터를 확인하지 못했습니다: " + c.reasonStart);
  }
}

TEST_F(CupsWithoutScheduler, ABadPathIsRefusedBeforeTheSchedulerIsAsked) {
  IgnoredProgress progress;
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  ", "인쇄할 파일 경로가 없습니다"},
      {dir_.file("gone.pdf").string(),
       "인쇄할 파일을 찾을 수 없습니다: " + dir_.file("gone.pdf").string()},
      {dir_.path().string(), "인쇄할 파일을 찾을 수 없습니다: " + dir_.path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto printed = onThreadWithServer(
        closedPort(), [&] { return backend_.printFile(CancelToken(), c.path, "", progress); });
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().message, c.message);
  }
}

}  // namespace
}  // namespace tarvex::printing
