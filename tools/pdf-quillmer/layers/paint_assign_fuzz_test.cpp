// The fuzz target of the paint move's walk and its replay: content bytes through the tokenizer
// and assignPaintColor must end in content, never a crash or a hang, and content with nothing
// wrapped must come back byte for byte. The object move's rewrite runs on the same inputs. The
// seeds are the committed corpus files "paint-*" (testing/fuzz/make_corpus.py) and every one of
// them mutated by a fixed generator (flips, inserts of bytes the walk reacts to, cuts and repeats),
// so a failure replays.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/object_layer_content.hpp"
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

// The object move's rewrite on the same seeds and mutants, every other object moved onto a
// layer and off every layer: it refuses, or gives content that segments into the same kinds of
// objects in the same order.
bool fuzzObjectMove(const std::string& content, std::string& why, int& rewritten) {
  auto before = pageobjects::segmentContentObjects(content);
  if (!before) return true;
  std::vector<int64_t> chosen;
  for (size_t i = 0; i < before->size(); i += 2) chosen.push_back(static_cast<int64_t>(i));
  for (std::string_view property : {"TarvexL7", "MC0", ""}) {
    auto got = rewriteObjectsOntoLayer(content, chosen, property);
    if (!got) continue;
    if (got->count > 0) ++rewritten;
    auto after = pageobjects::segmentContentObjects(got->content);
    if (!after || after->size() != before->size()) {
      why = "the objects changed: [" + got->content + "]";
      return false;
    }
    for (size_t i = 0; i < after->size(); ++i) {
      if ((*after)[i].kind != (*before)[i].kind) {
        why = "an object changed its kind: [" + got->content + "]";
        return false;
      }
    }
  }
  return true;
}

TEST(ObjectLayerFuzz, SeedsAndTheirMutantsKeepTheirObjects) {
  std::vector<fs::path> seeds = paintSeeds();
  for (const auto& entry : fs::directory_iterator(TARVEX_FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("content-")) {
      seeds.push_back(entry.path());
    }
  }
  ASSERT_GE(seeds.size(), 10u) << "run testing/fuzz/make_corpus.py";
  int rewritten = 0;
  auto run = std::async(std::launch::async, [&seeds, &rewritten]() -> std::string {
    uint64_t seedNo = 0;
    for (const fs::path& seed : seeds) {
      const std::string bytes = testing::fileBytes(seed);
      std::string why;
      if (!fuzzObjectMove(bytes, why, rewritten)) return seed.filename().string() + ": " + why;
      Mutator mutator(0xD1B54A32D192ED03ull + ++seedNo);
      for (int i = 0; i < kMutationsPerSeed; ++i) {
        const std::string mutant = mutator.mutate(bytes);
        if (!fuzzObjectMove(mutant, why, rewritten)) {
          return seed.filename().string() + " mutant " + std::to_string(i) + ": " + why +
                 "\nfrom [" + mutant + "]";
        }
      }
    }
    return {};
  });
  ASSERT_EQ(run.wait_for(kDeadline), std::future_status::ready) << "the rewrite hung";
  EXPECT_EQ(run.get(), "");
  EXPECT_GT(rewritten, 1'000) << "the inputs must reach the rewrite";
}

}  // namespace
}  // namespace tarvex::layers
