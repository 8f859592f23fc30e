// The fuzz target of the paint move's walk and its replay: content bytes through the tokenizer
// and assignPaintColor must end in content, never a crash or a hang, and content with nothing
// wrapped must come back byte for byte. The seeds are the committed corpus files "paint-*"
// (testing/fuzz/make_corpus.py) and every one of them mutated by a fixed generator (flips,
// inserts of bytes the walk reacts to, cuts and repeats), so a failure replays.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/paint_assign.hpp"
#include "testing/file_bytes.hpp"

namespace tarvex::layers {
namespace {

namespace fs = std::filesystem;

constexpr int kMutationsPerSeed = 2'000;
// Far above what these inputs need; a replay past it is taken as hung.
constexpr auto kDeadline = std::chrono::seconds(120);

// One input through the walk with every kind of key; false when a contract is broken.
bool fuzzOne(const std::string& content, std::string& why) {
  static const std::vector<std::vector<std::string>> keySets{
      {"looks:1,0,0"}, {"rgb:0,0,1", "gray:0"}, {"cmyk:0,1,1,0", "looks:0,0,0"}};
  const auto tokens = printprep::tokenizePrepContent(content);
  for (const auto& keys : keySets) {
    auto match = parseColorKeys(keys);
    if (!match) {
      why = "keys";
      return false;
    }
    const PaintAssignment out = assignPaintColor(tokens, *match, "TarvexL7", {"TarvexL7", "MC0"});
    if (out.count < 0 || (out.count == 0 && out.content != content)) {
      why = "nothing wrapped, yet the content changed";
      return false;
    }
  }
  return true;
}

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : state_(seed | 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

  std::string mutate(std::string s) {
    static const std::vector<std::string> kInteresting{
        "(",  ")",  "<",   ">",  "[",   "]",   "\\",  std::string(1, '\0'),
        "q",  "Q",  "BT",  "ET", "EMC", "BDC", "BMC", "BI",
        "EI", "ID", "/OC", "/",  "%",   "\n",  "re",  "W",
        "f",  "rg", "Tj",  "n"};
    const int steps = 1 + static_cast<int>(below(4));
    for (int i = 0; i < steps; ++i) {
      const size_t pos = below(s.size() + 1);
      switch (below(5)) {
        case 0:
          if (pos < s.size()) s[pos] = static_cast<char>(next());
          break;
        case 1:
          s.insert(pos, " " + kInteresting[below(kInteresting.size())] + " ");
          break;
        case 2:
          s.resize(pos);
          break;
        case 3:
          if (pos < s.size()) s.insert(pos, s.substr(pos, below(24)));
          break;
        default:
          if (pos < s.size()) s.erase(pos, 1 + below(4));
          break;
      }
    }
    return s;
  }

 private:
  uint64_t state_;
};

std::vector<fs::path> paintSeeds() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(TARVEX_FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("paint-")) {
      out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PaintAssignFuzz, SeedsAndTheirMutantsEndInContent) {
  const auto seeds = paintSeeds();
  ASSERT_GE(seeds.size(), 10u) << "run testing/fuzz/make_corpus.py";
  auto run = std::async(std::launch::async, [&seeds]() -> std::string {
    uint64_t seedNo = 0;
    for (const fs::path& seed : seeds) {
      const std::string bytes = testing::fileBytes(seed);
      std::string why;
      if (!fuzzOne(bytes, why)) return seed.filename().string() + ": " + why;
      Mutator mutator(0x9E3779B97F4A7C15ull + ++seedNo);
      for (int i = 0; i < kMutationsPerSeed; ++i) {
        const std::string mutant = mutator.mutate(bytes);
        if (!fuzzOne(mutant, why)) {
          return seed.filename().string() + " mutant " + std::to_string(i) + ": " + why + "\n[" +
                 mutant + "]";
        }
      }
    }
    return {};
  });
  ASSERT_EQ(run.wait_for(kDeadline), std::future_status::ready) << "the walk hung";
  EXPECT_EQ(run.get(), "");
}

}  // namespace
}  // namespace tarvex::layers
