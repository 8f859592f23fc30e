// One assistant chat turn as the bridge runs it (the call's JSON decoded by the operation table,
// the stored settings read and decrypted, the request, the reply read, the result encoded)
// against an instant fake chat service on the loopback interface, beside `curl` posting the
// same request body straight to the same fake in the same run: medians of interleaved rounds.
// Then the peak memory a 4 MiB answer adds to a turn, measured in a process of its own with the
// fake in another, beside curl's peak for the same reply.
// Usage: tarvex_ai_chat_bench [rounds]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ai_chat.hpp"
#include "ai/ai_operations.hpp"
#include "base/temp_dir.hpp"
#include "core/ai_service_address.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/services.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kKey = "sk-bench-chat-key-0000000000";
constexpr const char* kCall =
    R"([{"provider": "openai", "messages": [{"role": "user", "content": "도련과 재단 크기의 차이를 알려줘"}]}])";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string replyWithText(const std::string& text) {
  return json{
      {"status", "completed"},
      {"output", {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", text}}}}}}}}
      .dump();
}

// A fake answering `make()`'s reply to every POST, in a process of its own (the reply is made
// there, so the measured process never holds it); its port through a pipe.
struct FakeProcess {
  pid_t pid = -1;
  int port = 0;
  explicit FakeProcess(const std::function<std::string()>& make) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string reply = make();
      httplib::Server server;
      server.Post(".*", [&reply](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/json");
      });
      const int bound = server.bind_to_any_port("127.0.0.1");
      (void)!write(fds[1], &bound, sizeof bound);
      close(fds[1]);
      server.listen_after_bind();
      _exit(0);
    }
    close(fds[1]);
    (void)!read(fds[0], &port, sizeof port);
    close(fds[0]);
  }
  ~FakeProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// curl posting `bodyFile` as the chat does; its wall time in ms and its peak in KiB, or a
// negative time.
struct CurlRun {
  double ms = -1;
  long peakKiB = 0;
};
CurlRun runCurl(const std::string& url, const fs::path& bodyFile) {
  std::vector<std::string> args = {"curl",
                                   "-s",
                                   "-o",
                                   "/dev/null",
                                   "-H",
                                   "Content-Type: application/json",
                                   "-H",
                                   std::string("Authorization: Bearer ") + kKey,
                                   "--data-binary",
                                   "@" + bodyFile.string(),
                                   url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = msSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {ms, usage.ru_maxrss};
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Where the chat's requests go: the fake of the moment.
using FakeAddress = tarvex::HeldAIServiceAddress;

// `app`'s AI service address, installed pointing at `address`.
FakeAddress& installFakeAddress(tarvex::App& app, std::string address) {
  // The holder the slot keeps, whoever made it: a reference into a holder it never took would
  // dangle.
  auto& installed = static_cast<FakeAddress&>(
      app.services().aiServiceAddress.install([] { return std::make_unique<FakeAddress>(); }));
  installed.set(std::move(address));
  return installed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  auto work = tarvex::TempDir::create("pdf-merge-ai-chat-bench-");
  if (!work) return 1;
  // The settings of this run only: a stored (sealed) key in a configuration folder of its own.
  const fs::path config = work->path() / "config", program = work->path() / "program";
  fs::create_directories(config);
  fs::create_directories(program);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  unsetenv("OPENAI_API_KEY");
  unsetenv("OPENAI_CHAT_MODEL");
  const auto places = tarvex::ai::processAISettingsPlaces(program.string());
  tarvex::ai::AIConnectionSettings keys;
  keys.openAIKey = kKey;
  if (!tarvex::ai::saveAIConnectionSettingsAt(places, keys)) {
    std::fprintf(stderr, "could not store the key\n");
    return 1;
  }

  tarvex::OperationTable table;
  tarvex::ai::registerAIOperations(table);
  const json call = json::parse(kCall);

  {
    FakeProcess fake(
        [] { return replyWithText("도련은 재단선 바깥으로 3mm 더 그린 여백입니다."); });
    tarvex::App app;
    app.launch.programDir = program.string();
    const std::string address = fake.base();
    installFakeAddress(app, address);

    // The peer posts exactly the body the chat sends.
    tarvex::pageops::aiBleedConfig sent{.key = kKey, .model = "gpt-5.4-mini", .provider = "openai"};
    const auto request = call[0].get<tarvex::ai::AIChatRequest>();
    const auto body = tarvex::ai::aiChatRequestBody(request.messages, sent);
    const fs::path bodyFile = work->path() / "body.json";
    std::ofstream(bodyFile, std::ios::binary) << *body;
    const std::string url = fake.base() + "/v1/responses";

    std::vector<double> ours, curl;
    for (int i = 0; i < rounds + 2; ++i) {  // two warm-up rounds
      auto start = Clock::now();
      auto answer = table.call(app, "SendAIChat", json::parse(std::string(kCall)));
      const std::string encoded = answer ? json{{"result", *answer}}.dump() : "";
      const double ms = msSince(start);
      if (!answer || answer->contains("aiError")) {
        std::fprintf(stderr, "turn failed: %s\n",
                     answer ? (*answer)["aiError"]["details"].get<std::string>().c_str()
                            : answer.error().message.c_str());
        return 1;
      }
      const CurlRun peer = runCurl(url, bodyFile);
      if (peer.ms < 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      if (i < 2) continue;
      ours.push_back(ms);
      curl.push_back(peer.ms);
    }
    const double o = median(ours), c = median(curl);
    std::printf("one chat turn through the operation table, instant fake, median of %d:\n", rounds);
    std::printf("  ours %.2f ms (settings read and decrypted, request, reply, result encoded)\n",
                o);
    std::printf("  curl posting the same body %.2f ms; ratio ours / curl %.2f (limit 1.50)\n", c,
                o / c);
  }

  {
    // An answer of 4 MiB less the reply's own framing: just under the cap.
    const std::string text(tarvex::ai::kAIChatReplyCap - 512, 'x');
    FakeProcess fake([&text] { return replyWithText(text); });
    FakeProcess small([] { return replyWithText("짧은 답"); });
    const std::string address = fake.base(), smallAddress = small.base();
    const fs::path bodyFile = work->path() / "body-large.json";
    std::ofstream(bodyFile, std::ios::binary) << kCall;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      tarvex::App app;
      app.launch.programDir = program.string();
      // A small turn first, so the peak below counts the answer and not the first use of the
      // client, the settings and the allocator.
      FakeAddress& fakeAddress = installFakeAddress(app, smallAddress);
      auto warm = table.call(app, "SendAIChat", json::parse(std::string(kCall)));
      const long before = peakKiB();
      fakeAddress.set(address);
      auto answer = table.call(app, "SendAIChat", json::parse(std::string(kCall)));
      const std::string encoded = answer ? json{{"result", *answer}}.dump() : "";
      const long after = peakKiB();
      const bool ok = warm && answer && !answer->contains("aiError") &&
                      (*answer)["text"].get_ref<const std::string&>().size() == text.size();
      const long figures[3] = {before, after, ok ? 1 : 0};
      (void)!write(pipeFds[1], figures, sizeof figures);
      _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    long figures[3] = {0, 0, 0};
    (void)!read(pipeFds[0], figures, sizeof figures);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    const CurlRun peer = runCurl(fake.base() + "/v1/responses", bodyFile);
    std::printf("a 4 MiB answer (%.2f MiB of text):\n", text.size() / 1048576.0);
    std::printf("  ours %s: peak %.1f MiB before, %.1f MiB after: %.1f MiB added (limit 32)\n",
                figures[2] != 0 ? "answered" : "FAILED", figures[0] / 1024.0, figures[1] / 1024.0,
                (figures[1] - figures[0]) / 1024.0);
    std::printf("  curl downloading the same reply: peak %.1f MiB\n", peer.peakKiB / 1024.0);
  }
  return 0;
}
