/*
 * Computes where the pages of an N-up sheet go, how large the sheet is, and the box each page is
 * drawn in. layoutNUpSheet checks the slots, turns each item into a source with a path and size,
 * derives column and row sizes from those, and then fixes the sheet size and grid origin.
 * nUpPageBox later reads that finished layout, so both must resolve slots and gaps through the
 * same helpers at the top. Prepared pages are shared through a cache passed in by the caller and
 * keyed by pageImportCacheKey. Sizes stay in millimetres until the sheet limit check and the page
 * boxes, which use points.
 */
#include "imposition/nup_layout.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/printf.h>

#include "base/rotation.hpp"
#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/page_import.hpp"
#include "pageops/option_fields.hpp"

namespace tarvex::imposition {
namespace {

constexpr const char* kNoItems = "%d번째 대지에 페이지가 없습니다";
constexpr const char* kSlotCountMismatch = "N-up 슬롯 수와 페이지 수가 일치하지 않습니다";
constexpr const char* kTooFewCells = "N-up 칸 수가 대상 페이지 수보다 작습니다";
constexpr const char* kSlotOutside = "N-up 슬롯 %d 위치가 격자(%d×%d)를 벗어납니다";
constexpr const char* kSlotOverlap = "N-up 슬롯이 겹칩니다 (%d,%d)";
constexpr const char* kPrepareFailed = "%s 처리 실패";
constexpr const char* kBadSize = "%s 크기가 올바르지 않습니다";
constexpr const char* kGapTooNarrow = "간격이 너무 좁아 칸이 대지를 벗어납니다";
constexpr const char* kGapsTooLarge = "설정한 가로·세로 간격이 사용자 지정 대지보다 큽니다";
// The percent sign is doubled because the text goes through fmt::sprintf even though it takes no
// arguments.
constexpr const char* kDoesNotFit =
    "100%% 크기 배치가 사용자 지정 대지에 들어가지 않습니다. 대지를 키우거나 크기에 맞추기를 "
    "선택하세요";
constexpr const char* kTooLarge =
    "N-up 결과 크기(%.1f × %.1f mm)가 PDF 최대 허용 크기를 초과합니다";
constexpr const char* kLabelBlank = "빈 칸 %d";
constexpr const char* kLabelNoPage = "페이지 %d";
constexpr const char* kLabelPage = "원본 %d페이지";
// Sheet number from 1, then item index from 0: the third item of the first sheet gets "nup-1-2".
constexpr const char* kPreparePrefix = "nup-%d-%d";
// Sizes, crop edges and scales are written with five decimals where they are numbers, so tiny
// rounding differences still give the same key.
constexpr const char* kCacheKeyFormat =
    "%s|%d|%d|%.5f|%.5f|%.5f|%.5f|%.5f|%.5f|%.5f|%.5f|%s|%s|%s|%d";

// A negative gap may overlap cells but must not start a column before the first one.
constexpr double kGapSlackMM = 0.01;
constexpr double kScaleTolerance = 1e-9;
constexpr double kWindowEdge = 1e-6;

// Spans default to 0, which has to count as one cell; every use of a span in a size or bounds
// calculation goes through this.
int64_t span(int64_t s) {
  return s < 1 ? 1 : s;
}

// The slot of source `i`: its own, else row by row from the top left.
NUpSlotPlacement slotOf(std::span<const NUpSlotPlacement> slots, size_t i, int64_t cols) {
  // With explicit slots, `i` must be below their count; layoutNUpSheet ensures it by requiring one
  // slot per item.
  if (!slots.empty()) {
    NUpSlotPlacement s = slots[i];
    s.colSpan = span(s.colSpan);
    s.rowSpan = span(s.rowSpan);
    return s;
  }
  // With 4 columns, source 5 lands in column 1 of row 1. `cols` must be at least 1 here, as it is
  // a divisor.
  const auto idx = static_cast<int64_t>(i);
  return {.col = idx % cols, .row = idx / cols, .colSpan = 1, .rowSpan = 1};
}

// Sum of the sizes before `index`, each with its gap: where cell `index` starts.
double startOf(const std::vector<double>& sizes, int64_t index, double gap) {
  double at = 0;
  for (int64_t j = 0; j < index && j < static_cast<int64_t>(sizes.size()); ++j) {
    at += sizes[static_cast<size_t>(j)] + gap;
  }
  return at;
}

// Size of `count` cells from `first`, with the gaps between them but none outside: sizes 50, 50,
// 60 with first 1, count 2 and gap 5 give 50 + 60 + 5 = 115. A count of 0 would subtract a gap, so
// callers must rule it out.
double spanned(const std::vector<double>& sizes, int64_t first, int64_t count, double gap) {
  double total = 0;
  for (int64_t j = first; j < first + count && j < static_cast<int64_t>(sizes.size()); ++j) {
    total += sizes[static_cast<size_t>(j)];
  }
  return total + static_cast<double>(count - 1) * gap;
}

// The first cell starts at 0, so the check begins with the second. Two 50 mm columns with a gap of
// -60 put the second at -10 and fail. Every start is tested because sizes may differ, so a later
// column can move left although an earlier one did not.
bool startsStayInside(const std::vector<double>& sizes, double gap) {
  for (size_t c = 1; c < sizes.size(); ++c) {
    if (startOf(sizes, static_cast<int64_t>(c), gap) < -kGapSlackMM) return false;
  }
  return true;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

void readSlots(const nlohmann::json& j, std::vector<NUpSlotPlacement>& out) {
  // Absent or null slots leave `out` as it was; another non-array value is an error that names the
  // field.
  if (!j.is_object()) return;
  const auto it = j.find("slots");
  if (it == j.end() || it->is_null()) return;
  if (!it->is_array())
    throw std::invalid_argument("NUpOptions.slots 값의 형식이 올바르지 않습니다");
  out = it->get<std::vector<NUpSlotPlacement>>();
}

}  // namespace

void from_json(const nlohmann::json& j, NUpSlotPlacement& slot) {
  const pageops::OptionFields f(j, "NUpSlotPlacement");
  f.read("col", slot.col);
  f.read("row", slot.row);
  f.read("colSpan", slot.colSpan);
  f.read("rowSpan", slot.rowSpan);
}

// Spans are written as stored, so a 0 stays 0 instead of becoming the 1 it is read as.
void to_json(nlohmann::json& j, const NUpSlotPlacement& slot) {
  j = nlohmann::json{
      {"col", slot.col}, {"row", slot.row}, {"colSpan", slot.colSpan}, {"rowSpan", slot.rowSpan}};
}

void from_json(const nlohmann::json& j, NUpOptions& o) {
  const pageops::OptionFields f(j, "NUpOptions");
  f.read("cols", o.cols);
  f.read("rows", o.rows);
  f.read("gapXMM", o.gapXMM);
  f.read("gapYMM", o.gapYMM);
  readSheetSetup(f, o);
  readSlots(j, o.slots);
}

std::pair<double, double> nUpGridMetrics::contentSize() const {
  // An axis without cells has to be 0 here, since spanned would return minus one gap for it.
  const auto cols = static_cast<int64_t>(colW.size());
  const auto rows = static_cast<int64_t>(rowH.size());
  return {cols == 0 ? 0 : spanned(colW, 0, cols, gapX),
          rows == 0 ? 0 : spanned(rowH, 0, rows, gapY)};
}

// Only the bleed of the marks affects page boxes; their length and gap are already part of the
// grid origin set by layoutNUpSheet.
NUpBoxRule nUpBoxRule(const NUpOptions& options, const NUpMarkSpec& marks) {
  return {.fitToPage = options.fitToPage,
          .stretchToFill = options.stretchToFill,
          .bleedMM = marks.bleedMM,
          .offsetXMM = options.contentOffsetXMM,
          .offsetYMM = options.contentOffsetYMM};
}

// Each slot's bounds are checked before its cells are entered, so the loops below never run beyond
// the grid however large a span is.
Status validateNUpSlots(int64_t cols, int64_t rows, std::span<const NUpSlotPlacement> slots) {
  std::set<std::pair<int64_t, int64_t>> taken;  // (row, col)
  for (size_t i = 0; i < slots.size(); ++i) {
    const NUpSlotPlacement& s = slots[i];
    const int64_t cs = span(s.colSpan), rs = span(s.rowSpan);
    // Compared as differences, so huge spans cannot overflow.
    if (s.col < 0 || s.row < 0 || s.col > cols || cs > cols - s.col || s.row > rows ||
        rs > rows - s.row) {
      return fail(ErrorKind::invalidArgument,
                  fmt::sprintf(kSlotOutside, static_cast<int>(i) + 1, cols, rows));
    }
    for (int64_t r = s.row; r < s.row + rs; ++r) {
      for (int64_t c = s.col; c < s.col + cs; ++c) {
        // A cell that is already taken means overlap. A slot at column 0 spanning two columns
        // followed by one at column 1 of the same row is reported as (1,0), column first and
        // counted from 0.
        if (!taken.emplace(r, c).second) {
          return fail(ErrorKind::invalidArgument, fmt::sprintf(kSlotOverlap, c, r));
        }
      }
    }
  }
  return ok();
}

std::string nUpSourceLabel(size_t index, const PageItem& item) {
  const int n = static_cast<int>(index) + 1;
  // Blank is tested first, so a blank item is named by its position even if it carries a page
  // number.
  if (item.isBlank) return fmt::sprintf(kLabelBlank, n);
  if (item.pageNo <= 0) return fmt::sprintf(kLabelNoPage, n);
  return fmt::sprintf(kLabelPage, item.pageNo);
}

// Each condition that fails returns nothing, which sends the item through normal preparation in
// layoutNUpSheet; none of them is an error.
std::optional<nUpSource> nUpRotationOnlySource(const NUpPreparer& preparer, size_t index,
                                               const PageItem& item) {
  const int turn = normalizedRotation(item);
  if (turn == 0 || item.isBlank || item.pageNo < 1) return std::nullopt;
  const std::string path(trimWhiteSpace(item.filePath));
  if (path.empty()) return std::nullopt;
  const int pageNo = static_cast<int>(item.pageNo);
  if (preparer.hasNativeCropBox && preparer.hasNativeCropBox(path, pageNo)) return std::nullopt;
  // The turn is left to the writer, so the question is whether the item could be imported directly
  // without it.
  PageItem upright = item;
  upright.rotation = 0;
  if (!pageimport::canImportPageDirectly(upright)) return std::nullopt;
  if (!preparer.displaySize) return std::nullopt;
  // Asked with the original item, its turn included, because the size must be the one that shows
  // on the sheet.
  const Result<SizeMM> size = preparer.displaySize(path, item);
  // An unknown size also falls back to preparation. The negated comparisons reject NaN along with
  // zero and negative sizes.
  if (!size || !(size->widthMM > 0) || !(size->heightMM > 0)) return std::nullopt;
  return nUpSource{.path = path,
                   .pageNo = pageNo,
                   .wMM = size->widthMM,
                   .hMM = size->heightMM,
                   .label = nUpSourceLabel(index, item),
                   .isBlank = false,
                   .rotation = turn};
}

// With sizes 50 and 50, gap 5 and need 125, the cells cover 105, so each grows by 10 to 60. Cells
// are only ever enlarged.
void growSpanAxis(std::vector<double>& sizes, int64_t first, int64_t count, double gap,
                  double need) {
  // The end is compared as a difference so that first + count cannot overflow; a range outside the
  // axis changes nothing.
  if (count < 1 || first < 0 || first > static_cast<int64_t>(sizes.size()) ||
      count > static_cast<int64_t>(sizes.size()) - first) {
    return;
  }
  const double covered = spanned(sizes, first, count, gap);
  if (!(need > covered)) return;
  const double each = (need - covered) / static_cast<double>(count);
  for (int64_t j = first; j < first + count; ++j) sizes[static_cast<size_t>(j)] += each;
}

nUpGridMetrics computeNUpGridMetrics(int64_t cols, int64_t rows, std::span<const nUpSource> sources,
                                     std::span<const NUpSlotPlacement> slots, double gapX,
                                     double gapY) {
  nUpGridMetrics m;
  m.gapX = gapX;
  m.gapY = gapY;
  m.colW.assign(static_cast<size_t>(std::max<int64_t>(cols, 0)), 0.0);
  m.rowH.assign(static_cast<size_t>(std::max<int64_t>(rows, 0)), 0.0);
  // Automatic filling makes all cells equal, as wide as the widest source and as high as the
  // highest.
  if (slots.empty()) {
    double w = 0, h = 0;
    for (const nUpSource& s : sources) {
      w = std::max(w, s.wMM);
      h = std::max(h, s.hMM);
    }
    std::fill(m.colW.begin(), m.colW.end(), w);
    std::fill(m.rowH.begin(), m.rowH.end(), h);
    return m;
  }
  const size_t n = std::min(sources.size(), slots.size());
  // First pass: sources covering one column or row set its minimum size. The axes are independent,
  // so a source two columns wide still sets its row's height here.
  for (size_t i = 0; i < n; ++i) {
    const NUpSlotPlacement s = slotOf(slots, i, cols);
    if (s.colSpan == 1 && s.col >= 0 && s.col < cols) {
      double& w = m.colW[static_cast<size_t>(s.col)];
      w = std::max(w, sources[i].wMM);
    }
    if (s.rowSpan == 1 && s.row >= 0 && s.row < rows) {
      double& h = m.rowH[static_cast<size_t>(s.row)];
      h = std::max(h, sources[i].hMM);
    }
  }
  // Spanning sources come second because they may only add what the settled cells lack. Over
  // columns of 80 and 60 with gap 10, a 200 mm source finds 150 covered and adds 25 to each; run
  // earlier, it would widen columns that single sources were about to widen anyway.
  for (size_t i = 0; i < n; ++i) {
    const NUpSlotPlacement s = slotOf(slots, i, cols);
    if (s.colSpan > 1) growSpanAxis(m.colW, s.col, s.colSpan, gapX, sources[i].wMM);
    if (s.rowSpan > 1) growSpanAxis(m.rowH, s.row, s.rowSpan, gapY, sources[i].hMM);
  }
  return m;
}

bool nUpGapKeepsCellsOnSheet(const nUpGridMetrics& metrics) {
  const auto [cw, ch] = metrics.contentSize();
  if (!(cw > 0) || !(ch > 0)) return false;
  return startsStayInside(metrics.colW, metrics.gapX) &&
         startsStayInside(metrics.rowH, metrics.gapY);
}

// Works from the `slots` argument alone and does not read options.slots, so the caller has to
// choose between a sheet's own slots and the request's.
Result<nUpSheetLayout> layoutNUpSheet(std::span<const PageItem> items,
                                      std::span<const NUpSlotPlacement> slots,
                                      const NUpPreparer& preparer, NUpPrepareCache& cache,
                                      const NUpMarkSpec& marks, const NUpOptions& options,
                                      int sheetIndex) {
  const int64_t cols = options.cols, rows = options.rows;
  if (items.empty())
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kNoItems, sheetIndex + 1));
  if (!slots.empty()) {
    if (slots.size() != items.size()) return fail(ErrorKind::invalidArgument, kSlotCountMismatch);
  } else {
    // Rows needed, rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3.
    const auto n = static_cast<int64_t>(items.size());
    // cols × rows ≥ n, without forming a product that could overflow.
    if (cols < 1 || rows < 1 || (n + cols - 1) / cols > rows) {
      return fail(ErrorKind::invalidArgument, kTooFewCells);
    }
  }
  // After this, cols and rows are both at least 1: automatic filling has just checked it, and no
  // slot fits a grid without cells. The divisions further down rely on that.
  if (auto st = validateNUpSlots(cols, rows, slots); !st) return std::unexpected(st.error());

