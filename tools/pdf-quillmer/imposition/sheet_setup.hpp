// The sheet that n-up grids and saddle-stitch spreads are laid on: its margins, its size (the
// layout's own or the user's), how the pages fill it, the crop marks and bleed around them and
// the content offset. Both layouts read it from the same keys, check it by one rule and say the
// same things about a custom sheet; where a tool checks a field of its own together with the
// sheet's (the fold gap with the margins, the bleed with the marks), its message table says so.
// Lengths are millimetres.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "pageops/option_fields.hpp"

namespace tarvex::imposition {

inline constexpr double kMaxSheetBleedMM = 20;
inline constexpr double kMaxSheetMarkLenMM = 50;

inline constexpr std::string_view kMsgSheetNeedsBoth =
    "사용자 지정 대지의 가로와 세로를 모두 입력하세요";
inline constexpr std::string_view kMsgSheetTooSmall =
    "사용자 지정 대지 크기가 재단선 여백보다 작습니다";

struct SheetSetup {
  double marginTopMM = 0;
  double marginBottomMM = 0;
  double marginLeftMM = 0;
  double marginRightMM = 0;
  bool drawBorder = false;
  bool stretchToFill = false;
  bool fitToPage = false;
  double pageWidthMM = 0;  // 0 x 0: the sheet the layout needs
  double pageHeightMM = 0;
  bool cropMarks = false;
  double cropMarkGapMM = 0;
  double cropMarkLenMM = 0;
  double bleedMM = 0;
  double contentOffsetXMM = 0;
  double contentOffsetYMM = 0;

  // The user gave a sheet size (one side is enough to ask for one).
  bool customSheet() const { return pageWidthMM > 0 || pageHeightMM > 0; }
};

// Reads the sheet's keys ("marginTopMM", …, "contentOffsetYMM"); absent keys keep their values.
void readSheetSetup(const pageops::OptionFields& fields, SheetSetup& sheet);

// What one tool answers for a sheet out of range.
struct SheetMessages {
  std::string_view margin;  // a margin below 0
  std::string_view marks;   // crop marks on with a gap below 0 or a length outside (0, 50]
  std::string_view bleed;   // a bleed outside 0..20
  // The bleed is checked only with crop marks on, under `marks`; otherwise always, under `bleed`.
  bool bleedWithMarks = false;
};
inline constexpr SheetMessages kNUpSheetMessages{
    .margin = "N-up 여백은 0 이상이어야 합니다",
    .marks = "재단선 간격·길이와 도련값을 확인하세요",
    .bleed = "재단선 간격·길이와 도련값을 확인하세요",
    .bleedWithMarks = true,
};
inline constexpr SheetMessages kSaddleSheetMessages{
    .margin = "여백·접지 간격은 0 이상이어야 합니다",
    .marks = "재단선 간격·길이를 확인하세요",
    .bleed = "도련값은 0~20mm로 입력하세요",
    .bleedWithMarks = false,
};

// Checks the margins, then the bleed, then the crop marks, failing with the first of
// `messages` that applies (kind invalidArgument).
[[nodiscard]] Status checkSheetSetup(const SheetSetup& sheet, const SheetMessages& messages);

// The room a custom sheet leaves inside its margins and `markMM` of marks on every side.
// Errors: kMsgSheetNeedsBoth (one side given), kMsgSheetTooSmall (no room left).
[[nodiscard]] Result<SizeMM> customSheetRoom(const SheetSetup& sheet, double markMM);

}  // namespace tarvex::imposition
