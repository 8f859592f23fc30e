/*
 * Turns a list of n-up sheets into the pages of one new PDF and answers a page item for each.
 * nUpPageSet does the work in a fixed order: check the options, redirect cropped pages to one-page
 * extracts, lay out every sheet, write them together, then keep the result. nUpPages wraps a
 * single list of items as one sheet and takes the same path. The extracts and prepared pages live
 * in one temporary folder that must last until writing is over, because the layouts refer to files
 * in it.
 */
#include "imposition/nup_pages.hpp"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "core/json_fields.hpp"
#include "imposition/nup_sheets_write.hpp"
#include "pageimport/page_extract.hpp"
#include "pageimport/page_import.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSheets = "N-up할 페이지가 없습니다";
constexpr const char* kBadGrid = "N-up 가로·세로 칸 수는 각각 1 이상이어야 합니다";
// A printf pattern, like kPreparing and kPlacing below, so it goes through fmt::sprintf with int
// arguments; the placeholders and the argument types have to stay in step.
constexpr const char* kTooManyCells = "N-up 전체 배열 칸 수는 %d 이하여야 합니다";
constexpr const char* kBadGap = "가로·세로 간격은 -2000~2000mm 범위여야 합니다";
constexpr const char* kNoResult = "N-up 결과를 만들지 못했습니다";
// Begins with a particle that attaches to the last label, so it is appended without a space.
constexpr const char* kWarningTail = "는 PDF 구조 호환 문제로 벡터 호환 재작성 후 배치했습니다.";
constexpr const char* kSplitting = "원본 페이지를 나누는 중…";
constexpr const char* kPreparing = "페이지 준비 중… (%d/%d)";
constexpr const char* kPlacing = "배치 중… (%d/%d)";
constexpr std::string_view kPhase = "work";
constexpr std::string_view kWorkPrefix = "pdf-merge-nup-";
constexpr std::string_view kResultPrefix = "pdf-merge-nup-";

constexpr double kMaxGapMM = 2000;

// The order matters: the grid check guarantees rows of at least 1 before anything is divided by
// it.
Status checkOptions(size_t sheetCount, const NUpOptions& o) {
  if (sheetCount == 0) return fail(ErrorKind::invalidArgument, kNoSheets);
  if (o.cols < 1 || o.rows < 1) return fail(ErrorKind::invalidArgument, kBadGrid);
  // Dividing first keeps huge values from overflowing the product. Were the limit 100, 3 rows
  // would allow 100 / 3 = 33 columns; 34 is refused before cols * rows is ever computed.
  if (kMaxNUpCells / o.rows < o.cols || o.cols * o.rows > kMaxNUpCells) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kTooManyCells, static_cast<int>(kMaxNUpCells)));
  }
  // Written as "not inside the range" so that NaN, for which every comparison is false, is refused
  // too. Both ends, -2000 and 2000, are accepted.
  if (!(o.gapXMM >= -kMaxGapMM && o.gapXMM <= kMaxGapMM) ||
      !(o.gapYMM >= -kMaxGapMM && o.gapYMM <= kMaxGapMM)) {
    return fail(ErrorKind::invalidArgument, kBadGap);
  }
  return checkSheetSetup(o, kNUpSheetMessages);
}

// Without crop marks the whole spec stays at its defaults, so a bleed set in the options has no
// effect either.
NUpMarkSpec markSpecOf(const NUpOptions& o) {
  if (!o.cropMarks) return {};
  return {.gapMM = o.cropMarkGapMM, .lenMM = o.cropMarkLenMM, .bleedMM = o.bleedMM};
}

// The page geometry of the request's files, asked once per file. A request asks about the same
// file once or more per item, and the geometry store does not always keep an answer (a file the
// page released is read again on every ask), so a 1,000-page file would have its page tree
// walked thousands of times.
class RequestGeometry {
 public:
  explicit RequestGeometry(VisibleInfoStore& store) : store_(store) {}
  RequestGeometry(const RequestGeometry&) = delete;
  RequestGeometry& operator=(const RequestGeometry&) = delete;

  bool hasNativeCropBox(const std::string& path, int pageNo) {
    const VisibleInfo info = infoOf(path);
    // An unreadable file or a page number outside it answers false. The test for less than 1 must
    // come before the cast, which would turn a negative number into a huge index.
    if (!info || pageNo < 1 || static_cast<size_t>(pageNo) > info->nativeCrop.size()) return false;
    return info->nativeCrop[static_cast<size_t>(pageNo - 1)];
  }

