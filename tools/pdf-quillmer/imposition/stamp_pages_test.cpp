#include "imposition/stamp_pages.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "imposition/numbering_stamp.hpp"
#include "pageimport/page_extract.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

class RecordedProgress final : public ProgressSink {
 public:
  void report(const Progress& p) override {
    std::lock_guard lock(mu);
    events.push_back({std::string(p.phase), p.current, p.total, std::string(p.message)});
  }
  struct Event {
    std::string phase;
    int64_t current = 0, total = 0;
    std::string message;
  };
  std::mutex mu;
  std::vector<Event> events;
};

TEST(StampReadings, ColoursAndAlignments) {
  struct ColourCase {
    std::string_view text;
    Rgb255 rgb;
  } colours[] = {
      {"#1a2B3c", {26, 43, 60}}, {"1A2B3C", {26, 43, 60}}, {"  #ffffff ", {255, 255, 255}},
      {"red", {0, 0, 0}},        {"#12345", {0, 0, 0}},    {"##123456", {0, 0, 0}},
  };
  for (const ColourCase& c : colours) EXPECT_EQ(numberingHexRGB(c.text), c.rgb) << c.text;

  EXPECT_EQ(normalizeStampAlign(" Right ").value_or("?"), "right");
  EXPECT_EQ(normalizeStampAlign("").value_or("?"), "center");
  EXPECT_FALSE(normalizeStampAlign("justify"));
  EXPECT_EQ(normalizePageNumberVAlign(" TOP"), "top");
  EXPECT_EQ(normalizePageNumberVAlign("center"), "center");
  EXPECT_EQ(normalizePageNumberVAlign("middle"), "bottom");
}

// Ten jobs: pages 3, 5 and 5 of a 40-page file, a page past its end, and six one-page files.
TEST(StampJobSources, SplitsEachManyPageFileOnceAndSharesTheExtracts) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(40, fx::pageMM(100, 100)));
  std::vector<PageItem> items = {itemOf(book, 3), itemOf(book, 5), itemOf(book, 5),
                                 itemOf(book, 41)};
  for (int i = 0; i < 6; ++i) {
    items.push_back(itemOf(f.write("one" + std::to_string(i) + ".pdf", {fx::pageMM(50, 50)})));
  }
  std::map<std::string, int> counted;
  std::vector<std::vector<int>> extracted;
  StampSourceSeams seams;
  seams.pageCount = [&](const std::string& path) {
    ++counted[path];
    return fs::path(path).filename() == "book.pdf" ? 40 : 1;
  };
  seams.extract = [&](const fs::path& src, std::span<const int> pages, const fs::path& out) {
    extracted.emplace_back(pages.begin(), pages.end());
    return pageimport::extractNumberingPages(src, pages, out);
  };
  fx::FixtureDir split;
  const std::vector<PageItem> got = prepareStampJobSources(f.ctx, items, split.path(), seams);

  EXPECT_EQ(counted.size(), 7u);
  for (const auto& [path, n] : counted) EXPECT_EQ(n, 1) << path;
  EXPECT_EQ(extracted, (std::vector<std::vector<int>>{{3, 5, 5, 41}}));
  ASSERT_EQ(got.size(), items.size());
  EXPECT_EQ(got[0].filePath, (split.path() / "book_page_3.pdf").string());
  EXPECT_EQ(got[1].filePath, (split.path() / "book_page_5.pdf").string());
  EXPECT_EQ(got[2].filePath, got[1].filePath);
  for (int i : {0, 1, 2}) EXPECT_EQ(got[i].pageNo, 1) << i;
  EXPECT_EQ(got[3], items[3]) << "a page past the end reads its source";
  for (size_t i = 4; i < items.size(); ++i) EXPECT_EQ(got[i], items[i]) << i;
  EXPECT_EQ(std::distance(fs::directory_iterator(split.path()), fs::directory_iterator()), 2);
}

NumberingOptions oneBox(int64_t number) {
  NumberingOptions o;
  o.numbers = {number};
  o.boxes = {{0.1, 0.1, 0.5, 0.3}};
  return o;
}

// Job 3 of five has lost its source: the batch names job 3 and leaves no result, work folder or
// extract behind, though the other four ran.
TEST(StampBatch, OneFailedJobFailsTheBatchAndRemovesEverything) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(4, fx::pageMM(80, 60)));
  std::vector<NumberingPageJob> jobs;
  for (int page : {1, 2, 0, 3, 4}) {
    jobs.push_back({page == 0 ? itemOf(f.sources.file("gone.pdf"), 1, 80, 60) : itemOf(book, page),
                    oneBox(page)});
  }
  RecordedProgress progress;
  auto stamped = stampNumberingPages(f.ctx, progress, jobs);
  ASSERT_FALSE(stamped);
  EXPECT_TRUE(stamped.error().message.starts_with("3페이지 넘버링 실패: "));
  EXPECT_NE(stamped.error().message.find("gone.pdf"), std::string::npos) << stamped.error().message;
  EXPECT_EQ(f.tracked.size(), 4u);
  for (const std::string& path : f.tracked) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(f.strayTempEntries().empty());
  ASSERT_EQ(progress.events.size(), 5u);
  EXPECT_EQ(progress.events.front().message, "넘버링 중… (0/5)");
  for (const auto& e : progress.events) {
    EXPECT_EQ(e.phase, "work");
    EXPECT_EQ(e.total, 5);
  }
}

TEST(StampBatch, ResultsComeBackInJobOrder) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(6, fx::pageMM(80, 60)));
  std::vector<NumberingPageJob> jobs;
  for (int page = 6; page >= 1; --page) jobs.push_back({itemOf(book, page), oneBox(page)});
  RecordedProgress progress;
  auto stamped = stampNumberingPages(f.ctx, progress, jobs);
  ASSERT_TRUE(stamped) << stamped.error().message;
  ASSERT_EQ(stamped->size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const PageItem& r = (*stamped)[i];
    EXPECT_EQ(r.pageNo, 1);
    EXPECT_NEAR(r.widthMM, 80, 0.01);
    EXPECT_TRUE(fs::path(r.filePath).filename().string().starts_with("pdf-merge-numbering-"));
    EXPECT_EQ(fs::path(r.filePath).parent_path(), f.temp.root());
    EXPECT_EQ(pageops::testing::pageCount(r.filePath), 1);
  }
  // The label of job i is its page number, 6 down to 1.
  for (size_t i = 0; i < 6; ++i) {
    auto text = render::extractText((*stamped)[i].filePath);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_NE(text->find(std::to_string(6 - i)), std::string::npos) << i << ": " << *text;
  }
  EXPECT_EQ(progress.events.back().current, 6);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::imposition
