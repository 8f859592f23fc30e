// Base64 of a 64 MiB file as the bridge sends whole files: the program's encoder and decoder
// (libcrypto's block coder behind the strict check) beside the hand-written coder they
// replaced (kept here as it was) and beside coreutils' `base64` and `base64 -d` on the same
// bytes in the same run. Each side's best of a few alternating runs; every result is compared.
// Usage: tarvex_base64_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64_text.hpp"
#include "base/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 64u << 20;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The hand-written coder the program used before, unchanged but for its error value.
namespace previous {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kDecodeTable = makeDecodeTable();

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                       uint32_t{static_cast<uint8_t>(bytes[i + 2])};
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quad = 0;
  int held = 0;
  int padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (held + padding < 2) return std::nullopt;
      ++padding;
      if (held + padding > 4) return std::nullopt;
      if (held + padding == 4) {
        if (held == 2) {
          out += static_cast<char>((quad >> 4) & 0xFF);
        } else {
          out += static_cast<char>((quad >> 10) & 0xFF);
          out += static_cast<char>((quad >> 2) & 0xFF);
        }
        held = 0;
        quad = 0;
      }
      continue;
    }
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(c)];
    if (value == kNotInAlphabet || padding > 0) return std::nullopt;
    quad = (quad << 6) | value;
    if (++held == 4) {
      out += static_cast<char>((quad >> 16) & 0xFF);
      out += static_cast<char>((quad >> 8) & 0xFF);
      out += static_cast<char>(quad & 0xFF);
      held = 0;
      quad = 0;
    }
  }
  if (held != 0 || padding > 2) return std::nullopt;
  return out;
}

}  // namespace previous

// `base64 [-d] -w 0 in` writing to `out` as its own process; its wall time in ms, or negative.
double timeTool(bool decode, const fs::path& in, const fs::path& out) {
  std::vector<std::string> args = {"base64"};
  if (decode) args.push_back("-d");
  args.insert(args.end(), {"-w", "0", in.string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "base64", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = msSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string bytes(kBytes + 2, '\0');  // not a whole number of groups: padding is met too
  std::mt19937_64 random(7);
  for (char& c : bytes) c = static_cast<char>(random());

  auto dir = tarvex::TempDir::create("tarvex-base64-bench-");
  if (!dir) {
    std::fprintf(stderr, "no temp folder: %s\n", dir.error().message.c_str());
    return 1;
  }
  const fs::path raw = dir->path() / "raw.bin";
  const fs::path text = dir->path() / "text.b64";
  const fs::path back = dir->path() / "back.bin";
  std::ofstream(raw, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  double ours[2] = {1e300, 1e300}, old[2] = {1e300, 1e300}, tool[2] = {1e300, 1e300};
  bool same = true;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    const std::string encoded = tarvex::encodeBase64(bytes);
    ours[0] = std::min(ours[0], msSince(start));
    start = Clock::now();
    auto decoded = tarvex::decodeBase64(encoded);
    ours[1] = std::min(ours[1], msSince(start));

    start = Clock::now();
    const std::string oldEncoded = previous::encode(bytes);
    old[0] = std::min(old[0], msSince(start));
    start = Clock::now();
    auto oldDecoded = previous::decode(oldEncoded);
    old[1] = std::min(old[1], msSince(start));

    tool[0] = std::min(tool[0], timeTool(false, raw, text));
    tool[1] = std::min(tool[1], timeTool(true, text, back));
    same = same && encoded == oldEncoded && decoded && *decoded == bytes && oldDecoded &&
           *oldDecoded == bytes && readAll(text) == encoded && readAll(back) == bytes;
  }
  std::printf("base64 of %zu MiB, best of %d runs (ms)\n", kBytes >> 20, runs);
  std::printf("  encode: ours %.1f  hand-written before %.1f  `base64` %.1f\n", ours[0], old[0],
              tool[0]);
  std::printf("  decode: ours %.1f  hand-written before %.1f  `base64 -d` %.1f\n", ours[1], old[1],
              tool[1]);
  std::printf("  results identical: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
