// The sheet options the grid-like impositions (cut and stack, the booklet spreads) send alike:
// margins, frame, scaling, the custom sheet, crop marks and the content offset, each switched-
// off value sent as 0. Numbers that are not finite go as 0; the dialogs refuse them before.

export const sentNumber = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

export function sheetBackEndOptions(s) {
  const custom = s.paperMode === 'custom';
  const offset = Boolean(s.contentOffsetEnabled);
  return {
    gapXMM: sentNumber(s.gapX),
    marginTopMM: sentNumber(s.marginTop),
    marginBottomMM: sentNumber(s.marginBottom),
    marginLeftMM: sentNumber(s.marginLeft),
    marginRightMM: sentNumber(s.marginRight),
    drawBorder: Boolean(s.drawBorder),
    stretchToFill: Boolean(s.fitToPage) && !s.keepAspect,
    fitToPage: Boolean(s.fitToPage),
    pageWidthMM: custom ? sentNumber(s.paperWidth) : 0,
    pageHeightMM: custom ? sentNumber(s.paperHeight) : 0,
    cropMarks: Boolean(s.cropMarks),
    cropMarkGapMM: s.cropMarks ? sentNumber(s.markGap) : 0,
    cropMarkLenMM: s.cropMarks ? sentNumber(s.markLen) : 0,
    contentOffsetXMM: offset ? sentNumber(s.contentOffsetX) : 0,
    contentOffsetYMM: offset ? sentNumber(s.contentOffsetY) : 0,
  };
}