  // Unreadable counts as one page: prepared from the file.
  int64_t pageCount(const std::string& path) {
    // Since one-page files are not split, an unreadable file is left alone by
    // redirectCroppedSources.
    const VisibleInfo info = infoOf(path);
    return info ? static_cast<int64_t>(info->dims.size()) : 1;
  }

 private:
  VisibleInfo infoOf(const std::string& path) {
    // The lock is held while the store reads the file, so two callers asking for the same path
    // cannot both start a read. The price is that questions about other files wait as well.
    std::lock_guard lock(mu_);
    auto it = seen_.find(path);
    if (it == seen_.end()) {
      auto info = store_.fileVisibleInfo(path);
      // A failed read is stored as null and not tried again during this request.
      it = seen_.emplace(path, info ? *info : nullptr).first;
    }
    return it->second;
  }

  VisibleInfoStore& store_;
  std::mutex mu_;
  std::map<std::string, VisibleInfo, std::less<>> seen_;  // null: unreadable
};

// The callbacks keep references to ctx, work and geometry, so all three must outlive the returned
// preparer. The import options are a local copy and are therefore captured by value.
NUpPreparer preparerOf(const pageops::PageOpContext& ctx, const TempDir& work,
                       RequestGeometry& geometry) {
  // Copied so that its crop box question can be replaced: page import then gets the same
  // per-request answers as the layout, and ctx stays unchanged.
  pageimport::PageImportOptions import = ctx.import;
  import.hasNativeCropBox = [&geometry](const std::string& path, int pageNo) {
    return geometry.hasNativeCropBox(path, pageNo);
};
return {
    .prepare =
        [&ctx, &work, import](std::string_view prefix, const PageItem& item) {
          return pageimport::preparePageImport(ctx.geometry, work.path(), prefix, item, import);
        },
    .hasNativeCropBox = [&geometry](const std::string& path,
                                    int pageNo) { return geometry.hasNativeCropBox(path, pageNo); },
    .displaySize = [](const std::string& path,
                      const PageItem& item) { return pageimport::pageDisplaySizeMM(path, item); },
};
}  // namespace

// The page number is all digits after the last "#", so a path that contains "#" itself cannot
// collide: "a#1" with page 2 gives "a#1#2".
std::string extractKey(const std::string& path, int pageNo) {
  return fmt::format("{}#{}", path, pageNo);
}

}  // namespace tarvex::imposition

void from_json(const nlohmann::json& j, NUpSheet& sheet) {
  // Null passes and leaves the sheet as it was; an array, a string or a number throws.
  if (!j.is_object() && !j.is_null()) {
    throw std::invalid_argument("NUpSheet: 객체가 아닙니다");
  }
  if (!j.is_object()) return;
  // A sheet holds at most one page per cell.
  if (auto it = j.find("items"); it != j.end() && !it->is_null()) {
    // The entries are checked against the cell limit before they are converted, so an oversized
    // list is turned away before a page item is built for each entry.
    checkEntries(*it, "items", static_cast<size_t>(kMaxNUpCells));
    sheet.items = it->get<std::vector<PageItem>>();
  }
  if (auto it = j.find("slots"); it != j.end() && !it->is_null()) {
    checkEntries(*it, "slots", static_cast<size_t>(kMaxNUpCells));
    sheet.slots = it->get<std::vector<NUpSlotPlacement>>();
  }
}

// No labels give an empty text, meaning no warning. Labels A and B give "A, B" followed directly
// by the tail.
std::string nUpRewriteWarning(std::span<const std::string> labels) {
  if (labels.empty()) return {};
  return fmt::format("{}{}", fmt::join(labels, ", "), kWarningTail);
}

