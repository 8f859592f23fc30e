// Footer centring's measurement: where the page number printed at the foot of a scanned page
// lies in a render, and how far the page content must move so that it sits in the middle (or,
// in "spread" alignment, so that the outer margins of all pages match). Even pages are also
// moved up or down to the odd pages' median number height. A page without a recognisable number
// is centred by the box of all its content instead.
//
// Pixel measures are in the render's pixels (about 2 per point); image coordinates run from the
// top-left, y downward. Results are millimetres, moves positive to the right and upward.
//
// A page is measured as the page list shows it: the request's rotation turns the render and its
// crop window cuts it, so the moves are in the frame the page's own shift applies them in.
//
// Thread rules: the image functions are pure. `measureFooterNumberShifts` runs one rendering job
// per file, one file after another, and reports progress from inside the job.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::rendering {

class EngineDocument;

struct FooterNumberShiftRequest {
  std::string filePath;
  int pageNo = 0;     // 1-based
  std::string align;  // "spread" or anything else (centre)
  bool even = false;  // at an even position of the page list
  // The entry as the page list shows it: clockwise quarter turn and crop window (fractions of
  // the turned page from its bottom-left). Absent: the page as the file stores it.
  int64_t rotation = 0;
  double cropLeft = 0;
  double cropBottom = 0;
  double cropRight = 0;
  double cropTop = 0;
};
void from_json(const nlohmann::json& j, FooterNumberShiftRequest& r);

struct FooterNumberShift {
  bool found = false;
  double visualRightMM = 0;
  double offsetXMM = 0;
  double offsetYMM = 0;
  double leftGapMM = 0;
  double rightGapMM = 0;
  double bottomGapMM = 0;
  double visualUpMM = 0;
  double verticalTargetMM = 0;
  bool verticalMatched = false;
  double spreadTargetMM = 0;
  bool byContent = false;
};
void to_json(nlohmann::json& j, const FooterNumberShift& s);

// footerMarkPlace: where a found mark lies; `centerMM` is the move that centres it.
struct FooterMarkPlace {
  double centerMM = 0;
  double leftGapMM = 0;
  double rightGapMM = 0;
  double bottomGapMM = 0;
};

enum class FooterSide { none, odd, even };

// Why a band of ink rows at the foot was or was not taken as the page number.
enum class FooterBandVerdict { ok, notBottom, shortBand, tall, narrow, wide };

struct FooterInkSpan {
  int left = 0;
  int right = 0;
};

std::optional<FooterMarkPlace> footerNumberPlaceDebug(const Bitmap& image, FooterSide side,
                                                      double ratio, double margin);
std::optional<FooterMarkPlace> footerNumberPlaceFromInk(const Bitmap& image, FooterSide side,
                                                        double ratio, double margin,
                                                        double paperLuma, double delta);
std::optional<double> adaptiveFooterDelta(const Bitmap& image, double paperLuma, double margin);
std::optional<FooterInkSpan> footerInkSpan(const std::vector<int>& histogram);
int extendFaintSideDash(const Bitmap& image, int top, int bottom, int edge, int direction,
                        double threshold);
std::optional<FooterMarkPlace> contentCenterPlace(const Bitmap& image, double ratio);
std::optional<FooterInkSpan> contentInkSpan(const std::vector<int>& counts, int minimumCount,
                                            int largestGap);
// The paper's luma: the median of the 8 x 8 pixels at each corner.
double footerPaperLuma(const Bitmap& image);
// The verdict of the band rows top..bottom spanning columns left..right of a W x H image.
FooterBandVerdict footerBandVerdict(int width, int height, int top, int bottom, int left,
                                    int right);

// One page's record from its (shown) image: the number, else the content box, else not found.
FooterNumberShift footerShiftFromImage(const Bitmap& image, double ratio,
                                       const FooterNumberShiftRequest& request);

void applySpreadFooterShifts(const std::vector<FooterNumberShiftRequest>& requests,
                             std::vector<FooterNumberShift>& results);
void applyEvenFooterVertical(const std::vector<FooterNumberShiftRequest>& requests,
                             std::vector<FooterNumberShift>& results);

// One page of an open document: rendered at 2 px per pt on opaque white without annotations,
// turned and cut as the request shows it, then measured.
[[nodiscard]] Result<FooterNumberShift> measureFooterNumberShift(
    const EngineDocument& document, const FooterNumberShiftRequest& request);

// (done, total) after each page starts, and (0, total) before the first.
using MeasureProgress = std::function<void(int done, int total)>;

// MeasureFooterNumberShifts: the records in request order. Requests with an empty path or a
// page below 1 keep the zero record; the others go file by file (in order of first appearance),
// each file checked, read and opened once.
[[nodiscard]] Result<std::vector<FooterNumberShift>> measureFooterNumberShifts(
    const std::vector<FooterNumberShiftRequest>& requests, const MeasureProgress& progress);

}  // namespace tarvex::rendering