  nUpSheetLayout layout;
  layout.slots.assign(slots.begin(), slots.end());
  for (size_t i = 0; i < items.size(); ++i) {
    const PageItem& item = items[i];
    // Turned items skip the cache, as they are placed from their own file and leave nothing
    // prepared to share.
    if (auto turned = nUpRotationOnlySource(preparer, i, item)) {
      layout.sources.push_back(std::move(*turned));
      continue;
    }
    // Built for each item even on a cache hit, because the label can depend on the position on the
    // sheet and the cached page does not hold it.
    const std::string label = nUpSourceLabel(i, item);
    const std::string key = pageImportCacheKey(item);
    auto hit = cache.find(key);
    if (hit == cache.end()) {
      auto prepared =
          preparer.prepare(fmt::sprintf(kPreparePrefix, sheetIndex + 1, static_cast<int>(i)), item);
      // A failed preparation ends the layout and is not stored in the cache.
      if (!prepared) return failWrapped(fmt::sprintf(kPrepareFailed, label), prepared.error());
      hit = cache.emplace(key, std::move(*prepared)).first;
    }
    const pageimport::PageImportRef& ref = hit->second;
    if (!(ref.widthMM > 0) || !(ref.heightMM > 0))
      return fail(ErrorKind::invalidArgument, fmt::sprintf(kBadSize, label));
    layout.sources.push_back({.path = ref.path,
                              .pageNo = ref.pageNo,
                              .wMM = ref.widthMM,
                              .hMM = ref.heightMM,
                              .label = label,
                              .isBlank = item.isBlank,
                              .rotation = 0});
  }
  layout.metrics =
      computeNUpGridMetrics(cols, rows, layout.sources, slots, options.gapXMM, options.gapYMM);

