// Serial numbering: decimal number labels stamped into one to eight boxes of a page, one result
// page per job, as the numbering panel sends them.
//
// Boxes are fractions of the page as it shows (after the item's crop, rotation and scale), x
// from its left edge and y from its top edge downwards. The labels are drawn with the stamp
// font, shaped by HarfBuzz, and merged onto the page (stamp_pages.hpp). A batch runs four jobs
// at a time over sources split once.
// Thread rules: the checks and placements are pure; a job owns its files (stamp_pages.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "imposition/stamp_pages.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

struct NumberingOptions {
  std::vector<int64_t> numbers;  // one per box when not empty
  int64_t startNumber = 0;
  int64_t increment = 0;  // 0 counts as 1
  int64_t pageIndex = 0;  // 0-based place of the page in the numbered sequence
  bool sameNumber = false;
  int64_t digitCount = 0;  // clamped to 1..12
  std::string fontPath;
  double fontSizePt = 0;  // not positive: 10; then 4..200
  std::string color;
  double baselineMM = 0;
  std::string align;
  std::string vAlign;
  std::vector<PageFractionRect> boxes;
};

struct NumberingPageJob {
  PageItem item;
  NumberingOptions opts;
};

// A numbering box as the options carry it: "left", "top", "right", "bottom".
PageFractionRect numberingBoxFromJson(const nlohmann::json& j);
nlohmann::json numberingBoxJson(const PageFractionRect& box);
void from_json(const nlohmann::json& j, NumberingOptions& options);
void to_json(nlohmann::json& j, const NumberingOptions& options);
void from_json(const nlohmann::json& j, NumberingPageJob& job);
void to_json(nlohmann::json& j, const NumberingPageJob& job);

inline constexpr size_t kMaxNumberingBoxes = 8;
// The most results one numbering run makes: 99,999 copies of a front and back pair.
inline constexpr size_t kMaxNumberingOutputs = 199'998;

// Edges put in order; "영역 좌표는 0~1 범위여야 합니다", "영역이 너무 작습니다" (a side below
// 0.002).
[[nodiscard]] Result<PageFractionRect> normalizeNumberingBox(const PageFractionRect& box);
// 1..8 boxes; a failing box as "영역 %d: cause".
[[nodiscard]] Result<std::vector<PageFractionRect>> normalizeNumberingBoxes(
    const std::vector<PageFractionRect>& boxes);

// `number` in decimal, padded with "0" to `digits` (clamped to 1..12); longer ones stay whole.
std::string padNumberLabel(int64_t number, int64_t digits);

// The label of each of `boxCount` boxes. Errors: "페이지 위치는 0 이상이어야 합니다", "번호 개수가
// 영역 수와 다릅니다", "번호는 0 이상이어야 합니다", and "번호가 너무 큽니다" for a number past
// the 64-bit range.
[[nodiscard]] Result<std::vector<std::string>> numberingLabels(const NumberingOptions& options,
                                                               size_t boxCount);

// Where a label of advance `textWidthPt` stands in a normalised box of a W x H pt page: the
// left end of its baseline, pt from the page's top-left, y down.
struct LabelPosition {
  double x = 0;
  double baseline = 0;
};
LabelPosition numberingLabelPosition(const PageFractionRect& box, double pageWidthPt,
                                     double pageHeightPt, double fontSizePt, double textWidthPt,
                                     std::string_view align, std::string_view vAlign,
                                     double baselineMM);

// The options checked and read, in the order the checks run (boxes, size, alignments, font,
// labels).
struct NumberingPlan {
  std::vector<PageFractionRect> boxes;
  std::vector<std::string> labels;
  double fontSizePt = 10;
  std::string align;
  std::string vAlign;
  std::filesystem::path fontPath;
  Rgb255 color;
  double baselineMM = 0;
};
[[nodiscard]] Result<NumberingPlan> planNumbering(const NumberingOptions& options);

// StampNumbering: one page, one result "pdf-merge-numbering-*.pdf".
[[nodiscard]] Result<PageItem> stampNumbering(const pageops::PageOpContext& ctx,
                                              const PageItem& item, const NumberingOptions& options,
                                              const StampFontCache& fonts = {});

// StampNumberingPages: the results in job order. "넘버링할 페이지가 없습니다" for no jobs;
// "%d페이지 넘버링 실패: cause" when a job fails (every other result is then deleted).
[[nodiscard]] Result<std::vector<PageItem>> stampNumberingPages(
    const pageops::PageOpContext& ctx, ProgressSink& progress,
    const std::vector<NumberingPageJob>& jobs, const pageops::PageBatchSeams& seams = {});

}  // namespace tarvex::imposition
