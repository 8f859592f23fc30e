// Saddle-stitch spreads: two page items side by side on one sheet that is folded between them,
// the left page's right edge and the right page's left edge meeting at the fold.
//
// Each page is cut to its finished size plus bleed (when one is given) and loses the bleed on
// its fold side that a fold gap does not keep, so the two trim edges at the fold always lie the
// fold gap apart. The pair sits on an automatic sheet, or on the user's sheet at 100 % or scaled
// to fit; the shorter page is centred against the taller; a content offset moves pages and marks
// but not the sheet. Crop marks continue the trim lines outwards, and the fold is marked by up
// to four pairs (both trim edges, both box edges). Lengths are mm; marks and boxes handed to the
// writers are pt from the sheet's top-left corner.
// Files: work folder "pdf-merge-saddle-*" (removed on every way out), result
// "pdf-merge-saddle-*.pdf" created exclusively in the private folder and kept once registered.
// Pages of a many-page file are cut from the document store's parse (under its lock, only while
// they are copied out), so the spreads of a long booklet do not parse the file once each.
// Thread rules: each call owns its folder and result; calls may run at the same time.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "imposition/nup_layout.hpp"
#include "imposition/sheet_setup.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

inline constexpr std::string_view kSaddleFormRoute = "saddle-form-sheet";
inline constexpr std::string_view kSaddlePageWriterRoute = "saddle-page-writer";

// The spread on the sheet: the fold gap and the finished page size.
struct SaddleStitchOptions : SheetSetup {
  double gapXMM = 0;  // fold gap between the two trim edges
  double finishWidthMM = 0;
  double finishHeightMM = 0;
};
void from_json(const nlohmann::json& j, SaddleStitchOptions& options);

// The cuts that bring a page of w x h to the finished size plus bleed, less the fold trim.
struct SaddleTrim {
  double foldCut = 0, outerCut = 0, topCut = 0, bottomCut = 0;
  double newW = 0, newH = 0;
};
// A page up to 0.2 mm short on an axis is accepted and not cut on it; more fails with
// "페이지(%.1f×%.1fmm)가 최종 재단+사방 도련 목표(%.1f×%.1fmm)보다 작습니다".
[[nodiscard]] Result<SaddleTrim> saddleFinishTrimMM(double w, double h, double finishW,
                                                    double finishH, double bleed, double gap);

// Fold trim f, kept fold bleed e and box gap o of a bleed B and fold gap G.
struct SaddleFold {
  double f = 0, e = 0, o = 0;
};
SaddleFold saddleFold(double bleed, double gap);

// The sheet and both page boxes (mm, before the content offset), and what the marks must know.
struct SaddleSpread {
  double sheetW = 0, sheetH = 0;
  double originX = 0, originY = 0;
  double wL = 0, hL = 0, wR = 0, hR = 0;  // after fitting
  double boxGap = 0;
  // The bleed as it shows on the sheet on each axis: scaled with its page on a fitted sheet, so
  // the marks stay on the trim lines.
  double markBleedX = 0, markBleedY = 0, keptFoldBleedX = 0;

  double maxH() const { return hL > hR ? hL : hR; }
};
[[nodiscard]] Result<SaddleSpread> saddleSpreadLayout(const SaddleStitchOptions& options, double wL,
                                                      double hL, double wR, double hR,
                                                      const SaddleFold& fold, double markMarginMM);

// The crop and fold marks in their fixed order (all pt): corners' horizontal marks, the pair at
// the left trim, at the left page's fold trim, at the left box's fold edge, at the right box's
// fold edge, at the right page's fold trim, at the right trim.
std::vector<pageimport::vectorMark> saddleCropVectorMarks(double x0, double y0, double wL,
                                                          double wR, double maxH, double boxGap,
                                                          double gap, double length, double bleedX,
                                                          double bleedY, double keptFoldBleed);

// SaddleStitchPages: one spread from exactly two items (left, right).
[[nodiscard]] Result<PageItem> saddleStitchPages(const pageops::PageOpContext& ctx,
                                                 const std::vector<PageItem>& items,
                                                 const SaddleStitchOptions& options);

}  // namespace tarvex::imposition
