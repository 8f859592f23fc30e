// N-up sheet layout: where the page items of one output sheet go in a grid of columns and rows.
//
// From a sheet's items, an optional list of explicit slots (slot i holds item i) and the
// request's options, the layout checks the slots, turns every item into a placeable source,
// sizes the columns and rows, decides the sheet size (automatic, or the user's) and where the
// grid starts on it. The page box of each source (one rule for both sheet writers) and the crop
// marks follow from that. Lengths are millimetres; page boxes handed to writers are points from
// the sheet's top-left corner, y downwards.
//
// Sources: an item that is only turned by a quarter turn is placed from its own file and turned
// by the writer (a rotated page of a large file costs no copy); every other item is prepared
// once per request through the caller's preparer, keyed by everything that changes the
// prepared page, so an item used on many sheets, or many times on one, is prepared once.
// Thread rules: no state of its own; the preparation cache belongs to one request and its task.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "imposition/sheet_setup.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageimport/page_writer.hpp"

namespace tarvex::imposition {

inline constexpr int64_t kMaxNUpCells = 10000;
// No result page side may exceed this (5080 mm and a hair).
inline constexpr double kMaxSheetSidePt = 14400.01;

// A slot of the grid; spans below 1 read as 1.
struct NUpSlotPlacement {
  int64_t col = 0;
  int64_t row = 0;
  int64_t colSpan = 0;
  int64_t rowSpan = 0;

  bool operator==(const NUpSlotPlacement&) const = default;
};

// The options of one n-up request (every sheet of it): the grid on the sheet.
struct NUpOptions : SheetSetup {
  int64_t cols = 0;
  int64_t rows = 0;
  double gapXMM = 0;
  double gapYMM = 0;
  std::vector<NUpSlotPlacement> slots;  // for every sheet that brings none
};

// JSON: lenient about absent keys; a fractional number for an integer field is an error naming
// the field (std::invalid_argument).
void from_json(const nlohmann::json& j, NUpSlotPlacement& slot);
void to_json(nlohmann::json& j, const NUpSlotPlacement& slot);
void from_json(const nlohmann::json& j, NUpOptions& options);

// The crop-mark gap, length and bleed of a request in mm: all 0 with crop marks off.
struct NUpMarkSpec {
  double gapMM = 0;
  double lenMM = 0;
  double bleedMM = 0;
};

// One page item of a sheet as the writers place it.
struct nUpSource {
  std::string path;
  int pageNo = 1;
  double wMM = 0;  // as the page shows on the sheet, before fitting
  double hMM = 0;
  std::string label;     // the page's name in messages
  bool isBlank = false;  // its cell stays empty
  int rotation = 0;      // the turn the writer applies; 0 for every prepared source
};

struct nUpGridMetrics {
  std::vector<double> colW;
  std::vector<double> rowH;
  double gapX = 0;
  double gapY = 0;

  // Sum of the widths plus (cols − 1) gaps; likewise the height.
  std::pair<double, double> contentSize() const;
};

struct nUpSheetLayout {
  std::vector<nUpSource> sources;
  nUpGridMetrics metrics;
  double outW = 0;  // sheet size, mm
  double outH = 0;
  double originX = 0;  // grid's top-left corner from the sheet's, mm
  double originY = 0;
  std::vector<NUpSlotPlacement> slots;  // empty: automatic filling
};

// What the layout asks of page import; the request hands the real engine, tests a stub.
struct NUpPreparer {
  // The item prepared into a placeable page, its intermediate files named by `prefix`.
  std::function<Result<pageimport::PageImportRef>(std::string_view prefix, const PageItem& item)>
      prepare;
  // The page carries a crop box of its own.
  std::function<bool(const std::string& path, int pageNo)> hasNativeCropBox;
  // The size at which the item shows (its own, else the file's page size).
  std::function<Result<SizeMM>(const std::string& path, const PageItem& item)> displaySize;
};

// Prepared pages of one request by `pageImportCacheKey`.
using NUpPrepareCache = std::map<std::string, pageimport::PageImportRef>;

// How the boxes are drawn: scaling and the content offset (mm), from the request's options.
struct NUpBoxRule {
  bool fitToPage = false;
  bool stretchToFill = false;
  double bleedMM = 0;  // the crop-mark bleed
  double offsetXMM = 0;
  double offsetYMM = 0;
};
NUpBoxRule nUpBoxRule(const NUpOptions& options, const NUpMarkSpec& marks);

// The layout of sheet `sheetIndex` (0-based). The first failing check ends it with its message.
[[nodiscard]] Result<nUpSheetLayout> layoutNUpSheet(std::span<const PageItem> items,
                                                    std::span<const NUpSlotPlacement> slots,
                                                    const NUpPreparer& preparer,
                                                    NUpPrepareCache& cache,
                                                    const NUpMarkSpec& marks,
                                                    const NUpOptions& options, int sheetIndex);

// Every slot inside the grid and none overlapping; an empty list passes.
[[nodiscard]] Status validateNUpSlots(int64_t cols, int64_t rows,
                                      std::span<const NUpSlotPlacement> slots);

std::string nUpSourceLabel(size_t index, const PageItem& item);

// The unprepared source of an item that is only turned by a quarter turn; nothing when the item
// must be prepared instead.
std::optional<nUpSource> nUpRotationOnlySource(const NUpPreparer& preparer, size_t index,
                                               const PageItem& item);

[[nodiscard]] nUpGridMetrics computeNUpGridMetrics(int64_t cols, int64_t rows,
                                                   std::span<const nUpSource> sources,
                                                   std::span<const NUpSlotPlacement> slots,
                                                   double gapX, double gapY);
// Spreads what `need` lacks of the spanned sizes plus their inner gaps evenly over them.
void growSpanAxis(std::vector<double>& sizes, int64_t first, int64_t span, double gap, double need);

// False when the content has no size, or a negative gap would start a column (row) before the
// first one.
bool nUpGapKeepsCellsOnSheet(const nUpGridMetrics& metrics);

// The box (pt, from the sheet's top-left) source `index` is drawn in; nothing for a blank
// source or one without a path.
std::optional<TopLeftRect> nUpPageBox(const nUpSheetLayout& layout, size_t index,
                                      const NUpBoxRule& rule);

// Some slot of the layout spans more than one column or row.
bool nUpHasSpanningSlot(const nUpSheetLayout& layout);

std::string pageImportCacheKey(const PageItem& item);

// The item's visible area must be cut out of a multi-page file before preparation: an upright,
// unscaled page of a file with a partial crop window or a crop box of its own.
bool nUpNeedsVisibleExtract(const PageItem& item,
                            const std::function<bool(const std::string&, int)>& hasNativeCropBox);

}  // namespace tarvex::imposition