  double markMM = 0;
  // Room for the marks on each side. Stretched pages reach past the outer cells by the bleed, so
  // the marks move out by as much: length 5, gap 3 and bleed 2 need 8 mm, or 10 when stretched.
  if (options.cropMarks) {
    markMM = marks.lenMM + marks.gapMM;
    if (options.fitToPage && options.stretchToFill) markMM += marks.bleedMM;
  }
  const bool custom = options.customSheet();
  // When fitting to a custom sheet, these cell sizes are about to be replaced, so the gap check
  // waits until the new ones are known.
  if (!(custom && options.fitToPage) && !nUpGapKeepsCellsOnSheet(layout.metrics)) {
    return fail(ErrorKind::invalidArgument, kGapTooNarrow);
  }
  const auto [cw, ch] = layout.metrics.contentSize();
  layout.originX = markMM + options.marginLeftMM;
  layout.originY = markMM + options.marginTopMM;
  // The automatic sheet wraps the grid: content 205 wide, margins of 10 and marks of 8 on each
  // side give 205 + 20 + 16 = 241 mm.
  if (!custom) {
    layout.outW = cw + options.marginLeftMM + options.marginRightMM + 2 * markMM;
    layout.outH = ch + options.marginTopMM + options.marginBottomMM + 2 * markMM;
  } else {
    const Result<SizeMM> room = customSheetRoom(options, markMM);
    if (!room) return std::unexpected(room.error());
    const double availW = room->widthMM;
    const double availH = room->heightMM;
    layout.outW = options.pageWidthMM;
    layout.outH = options.pageHeightMM;
    if (options.fitToPage) {
      // Equal cells share what the gaps leave: 190 mm of room, two columns and a gap of 10 give 90
      // mm each. Slot spans and source sizes no longer matter.
      const double cellW =
          (availW - static_cast<double>(cols - 1) * options.gapXMM) / static_cast<double>(cols);
      const double cellH =
          (availH - static_cast<double>(rows - 1) * options.gapYMM) / static_cast<double>(rows);
      if (!(cellW > 0) || !(cellH > 0)) return fail(ErrorKind::invalidArgument, kGapsTooLarge);
      std::fill(layout.metrics.colW.begin(), layout.metrics.colW.end(), cellW);
      std::fill(layout.metrics.rowH.begin(), layout.metrics.rowH.end(), cellH);
      // A negative gap makes cells larger and can still push them out: 100 mm of room with a gap
      // of -150 gives two cells of 125, the second starting at -25.
      if (!nUpGapKeepsCellsOnSheet(layout.metrics)) {
        return fail(ErrorKind::invalidArgument, kGapTooNarrow);
      }
    } else {
      // Pages keep their size, so the grid must fit as computed from the sources; the room left
      // over is then split evenly to centre it.
      if (cw > availW || ch > availH)
        return fail(ErrorKind::invalidArgument, fmt::sprintf(kDoesNotFit));
      layout.originX += (availW - cw) / 2;
      layout.originY += (availH - ch) / 2;
    }
  }
  // Written as a negated comparison so that a NaN size is refused too.
  if (!(units::mmToPt(layout.outW) <= kMaxSheetSidePt) ||
      !(units::mmToPt(layout.outH) <= kMaxSheetSidePt)) {
    return fail(ErrorKind::tooLarge, fmt::sprintf(kTooLarge, layout.outW, layout.outH));
  }
  return layout;
}

