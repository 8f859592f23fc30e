// Book covers: the one printed sheet that wraps a soft-cover book, showing from left to right
// the back cover, the spine and the front cover.
//
// Up to three faces (front required; a missing spine or back becomes a blank page). The spine is
// as wide as the book is thick; the front and back lose their bleed on the side that meets the
// spine (never their last 0.1 pt), keep it on the outer sides, and taller faces are centred on
// the front with the block grown to hold them. The cover may sit on a board of fixed size,
// aligned to its right edge with a margin and centred vertically. Crop marks lie on the trim box
// of the visible cover, and the spine's two edges are marked above and below it.
// Lengths are mm; places and marks handed to the writers are pt from the sheet's top-left.
// Files: work folder "pdf-merge-cover-*" (removed on every way out), result
// "pdf-merge-cover-*.pdf" created exclusively in the private folder and kept once registered.
// Thread rules: each call owns its folder and result; calls may run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "imposition/crop_marks.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageimport/sheet_writer.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

inline constexpr std::string_view kCoverFormRoute = "cover-form-sheet";
inline constexpr std::string_view kCoverPageWriterRoute = "cover-page-writer";

struct BookCoverOptions {
  int64_t partsPerCover = 0;  // 1 front, 2 and spine, 3 and back; clamped to 1..3
  double thicknessMm = 0;     // spine width
  PageItem front;
  PageItem spine;
  PageItem back;
  bool cropMarks = false;
  double cropMarkGapMM = 0;
  double cropMarkLenMM = 0;
  double bleedMM = 0;
  bool boardEnabled = false;
  double boardWidthMM = 0;
  double boardHeightMM = 0;
  double rightMarginMM = 0;
};
void from_json(const nlohmann::json& j, BookCoverOptions& options);

// One cover, measured (mm unless said).
struct bookCoverLayout {
  double sheetW = 0, sheetH = 0;
  double originX = 0, originY = 0;  // the cover block on the sheet
  double markMargin = 0;            // N
  double verticalMargin = 0;        // O: above and below the front face
  double faceHeight = 0;            // J: the front face's height
  pageimport::PageImportRef front;
  double frontWidth = 0, frontTrim = 0;  // I and M (cut at its spine side)
  pageimport::PageImportRef spine;       // empty path without a spine
  double spineFaceW = 0, spineFaceH = 0;
  double spineWidth = 0;  // t
  pageimport::PageImportRef back;
  double backWidth = 0, backTrim = 0;  // K and L
  bool cropMarks = false;
  double markGap = 0, markLen = 0, bleed = 0;
};

// The cover block's origin on a board, or "대지 크기가 부족합니다. …" naming the least board.
struct CoverOrigin {
  double x = 0, y = 0;
};
[[nodiscard]] Result<CoverOrigin> bookCoverBoardOrigin(double boardW, double boardH, double coverW,
                                                       double coverH, double rightMargin);

// The faces as placed, in the order back, spine, front, each clipped to what shows.
struct CoverPlace {
  pageimport::formPlace place;
  const char* label = "";  // the face's name in messages
};
std::vector<CoverPlace> bookCoverPlaces(const bookCoverLayout& layout);

// Eight marks on the trim box of the visible cover, then the spine edges' marks (pt).
std::vector<cropMarkSegment> bookCoverCropMarkSegments(double gap, double length, double bleed,
                                                       const bookCoverLayout& layout);
std::vector<cropMarkSegment> bookCoverSpineBoundarySegments(double gap, double length,
                                                            const bookCoverLayout& layout);

// MakeBookCover: the one-sheet result item, or the first failure.
[[nodiscard]] Result<PageItem> makeBookCover(const pageops::PageOpContext& ctx,
                                             const BookCoverOptions& options);

}  // namespace tarvex::imposition
