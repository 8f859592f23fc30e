/*
 * Turns numbering options into labels drawn in boxes on a page. The JSON converters fill the
 * options without judging box edges or numbers; planNumbering then checks everything and yields a
 * plan with one label per box. stampNumbering makes that plan, gets the font and hands stampPage a
 * callback that draws the plan onto the page, and the batch entry point does the same for each
 * job. Positions are worked out in points from the page's top-left corner, with y growing
 * downwards.
 */
#include "imposition/numbering_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/units.hpp"
#include "core/json_fields.hpp"
#include "pageimport/stamp_font.hpp"
#include "pageops/option_fields.hpp"
#include "printprep/stamp_font.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

// A fraction of the page side, not points: on a page 600 pt wide a box must be at least 1.2 pt
// wide.
constexpr double kMinBoxSide = 0.002;
constexpr double kDefaultSizePt = 10;
constexpr double kMinSizePt = 4;
constexpr double kMaxSizePt = 200;
constexpr int64_t kMaxDigits = 12;
// At 10 pt the inset is 1.5 pt. Below about 6.7 pt the share falls under kMinInsetPt, which then
// takes over.
constexpr double kInsetShare = 0.15;
constexpr double kMinInsetPt = 1;
constexpr double kCenterDrop = 0.35;  // of the size: a centred baseline sits this far below
// Keeps the baseline at least 0.6 of the size below the box's top edge, so that text in a very
// flat box doesn't climb far above it.
constexpr double kMinBaselineShare = 0.6;

constexpr const char* kNoBoxes = "번호를 찍을 영역을 하나 이상 지정하세요";
constexpr const char* kTooManyBoxes = "영역은 한 번에 %d개까지 지정할 수 있습니다";
constexpr const char* kBoxFailed = "영역 %d";
constexpr const char* kBoxRange = "영역 좌표는 0~1 범위여야 합니다";
constexpr const char* kBoxTooSmall = "영역이 너무 작습니다";
constexpr const char* kBadSize = "글자 크기는 4~200pt 여야 합니다";
constexpr const char* kBadAlign = "정렬은 left, center, right 중 하나여야 합니다";
constexpr const char* kBadPageIndex = "페이지 위치는 0 이상이어야 합니다";
constexpr const char* kCountMismatch = "번호 개수가 영역 수와 다릅니다";
constexpr const char* kNegative = "번호는 0 이상이어야 합니다";
constexpr const char* kTooLarge = "번호가 너무 큽니다";
constexpr const char* kFontSetFailed = "글꼴 설정 실패";
constexpr const char* kDrawFailed = "넘버링 텍스트 그리기 실패";
constexpr const char* kFault = "넘버링 적용 중 오류: %s";
constexpr const char* kNoJobs = "넘버링할 페이지가 없습니다";
constexpr const char* kProgress = "넘버링 중… (%d/%d)";
constexpr const char* kJobFailed = "%d페이지 넘버링 실패";
constexpr std::string_view kFontBase = "Nmb";
constexpr std::string_view kImportLabel = "넘버링";

const StampPageSpec kPageSpec{"pdf-merge-numbering-", "numbering", "numbering-overlay.pdf", kFault,
                              nullptr};
const pageops::PageBatchSpec kBatchSpec{"pdf-merge-numbering-src-", nullptr, kProgress, kJobFailed};

// A missing or null key gives an empty list, which numberingLabels takes as "generate the
// numbers". Any other value that isn't a list throws.
std::vector<int64_t> readIntList(const nlohmann::json& j, std::string_view key) {
  std::vector<int64_t> out;
  if (!j.is_object() || !j.contains(key) || j.at(key).is_null()) return out;
  const nlohmann::json& list = j.at(key);
  if (!list.is_array()) {
    throw std::invalid_argument(fmt::format("NumberingOptions.{} 값이 목록이 아닙니다", key));
  }
  for (size_t i = 0; i < list.size(); ++i) {
    int64_t v = 0;
    // Each entry is wrapped in a one-field object so that OptionFields applies the same integer
    // rules as for single fields. Its error would name only "v", so it is replaced by one giving
    // the key and the index.
    const nlohmann::json one = {{"v", list[i]}};
    try {
      pageops::OptionFields(one, "").read("v", v);
    } catch (const std::invalid_argument&) {
      throw std::invalid_argument(
          fmt::format("NumberingOptions.{}[{}] 값이 정수가 아닙니다: {}", key, i, list[i].dump()));
    }
    out.push_back(v);
  }
  return out;
}

// a + b × c without wrapping; nullopt past the 64-bit range.
std::optional<int64_t> mulAdd(int64_t a, int64_t b, int64_t c) {
  int64_t product = 0;
  int64_t sum = 0;
  // The builtins return true on overflow instead of running into undefined signed arithmetic. The
  // sum is computed only once the product is known to fit.
  if (__builtin_mul_overflow(b, c, &product) || __builtin_add_overflow(a, product, &sum)) {
    return std::nullopt;
  }
  return sum;
}