std::optional<TopLeftRect> nUpPageBox(const nUpSheetLayout& layout, size_t index,
                                      const NUpBoxRule& rule) {
  if (index >= layout.sources.size()) return std::nullopt;
  const nUpSource& s = layout.sources[index];
  if (s.isBlank || s.path.empty()) return std::nullopt;
  const nUpGridMetrics& m = layout.metrics;
  const auto cols = static_cast<int64_t>(m.colW.size());
  if (cols < 1) return std::nullopt;
  // Resolved as in computeNUpGridMetrics, so a span of 0 again counts as one cell; an empty slot
  // list falls back to row by row filling.
  const NUpSlotPlacement slot = slotOf(layout.slots, index, cols);
  const double cellW = spanned(m.colW, slot.col, slot.colSpan, m.gapX);
  const double cellH = spanned(m.rowH, slot.row, slot.rowSpan, m.gapY);
  const double cellX = startOf(m.colW, slot.col, m.gapX);
  const double cellY = startOf(m.rowH, slot.row, m.gapY);
  double w = s.wMM, h = s.hMM;
  if (rule.fitToPage && rule.stretchToFill) {
    // The bleed is added on both sides; with the centring below, the page extends past each cell
    // edge by bleedMM.
    w = cellW + 2 * rule.bleedMM;
    h = cellH + 2 * rule.bleedMM;
  } else if (rule.fitToPage) {
    // The smaller ratio keeps the whole page inside the cell and can also enlarge it. A 200 x 300
    // page in a 100 x 100 cell gets 1/3 and becomes about 66.7 x 100. Dividing is possible because
    // layoutNUpSheet lets no source through without a positive size.
    const double scale = std::min(cellW / s.wMM, cellH / s.hMM);
    w = s.wMM * scale;
    h = s.hMM * scale;
  }
  const double k = units::kPointsPerMM;
  // Centred in the cell, so a page larger than its cell starts before it: cell 90 and width 96
  // shift x by -3 mm. The content offset moves the page but not the cell.
  return TopLeftRect{
      .x = rule.offsetXMM * k + (cellX + layout.originX) * k + (cellW * k - w * k) / 2,
      .y = rule.offsetYMM * k + (cellY + layout.originY) * k + (cellH * k - h * k) / 2,
      .w = w * k,
      .h = h * k};
}

