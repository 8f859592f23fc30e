// The OpenAI image-edit request (the one HTTP client, the multipart form, the reply's JSON and
// base64) against an instant fake service on the loopback interface that answers a 1536 x 1024
// PNG, beside `curl -F` posting the same form to the same fake in the same run: medians of
// interleaved rounds, with the PNG decode timed apart (curl decodes nothing). Then the peak
// memory of one request whose reply sits just under the 96 MiB cap, measured in a process of
// its own with the fake in another.
// Usage: tarvex_ai_request_bench [rounds]
#include <png.h>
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ai_image_requests.hpp"
#include "base/base64_text.hpp"
#include "base/temp_dir.hpp"
#include "documents/image_decode.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvex::ai::AIEndpoints;
using tarvex::ai::AIImageClient;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An RGBA PNG of noise (`noise`) or of a soft gradient.
std::string pngOf(int width, int height, bool noise) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(x * 255 / width);
      p[1] = noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(y * 255 / height);
      p[2] = noise ? static_cast<uint8_t>(random()) : 128;
      p[3] = 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string replyOf(const std::string& png) {
  return nlohmann::json{{"data", {{{"b64_json", tarvex::encodeBase64(png)}}}}}.dump();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `curl -s -o /dev/null -F ...` posting the form; its wall time in ms, or a negative number.
double timeCurl(const std::string& url, const fs::path& input, const fs::path& mask) {
  std::vector<std::string> args = {
      "curl", "-s",
      "-o",   "/dev/null",
      "-H",   "Authorization: Bearer sk-bench-key-0000000000",
      "-F",   std::string("prompt=") + std::string(tarvex::ai::aiBleedPrompt),
      "-F",   "n=1",
      "-F",   "output_format=png",
      "-F",   "background=opaque",
      "-F",   "model=gpt-image-2",
      "-F",   "size=1536x1024",
      "-F",   "quality=high",
      "-F",   "image=@" + input.string() + ";type=image/png",
      "-F",   "mask=@" + mask.string() + ";type=image/png",
      url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = msSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

tarvex::pageops::aiBleedConfig benchConfig() {
  tarvex::pageops::aiBleedConfig c;
  c.provider = "openai";
  c.key = "sk-bench-key-0000000000";
  c.model = "gpt-image-2";
  c.quality = "high";
  c.timeout = std::chrono::seconds(300);
  return c;
}

// A fake answering the reply `make` gives to every POST, in a process of its own (the reply is
// made there, so the measured process never holds it); its port through a pipe.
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
      server.set_payload_max_length(64 << 20);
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 20;
  auto work = tarvex::TempDir::create("pdf-merge-ai-bench-");
  if (!work) return 1;
  const std::string input = pngOf(1536, 1024, false);
  const std::string mask = pngOf(1536, 1024, false);
  const fs::path inputFile = work->path() / "image.png", maskFile = work->path() / "mask.png";
  writeFile(inputFile, input);
  writeFile(maskFile, mask);
  const std::string answer = pngOf(1536, 1024, false);

  {
    FakeProcess fake([&answer] { return replyOf(answer); });
    const AIEndpoints endpoints{fake.base(), fake.base()};
    const std::string url = fake.base() + "/v1/images/edits";
    std::vector<double> ours, curl, decode;
    for (int i = 0; i < rounds + 2; ++i) {  // two warm-up rounds
      auto start = Clock::now();
      auto image = tarvex::ai::requestAIBleedImage(AIImageClient(tarvex::CancelToken{}, endpoints),
                                                   input, mask, benchConfig(), "1536x1024");
      const double ms = msSince(start);
      if (!image) {
        std::fprintf(stderr, "request failed: %s\n", image.error().error.message.c_str());
        return 1;
      }
      start = Clock::now();
      auto decoded = tarvex::documents::decodeImageBytes(answer);
      const double decodeMs = msSince(start);
      const double peer = timeCurl(url, inputFile, maskFile);
      if (peer < 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      if (i < 2) continue;
      ours.push_back(ms);
      decode.push_back(decodeMs);
      curl.push_back(peer);
    }
    const double o = median(ours), d = median(decode), c = median(curl);
    std::printf("image edit request, 1536x1024 PNG answer, median of %d:\n", rounds);
    std::printf("  ours %.1f ms (of which PNG decode %.1f ms), ours without decode %.1f ms\n", o, d,
                o - d);
    std::printf("  curl -F %.1f ms; ratio (ours without decode / curl) %.2f\n", c, (o - d) / c);
  }

  {
    // 4096 x 4096 of noise: about 64 MiB of PNG, 73 MiB of reply, under the 96 MiB cap.
    FakeProcess fake([] {
      std::string reply = replyOf(pngOf(4096, 4096, true));
      std::printf("reply near the cap: %.1f MiB (cap %.0f MiB)\n", reply.size() / 1048576.0,
                  tarvex::ai::kAIReplyCap / 1048576.0);
      std::fflush(stdout);
      return reply;
    });
    const AIEndpoints endpoints{fake.base(), fake.base()};
    const pid_t child = fork();
    if (child == 0) {
      auto config = benchConfig();
      config.timeout = std::chrono::seconds(60);
      auto image = tarvex::ai::requestAIBleedImage(AIImageClient(tarvex::CancelToken{}, endpoints),
                                                   input, mask, config, "1536x1024");
      if (!image) std::fprintf(stderr, "  %s\n", image.error().error.message.c_str());
      _exit(image ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("  request %s, peak %.0f MiB (limit 320 MiB)\n",
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "answered" : "FAILED",
                usage.ru_maxrss / 1024.0);
  }
  return 0;
}