Status writeNumberingPDFNow(const fs::path& out, const pageimport::PageImportRef* source,
                            const TempDir& work, const StampFont& font, double widthMM,
                            double heightMM, const NumberingPlan& plan) {
  auto canvas = StampCanvas::open(source, work, widthMM, heightMM, kImportLabel);
  if (!canvas) return std::unexpected(canvas.error());
  pageimport::PageWriter& doc = canvas->doc();
  auto family = pageimport::addStampUTF8Font(&doc, kFontBase, font.path, font.bytes, font.subsets);
  if (!family) return std::unexpected(family.error());
  // Font and size must be set before the loop, because textWidth measures with the current font.
  if (auto st = doc.setFont(*family, plan.fontSizePt); !st) {
    return failWrapped(kFontSetFailed, st.error());
  }
  doc.setFillColor(writerColor(plan.color));
  for (size_t i = 0; i < plan.boxes.size(); ++i) {
    // Boxes and labels are parallel lists; planNumbering guarantees equal lengths, so this index
    // needs no check.
    const std::string& label = plan.labels[i];
    const LabelPosition at = numberingLabelPosition(
        plan.boxes[i], canvas->widthPt(), canvas->heightPt(), plan.fontSizePt, doc.textWidth(label),
        plan.align, plan.vAlign, plan.baselineMM);
    doc.text(at.x, at.baseline, label);
    // text() returns nothing to test; the writer keeps its error, so it is asked after each label
    // and the first failure stops the page before close.
    if (doc.error()) return failWrapped(kDrawFailed, *doc.error());
  }
  return canvas->close(out);
}

}  // namespace

// Takes the edges as they come. Order, range and minimum size are left to normalizeNumberingBox,
// so a box dragged from right to left is still accepted here.
PageFractionRect numberingBoxFromJson(const nlohmann::json& j) {
  PageFractionRect box;
  const pageops::OptionFields f(j, "NumberingBox");
  f.read("left", box.left);
  f.read("top", box.top);
  f.read("right", box.right);
  f.read("bottom", box.bottom);
  return box;
}

nlohmann::json numberingBoxJson(const PageFractionRect& box) {
  return {{"left", box.left}, {"top", box.top}, {"right", box.right}, {"bottom", box.bottom}};
}

void from_json(const nlohmann::json& j, NumberingOptions& o) {
  // Resets first, so nothing from an object being reused survives when a field is absent.
  o = {};
  const pageops::OptionFields f(j, "NumberingOptions");
  o.numbers = readIntList(j, "numbers");
  f.read("startNumber", o.startNumber);
  f.read("increment", o.increment);
  f.read("pageIndex", o.pageIndex);
  f.read("sameNumber", o.sameNumber);
  f.read("digitCount", o.digitCount);
  f.read("fontPath", o.fontPath);
  f.read("fontSizePt", o.fontSizePt);
  f.read("color", o.color);
  f.read("baselineMM", o.baselineMM);
  f.read("align", o.align);
  f.read("vAlign", o.vAlign);
  // Missing or null boxes leave the list empty; that isn't an error here, but planNumbering
  // refuses it later.
  if (j.is_object() && j.contains("boxes") && !j.at("boxes").is_null()) {
    checkEntries(j.at("boxes"), "boxes", kMaxNumberingBoxes);
    // Read as a list first, so that a list of another kind fails as it always has.
    for (const nlohmann::json& box : j.at("boxes").get<std::vector<nlohmann::json>>()) {
      o.boxes.push_back(numberingBoxFromJson(box));
    }
  }
}

void to_json(nlohmann::json& j, const NumberingOptions& o) {
  // Starts as an explicit array, so that options without boxes are written as [] and not as null.
  nlohmann::json boxes = nlohmann::json::array();
  for (const PageFractionRect& box : o.boxes) boxes.push_back(numberingBoxJson(box));
  j = {{"numbers", o.numbers},
       {"startNumber", o.startNumber},
       {"increment", o.increment},
       {"pageIndex", o.pageIndex},
       {"sameNumber", o.sameNumber},
       {"digitCount", o.digitCount},
       {"fontPath", o.fontPath},
       {"fontSizePt", o.fontSizePt},
       {"color", o.color},
       {"baselineMM", o.baselineMM},
       {"align", o.align},
       {"vAlign", o.vAlign},
       {"boxes", boxes}};
}

