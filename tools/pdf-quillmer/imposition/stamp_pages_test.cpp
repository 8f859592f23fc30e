/*
 * Checks how colour and alignment text is read, and how a batch of page jobs runs through
 * stampNumberingPages. The batch tests write real PDFs with an OpsFixture, give each job a single
 * box from oneBox, and then look at the returned items, the recorded progress and the files on
 * disk. One batch is made to fail part-way; the other succeeds and is checked for order.
 */
#include "imposition/stamp_pages.hpp"

#include <gtest/gtest.h>

#include "imposition/numbering_stamp.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/pageops_test_support.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;
using pageops::testing::RecordedProgress;

TEST(StampReadings, ColoursAndAlignments) {
  // Six hex digits are read with or without one # and with blanks around them: #1a2B3c gives 0x1a,
  // 0x2B, 0x3c, so 26, 43, 60. The malformed texts fall back to black instead of failing.
  struct ColourCase {
    std::string_view text;
    Rgb255 rgb;
  } colours[] = {
      {"#1a2B3c", {26, 43, 60}}, {"1A2B3C", {26, 43, 60}}, {"  #ffffff ", {255, 255, 255}},
      {"red", {0, 0, 0}},        {"#12345", {0, 0, 0}},    {"##123456", {0, 0, 0}},
  };
  for (const ColourCase& c : colours) EXPECT_EQ(numberingHexRGB(c.text), c.rgb) << c.text;

  // The ? shows up when no value came back, so a refusal can't pass for a real alignment. An
  // unknown word is refused here, while the vertical reading below turns it into bottom.
  EXPECT_EQ(normalizeStampAlign(" Right ").value_or("?"), "right");
  EXPECT_EQ(normalizeStampAlign("").value_or("?"), "center");
  EXPECT_FALSE(normalizeStampAlign("justify"));
  EXPECT_EQ(normalizePageNumberVAlign(" TOP"), "top");
  EXPECT_EQ(normalizePageNumberVAlign("center"), "center");
  EXPECT_EQ(normalizePageNumberVAlign("middle"), "bottom");
}

NumberingOptions oneBox(int64_t number) {
  NumberingOptions o;
  o.numbers = {number};
  o.boxes = {{0.1, 0.1, 0.5, 0.3}};
  return o;
}

// Job 3 of five loses its source once the batch has split the others: the batch names job 3 and
// leaves no result, work folder or extract behind, though the other four ran.
TEST(StampBatch, OneFailedJobFailsTheBatchAndRemovesEverything) {
  OpsFixture f;
  const fs::path book = f.write("book.pdf", std::vector<fx::FixturePage>(4, fx::pageMM(80, 60)));
  const fs::path gone = f.write("gone.pdf", {fx::pageMM(80, 60)});
  std::vector<NumberingPageJob> jobs;
  for (int page : {1, 2, 0, 3, 4}) {
    // Page 0 marks the job on gone.pdf, third in the list; the other jobs stamp their book page as
    // the number.
    jobs.push_back({page == 0 ? itemOf(gone, 1, 80, 60) : itemOf(book, page), oneBox(page)});
  }
  pageops::PageBatchSeams seams;
  seams.afterSourcesSplit = [&] { fs::remove(gone); };
  RecordedProgress progress;
  auto stamped = stampNumberingPages(f.ctx, progress, jobs, seams);
  ASSERT_FALSE(stamped);
  EXPECT_EQ(stamped.error().kind, ErrorKind::notFound);
  // The 3 is the job's place in the list counted from 1: the job itself has page 1 and number 0.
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
  // The pages run backwards, so results sorted by page would fail the label check below.
  for (int page = 6; page >= 1; --page) jobs.push_back({itemOf(book, page), oneBox(page)});
  RecordedProgress progress;
  auto stamped = stampNumberingPages(f.ctx, progress, jobs);
  ASSERT_TRUE(stamped) << stamped.error().message;
  ASSERT_EQ(stamped->size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const PageItem& r = (*stamped)[i];
    // A result is a file of one page, so this is 1 whatever page of the book it came from.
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
