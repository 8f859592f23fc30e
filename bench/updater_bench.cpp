// The updater applying a 300 MB update archive of 2,000 files (half random, half text) to a
// copy of an install folder, beside the same work done by standard tools on another copy:
// `sha256sum` of the archive, `cp -a` of the files the archive will replace (the backup) and
// `unzip -o -q` onto the copy. Our figure is the time until the updater starts the program
// (check, backup and extraction; its fixed 2 s start check and end pause are printed apart),
// with the updater's peak memory. Each side's best of a few alternating runs; both results are
// compared file by file.
// Usage: tarvex_updater_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/temp_dir.hpp"

// Declared at global scope, because inside the unnamed namespace it would name a different
// variable; `run` hands it to the children so that they inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr int kNewFiles = 200;  // in the archive but not yet installed
// Sizes go from the base up to just below base plus spread: 110 to 390 KiB for random files, 40 to
// 280 KiB for text.
constexpr std::size_t kRandomBytesBase = 110 << 10;
constexpr std::size_t kRandomBytesSpread = 280 << 10;
constexpr std::size_t kTextBytesBase = 40 << 10;
constexpr std::size_t kTextBytesSpread = 240 << 10;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Index 26 gives "lib1/part26.bin" and index 27 "lib2/part27.txt". The install folder, the archive
// and the final comparison all take their names from here, so they cannot drift apart.
std::string relName(int i) {
  return "lib" + std::to_string(i % 25) + "/part" + std::to_string(i) + (i % 2 ? ".txt" : ".bin");
}

// Random bytes for even files, word salad (compresses about 3:1) for odd ones.
std::string content(int i, unsigned seed) {
  // The two seeds in use are 7919 apart, more than kFiles, so no installed file (seed 1) shares
  // its generator seed with an archived one (seed 2), and each run of the bench produces the same
  // bytes.
  std::mt19937_64 rng(seed * 7919u + static_cast<unsigned>(i));
  std::string out;
  if (i % 2 == 0) {
    // The size depends on the index alone, so both versions of a file have equal length. Index 2
    // gives 112,640 + 209,458 = 322,098 bytes; the loop fills whole 8-byte words, which leaves the
    // last 2 bytes zero.
    out.resize(kRandomBytesBase + (static_cast<std::size_t>(i) * 104729u) % kRandomBytesSpread);
    for (std::size_t k = 0; k + 8 <= out.size(); k += 8) {
      const std::uint64_t v = rng();
      std::memcpy(out.data() + k, &v, 8);
    }
    return out;
  }
  static constexpr std::array<std::string_view, 16> kWords = {
      "page", "sheet", "bleed",  "margin", "offset", "printer", "layer", "stamp",
      "font", "glyph", "stream", "object", "colour", "image",   "trim",  "update"};
  const std::size_t size =
      kTextBytesBase + (static_cast<std::size_t>(i) * 7907u) % kTextBytesSpread;
  while (out.size() < size) {
    out += kWords[rng() % kWords.size()];
    out += rng() % 9 == 0 ? "\n" : " ";
    if (rng() % 5 == 0) out += std::to_string(rng() % 100000);
  }
  out.resize(size);
  return out;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in) {
    // The last read usually comes up short and puts the stream in a failed state; gcount still
    // tells how many bytes arrived, so they are hashed before the loop ends.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned int k = 0; k < length; ++k) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    hex += kHex[digest[k] >> 4];
    hex += kHex[digest[k] & 15];
  }
  return hex;
}

struct Child {
  // Stays -1 when the pipe or the spawn fails, and is -1 too when a signal ends the child, so
  // callers need only test for 0.
  int exitCode = -1;
  double wallMs = -1;
  double untilMarkMs = -1;  // until a line holding `mark` appeared on its output
  long peakKiB = 0;
};

// Runs `args` in `cwd`; standard output is read for `mark` (or thrown away when mark is empty).
Child run(std::vector<std::string> args, const fs::path& cwd, std::string_view mark = {}) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which is taken by value to be writable and must
  // not change until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  Child child;
  if (spawned != 0) {
    ::close(ends[0]);
    return child;
  }
  std::string output;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  // Reading ends only once no process holds the write end, which is why the parent closes its own
  // copy first. Output is drained even without a mark, since a child facing a full pipe would
  // block.
  while ((got = ::read(ends[0], buffer.data(), buffer.size())) > 0) {
    output.append(buffer.data(), static_cast<std::size_t>(got));
    // The search covers all output so far because one read may end in the middle of the mark. The
    // time is taken once, at the first match.
    if (!mark.empty() && child.untilMarkMs < 0 && output.find(mark) != std::string::npos) {
      child.untilMarkMs = msSince(start);
    }
  }
  ::close(ends[0]);
  int status = 0;
  // wait4 reports on the one child it reaps; getrusage for children would give the largest peak of
  // the children so far, `cp` included.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  child.wallMs = msSince(start);
  child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.peakKiB = usage.ru_maxrss;
  if (child.exitCode != 0) std::fprintf(stderr, "%s failed:\n%s", args[0].c_str(), output.c_str());
  return child;
}

