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
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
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
  explicit ServingProgram(const fs::path& home, std::vector<std::string> extraEnv = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("XDG_") || entry.starts_with("TMPDIR=") ||
          entry.starts_with("TARVEX_")) {
        continue;
      }
      env.push_back(entry);
    }
    for (const char* dir : {"config", "data", "tmp"}) fs::create_directories(home / dir);
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("TMPDIR=" + (home / "tmp").string());
    for (std::string& entry : extraEnv) env.push_back(std::move(entry));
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
  pid_t pid() const { return pid_; }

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

// Every file below `dir` whose name starts with `prefix`.
std::vector<fs::path> filesBelow(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  }
  return found;
}

// A page-number run over thousands of pages, stopped in its middle: by a stop signal, when the run
// stops between its pages and the program ends within 2 s leaving none of the run's files; or by
// a kill, when the next start removes what the killed one left.
TEST(ServeMode, ALongRunStoppedInItsMiddleLeavesNothingBehind) {
  testing::FixtureDir dir;
  const fs::path source = dir.file("many.pdf");
  constexpr int kPages = 200;
  constexpr int kJobs = 6000;
  ASSERT_TRUE(testing::writeFixturePdf(
      source, std::vector<testing::FixturePage>(kPages, testing::pageMM(100, 150))));
  json jobs = json::array();
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back({{"item", {{"filePath", source.string()}, {"pageNo", i % kPages + 1}}},
                    {"opts", {{"format", "{#}"}, {"number", i + 1}}}});
  }
  const std::string body = json::array({jobs}).dump();
  const fs::path tmp = dir.path() / "tmp";

  for (const int stop : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(stop == SIGTERM ? "stop signal" : "kill");
    auto program = std::make_unique<ServingProgram>(dir.path());
    ASSERT_TRUE(program->started());
    const auto address = program->firstLine(60s);
    ASSERT_TRUE(address) << "no address printed";
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        *address, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/__tarvex_auth__\?token=(\w+))")));
    std::optional<std::string> answer;
    std::jthread caller([&, port = std::stoi(match[1]), token = match[2].str()] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(600s);
      auto reply = client.Post("/__bridge/call/StampPageNumberPages", {{"X-Tarvex-Token", token}},
                               body, "application/json");
      if (reply) answer = reply->body;
    });

    // Under way: its first page files are there. How many of them exist at one moment depends
    // on how many pages are stamped side by side, which a loaded machine lowers, so only their
    // presence is waited for, not a count.
    const auto give = std::chrono::steady_clock::now() + 120s;
    while (filesBelow(tmp, "pdf-merge-pagenum-").empty() &&
           std::chrono::steady_clock::now() < give) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(filesBelow(tmp, "pdf-merge-pagenum-").empty()) << "the run did not start";

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program->pid(), stop), 0);
    const auto status = program->waitForExit(30s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status) << "the program did not end";
    caller.join();
    // The run was stopped, not finished: no answer, or its refusal.
    if (answer) {
      EXPECT_FALSE(json::parse(*answer).contains("result")) << answer->substr(0, 200);
    }
    if (stop == SIGTERM) {
      ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
      EXPECT_EQ(WEXITSTATUS(*status), 0);
      EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms";
    } else {
      EXPECT_FALSE(filesBelow(tmp, "pdf-merge-").empty()) << "the kill left nothing to clean";
      // The next start cleans up before it serves.
      ServingProgram next(dir.path());
      ASSERT_TRUE(next.firstLine(60s)) << "the next start printed no address";
    }
    EXPECT_EQ(filesBelow(tmp, "pdf-merge-").size(), 0u);
  }
}

// The whole update: the program checks the (fake) direct server, downloads and verifies the
// archive, starts the updater with its arguments and ends by itself with exit code 0.
TEST(ServeMode, AnUpdateStartsTheUpdaterAndEndsTheProgram) {
  testing::FixtureDir dir;
  const std::string archive = "PK\x03\x04 the new version";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(archive.data(), archive.size(), digest, &length, EVP_sha256(), nullptr);
  std::string checksum;
  for (unsigned int i = 0; i < length; ++i) checksum += fmt::format("{:02X}", digest[i]);

  httplib::Server server;
  server.Post(
      "/api/타르벡스 PDF/check-update", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(json{{"success", true},
                             {"needsUpdate", true},
                             {"latestVersion", "1.0.8"},
                             {"updateInfo", {{"checksum", checksum}, {"fileSize", archive.size()}}}}
                            .dump(),
                        "application/json");
      });
  server.Get("/api/타르벡스 PDF/download/version/1.0.8",
             [&](const httplib::Request&, httplib::Response& res) {
               res.set_content(archive, "application/zip");
             });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  // The fake updater records its arguments and a copy of the archive it was handed.
  const fs::path report = dir.file("updater-args.txt");
  const fs::path updater = dir.file("fake-updater.sh");
  std::ofstream(updater) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '"
                         << report.string() << ".part'\ncp \"$4\" '" << report.string()
                         << ".zip'\nmv '" << report.string() << ".part' '" << report.string()
                         << "'\n";
  fs::permissions(updater, fs::perms::owner_all);

  ServingProgram program(dir.path(),
                         {"TARVEX_PDF_UPDATE_URL=http://127.0.0.1:" + std::to_string(port) + "/",
                          "TARVEX_UPDATER=" + updater.string()});
  ASSERT_TRUE(program.started());
  const auto address = program.firstLine(60s);
  ASSERT_TRUE(address) << "no address printed";
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      *address, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/__tarvex_auth__\?token=(\w+))")));
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  client.set_read_timeout(60s);
  const httplib::Headers token{{"X-Tarvex-Token", match[2]}};
  auto call = [&](const std::string& name) -> json {
    auto answer = client.Post("/__bridge/call/" + name, token, "[]", "application/json");
    return answer ? json::parse(answer->body) : json();
  };
  EXPECT_EQ(call("GetUpdateServerURL"),
            json({{"result", "http://127.0.0.1:" + std::to_string(port)}}));
  const json check = call("CheckForUpdate");
  EXPECT_EQ(check["result"]["needsUpdate"], true) << check.dump();

  const pid_t pid = program.pid();
  const auto started = std::chrono::steady_clock::now();
  const json update = call("DownloadAndStartUpdate");
  EXPECT_EQ(update, json({{"result", nullptr}}));
  const auto status = program.waitForExit(10s);
  ASSERT_TRUE(status) << "the program did not end after starting the updater";
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_LT(took, 5s);

  std::vector<std::string> args;
  for (int i = 0; i < 100 && !fs::exists(report); ++i) std::this_thread::sleep_for(50ms);
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[0], "--app");
  EXPECT_EQ(args[1], "타르벡스 PDF");
  EXPECT_EQ(args[6], "--wait-pid");
  EXPECT_EQ(args[7], std::to_string(pid));
  EXPECT_EQ(args[8], "--launch");
  EXPECT_EQ(args[9], TARVEXPDF_BIN);
  EXPECT_EQ(args[10], "--checksum");
  EXPECT_EQ(args[11], checksum);
  std::stringstream copied;
  copied << std::ifstream(report.string() + ".zip").rdbuf();
  EXPECT_EQ(copied.str(), archive);
  server.stop();
}

}  // namespace
}  // namespace tarvex::shell
