/*
 * Turns page number options into a label drawn on a page, alone or on a bar. planPageNumber checks
 * the options, converts mm to pt and formats the label, so the later steps work from one checked
 * plan. stampPageNumber then gets the font and hands stampPage two callbacks: a check of the bar
 * against the page size and the writer that draws. The batch entry runs the same function for its
 * jobs with a shared font cache. Placement is left to small pure functions that the check and the
 * writer both call, so they agree on where the bar lies.
 */
#include "imposition/page_number_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageops/option_fields.hpp"
#include "printprep/stamp_font.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

constexpr double kDefaultSizePt = 10;
constexpr double kMaxSizePt = 200;
constexpr double kMaxBarMM = 2000;
constexpr size_t kMaxDigits = 12;
// How far the baseline lies below the middle of a line, as a share of the font size: 3.5 pt for 10
// pt text.
constexpr double kCenterDrop = 0.35;
constexpr int kLumaRed = 299;
constexpr int kLumaGreen = 587;
constexpr int kLumaBlue = 114;
// The three weights add up to 1000, so the weighted sum runs from 0 to 255000 and this limit
// equals a grey of 140.
constexpr int kBlackTextLuma = 140000;
constexpr std::string_view kDefaultBarColor = "D9EAF7";
// The name the font is registered under and then selected by; it need not match the name inside
// the font file.
constexpr const char* kFontFamily = "PageNumFont";

constexpr const char* kNegative = "쪽번호는 0 이상이어야 합니다";
constexpr const char* kTooBig = "글자 크기는 200pt 이하여야 합니다";
constexpr const char* kNegativeOffset = "여백(mm)은 0 이상이어야 합니다";
constexpr const char* kBarNotPositive = "둥근 막대의 가로·세로 크기는 0보다 커야 합니다";
constexpr const char* kBarTooLarge = "둥근 막대의 가로·세로 크기는 2000mm 이하여야 합니다";
constexpr const char* kBadBarColor = "둥근 막대 색상은 #RRGGBB 형식이어야 합니다";
constexpr const char* kBadAlign = "정렬은 left, center, right 중 하나여야 합니다";
constexpr const char* kBarPastPage = "둥근 막대 크기가 페이지 크기보다 큽니다";
constexpr const char* kBarPastSides = "좌우 여백과 둥근 막대 가로 크기가 페이지 범위를 벗어납니다";
constexpr const char* kFontLoadFailed = "글꼴을 불러오지 못했습니다";
constexpr const char* kFontSetFailed = "글꼴 설정 실패";
constexpr const char* kTextFailed = "쪽번호 텍스트 그리기 실패";
constexpr const char* kBarFailed = "쪽번호 배경 그리기 실패";
constexpr const char* kFault = "쪽번호 적용 중 오류: %s";
constexpr const char* kNoJobs = "쪽번호를 매길 페이지가 없습니다";
constexpr const char* kProgress = "쪽번호 중… (%d/%d)";
constexpr const char* kJobFailed = "%d페이지 쪽번호 실패";
constexpr std::string_view kImportLabel = "쪽번호";

const pageops::PageBatchSpec kBatchSpec{"pdf-merge-pagenum-src-", nullptr, kProgress, kJobFailed};

// Group 1 holds the run of "#", whose length is the wanted digit count.
const std::regex& placeholderPattern() {
  static const std::regex pattern(R"(\{(#+)\})");  // compiled once, read-only afterwards
  return pattern;
}

// The options checked and read, in the order the checks run.
struct PageNumberPlan {
  std::string label;
  double fontSizePt = kDefaultSizePt;
  // Already normalized and mirrored: the drawing code must not apply mirrorSide again.
  std::string align;
  std::string vAlign;
  double offsetPt = 0;
  double sidePt = 0;
  bool bar = false;
  double barWidthPt = 0;
  double barHeightPt = 0;
  Rgb255 barColor;
  fs::path fontPath;
};