// Walks the names of the archive rather than the folders, so app.sh and extra files are not
// compared. The four-iterator form of std::equal also catches files of different length.
bool sameTrees(const fs::path& a, const fs::path& b) {
  for (int i = 0; i < kFiles; ++i) {
    std::ifstream fa(a / relName(i), std::ios::binary), fb(b / relName(i), std::ios::binary);
    if (!fa || !fb ||
        !std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb),
                    {})) {
      std::fprintf(stderr, "differs: %s\n", relName(i).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  auto dir = tarvex::TempDir::create("updater-bench-");
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().message.c_str());
    return 1;
  }
  const fs::path base = dir->path() / "installed";
  const fs::path zipPath = dir->path() / "update.zip";

  // The installed version, and the archive of the next one.
  std::printf("generating the install folder and the archive...\n");
  std::fflush(stdout);
  for (int i = kNewFiles; i < kFiles; ++i) writeFile(base / relName(i), content(i, 1));
  // Sleeps for 4 s so that it is still alive when the updater's 2 s start check ends.
  writeFile(base / "app.sh", "#!/bin/sh\nsleep 4\n");
  ::chmod((base / "app.sh").c_str(), 0755);
  {
    const fs::path staging = dir->path() / "next";
    for (int i = 0; i < kFiles; ++i) writeFile(staging / relName(i), content(i, 2));
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int i = 0; archive != nullptr && i < kFiles; ++i) {
      // libzip only notes the source here and reads and compresses the files in zip_close, so the
      // staging folder must stay until that returns.
      zip_source_t* source = zip_source_file(archive, (staging / relName(i)).c_str(), 0, -1);
      const zip_int64_t index = zip_file_add(archive, relName(i).c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    if (archive == nullptr || zip_close(archive) != 0) {
      std::fprintf(stderr, "could not write the archive\n");
      return 1;
    }
    fs::remove_all(staging);
  }
  const std::string checksum = sha256(zipPath);
  std::vector<std::string> replaced;
  for (int i = kNewFiles; i < kFiles; ++i) replaced.push_back(relName(i));
  std::printf("archive: %.1f MB, %d files (%d replace installed ones)\n",
              static_cast<double>(fs::file_size(zipPath)) / 1e6, kFiles, kFiles - kNewFiles);

  const fs::path oursDir = dir->path() / "ours";
  const fs::path peerDir = dir->path() / "peer";
  const fs::path peerBackup = dir->path() / "peer-backup";
  double oursBest = 1e300, wholeBest = 1e300, peerBest = 1e300;
  long peakKiB = 0;
  bool good = true;
  for (int r = 0; r < runs * 2; ++r) {
    // Each pair of rounds holds one turn for each side, and the order flips from pair to pair, so
    // neither side gains from a fixed place.
    const bool oursTurn = r % 2 == (r / 2) % 2;  // ours, peer, peer, ours, ...
    const fs::path target = oursTurn ? oursDir : peerDir;
    fs::remove_all(target);
    fs::remove_all(peerBackup);
    // `cp -a` makes `target` itself the copy only if it does not exist yet; otherwise the copy
    // would land inside it, hence the removal above. The sync then flushes this copy before the
    // timed work starts.
    if (run({"cp", "-a", base.string(), target.string()}, dir->path()).exitCode != 0) return 1;
    ::sync();
    if (oursTurn) {
      const Child c =
          run({TARVEX_UPDATER_BIN, "--no-ui", "--zip", zipPath.string(), "--dir", oursDir.string(),
               "--launch", "app.sh", "--checksum", checksum, "--keep-zip"},
              dir->path(), ": launch ");
      if (c.exitCode != 0 || c.untilMarkMs < 0) good = false;
      oursBest = std::min(oursBest, c.untilMarkMs);
      wholeBest = std::min(wholeBest, c.wallMs);
      peakKiB = std::max(peakKiB, c.peakKiB);
    } else {
      fs::create_directories(peerBackup);
      std::vector<std::string> copy = {"cp", "-a", "--parents"};
      copy.insert(copy.end(), replaced.begin(), replaced.end());
      copy.push_back(peerBackup.string());
      const Child hash = run({"sha256sum", zipPath.string()}, dir->path());
      const Child backup = run(copy, peerDir);
      const Child unzip =
          run({"unzip", "-o", "-q", zipPath.string(), "-d", peerDir.string()}, dir->path());
      if (hash.exitCode != 0 || backup.exitCode != 0 || unzip.exitCode != 0) good = false;
      // Only the wall times of the three commands are added up; making the backup folder and
      // building the argument list are left out.
      peerBest = std::min(peerBest, hash.wallMs + backup.wallMs + unzip.wallMs);
    }
  }
  // After the last round both folders hold a finished update, because a round clears only its own
  // side's folder.
  if (good && !sameTrees(oursDir, peerDir)) good = false;
  std::printf("%-44s %10s %10s %7s %12s\n", "work", "ours ms", "peer ms", "ratio", "peak MiB");
  std::printf("%-44s %10.0f %10.0f %7.2f %12.1f\n", "check + backup + extract (until launch)",
              oursBest, peerBest, oursBest / peerBest, static_cast<double>(peakKiB) / 1024.0);
  std::printf("%-44s %10.0f   (includes the 2 s start check and 0.7 s end pause)\n", "whole run",
              wholeBest);
  return good ? 0 : 1;
}