void from_json(const nlohmann::json& j, NumberingPageJob& job) {
  job = {};
  pageops::OptionFields(j, "NumberingPageJob");  // refuses anything but an object
  // A missing or null item leaves the default PageItem in place.
  if (j.is_object() && j.contains("item") && !j.at("item").is_null()) {
    job.item = j.at("item").get<PageItem>();
  }
  if (j.is_object() && j.contains("opts")) job.opts = j.at("opts").get<NumberingOptions>();
}

void to_json(nlohmann::json& j, const NumberingPageJob& job) {
  j = {{"item", job.item}, {"opts", job.opts}};
}

Result<PageFractionRect> normalizeNumberingBox(const PageFractionRect& box) {
  // Lets a box be given from any corner: left 0.6 and right 0.2 become 0.2 and 0.6.
  const PageFractionRect b{std::min(box.left, box.right), std::min(box.top, box.bottom),
                           std::max(box.left, box.right), std::max(box.top, box.bottom)};
  // Written so that a NaN edge fails too.
  if (!(b.left >= 0 && b.top >= 0 && b.right <= 1 && b.bottom <= 1)) {
    return fail(ErrorKind::invalidArgument, kBoxRange);
  }
  // Also stops a NaN right or bottom edge. std::min and std::max both return their first argument
  // then, so the side shrinks to zero and passes the range check above.
  if (!(b.right - b.left >= kMinBoxSide && b.bottom - b.top >= kMinBoxSide)) {
    return fail(ErrorKind::invalidArgument, kBoxTooSmall);
  }
  return b;
}

Result<std::vector<PageFractionRect>> normalizeNumberingBoxes(
    const std::vector<PageFractionRect>& boxes) {
  if (boxes.empty()) return fail(ErrorKind::invalidArgument, kNoBoxes);
  if (boxes.size() > kMaxNumberingBoxes) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kTooManyBoxes, static_cast<int>(kMaxNumberingBoxes)));
  }
  std::vector<PageFractionRect> out;
  for (size_t i = 0; i < boxes.size(); ++i) {
    auto b = normalizeNumberingBox(boxes[i]);
    // Boxes are counted from 1 in the message, so a fault in boxes[1] reads "영역 2: ...". The first
    // bad box ends the run.
    if (!b) return failWrapped(fmt::sprintf(kBoxFailed, static_cast<int>(i) + 1), b.error());
    out.push_back(*b);
  }
  return out;
}

