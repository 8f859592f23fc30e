// The sheet writer: new PDF pages ("sheets") carrying pages of existing PDFs as form objects,
// plus black stroked marks (crop, fold and border lines).
//
// It is the engine under n-up, covers, saddle stitch, tiling, joins, boards, overlays and bleed:
// each source file is parsed once per call, each (source, page) becomes one form object that
// every placement of it on every sheet reuses, resources reached from several pages of a source
// are copied once, and sheets and forms go to the output file as they are made (what was copied
// from the sources follows at the end; see streamed_pdf_writer.hpp). Annotations of unmirrored
// placements follow their pages onto the sheets, and the layer configuration of the sources is
// re-attached, so callers need no clean-up of their own.
//
// Coordinates are points, measured from the sheet's top-left corner, x to the right and y
// downwards; this writer is the one place where they become PDF space (origin bottom-left).
//
// Source pages it cannot draw faithfully as a form are refused (see form_placer.hpp), and so are
// input errors; nothing is written to `out` then, and the caller falls back to template import.
// Source files are only read. Thread rules: no shared state; calls on different outputs may run
// at the same time on separate tasks; the progress function runs on the calling task.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "core/cancel_token.hpp"

namespace tarvex::pageimport {

// One source page on a sheet.
struct formPlace {
  std::string path;  // source PDF; empty: the placement is skipped
  int pageNo = 1;    // 1-based; below 1 means 1
  // Target box: top-left corner and size as drawn, after the turn. w or h not above 0: skipped.
  double x = 0, y = 0, w = 0, h = 0;
  // Clip rectangle on the sheet, independent of the box; applies only when hasClip and both
  // sides are above 0. Annotations are never clipped.
  double clipX = 0, clipY = 0, clipW = 0, clipH = 0;
  bool hasClip = false;
  // Quarter turn clockwise as seen on the sheet (normalised; anything but 90/180/270 is 0).
  int rotation = 0;
  // Flips within the box, after the turn. Annotations of mirrored placements are not carried.
  bool mirrorX = false;
  bool mirrorY = false;
};

// A black stroked mark: a rectangle (x, y, w, h), or a line from (x, y) to (w, h).
struct vectorMark {
  bool rect = false;
  double x = 0, y = 0, w = 0, h = 0;
  double width = 0;  // line width in pt; not above 0 means 0.4

  bool operator==(const vectorMark&) const = default;
};

// One output page.
struct formSheet {
  double wpt = 0;  // at least 1 and at most 14400
  double hpt = 0;
  std::vector<formPlace> places;  // drawn in order, later ones on top
  std::vector<vectorMark> marks;  // drawn after all placements
  // Drawn after `marks`: a list many sheets of one layout share, so a request of ten thousand
  // sheets holds its frames and crop marks once instead of once per sheet. May be null.
  std::shared_ptr<const std::vector<vectorMark>> sharedMarks = nullptr;
};

// Called after each sheet that received content: its 1-based number and the number of sheets.
using progressFunc = std::function<void(int done, int total)>;

// Writes one page per sheet, in order, each of the sheet's size, to `out` (replaced through a
// file beside it). Errors: "배치할 페이지가 없습니다", "용지 크기가 올바르지 않습니다",
// "배치 값이 올바르지 않습니다" (a number that is not finite), the placer's refusals and read
// errors, annotation, layer and writing errors ("페이지 저장 실패: %s",
// "결과 페이지가 비어 있습니다"), and kStoppedByShutdown between sheets once `stop` (when given)
// is cancelled. On any error `out` is left as it was.
[[nodiscard]] Status writeFormSheetsProgress(const std::filesystem::path& out,
                                             const std::vector<formSheet>& sheets,
                                             const progressFunc& progress,
                                             const CancelToken* stop = nullptr);
[[nodiscard]] Status writeFormSheets(const std::filesystem::path& out,
                                     const std::vector<formSheet>& sheets);

// A parsed document that stands for a source file: places naming `path` read their pages from
// it (by its own page numbers) instead of parsing the file.
struct formSourceDocument {
  std::string path;
  std::unique_ptr<QPDF> pdf;
};
// writeFormSheets with some sources already parsed (for example pages cut from a parse that a
// store keeps, so a file of a thousand pages is not parsed again for each sheet), written into
// `out` itself: `out` must be a result file its caller reserved (writeContextIntoReserved), and
// a failure while writing may leave part of it for the caller to empty.
[[nodiscard]] Status writeFormSheetsFrom(const std::filesystem::path& out,
                                         const std::vector<formSheet>& sheets,
                                         std::vector<formSourceDocument> documents);

// The matrix that draws a form of MediaBox (llx, lly, bw x bh) into the placement's box on a
// sheet `hpt` high, turned and mirrored: from the source page's space to the sheet's PDF space.
PdfMatrix formPlaceCM(const formPlace& place, double hpt, double llx, double lly, double bw,
                      double bh);

}  // namespace tarvex::pageimport
