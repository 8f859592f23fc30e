/*
 * Checks the four readers against a JSON case table, then pins down interval merging with cases
 * written here. The table is found through an environment variable, so the first test fails when
 * that is not set.
 */
#include "base/page_ranges.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvex {
namespace {

using nlohmann::json;

// The case table the page's reader is tested with, row by row.
json sharedCases() {
  const char* root = std::getenv("TARVEX_TEST_SOURCE_DIR");
  // A null json, returned here or when the file will not open, fails the is_object assertion in
  // the test instead of throwing from at().
  if (root == nullptr) return json();
  std::ifstream in(std::filesystem::path(root) / "testing/cases/page_ranges.json");
  return in ? json::parse(in) : json();
}

TEST(PageRanges, AgreeWithThePageOnEverySharedCase) {
  const json cases = sharedCases();
  ASSERT_TRUE(cases.is_object()) << "testing/cases/page_ranges.json missing";
  // An empty group would let its loop pass without testing anything, hence this assertion before
  // each one.
  ASSERT_FALSE(cases.at("parsePageRanges").empty());
  for (const json& c : cases.at("parsePageRanges")) {
    const std::string name = c.at("name");
    auto got = parsePageRanges(c.at("text").get<std::string>(), c.at("pageCount").get<double>());
    // Success is compared as an empty message and failure as an empty list, so one row format
    // covers both outcomes.
    EXPECT_EQ(got ? std::string() : got.error().message, c.at("error").get<std::string>()) << name;
    EXPECT_EQ(got ? *got : std::vector<int64_t>{}, c.at("pageNumbers").get<std::vector<int64_t>>())
        << name;
  }
  ASSERT_FALSE(cases.at("parsePageIndexes").empty());
  for (const json& c : cases.at("parsePageIndexes")) {
    const std::string name = c.at("name");
    auto got = parsePageIndexes(c.at("text").get<std::string>(), c.at("pageCount").get<double>());
    EXPECT_EQ(got ? std::string() : got.error().message, c.at("error").get<std::string>()) << name;
    EXPECT_EQ(got ? *got : std::vector<int64_t>{}, c.at("indexes").get<std::vector<int64_t>>())
        << name;
  }
  ASSERT_FALSE(cases.at("listedPageIntervals").empty());
  for (const json& c : cases.at("listedPageIntervals")) {
    std::vector<PageInterval> want;
    for (const json& pair : c.at("intervals")) want.push_back({pair.at(0), pair.at(1)});
    EXPECT_EQ(listedPageIntervals(c.at("text").get<std::string>(), c.at("maxPage").get<int64_t>()),
              want)
        << c.at("name").get<std::string>();
  }
  ASSERT_FALSE(cases.at("countTypedPageNumbers").empty());
  for (const json& c : cases.at("countTypedPageNumbers")) {
    EXPECT_EQ(
        countTypedPageNumbers(c.at("text").get<std::string>(), c.at("pageCount").get<double>()),
        c.at("count").get<int64_t>())
        << c.at("name").get<std::string>();
  }
}

// As in the page's own test: thousands of overlapping ranges cost what one does, and
// interleaved pieces keep the order first written.
TEST(PageRanges, RangesAreMergedAsIntervalsNeverWalked) {
  // 5000 copies of the same range name 25 million numbers, yet just the first copy adds any to the
  // result.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i == 0 ? "1-5000" : ",1-5000";
  auto all = parsePageRanges(text, 5000);
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 5000u);
  EXPECT_EQ(all->back(), 5000);

  // 1-6 adds 1, 3, 5, 6 around the earlier 4 and 2; 7-9 then adds 7 and 8, as 9 was already
  // written.
  EXPECT_EQ(*parsePageRanges("4, 2, 1-6, 9, 7-9", 9),
            (std::vector<int64_t>{4, 2, 1, 3, 5, 6, 9, 7, 8}));
  // The same numbers as indexes come out sorted and shifted down by one, whatever order they were
  // typed in.
  EXPECT_EQ(*parsePageIndexes("9 4 2 1-6 7-9", 9),
            (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // 1e300 saturates the page count at the largest int64_t, so the range fits whole and the 3
  // inside it adds nothing.
  EXPECT_EQ(countTypedPageNumbers("1-9223372036854775807, 3", 1e300), 9223372036854775807);
}

}  // namespace
}  // namespace tarvex