// Checks run in a fixed order and the first failure is returned, so options with several mistakes
// report only the earliest. Font lookup comes after the checks on plain values.
Result<PageNumberPlan> planPageNumber(const PageNumberOptions& o) {
  PageNumberPlan plan;
  if (o.number < 0) return fail(ErrorKind::invalidArgument, kNegative);
  // A NaN size also fails the comparison and becomes 10 pt; an infinite one is refused by the next
  // check.
  plan.fontSizePt = o.fontSizePt > 0 ? o.fontSizePt : kDefaultSizePt;
  if (!(plan.fontSizePt <= kMaxSizePt)) return fail(ErrorKind::invalidArgument, kTooBig);
  // Written as negated comparisons because NaN fails every ordered comparison: "offset < 0" would
  // let it through into the positions.
  if (!(o.offsetBottomMM >= 0) || !(o.offsetSideMM >= 0)) {
    return fail(ErrorKind::invalidArgument, kNegativeOffset);
  }
  plan.offsetPt = o.offsetBottomMM * units::kPointsPerMM;
  plan.sidePt = o.offsetSideMM * units::kPointsPerMM;
  // Without the bar its size and colour are not looked at, so leftover bad values there do not
  // refuse the page.
  if (o.drawBackground) {
    if (!(o.backgroundWidthMM > 0) || !(o.backgroundHeightMM > 0)) {
      return fail(ErrorKind::invalidArgument, kBarNotPositive);
    }
    if (o.backgroundWidthMM > kMaxBarMM || o.backgroundHeightMM > kMaxBarMM) {
      return fail(ErrorKind::invalidArgument, kBarTooLarge);
    }
    auto color = parsePageNumberHexColor(o.backgroundColor);
    if (!color) return std::unexpected(color.error());
    plan.bar = true;
    plan.barColor = *color;
    plan.barWidthPt = o.backgroundWidthMM * units::kPointsPerMM;
    plan.barHeightPt = o.backgroundHeightMM * units::kPointsPerMM;
  }
  auto align = normalizeStampAlign(o.align);
  if (!align) return fail(ErrorKind::invalidArgument, kBadAlign);
  plan.align = *align;
  // Only the sides swap; a centred label stays centred. The side offset then counts from the new
  // edge: left with 15 mm becomes right with 15 mm.
  if (o.mirrorSide && plan.align != "center") plan.align = plan.align == "left" ? "right" : "left";
  // Unlike the horizontal alignment, this one has no failure path here.
  plan.vAlign = normalizePageNumberVAlign(o.vAlign);
  auto font = printprep::resolveStampFontPath(o.fontPath);
  if (!font) return std::unexpected(font.error());
  plan.fontPath = *font;
  plan.label = formatPageNumberLabel(o.format, o.prefix, o.suffix, o.number);
  return plan;
}

// The bar must lie on the page; checked once the prepared size is known, before anything is
// written, so a bar that cannot fit is refused once and not again by the fallback.
Status checkBarFits(const PageNumberPlan& plan, double widthPt, double heightPt) {
  if (!plan.bar) return ok();
  if (plan.barWidthPt > widthPt || plan.barHeightPt > heightPt) {
    return fail(ErrorKind::invalidArgument, kBarPastPage);
  }
  // On a 210 mm page a 100 mm bar with a 120 mm side offset ends at 220 mm when aligned left and
  // starts at -10 mm when aligned right; both are refused. A centred bar ignores the offset, so it
  // passes once its width fits.
  const double x = pageNumberLeftX(plan.align, widthPt, plan.sidePt, plan.barWidthPt);
  if (x < 0 || x + plan.barWidthPt > widthPt)
    return fail(ErrorKind::invalidArgument, kBarPastSides);
  return ok();
}

// Draws one page and closes it to `out`. The font must be added before it is selected, and
// selected before the label is measured, since the width places the text.
Status writePageNumberPDFNow(const fs::path& out, const pageimport::PageImportRef* source,
                             const TempDir& work, const StampFont& font, double widthMM,
                             double heightMM, const PageNumberPlan& plan) {
  auto canvas = StampCanvas::open(source, work, widthMM, heightMM, kImportLabel);
  if (!canvas) return std::unexpected(canvas.error());
  pageimport::PageWriter& doc = canvas->doc();
  const double w = canvas->widthPt();
  const double h = canvas->heightPt();
  const double s = plan.fontSizePt;
  if (auto st = doc.addUTF8FontFromSharedBytes(kFontFamily, font.bytes, font.subsets); !st) {
    return failWrapped(kFontLoadFailed, st.error());
  }
  if (auto st = doc.setFont(kFontFamily, s); !st) return failWrapped(kFontSetFailed, st.error());
  const double tw = doc.textWidth(plan.label);
  if (!plan.bar) {
    doc.setFillColor(pageimport::WriterColor::gray(0));
    doc.text(pageNumberLeftX(plan.align, w, plan.sidePt, tw),
             pageNumberTextY(plan.vAlign, h, plan.offsetPt, s), plan.label);
    if (doc.error()) return failWrapped(kTextFailed, *doc.error());
    return canvas->close(out);
  }
  // Repeated with the canvas's own size in pt, which is what the drawing below uses.
  if (auto st = checkBarFits(plan, w, h); !st) return st;
  const double bw = plan.barWidthPt;
  const double bh = plan.barHeightPt;
  const double x = pageNumberLeftX(plan.align, w, plan.sidePt, bw);
  const double y = pageNumberBarY(plan.vAlign, h, plan.offsetPt, s, bh);
  doc.setFillColor(writerColor(plan.barColor));
  // A radius of half the height makes each end a half circle.
  doc.roundedRect({x, y, bw, bh}, bh / 2, pageimport::PaintStyle::fill);
  // Text is painted in the fill colour, so the change must come after the bar and before the
  // label.
  doc.setFillColor(
      pageimport::WriterColor::gray(pageNumberBarWantsBlackText(plan.barColor) ? 0 : 1));
  // The label is centred on the bar, not aligned to the page again. For a bar 20 pt high at y =
  // 100 and 10 pt text, the baseline is 100 + 10 + 3.5 = 113.5.
  doc.text(x + (bw - tw) / 2, y + bh / 2 + kCenterDrop * s, plan.label);
  if (doc.error()) return failWrapped(kBarFailed, *doc.error());
  return canvas->close(out);
}

}  // namespace

