/*
 * Fills a sheet's settings from an operation's options, refuses values out of range and works out
 * how much of a custom sheet is left for content. The three steps are separate calls over one
 * SheetSetup. customSheetRoom does not repeat the margin check, so a negative margin handed to it
 * would enlarge the room. checkSheetSetup in turn does not look at the page size.
 */
#include "imposition/sheet_setup.hpp"

#include <string>

namespace tarvex::imposition {

void readSheetSetup(const pageops::OptionFields& f, SheetSetup& s) {
  f.read("marginTopMM", s.marginTopMM);
  f.read("marginBottomMM", s.marginBottomMM);
  f.read("marginLeftMM", s.marginLeftMM);
  f.read("marginRightMM", s.marginRightMM);
  f.read("drawBorder", s.drawBorder);
  f.read("stretchToFill", s.stretchToFill);
  f.read("fitToPage", s.fitToPage);
  f.read("pageWidthMM", s.pageWidthMM);
  f.read("pageHeightMM", s.pageHeightMM);
  f.read("cropMarks", s.cropMarks);
  f.read("cropMarkGapMM", s.cropMarkGapMM);
  f.read("cropMarkLenMM", s.cropMarkLenMM);
  f.read("bleedMM", s.bleedMM);
  f.read("contentOffsetXMM", s.contentOffsetXMM);
  f.read("contentOffsetYMM", s.contentOffsetYMM);
}

Status checkSheetSetup(const SheetSetup& s, const SheetMessages& messages) {
  const auto refuse = [](std::string_view message) {
    return fail(ErrorKind::invalidArgument, std::string(message));
  };
  // Written as !(x >= 0) instead of x < 0 because NaN compares false with everything: this form
  // refuses it.
  if (!(s.marginTopMM >= 0) || !(s.marginBottomMM >= 0) || !(s.marginLeftMM >= 0) ||
      !(s.marginRightMM >= 0)) {
    return refuse(messages.margin);
  }
  const bool bleedOk = s.bleedMM >= 0 && s.bleedMM <= kMaxSheetBleedMM;
  if (!messages.bleedWithMarks && !bleedOk) return refuse(messages.bleed);
  if (s.cropMarks) {
    const bool marksOk =
        s.cropMarkGapMM >= 0 && s.cropMarkLenMM > 0 && s.cropMarkLenMM <= kMaxSheetMarkLenMM;
    if (!marksOk) return refuse(messages.marks);
    if (messages.bleedWithMarks && !bleedOk) return refuse(messages.bleed);
  }
  return ok();
}

Result<SizeMM> customSheetRoom(const SheetSetup& s, double markMM) {
  if (!(s.pageWidthMM > 0) || !(s.pageHeightMM > 0)) {
    return fail(ErrorKind::invalidArgument, std::string(kMsgSheetNeedsBoth));
  }
  // Marks stand on both sides, so markMM counts twice: 300 wide, 8 of marks and margins 10 and 20
  // leave 300 - 16 - 30 = 254.
  const SizeMM room{s.pageWidthMM - 2 * markMM - s.marginLeftMM - s.marginRightMM,
                    s.pageHeightMM - 2 * markMM - s.marginTopMM - s.marginBottomMM};
  if (!(room.widthMM > 0) || !(room.heightMM > 0)) {
    return fail(ErrorKind::invalidArgument, std::string(kMsgSheetTooSmall));
  }
  return room;
}

}  // namespace tarvex::imposition
