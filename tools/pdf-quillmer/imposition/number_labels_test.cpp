// The label cases the stamping operations share with the page (testing/cases/number_labels.json).
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "imposition/numbering_stamp.hpp"
#include "imposition/page_number_stamp.hpp"

namespace tarvex::imposition {
namespace {

// Throws instead of asserting, because ASSERT macros can't be used in a function that returns a
// value; GoogleTest reports the exception as a failure of the calling test. A missing case file
// also ends in an exception, from parsing a stream that never opened.
nlohmann::json labelCases() {
  const char* root = std::getenv("TARVEX_TEST_SOURCE_DIR");
  if (root == nullptr) throw std::runtime_error("TARVEX_TEST_SOURCE_DIR is not set");
  std::ifstream in(std::filesystem::path(root) / "testing/cases/number_labels.json");
  return nlohmann::json::parse(in);
}

TEST(NumberingLabels, SharedCases) {
  const nlohmann::json cases = labelCases();  // kept: the loop runs over a part of it
  for (const nlohmann::json& c : cases.at("numberingLabels")) {
    const std::string name = c.at("name");
    // Goes through from_json, so each case covers reading the options as well as computing the
    // labels.
    const NumberingOptions options = c.at("opts").get<NumberingOptions>();
    // "boxes" is only a count here: the labels depend on how many boxes there are, not on where
    // they lie.
    auto labels = numberingLabels(options, c.at("boxes").get<size_t>());
    const std::string error = c.at("error");
    // An empty "error" marks a case that must succeed; otherwise it holds the exact message
    // expected.
    if (error.empty()) {
      ASSERT_TRUE(labels) << name << ": " << labels.error().message;
      EXPECT_EQ(*labels, c.at("labels").get<std::vector<std::string>>()) << name;
    } else {
      ASSERT_FALSE(labels) << name;
      EXPECT_EQ(labels.error().kind, ErrorKind::invalidArgument) << name;
      EXPECT_EQ(labels.error().message, error) << name;
    }
  }
}

TEST(PageNumberLabel, SharedFormatAndBarCases) {
  const nlohmann::json cases = labelCases();
  for (const nlohmann::json& c : cases.at("formatPageNumberLabel")) {
    EXPECT_EQ(
        formatPageNumberLabel(c.at("format").get<std::string>(), c.at("prefix").get<std::string>(),
                              c.at("suffix").get<std::string>(), c.at("number").get<int64_t>()),
        c.at("label").get<std::string>())
        << c.at("name");
  }
  for (const nlohmann::json& c : cases.at("barText")) {
    auto color = parsePageNumberHexColor(c.at("color").get<std::string>());
    const std::string error = c.at("error");
    // A refused colour has no value to choose a text colour for, so the case ends here and its
    // "text" is never looked at.
    if (!error.empty()) {
      ASSERT_FALSE(color) << c.at("name");
      EXPECT_EQ(color.error().kind, ErrorKind::invalidArgument) << c.at("name");
      EXPECT_EQ(color.error().message, error) << c.at("name");
      continue;
    }
    ASSERT_TRUE(color) << c.at("name");
    // The flag is turned into the word the shared case file uses, so the same file can serve the
    // page too.
    EXPECT_EQ(pageNumberBarWantsBlackText(*color) ? "black" : "white", c.at("text"))
        << c.at("name");
  }
}

}  // namespace
}  // namespace tarvex::imposition
