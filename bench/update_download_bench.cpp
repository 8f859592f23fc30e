// The update client's archive download (libcurl into the private temp folder, each redirect hop
// checked, the size capped at the announced one) beside `curl -s -o` fetching the same 300 MB
// archive from the same loopback server in the same run; then the download with its SHA-256
// verification. Each side's best of a few alternating runs; both files are compared.
// Usage: tarvex_update_download_bench [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/temp_dir.hpp"
#include "update/update_download.hpp"

// Builds an archive in memory, serves it over HTTP from a background thread and times clients
// fetching it. Each round runs curl as a child process, then our download in this process, then
// our download again followed by a hash, and the least time of each is kept. Our two downloads
// share one temp file and curl has another, so the final comparison sees the last round's files
// and decides the exit code.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 314,572,800 bytes, a multiple of 8, so the word-by-word fill in main leaves no tail unfilled.
constexpr size_t kArchiveBytes = 300u << 20;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `curl -s -o out url` as its own process; its wall time in ms, or a negative number.
double timeCurl(const std::string& url, const fs::path& out) {
  std::vector<std::string> args = {"curl", "-s", "-o", out.string(), url};
  // These pointers reach into the strings of args, which must stay unchanged until the spawn; the
  // list has to end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = msSince(start);
  // A death by signal or a nonzero exit code gives -1, which main takes as a failed run.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Compares digests, and a file that cannot be hashed counts as different.
bool sameFile(const fs::path& a, const fs::path& b) {
  const auto left = tarvex::update::fileSHA256Hex(a);
  const auto right = tarvex::update::fileSHA256Hex(b);
  return left && right && *left == *right;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  std::string archive(kArchiveBytes, '\0');
  // The fixed seed gives the same bytes on every start of the bench.
  std::mt19937_64 rng(24);
  for (size_t i = 0; i + 8 <= archive.size(); i += 8) {
    const uint64_t word = rng();
    std::memcpy(archive.data() + i, &word, 8);
  }

  httplib::Server server;
  // The handlers hold archive by reference, so it must outlive the serving thread.
  server.Get("/update.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(archive.size(), "application/zip",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Sends at most 1 MiB per call; the server calls again with the
                               // advanced offset, so a full fetch takes about 300 calls.
                               const size_t chunk = std::min<size_t>(length, 1 << 20);
                               return sink.write(archive.data() + offset, chunk);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/update.zip";
  const std::vector<std::string> allowed = {"127.0.0.1"};

  auto ourFile = tarvex::createUniqueFile("bench-update-", ".zip");
  auto peerFile = tarvex::createUniqueFile("bench-curl-", ".zip");
  if (!ourFile || !peerFile) {
    std::fprintf(stderr, "no temp files\n");
    return 1;
  }
  tarvex::TempFile ours(*ourFile), peer(*peerFile);

  // Start values above any real time; runs is at least 1, so each gets replaced.
  double bestOurs = 1e300, bestPeer = 1e300, bestVerified = 1e300;
  for (int run = 0; run < runs; ++run) {
    const double peerMs = timeCurl(url, peer.path());
    if (peerMs < 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    bestPeer = std::min(bestPeer, peerMs);

    auto start = Clock::now();
    if (auto st = tarvex::update::downloadUpdateFile(url, ours.path(), allowed,
                                                     static_cast<int64_t>(archive.size()));
        !st) {
      std::fprintf(stderr, "download failed: %s\n", st.error().message.c_str());
      return 1;
    }
    bestOurs = std::min(bestOurs, msSince(start));

    // The clock restarts, so this time covers a whole second download plus the hash, not the hash
    // alone.
    start = Clock::now();
    if (!tarvex::update::downloadUpdateFile(url, ours.path(), allowed) ||
        !tarvex::update::fileSHA256Hex(ours.path())) {
      std::fprintf(stderr, "download and verify failed\n");
      return 1;
    }
    bestVerified = std::min(bestVerified, msSince(start));
  }
  const bool same = sameFile(ours.path(), peer.path());
  // Stopping makes the listening call return, without which the join would wait forever.
  server.stop();
  serving.join();

  std::printf("update download, %zu MB from a loopback server (best of %d)\n", kArchiveBytes >> 20,
              runs);
  std::printf("  TarvexPDF download          %8.1f ms\n", bestOurs);
  std::printf("  curl -s -o                  %8.1f ms\n", bestPeer);
  std::printf("  ratio                       %8.2fx (target within 1.2x)\n", bestOurs / bestPeer);
  std::printf("  TarvexPDF download + SHA-256 %7.1f ms\n", bestVerified);
  std::printf("  files identical: %s\n", same ? "yes" : "NO");
  // Speed does not affect the exit code: a ratio of 1.5 with identical files still returns 0.
  return same ? 0 : 1;
}