// padNumberLabel(7, 3) gives "007" and padNumberLabel(12345, 3) stays "12345"; digits 0 counts as
// 1, so nothing is padded. A negative number would get its zeros before the minus sign, so callers
// must refuse it first, as numberingLabels does.
std::string padNumberLabel(int64_t number, int64_t digits) {
  const auto width = static_cast<size_t>(std::clamp<int64_t>(digits, 1, kMaxDigits));
  std::string text = std::to_string(number);
  // The test also protects the subtraction, which is unsigned and would wrap for a text longer
  // than the width.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// An explicit list is used as it is, and then start, increment, page index and sameNumber play no
// part. Otherwise the numbers are generated, one per box. Both kinds pass the same count and sign
// checks before being padded.
Result<std::vector<std::string>> numberingLabels(const NumberingOptions& o, size_t boxCount) {
  std::vector<int64_t> numbers = o.numbers;
  if (numbers.empty()) {
    if (o.pageIndex < 0) return fail(ErrorKind::invalidArgument, kBadPageIndex);
    const int64_t step = o.increment == 0 ? 1 : o.increment;
    const auto n = static_cast<int64_t>(boxCount);
    for (int64_t i = 0; i < n; ++i) {
      // Numbers run on from page to page: with 4 boxes, start 100, step 1 and page index 2, the
      // boxes take positions 8 to 11 and show 108 to 111. With sameNumber every box takes position
      // 2 and shows 102.
      std::optional<int64_t> position = o.sameNumber ? o.pageIndex : mulAdd(i, o.pageIndex, n);
      std::optional<int64_t> value;
      // An overflowing position leaves value empty, so the one check below covers both
      // calculations.
      if (position) value = mulAdd(o.startNumber, step, *position);
      if (!value) return fail(ErrorKind::invalidArgument, kTooLarge);
      numbers.push_back(*value);
    }
  }
  // Can fail only for an explicit list, since the loop above adds exactly boxCount numbers.
  if (numbers.size() != boxCount) return fail(ErrorKind::invalidArgument, kCountMismatch);
  std::vector<std::string> labels;
  for (int64_t v : numbers) {
    // A negative increment is allowed for counting down, but it is refused as soon as a number
    // drops below 0: start 1, step -1 fails at the third position.
    if (v < 0) return fail(ErrorKind::invalidArgument, kNegative);
    labels.push_back(padNumberLabel(v, o.digitCount));
  }
  return labels;
}

// Example: a 600 x 800 pt page and a box from 0.1, 0.1 to 0.3, 0.2 give a corner at 60, 80 and a
// size of 120 x 80. At 10 pt, with text 20 wide, x is 61.5 for left, 110 for center and 158.5 for
// right; the baseline is 91.5 for top, 123.5 for center and 158.5 otherwise.
LabelPosition numberingLabelPosition(const PageFractionRect& box, double pageWidthPt,
                                     double pageHeightPt, double fontSizePt, double textWidthPt,
                                     std::string_view align, std::string_view vAlign,
                                     double baselineMM) {
  const double bx = box.left * pageWidthPt;
  const double by = box.top * pageHeightPt;
  const double bw = (box.right - box.left) * pageWidthPt;
  const double bh = (box.bottom - box.top) * pageHeightPt;
  const double inset = std::max(kMinInsetPt, kInsetShare * fontSizePt);
  LabelPosition at;
  if (align == "left") {
    at.x = bx + inset;
  } else if (align == "right") {
    at.x = bx + bw - inset - textWidthPt;
  } else {
    // Text wider than the box makes the difference negative, so it sticks out equally on both
    // sides.
    at.x = bx + (bw - textWidthPt) / 2;
  }
  if (vAlign == "top") {
    at.baseline = by + inset + fontSizePt;
  } else if (vAlign == "center") {
    at.baseline = by + bh / 2 + kCenterDrop * fontSizePt;
  } else {
    at.baseline = by + bh - inset;
  }
  // In a box 4 pt high whose top is at 80, bottom alignment at 10 pt gives 82.5, and this raises
  // it to 86. The user's offset is added afterwards, so a negative one can still move the label
  // above this limit.
  at.baseline = std::max(at.baseline, by + kMinBaselineShare * fontSizePt);
  at.baseline += baselineMM * units::kPointsPerMM;
  return at;
}

Result<NumberingPlan> planNumbering(const NumberingOptions& o) {
  NumberingPlan plan;
  auto boxes = normalizeNumberingBoxes(o.boxes);
  if (!boxes) return std::unexpected(boxes.error());
  plan.boxes = std::move(*boxes);
  // Zero, negative and NaN sizes all fail the comparison and become 10 pt. A positive size outside
  // 4 to 200, such as 3, is refused below instead of being adjusted.
  plan.fontSizePt = o.fontSizePt > 0 ? o.fontSizePt : kDefaultSizePt;
  if (!(plan.fontSizePt >= kMinSizePt && plan.fontSizePt <= kMaxSizePt)) {
    return fail(ErrorKind::invalidArgument, kBadSize);
  }
  auto align = normalizeStampAlign(o.align);
  if (!align) return fail(ErrorKind::invalidArgument, kBadAlign);
  plan.align = *align;
  plan.vAlign = normalizePageNumberVAlign(o.vAlign);
  auto font = printprep::resolveStampFontPath(o.fontPath);
  if (!font) return std::unexpected(font.error());
  plan.fontPath = *font;
  // Passing the number of checked boxes is what ties the labels to them one to one.
  auto labels = numberingLabels(o, plan.boxes.size());
  if (!labels) return std::unexpected(labels.error());
  plan.labels = std::move(*labels);
  plan.color = numberingHexRGB(o.color);
  // A NaN or infinite offset would carry into every baseline, so it counts as no offset.
  plan.baselineMM = std::isfinite(o.baselineMM) ? o.baselineMM : 0;
  return plan;
}

Result<PageItem> stampNumbering(const pageops::PageOpContext& ctx, const PageItem& item,
                                const NumberingOptions& options, const StampFontCache& fonts) {
  // Planning comes before the font is loaded and the page is touched, so bad options fail without
  // any page work.
  auto plan = planNumbering(options);
  if (!plan) return std::unexpected(plan.error());
  auto font = stampFontFor(plan->fontPath, fonts);
  if (!font) return std::unexpected(font.error());
  return stampPage(ctx, item, kPageSpec,
                   [&](const fs::path& out, const pageimport::PageImportRef* source,
                       const TempDir& work, double w, double h) {
                     return writeNumberingPDFNow(out, source, work, *font, w, h, *plan);
                   });
}

Result<std::vector<PageItem>> stampNumberingPages(const pageops::PageOpContext& ctx,
                                                  ProgressSink& progress,
                                                  const std::vector<NumberingPageJob>& jobs,
                                                  const pageops::PageBatchSeams& seams) {
  // Each job is planned separately with its own options, while the font cache handed to the
  // callback spares loading a font again. Jobs run side by side, so the callback may only read
  // what it captures.
  return stampJobBatch(
      ctx, progress, jobs, kNoJobs, kBatchSpec,
      [&](const PageItem& item, const NumberingOptions& o, const StampFontCache& fonts) {
        return stampNumbering(ctx, item, o, fonts);
      },
      seams);
}

}  // namespace tarvex::imposition