namespace {

// prepareNUpCroppedSources, but empty when no item is redirected, so a request of tens of
// thousands of plain pages does not hold a second copy of all its items.
std::vector<NUpSheet> redirectCroppedSources(const pageops::PageOpContext& ctx,
                                             std::span<const NUpSheet> sheets, const TempDir& work,
                                             ProgressSink* progress) {
  RequestGeometry geometry(ctx.geometry);
  const auto hasCrop = [&geometry](const std::string& path, int pageNo) {
    return geometry.hasNativeCropBox(path, pageNo);
  };
  // The map below sorts by path, so this list is what keeps the folder numbers in the order of the
  // request.
  std::vector<std::string> order;  // files in the order first met
  std::map<std::string, std::vector<int>> wanted;
  std::map<std::string, int64_t> counts;
  for (const NUpSheet& sheet : sheets) {
    for (const PageItem& item : sheet.items) {
      if (!nUpNeedsVisibleExtract(item, hasCrop)) continue;
      const pageimport::NumberingExtractKey key = pageimport::numberingExtractKey(item);
      if (!key.eligible) continue;
      // Looked up once per path and kept here, so later items of the same file skip the geometry
      // lookup and its lock.
      auto count = counts.find(key.path);
      if (count == counts.end())
        count = counts.emplace(key.path, geometry.pageCount(key.path)).first;
      // A one-page file is already what a split would produce.
      if (count->second <= 1) continue;
      auto [it, added] = wanted.try_emplace(key.path);
      if (added) order.push_back(key.path);
      // A page that several items show is listed once for each of them.
      it->second.push_back(key.pageNo);
    }
  }
  if (order.empty()) return {};
  // The total is the same 2n that nUpPageSet reports later, so the scale does not change between
  // splitting and preparing.
  if (progress != nullptr) {
    progress->report({.phase = kPhase,
                      .current = 0,
                      .total = 2 * static_cast<int64_t>(sheets.size()),
                      .message = kSplitting});
  }
  std::map<std::string, fs::path> extracted;  // "path#page" → one-page file
  for (size_t k = 0; k < order.size(); ++k) {
    // The work folder is private and ours alone, so a numbered folder in it cannot be taken.
    const fs::path folder = work.path() / fmt::format("src-{}", k + 1);
    std::error_code ec;
    // A folder that cannot be made, like a split that fails below, skips this file only: its items
    // find no extract later and keep their original path and page.
    if (!fs::create_directory(folder, ec)) continue;
    auto files = pageimport::extractNumberingPages(order[k], wanted[order[k]], folder);
    if (!files) continue;
    for (const auto& [page, file] : *files) extracted[extractKey(order[k], page)] = file;
  }
  // Every split failed, so the answer is the same as when nothing needed one, and no copy is made.
  if (extracted.empty()) return {};
  std::vector<NUpSheet> out(sheets.begin(), sheets.end());
  for (NUpSheet& sheet : out) {
    for (PageItem& item : sheet.items) {
      // The same tests as in the first pass, made while the item still holds its original path;
      // after the redirect its key would no longer match an extract.
      if (!nUpNeedsVisibleExtract(item, hasCrop)) continue;
      const pageimport::NumberingExtractKey key = pageimport::numberingExtractKey(item);
      if (!key.eligible) continue;
      auto it = extracted.find(extractKey(key.path, key.pageNo));
      if (it == extracted.end()) continue;
      // Only the path and page number change. The crop window stays on the item and still applies
      // to the extracted page.
      item.filePath = it->second.string();
      item.pageNo = 1;
    }
  }
  return out;
}

}  // namespace

std::vector<NUpSheet> prepareNUpCroppedSources(const pageops::PageOpContext& ctx,
                                               std::span<const NUpSheet> sheets,
                                               const TempDir& work, ProgressSink* progress) {
  std::vector<NUpSheet> out = redirectCroppedSources(ctx, sheets, work, progress);
  // Empty means that nothing was redirected, so callers of this function get a plain copy and need
  // not know the convention.
  if (out.empty()) out.assign(sheets.begin(), sheets.end());
  return out;
}

