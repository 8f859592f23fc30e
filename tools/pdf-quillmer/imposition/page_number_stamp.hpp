// Page numbers: one short label per page ("- 7 -"), at the top, centre or bottom and the left,
// centre or right, optionally on a filled bar with fully rounded ends, one result page per job
// as the page numbers dialog sends them.
//
// Positions are pt from the page's top-left corner, y downwards; offsets are mm from the edge the
// alignment names. The batch, the pre-extraction and the overlay-first writer are the stamping
// operations' own (stamp_pages.hpp).
// Thread rules: the formatting and placements are pure; a job owns its files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "imposition/stamp_pages.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

struct PageNumberOptions {
  std::string format;
  std::string prefix;
  std::string suffix;
  int64_t number = 0;
  std::string fontPath;
  double fontSizePt = 0;  // not positive: 10; at most 200
  std::string align;
  std::string vAlign;
  bool mirrorSide = false;
  double offsetBottomMM = 0;
  double offsetSideMM = 0;
  bool drawBackground = false;
  double backgroundWidthMM = 0;
  double backgroundHeightMM = 0;
  std::string backgroundColor;
};

struct PageNumberJob {
  PageItem item;
  PageNumberOptions opts;
};

void from_json(const nlohmann::json& j, PageNumberOptions& options);
void to_json(nlohmann::json& j, const PageNumberOptions& options);
void from_json(const nlohmann::json& j, PageNumberJob& job);
void to_json(nlohmann::json& j, const PageNumberJob& job);

// formatPageNumberLabel: every "{#…#}" of `format` replaced by the number padded to as many
// digits as it has "#" (at most 12); a format without one gets the number appended; a blank
// format gives prefix + number + suffix. Negative numbers count as 0.
std::string formatPageNumberLabel(std::string_view format, std::string_view prefix,
                                  std::string_view suffix, int64_t number);

// parsePageNumberHexColor: the bar colour; empty means D9EAF7. Error: "둥근 막대 색상은 #RRGGBB
// 형식이어야 합니다".
[[nodiscard]] Result<Rgb255> parsePageNumberHexColor(std::string_view text);

// Black text on a bar whose 299 r + 587 g + 114 b is 140000 or more, else white.
bool pageNumberBarWantsBlackText(const Rgb255& bar);

// pageNumberTextY: the label's baseline without a bar.
double pageNumberTextY(std::string_view vAlign, double pageHeightPt, double offsetPt,
                       double fontSizePt);
// pageNumberBarY: the bar's top edge.
double pageNumberBarY(std::string_view vAlign, double pageHeightPt, double offsetPt,
                      double fontSizePt, double barHeightPt);
// The left edge of something `widthPt` wide aligned on a page `pageWidthPt` wide, `sidePt` from
// the edge the alignment names.
double pageNumberLeftX(std::string_view align, double pageWidthPt, double sidePt, double widthPt);

// StampPageNumber: one page, one result "pdf-merge-pagenum-*.pdf".
[[nodiscard]] Result<PageItem> stampPageNumber(const pageops::PageOpContext& ctx,
                                               const PageItem& item,
                                               const PageNumberOptions& options,
                                               const StampFontCache& fonts = {});

// StampPageNumberPages: the results in job order. "쪽번호를 매길 페이지가 없습니다" for no jobs;
// "%d페이지 쪽번호 실패: cause" when a job fails.
[[nodiscard]] Result<std::vector<PageItem>> stampPageNumberPages(
    const pageops::PageOpContext& ctx, ProgressSink& progress,
    const std::vector<PageNumberJob>& jobs, const pageops::PageBatchSeams& seams = {});

}  // namespace tarvex::imposition
