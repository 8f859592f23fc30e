/*
 * Checks the model without a window: where clamped stages and percentages end up, how the close
 * request and the permission to close stay apart, and how the title, status line and bar widths
 * come out.
 */
#include "tarvex_updater/progress_model.hpp"

#include <gtest/gtest.h>

namespace tarvex::updater {
namespace {

TEST(ProgressModelTest, StagesAndPercentsAreClampedIntoTheirBars) {
  struct Case {
    int stage, percent;
    int down, remove, copy;
  };
  // Columns: stage and percent passed in, then the expected pctDown, pctRemove and pctCopy. {0,
  // 150} is raised to stage 1 and cut to 100; {-7, 1} is raised to stage 1 and keeps its 1.
  const Case cases[] = {
      {0, 150, 100, 0, 0}, {5, -3, 0, 0, 0}, {2, 42, 0, 42, 0},
      {3, 100, 0, 0, 100}, {-7, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh model per case, so the two stages not addressed must still read 0.
    ProgressModel model("app");
    if (c.stage == 5) model.setStage(3, 77);  // so that the clamp to 0 is visible
    model.setStage(c.stage, c.percent);
    const ProgressSnapshot shown = model.snapshot();
    EXPECT_EQ(shown.pctDown, c.down) << c.stage << "," << c.percent;
    EXPECT_EQ(shown.pctRemove, c.remove) << c.stage << "," << c.percent;
    EXPECT_EQ(shown.pctCopy, c.copy) << c.stage << "," << c.percent;
  }
}

TEST(ProgressModelTest, CloseCountsOnceAndOnlyThenAllowsClosing) {
  ProgressModel model("");
  EXPECT_EQ(model.snapshot().status, "업데이트 준비 중…");
  EXPECT_FALSE(model.closeAllowed());
  EXPECT_TRUE(model.requestClose());
  EXPECT_FALSE(model.requestClose());
  EXPECT_FALSE(model.closeAllowed()) << "closing is allowed by the window thread, not the request";
  model.allowClosing();
  EXPECT_TRUE(model.closeAllowed());
}

TEST(ProgressModelTest, TextsAndBarWidths) {
  EXPECT_EQ(titleText(""), "자동 업데이트");
  EXPECT_EQ(titleText("타르벡스 PDF"), "자동 업데이트 - 타르벡스 PDF");
  ProgressModel model("app");
  model.setStatus("새 파일 복사 중… (3/9)");
  // With no detail set, the status must come back without the two trailing blanks.
  EXPECT_EQ(statusLineText(model.snapshot()), "새 파일 복사 중… (3/9)");
  model.setDetail("sub/very/long/path.dll");
  EXPECT_EQ(statusLineText(model.snapshot()), "새 파일 복사 중… (3/9)  sub/very/long/path.dll");
  // 99 * 1 / 100 rounds down to 0, while 520 * 1 / 100 gives 5.
  EXPECT_EQ(barFillWidth(99, 1), 0) << "under 1 px: no fill is drawn";
  EXPECT_EQ(barFillWidth(520, 1), 5);
  EXPECT_EQ(barFillWidth(520, 150), 520);
  EXPECT_EQ(barFillWidth(520, -5), 0);
}

}  // namespace
}  // namespace tarvex::updater
