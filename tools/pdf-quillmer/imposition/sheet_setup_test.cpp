/*
 * Checks that one range rule answers with the right message for each of the two tools, and that
 * the room of a custom sheet comes out of the right subtractions. The first test is a table of
 * sheets run through both message tables. The second computes one good size and then reuses its
 * margins for sizes that must be refused.
 */
#include "imposition/sheet_setup.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvex::imposition {
namespace {

// Starts from a sheet that passes, with marks on, so a case fails only through what `change` does
// to it.
SheetSetup with(const std::function<void(SheetSetup&)>& change) {
  SheetSetup s;
  s.cropMarks = true;
  s.cropMarkGapMM = 2;
  s.cropMarkLenMM = 5;
  change(s);
  return s;
}

// Both tools' tables on one set of sheets: the n-up grid folds the bleed into the marks (and
// skips it with marks off), the spread checks it on its own.
TEST(SheetSetup, OneRuleAnswersWithEachToolsMessages) {
  const struct Case {
    const char* name;
    SheetSetup sheet;
    // The message each table must answer with; `std::nullopt` means that table accepts the sheet.
    std::optional<std::string> nup, saddle;
  } cases[] = {
      {"valid", with([](SheetSetup&) {}), std::nullopt, std::nullopt},
      {"negative margin", with([](SheetSetup& s) { s.marginRightMM = -1; }),
       "N-up 여백은 0 이상이어야 합니다", "여백·접지 간격은 0 이상이어야 합니다"},
      {"NaN margin", with([](SheetSetup& s) { s.marginTopMM = std::nan(""); }),
       "N-up 여백은 0 이상이어야 합니다", "여백·접지 간격은 0 이상이어야 합니다"},
      {"mark length 0", with([](SheetSetup& s) { s.cropMarkLenMM = 0; }),
       "재단선 간격·길이와 도련값을 확인하세요", "재단선 간격·길이를 확인하세요"},
      {"mark length 50.1", with([](SheetSetup& s) { s.cropMarkLenMM = 50.1; }),
       "재단선 간격·길이와 도련값을 확인하세요", "재단선 간격·길이를 확인하세요"},
      {"negative mark gap", with([](SheetSetup& s) { s.cropMarkGapMM = -0.1; }),
       "재단선 간격·길이와 도련값을 확인하세요", "재단선 간격·길이를 확인하세요"},
      {"bleed 20.5", with([](SheetSetup& s) { s.bleedMM = 20.5; }),
       "재단선 간격·길이와 도련값을 확인하세요", "도련값은 0~20mm로 입력하세요"},
      {"bleed 20.5, marks off", with([](SheetSetup& s) { s.bleedMM = 20.5, s.cropMarks = false; }),
       std::nullopt, "도련값은 0~20mm로 입력하세요"},
      {"bad marks while off", with([](SheetSetup& s) { s.cropMarkLenMM = 0, s.cropMarks = false; }),
       std::nullopt, std::nullopt},
      {"margin before bleed", with([](SheetSetup& s) { s.marginLeftMM = -1, s.bleedMM = -1; }),
       "N-up 여백은 0 이상이어야 합니다", "여백·접지 간격은 0 이상이어야 합니다"},
  };
  for (const Case& c : cases) {
    // The ASSERT below returns from this lambda only, so a failing case still lets the other table
    // and the later cases run.
    const auto expect = [&](const SheetMessages& table, const std::optional<std::string>& want) {
      const Status got = checkSheetSetup(c.sheet, table);
      if (!want) {
        EXPECT_TRUE(got) << c.name << ": " << got.error().message;
        return;
      }
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::invalidArgument) << c.name;
      EXPECT_EQ(got.error().message, *want) << c.name;
    };
    expect(kNUpSheetMessages, c.nup);
    expect(kSaddleSheetMessages, c.saddle);
  }
}

TEST(SheetSetup, CustomSheetRoomIsInsideMarginsAndMarks) {
  SheetSetup s;
  s.pageWidthMM = 300;
  s.pageHeightMM = 200;
  // The sums differ per axis (30 across, 20 down), so a mix-up of the axes would show in the
  // result.
  s.marginLeftMM = 10, s.marginRightMM = 20, s.marginTopMM = 5, s.marginBottomMM = 15;
  const Result<SizeMM> room = customSheetRoom(s, 8);
  ASSERT_TRUE(room);
  EXPECT_EQ(*room, (SizeMM{300 - 16 - 30, 200 - 16 - 20}));

  // The margins set above still apply. 46 - 16 - 30 and 36 - 16 - 20 are both exactly 0, which
  // pins the limit: no room at all is refused, not just negative room.
  const struct {
    double w, h, mark;
    const char* message;
  } refused[] = {
      {300, 0, 0, "사용자 지정 대지의 가로와 세로를 모두 입력하세요"},
      {0, 200, 0, "사용자 지정 대지의 가로와 세로를 모두 입력하세요"},
      {46, 200, 8, "사용자 지정 대지 크기가 재단선 여백보다 작습니다"},  // nothing left across
      {300, 36, 8, "사용자 지정 대지 크기가 재단선 여백보다 작습니다"},
  };
  for (const auto& r : refused) {
    s.pageWidthMM = r.w, s.pageHeightMM = r.h;
    const Result<SizeMM> got = customSheetRoom(s, r.mark);
    ASSERT_FALSE(got) << r.w << "x" << r.h;
    EXPECT_EQ(got.error().kind, ErrorKind::invalidArgument);
    EXPECT_EQ(got.error().message, r.message);
  }
}

}  // namespace
}  // namespace tarvex::imposition