bool nUpHasSpanningSlot(const nUpSheetLayout& layout) {
  return std::any_of(layout.slots.begin(), layout.slots.end(),
                     [](const NUpSlotPlacement& s) { return s.colSpan > 1 || s.rowSpan > 1; });
}

// Items with equal keys share one prepared page, so a new property that changes the prepared
// result has to be added here as well as to the format.
std::string pageImportCacheKey(const PageItem& item) {
  return fmt::sprintf(kCacheKeyFormat, item.filePath, item.pageNo, normalizedRotation(item),
                      item.widthMM, item.heightMM, item.cropLeft, item.cropBottom, item.cropRight,
                      item.cropTop, item.scaleX, item.scaleY, boolText(item.grayscale),
                      boolText(item.isBlank), boolText(item.objectEditLive), item.objectEditRev);
}

bool nUpNeedsVisibleExtract(const PageItem& item,
                            const std::function<bool(const std::string&, int)>& hasNativeCropBox) {
  if (item.isBlank || item.objectEditLive || item.grayscale || item.pageNo < 1) return false;
  const std::string path(trimWhiteSpace(item.filePath));
  if (path.empty() || normalizedRotation(item) != 0) return false;
  const Scale scale = effectiveScale(item);
  // Scales are compared with a tolerance, so a computed 1 that is off by rounding still counts as
  // unscaled.
  if (std::abs(scale.x - 1) > kScaleTolerance || std::abs(scale.y - 1) > kScaleTolerance) {
    return false;
  }
  // A window without width or height, such as all edges at 0, means no crop at all. Edges outside
  // 0 to 1 are clamped, so -0.2 to 1.2 is the full page, while 0 to 0.5 is partial.
  const bool window = item.cropLeft < item.cropRight && item.cropBottom < item.cropTop;
  const bool partial = window && (std::max(item.cropLeft, 0.0) > kWindowEdge ||
                                  std::max(item.cropBottom, 0.0) > kWindowEdge ||
                                  std::min(item.cropRight, 1.0) < 1 - kWindowEdge ||
                                  std::min(item.cropTop, 1.0) < 1 - kWindowEdge);
  if (partial) return true;
  // Asked only when the item's own window does not settle it; without a callback the answer is no.
  return hasNativeCropBox && hasNativeCropBox(path, static_cast<int>(item.pageNo));
}

}  // namespace tarvex::imposition
