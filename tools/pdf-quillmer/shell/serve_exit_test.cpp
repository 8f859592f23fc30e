// The real program, serving without a window, ends with exit code 0 after it has read and saved
// documents: the parsed documents and the rendering engine are closed by the shut-down, before
// the program's static objects go (a document left to them crashed the exit).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testing/pdf_fixtures.hpp"

extern char** environ;

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The program started with `--serve`, its stdout on a pipe; killed if a test leaves it running.
class ServingProgram {
 public:
  ServingProgram(const fs::path& home) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("XDG_") || entry.starts_with("TMPDIR=")) continue;
      env.push_back(entry);
    }
    for (const char* dir : {"config", "data", "tmp"}) fs::create_directories(home / dir);
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("TMPDIR=" + (home / "tmp").string());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TARVEXPDF_BIN;
    std::string serve = "--serve";
    char* argv[] = {program.data(), serve.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }
  ~ServingProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ServingProgram(const ServingProgram&) = delete;
  ServingProgram& operator=(const ServingProgram&) = delete;

  // The first line the program prints (its address), within `limit`.
  std::optional<std::string> firstLine(std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    const auto end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return text.substr(0, end);
  }

  // The exit status once the program ended within `limit`; nothing while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(ServeMode, ExitsWithZeroAfterReadingAndSaving) {
  testing::FixtureDir dir;
  const fs::path source = dir.file("two.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(source, {testing::pageMM(210, 297), testing::pageMM(100, 150)}));
  ServingProgram program(dir.path());
  ASSERT_TRUE(program.started());
  const auto address = program.firstLine(60s);
  ASSERT_TRUE(address) << "no address printed";
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      *address, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/__tarvex_auth__\?token=(\w+))")))
      << *address;
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  client.set_read_timeout(60s);
  const httplib::Headers token{{"X-Tarvex-Token", match[2]}};
  auto call = [&](const std::string& path, const json& args) -> json {
    auto answer = client.Post(path, token, args.dump(), "application/json");
    return answer ? json::parse(answer->body) : json();
  };

  // A page-size request leaves the document parsed in the services' store.
  const json sizes = call("/__bridge/call/GetPDFPageSizes", {source.string(), 1, 0});
  ASSERT_TRUE(sizes.contains("result")) << sizes.dump();
  EXPECT_EQ(sizes["result"].size(), 2u);
  const fs::path out = dir.file("saved.pdf");
  const json item = {{"filePath", source.string()},
                     {"pageNo", 2},
                     {"rotation", 90},
                     {"widthMM", 100},
                     {"heightMM", 150}};
  const json saved =
      call("/__bridge/call/SaveCombinedPDFToPath", {json::array({item}), out.string()});
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  EXPECT_EQ(saved["result"]["success"], true);
  EXPECT_TRUE(testing::checkWithQpdfTool(out));

  EXPECT_TRUE(call("/__bridge/call/ConfirmClose", json::array()).contains("result"));
  (void)call("/__bridge/runtime/Quit", json::array());
  const auto status = program.waitForExit(60s);
  ASSERT_TRUE(status) << "the program did not end after the quit";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace tarvex::shell