Result<std::vector<PageItem>> nUpPageSet(const pageops::PageOpContext& ctx, ProgressSink& progress,
                                         std::span<const NUpSheet> sheets,
                                         const NUpOptions& options) {
  if (auto st = checkOptions(sheets.size(), options); !st) return std::unexpected(st.error());
  const NUpMarkSpec marks = markSpecOf(options);
  const auto n = static_cast<int64_t>(sheets.size());
  // A single sheet reports no progress at all, neither for splitting nor for preparing or placing.
  const bool reporting = n > 1;

  // Declared ahead of everything that stores paths into it and removed when the function returns,
  // on failures as well.
  auto work = pageops::makeWorkFolder(kWorkPrefix);
  if (!work) return std::unexpected(work.error());
  const std::vector<NUpSheet> redirected =
      redirectCroppedSources(ctx, sheets, *work, reporting ? &progress : nullptr);
  // A view either of the caller's sheets or of the redirected copy, which is why that copy is kept
  // in a named variable until the end.
  const std::span<const NUpSheet> laid =
      redirected.empty() ? sheets : std::span<const NUpSheet>(redirected);

  RequestGeometry geometry(ctx.geometry);
  const NUpPreparer preparer = preparerOf(ctx, *work, geometry);
  // Shared by all sheets, so an item that appears on several of them is prepared once.
  NUpPrepareCache cache;
  std::vector<nUpSheetLayout> layouts;
  layouts.reserve(laid.size());
  for (size_t i = 0; i < laid.size(); ++i) {
    // Asked before each sheet, so a stop request takes effect between sheets and not in the middle
    // of a layout.
    if (auto st = errIfStopped(ctx.stop); !st) return std::unexpected(st.error());
    if (reporting) {
      const std::string message =
          fmt::sprintf(kPreparing, static_cast<int>(i) + 1, static_cast<int>(n));
      // Preparing fills the first half of the scale: three sheets report 0, 1 and 2 of 6, although
      // the message counts from 1.
      progress.report({.phase = kPhase,
                       .current = static_cast<int64_t>(i),
                       .total = 2 * n,
                       .message = message});
    }
    // A sheet's own slots win over those in the options. If both are empty, the layout fills the
    // grid row by row.
    const std::vector<NUpSlotPlacement>& slots =
        laid[i].slots.empty() ? options.slots : laid[i].slots;
    auto layout =
        layoutNUpSheet(laid[i].items, slots, preparer, cache, marks, options, static_cast<int>(i));
    if (!layout) return std::unexpected(layout.error());
    layouts.push_back(std::move(*layout));
  }

  // Reserved only after every sheet has been laid out, so a layout error ends the request before a
  // result file exists.
  auto result = pageops::reserveResult(kResultPrefix);
  if (!result) return std::unexpected(result.error());
  pageimport::progressFunc onPlaced;
  if (reporting) {
    // Placing fills the second half: with three sheets, the first one done is 3 + 1 = 4 of 6. The
    // count n is captured by value, progress by reference, which holds because the writer runs
    // within this call.
    onPlaced = [&progress, n](int done, int total) {
      const std::string message = fmt::sprintf(kPlacing, done, total);
      progress.report({.phase = kPhase, .current = n + done, .total = 2 * n, .message = message});
    };
  }
  auto labels =
      writeNUpSheets(ctx, result->path(), *work, layouts, nUpDrawOptions(options, marks), onPlaced);
  if (!labels) return std::unexpected(labels.error());
  // Kept only after writing succeeded; an earlier return leaves the result unregistered.
  auto kept = pageops::keepResult(ctx, *result);
  if (!kept) return std::unexpected(kept.error());

  // All sheets share one file, so every item carries the same warning, even if the rewritten page
  // was placed on just one of them.
  const std::string warning = nUpRewriteWarning(*labels);
  std::vector<PageItem> items;
  items.reserve(layouts.size());
  for (size_t i = 0; i < layouts.size(); ++i) {
    PageItem item;
    item.filePath = kept->string();
    // Pages were written in the order of the layouts, so layout i is page i + 1 of the result.
    item.pageNo = static_cast<int64_t>(i) + 1;
    item.widthMM = layouts[i].outW;
    item.heightMM = layouts[i].outH;
    item.warning = warning;
    items.push_back(std::move(item));
  }
  return items;
}

Result<PageItem> nUpPages(const pageops::PageOpContext& ctx, ProgressSink& progress,
                          std::span<const PageItem> items, const NUpOptions& options) {
  // The items are copied into the sheet. An empty list passes the options check, since there is
  // one sheet, and is refused later by the layout.
  const NUpSheet sheet{.items = {items.begin(), items.end()}, .slots = {}};
  auto results = nUpPageSet(ctx, progress, std::span(&sheet, 1), options);
  if (!results) return std::unexpected(results.error());
  // Guards front(), which must not be called on an empty vector.
  if (results->size() != 1) return fail(ErrorKind::failed, kNoResult);
  return results->front();
}

}  // namespace tarvex::imposition