void from_json(const nlohmann::json& j, PageNumberOptions& o) {
  // Reset first, so a reused object carries nothing over from an earlier read.
  o = {};
  const pageops::OptionFields f(j, "PageNumberOptions");
  f.read("format", o.format);
  f.read("prefix", o.prefix);
  f.read("suffix", o.suffix);
  f.read("number", o.number);
  f.read("fontPath", o.fontPath);
  f.read("fontSizePt", o.fontSizePt);
  f.read("align", o.align);
  f.read("vAlign", o.vAlign);
  f.read("mirrorSide", o.mirrorSide);
  f.read("offsetBottomMM", o.offsetBottomMM);
  f.read("offsetSideMM", o.offsetSideMM);
  f.read("drawBackground", o.drawBackground);
  f.read("backgroundWidthMM", o.backgroundWidthMM);
  f.read("backgroundHeightMM", o.backgroundHeightMM);
  f.read("backgroundColor", o.backgroundColor);
}

void to_json(nlohmann::json& j, const PageNumberOptions& o) {
  j = {{"format", o.format},
       {"prefix", o.prefix},
       {"suffix", o.suffix},
       {"number", o.number},
       {"fontPath", o.fontPath},
       {"fontSizePt", o.fontSizePt},
       {"align", o.align},
       {"vAlign", o.vAlign},
       {"mirrorSide", o.mirrorSide},
       {"offsetBottomMM", o.offsetBottomMM},
       {"offsetSideMM", o.offsetSideMM},
       {"drawBackground", o.drawBackground},
       {"backgroundWidthMM", o.backgroundWidthMM},
       {"backgroundHeightMM", o.backgroundHeightMM},
       {"backgroundColor", o.backgroundColor}};
}

void from_json(const nlohmann::json& j, PageNumberJob& job) {
  job = {};
  pageops::OptionFields(j, "PageNumberJob");  // refuses anything but an object
  // A missing or null item leaves the default PageItem instead of failing here.
  if (j.is_object() && j.contains("item") && !j.at("item").is_null()) {
    job.item = j.at("item").get<PageItem>();
  }
  if (j.is_object() && j.contains("opts")) job.opts = j.at("opts").get<PageNumberOptions>();
}

void to_json(nlohmann::json& j, const PageNumberJob& job) {
  j = {{"item", job.item}, {"opts", job.opts}};
}

