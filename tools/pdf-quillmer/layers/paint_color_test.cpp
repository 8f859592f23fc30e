/*
 * Checks colour keys and colour tracking, partly against a JSON table of cases and partly against
 * tables written here. The JSON tests read the file afresh, feed an entry's input to the
 * component, parse or match functions and compare with the entry's expected fields. One tracking
 * test runs colour operators, given as short operand text, over a starting PaintGS; the other sets
 * the colours by hand and asks which painting operators match them.
 */
#include "layers/paint_color.hpp"

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvex::layers {
namespace {

// Exceptions are off in the parse, so malformed text comes back as a discarded value and the
// failure shows in the test that indexes it.
nlohmann::json colorKeyCases() {
  std::ifstream in(std::string(TARVEX_CASES_DIR) + "/color_keys.json");
  EXPECT_TRUE(in) << "testing/cases/color_keys.json";
  return nlohmann::json::parse(in, nullptr, false);
}

TEST(ColorKeys, ComponentsRoundAndPrintAsTheCasesSay) {
  const auto cases = colorKeyCases();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(cases["components"].empty());
  for (const auto& c : cases["components"]) {
    EXPECT_DOUBLE_EQ(normComp(c["value"].get<double>()), c["norm"].get<double>()) << c.dump();
    EXPECT_EQ(formatComp(c["value"].get<double>()), c["text"].get<std::string>()) << c.dump();
  }
  // JSON has no NaN or infinity, so these two inputs are written here.
  EXPECT_EQ(normComp(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(formatComp(-std::numeric_limits<double>::infinity()), "0");
}

TEST(ColorKeys, ParseAsTheCasesSay) {
  const auto cases = colorKeyCases();
  ASSERT_FALSE(cases["parse"].empty());
  for (const auto& c : cases["parse"]) {
    const auto keys = c["keys"].get<std::vector<std::string>>();
    auto parsed = parseColorKeys(keys);
    if (c.contains("error")) {
      ASSERT_FALSE(parsed) << c.dump();
      EXPECT_EQ(parsed.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(parsed.error().message, c["error"].get<std::string>()) << c.dump();
      continue;
    }
    ASSERT_TRUE(parsed) << c.dump() << ": " << parsed.error().message;
    ASSERT_EQ(parsed->exact.size(), c["exact"].size()) << c.dump();
    for (size_t i = 0; i < parsed->exact.size(); ++i) {
      EXPECT_EQ(parsed->exact[i].space, c["exact"][i]["space"].get<std::string>()) << c.dump();
      // Exact equality on doubles: a parsed component must be the very value the JSON number reads
      // as, not one near it.
      EXPECT_EQ(parsed->exact[i].v, c["exact"][i]["v"].get<std::vector<double>>()) << c.dump();
    }
    ASSERT_EQ(parsed->looks.size(), c["looks"].size()) << c.dump();
    for (size_t i = 0; i < parsed->looks.size(); ++i) {
      const auto want = c["looks"][i].get<std::vector<double>>();
      EXPECT_EQ(std::vector<double>(parsed->looks[i].begin(), parsed->looks[i].end()), want)
          << c.dump();
    }
  }
}

// The layer editor's typed colours: the key the page makes names the values it was typed as.
TEST(ColorKeys, TypedKeysReadAsTheirFields) {
  const auto cases = colorKeyCases();
  ASSERT_FALSE(cases["typed"].empty());
  for (const auto& c : cases["typed"]) {
    if (c.contains("error")) continue;
    const std::vector<std::string> keys{c["key"].get<std::string>()};
    auto parsed = parseColorKeys(keys);
    ASSERT_TRUE(parsed) << c.dump() << ": " << parsed.error().message;
    ASSERT_EQ(parsed->exact.size(), 1u) << c.dump();
    EXPECT_EQ(parsed->exact[0].space, c["space"].get<std::string>()) << c.dump();
    EXPECT_EQ(parsed->exact[0].v, c["v"].get<std::vector<double>>()) << c.dump();
  }
}

TEST(ColorKeys, MatchAsTheCasesSay) {
  const auto cases = colorKeyCases();
  ASSERT_FALSE(cases["match"].empty());
  for (const auto& c : cases["match"]) {
    // The key vector is a temporary, gone after this statement; ColorMatch owns its strings and
    // numbers, so the match stays usable below.
    auto match = parseColorKeys(c["keys"].get<std::vector<std::string>>());
    ASSERT_TRUE(match) << c.dump();
    const auto v = c["v"].get<std::vector<double>>();
    EXPECT_EQ(match->hit(c["space"].get<std::string>(), v), c["hit"].get<bool>()) << c.dump();
  }
}

// Operands of "a b /N" text: names with a slash, numbers, anything else as other.
struct Operands {
  // Holds the text that the names in `list` view. It is filled completely before `list` is built,
  // because growing it could move the strings and leave the views dangling; a copied Operands
  // would still view the original's words.
  std::vector<std::string> words;
  std::vector<PaintOperand> list;

  explicit Operands(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      // Without a further space, find gives npos and the size takes its place. For "1 0 0" the
      // ends are 1, 3 and 5, then pos becomes 6 and the loop stops. Runs of spaces add no empty
      // word, which front() below relies on.
      const size_t end = std::min(text.find(' ', pos), text.size());
      if (end > pos) words.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    for (const std::string& w : words) {
      PaintOperand op;
      double value = 0;
      if (w.front() == '/') {
        op.kind = PaintOperand::Kind::name;
        op.name = std::string_view(w).substr(1);
      } else if (std::from_chars(w.data(), w.data() + w.size(), value).ec == std::errc()) {
        op.kind = PaintOperand::Kind::number;
        op.number = value;
      }
      list.push_back(op);
    }
  }
};

// Runs "operands operator" steps, each "1 0 0|rg".
PaintGS run(const std::vector<std::pair<std::string, std::string>>& steps) {
  PaintGS state;
  for (const auto& [operands, op] : steps) {
    // A named local, since the operand names view its words during the call below.
    const Operands parsed(operands);
    applyColorOperator(op, parsed.list, state);
  }
  return state;
}

TEST(PaintState, ColourOperatorsTrackDeviceColoursOnly) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> steps;
    PaintColor fill;
    PaintColor stroke;
  };
  const PaintColor black{"gray", {0}};
  // In the rounding case, "9 0.123456 0.5 2" before rg uses the last three numbers: 9 is dropped,
  // 0.123456 becomes 0.1235 and 2 stays above 1. Once cs names an unknown space, numbers given to
  // scn do not bring a device colour back.
  const std::vector<Case> cases{
      {"start black", {}, black, black},
      {"named space", {{"/CS0", "cs"}, {"1 0 0", "scn"}}, {"other", {}}, black},
      {"device space then sc", {{"/DeviceRGB", "cs"}, {"1 0 0", "sc"}}, {"rgb", {1, 0, 0}}, black},
      {"space alone has no components", {{"/DeviceGray", "cs"}, {"", "sc"}}, {"gray", {}}, black},
      {"k with three numbers leaves the fill",
       {{"1 0 0", "rg"}, {"0 0 0", "k"}},
       {"rgb", {1, 0, 0}},
       black},
      {"pattern name", {{"/DeviceRGB", "cs"}, {"0.2 /P0", "scn"}}, {"other", {}}, black},
      {"stroke spaces",
       {{"/DeviceCMYK", "CS"}, {"0 1 1 0", "SCN"}, {"0.5", "G"}},
       black,
       {"gray", {0.5}}},
      {"last numbers, rounded, not clamped",
       {{"9 0.123456 0.5 2", "rg"}},
       {"rgb", {0.1235, 0.5, 2}},
       black},
      {"other operators leave colours",
       {{"1 0 0", "rg"}, {"2", "w"}, {"", "q"}},
       {"rgb", {1, 0, 0}},
       black},
  };
  for (const Case& c : cases) {
    const PaintGS state = run(c.steps);
    EXPECT_EQ(state.fill, c.fill) << c.name;
    EXPECT_EQ(state.stroke, c.stroke) << c.name;
  }
}

TEST(PaintState, PaintingOperatorsMatchByTheirColour) {
  auto red = parseColorKeys(std::vector<std::string>{"looks:1,0,0"});
  ASSERT_TRUE(red);
  PaintGS fillRed;
  fillRed.fill = {"rgb", {1, 0, 0}};
  PaintGS strokeRed;
  strokeRed.stroke = {"cmyk", {0, 1, 1, 0}};
  // byFill is the answer expected when only the fill is red, byStroke when only the stroke is; the
  // other colour keeps its default black.
  struct Case {
    std::string op;
    bool byFill;
    bool byStroke;
  } cases[] = {
      {"f", true, false}, {"F", true, false},  {"f*", true, false},  {"S", false, true},
      {"s", false, true}, {"B", true, true},   {"B*", true, true},   {"b", true, true},
      {"b*", true, true}, {"n", false, false}, {"Tj", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paintOperatorMatches(c.op, *red, fillRed), c.byFill) << c.op;
    EXPECT_EQ(paintOperatorMatches(c.op, *red, strokeRed), c.byStroke) << c.op;
  }
}

}  // namespace
}  // namespace tarvex::layers