std::string formatPageNumberLabel(std::string_view format, std::string_view prefix,
                                  std::string_view suffix, int64_t number) {
  const std::string t = std::to_string(std::max<int64_t>(0, number));
  // Prefix and suffix count only for a blank format; any other format ignores them.
  if (trimWhiteSpace(format).empty()) return std::string(prefix) + t + std::string(suffix);
  const std::string f(format);
  std::string out;
  size_t last = 0;
  bool any = false;
  for (auto it = std::sregex_iterator(f.begin(), f.end(), placeholderPattern());
       it != std::sregex_iterator(); ++it) {
    any = true;
    const std::smatch& m = *it;
    // Copies the literal text between the previous placeholder and this one; for "- {#} -" that is
    // "- ".
    out.append(f, last, static_cast<size_t>(m.position(0)) - last);
    const size_t digits = std::min(static_cast<size_t>(m.length(1)), kMaxDigits);
    // Pads but never cuts: "{###}" gives "042" for 42 and "1234" for 1234. The test also keeps the
    // unsigned subtraction from wrapping round.
    if (t.size() < digits) out.append(digits - t.size(), '0');
    out += t;
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  // A format such as "p." has no placeholder, so 5 gives "p.5".
  if (!any) return f + t;
  out.append(f, last);
  return out;
}

Result<Rgb255> parsePageNumberHexColor(std::string_view text) {
  std::string_view t = trimWhiteSpace(text);
  if (t.starts_with('#')) t.remove_prefix(1);
  // Tested after the "#" is removed, so a lone "#" also gives the default colour.
  if (t.empty()) t = kDefaultBarColor;
  auto color = parseHexRGB(t);
  if (!color) return fail(ErrorKind::invalidArgument, kBadBarColor);
  return *color;
}

bool pageNumberBarWantsBlackText(const Rgb255& bar) {
  // The default D9EAF7 sums to 230399 and gets black text; 203040 sums to 45040 and gets white.
  return kLumaRed * bar.r + kLumaGreen * bar.g + kLumaBlue * bar.b >= kBlackTextLuma;
}

double pageNumberTextY(std::string_view vAlign, double pageHeightPt, double offsetPt,
                       double fontSizePt) {
  double y = 0;
  if (vAlign == "top") {
    y = offsetPt + fontSizePt;
  } else if (vAlign == "center") {
    y = pageHeightPt / 2 + kCenterDrop * fontSizePt;
  } else {
    y = pageHeightPt - offsetPt;
  }
  // Keeps the baseline at least one font size below the top edge, as when a bottom offset exceeds
  // the page height. The bottom limit comes second and so has the last word; a baseline exactly on
  // the bottom edge is left there.
  y = std::max(y, fontSizePt);
  if (y > pageHeightPt) y = pageHeightPt - 1;
  return y;
}

double pageNumberBarY(std::string_view vAlign, double pageHeightPt, double offsetPt,
                      double fontSizePt, double barHeightPt) {
  double y = 0;
  if (vAlign == "top") {
    y = offsetPt;
  } else if (vAlign == "center") {
    y = (pageHeightPt - barHeightPt) / 2;
  } else {
    // Centred on the middle of a label that would stand at the offset.
    y = pageHeightPt - offsetPt - kCenterDrop * fontSizePt - barHeightPt / 2;
  }
  // The bottom limit is applied last, so a bar taller than the page would get a negative top. The
  // writer's call is preceded by checkBarFits, which refuses such a bar.
  y = std::max(y, 0.0);
  if (y + barHeightPt > pageHeightPt) y = pageHeightPt - barHeightPt;
  return y;
}

double pageNumberLeftX(std::string_view align, double pageWidthPt, double sidePt, double widthPt) {
  if (align == "left") return sidePt;
  if (align == "right") return pageWidthPt - sidePt - widthPt;
  // Anything but "left" and "right" is centred, and `sidePt` plays no part.
  return (pageWidthPt - widthPt) / 2;
}

Result<PageItem> stampPageNumber(const pageops::PageOpContext& ctx, const PageItem& item,
                                 const PageNumberOptions& options, const StampFontCache& fonts) {
  // Both callbacks below hold the plan and the font by reference, so these must live until
  // stampPage returns.
  auto plan = planPageNumber(options);
  if (!plan) return std::unexpected(plan.error());
  auto font = stampFontFor(plan->fontPath, fonts);
  if (!font) return std::unexpected(font.error());
  const StampPageSpec spec{
      "pdf-merge-pagenum-", "pagenum", "pagenum-overlay.pdf", kFault, [&](double w, double h) {
        // The page size arrives in mm, while the plan is in pt.
        return checkBarFits(*plan, w * units::kPointsPerMM, h * units::kPointsPerMM);
      }};
  return stampPage(ctx, item, spec,
                   [&](const fs::path& out, const pageimport::PageImportRef* source,
                       const TempDir& work, double w, double h) {
                     return writePageNumberPDFNow(out, source, work, *font, w, h, *plan);
                   });
}

Result<std::vector<PageItem>> stampPageNumberPages(const pageops::PageOpContext& ctx,
                                                   ProgressSink& progress,
                                                   const std::vector<PageNumberJob>& jobs,
                                                   const pageops::PageBatchSeams& seams) {
  return stampJobBatch(
      ctx, progress, jobs, kNoJobs, kBatchSpec,
      [&](const PageItem& item, const PageNumberOptions& o, const StampFontCache& fonts) {
        // Passes on the batch's font cache, so stampFontFor can look there for each job's font.
        return stampPageNumber(ctx, item, o, fonts);
      },
      seams);
}

}  // namespace tarvex::imposition
