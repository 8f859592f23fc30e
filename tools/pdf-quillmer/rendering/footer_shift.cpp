/*
 * Measures where the printed page number sits at the foot of a page and how many millimetres it
 * must move. Each page is rendered, turned and cropped, then its lower part is split into bands of
 * ink rows; a band with the size and position of a page number gives the place, and the whole
 * content box stands in when there is none. `measureFooterNumberShifts` does this for a batch
 * grouped by file. Two closing passes then compare pages with each other: spread pages are aligned
 * to a median outer gap and even pages to the median height of the odd ones.
 */
#include "rendering/footer_shift.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/printf.h>

#include "base/rotation.hpp"
#include "base/units.hpp"
#include "core/json_fields.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/scan_image.hpp"

namespace tarvex::rendering {
namespace {

constexpr double kDefaultRatio = 2.0;  // render pixels per point
// Fraction of the width ignored at each side. Spread pages use the smaller one below, as their
// numbers stand near the outer edge.
constexpr double kCentreMargin = 0.12;
constexpr double kSpreadMargin = 0.02;
constexpr int kMinImageSide = 32;
constexpr int kMinInkPerRow = 3;
constexpr int kGapRowsClosingBand = 3;
constexpr int kDashSearch = 22;
constexpr int kDashLongest = 28;
constexpr int kDashShortest = 4;

// Dividing by the ratio turns pixels into points: 144 px at 2 px per point is 72 pt, or 25.4 mm.
double pxToMM(double px, double ratio) {
  return units::ptToMM(px / ratio);
}

bool columnDarkerThan(const Bitmap& image, int column, int top, int bottom, double threshold) {
  // Rows are clamped, so a caller may pad the range past the image. The column is not, and must
  // lie inside.
  for (int y = std::max(top, 0); y <= std::min(bottom, image.height - 1); ++y) {
    if (pixelLuma(image, column, y) < threshold) return true;
  }
  return false;
}

double bandDigitLuma(const Bitmap& image, int left, int right, int top, int bottom, double paper) {
  std::vector<double> dark;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double l = pixelLuma(image, x, y);
      if (l < paper - 8) dark.push_back(l);
    }
  }
  // With no pixel more than 8 below the paper, a digit level of 40 below it is assumed, so the
  // caller still gets a usable contrast.
  if (dark.empty()) return paper - 40;
  return medianFloat(std::move(dark));
}

struct InkRow {
  int y;
  std::vector<int> xs;
};
using Band = std::vector<InkRow>;

// Collects runs of inked rows from 78% of the height down to the last row, top band first. Rows
// with fewer than 3 dark pixels count as gaps; one or two in a row are bridged, as inside a broken
// glyph, and the third closes the band. Gap rows are not stored, so a band's first and last
// entries are real ink rows.
std::vector<Band> footerBands(const Bitmap& image, double margin, double threshold) {
  const int w = image.width;
  const int h = image.height;
  const int x0 = static_cast<int>(margin * w);
  const int x1 = static_cast<int>((1 - margin) * w);
  std::vector<Band> bands;
  Band open;
  int gaps = 0;
  for (int y = static_cast<int>(0.78 * h); y < h; ++y) {
    InkRow row{y, {}};
    for (int x = x0; x < x1; ++x) {
      if (pixelLuma(image, x, y) < threshold) row.xs.push_back(x);
    }
    if (static_cast<int>(row.xs.size()) >= kMinInkPerRow) {
      open.push_back(std::move(row));
      gaps = 0;
    } else if (!open.empty() && ++gaps >= kGapRowsClosingBand) {
      bands.push_back(std::move(open));
      open.clear();
      gaps = 0;
    }
  }
  if (!open.empty()) bands.push_back(std::move(open));
  return bands;
}

// `centerMM` is the move to the right that would centre the mark, so it is positive for a mark
// left of centre. For a width of 1190 px and a mark from 500 to 540, 595 - 520 = 75 px, which at 2
// px per point is 37.5 pt or about 13.2 mm. `bottomGapMM` runs to the middle of the mark's height,
// not to its lower edge.
FooterMarkPlace placeOf(int width, int height, double ratio, double left, double right, double top,
                        double bottom) {
  return {
      .centerMM = pxToMM(width / 2.0 - (left + right) / 2.0, ratio),
      .leftGapMM = pxToMM(left, ratio),
      .rightGapMM = pxToMM(width - 1 - right, ratio),
      .bottomGapMM = pxToMM(height - 1 - (top + bottom) / 2.0, ratio),
  };
}

std::optional<FooterMarkPlace> contentBoxPlace(const Bitmap& image, int minimumCount, double ratio,
                                               double threshold) {
  std::vector<int> columns(static_cast<size_t>(image.width), 0);
  std::vector<int> rows(static_cast<size_t>(image.height), 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (pixelLuma(image, x, y) < threshold) {
        ++columns[static_cast<size_t>(x)];
        ++rows[static_cast<size_t>(y)];
      }
    }
  }
  // Blank columns tolerated inside the content: 80 px at 2 px per point, and never under 16.
  const int gap = std::max(16, static_cast<int>(std::lround(40 * ratio)));
  auto span = contentInkSpan(columns, minimumCount, gap);
  int top = -1;
  int bottom = -1;
  // Vertically there is no clustering: the box runs from the first to the last row with enough
  // ink, whatever blank space lies between.
  for (int y = 0; y < image.height; ++y) {
    if (rows[static_cast<size_t>(y)] < minimumCount) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  // A box under 40 px across or 20 px down is too small to pass for page content.
  if (!span || top < 0 || span->right - span->left < 40 || bottom - top < 20) return std::nullopt;
  return placeOf(image.width, image.height, ratio, span->left, span->right, top, bottom);
}

}  // namespace

void from_json(const nlohmann::json& j, FooterNumberShiftRequest& r) {
  const FieldReader<nlohmann::json> f(j, "FooterNumberShiftRequest");
  f.read("filePath", r.filePath);
  f.read("pageNo", r.pageNo);
  f.read("align", r.align);
  f.read("even", r.even);
  f.read("rotation", r.rotation);
  f.read("cropLeft", r.cropLeft);
  f.read("cropBottom", r.cropBottom);
  f.read("cropRight", r.cropRight);
  f.read("cropTop", r.cropTop);
}

void to_json(nlohmann::json& j, const FooterNumberShift& s) {
  j = nlohmann::json{{"found", s.found},
                     {"visualRightMM", s.visualRightMM},
                     {"offsetXMM", s.offsetXMM},
                     {"offsetYMM", s.offsetYMM},
                     {"leftGapMM", s.leftGapMM},
                     {"rightGapMM", s.rightGapMM},
                     {"bottomGapMM", s.bottomGapMM},
                     {"visualUpMM", s.visualUpMM},
                     {"verticalTargetMM", s.verticalTargetMM},
                     {"verticalMatched", s.verticalMatched},
                     {"spreadTargetMM", s.spreadTargetMM},
                     {"byContent", s.byContent}};
}

// Takes an 8 x 8 sample from each corner. The median keeps the paper level steady even if one
// whole corner is dark, since that is 64 of 256 samples. The bounds check copes with images under
// 8 px, where a corner's origin is negative.
double footerPaperLuma(const Bitmap& image) {
  std::vector<double> samples;
  samples.reserve(256);
  const int corners[4][2] = {
      {0, 0}, {image.width - 8, 0}, {0, image.height - 8}, {image.width - 8, image.height - 8}};
  for (const auto& corner : corners) {
    for (int dy = 0; dy < 8; ++dy) {
      for (int dx = 0; dx < 8; ++dx) {
        const int x = corner[0] + dx;
        const int y = corner[1] + dy;
        if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
          samples.push_back(pixelLuma(image, x, y));
        }
      }
    }
  }
  return medianFloat(std::move(samples));
}

std::optional<FooterMarkPlace> footerNumberPlaceDebug(const Bitmap& image, FooterSide side,
                                                      double ratio, double margin) {
  // Written as a negation so that NaN also falls back to the default; the ratio test below works
  // the same way.
  if (!(margin > 0 && margin < 0.5)) margin = kCentreMargin;
  if (image.width < kMinImageSide || image.height < kMinImageSide || !(ratio > 0)) {
    return std::nullopt;
  }
  const double paper = footerPaperLuma(image);
  // The strictest ink threshold goes first, so faint marks and noise count only when nothing
  // darker qualifies. The adaptive step comes last, with a delta from 8 to 21, below both fixed
  // ones.
  for (double delta : {35.0, 22.0}) {
    if (auto place = footerNumberPlaceFromInk(image, side, ratio, margin, paper, delta)) {
      return place;
    }
  }
  if (auto delta = adaptiveFooterDelta(image, paper, margin)) {
    return footerNumberPlaceFromInk(image, side, ratio, margin, paper, *delta);
  }
  return std::nullopt;
}

// Derives an ink threshold from the bottom tenth of the page for print too pale for the fixed
// ones. Null means too few dark pixels or too little contrast to tell print from noise.
std::optional<double> adaptiveFooterDelta(const Bitmap& image, double paper, double margin) {
  if (image.width < kMinImageSide || image.height < kMinImageSide) return std::nullopt;
  const int x0 = static_cast<int>(margin * image.width);
  const int x1 = static_cast<int>((1 - margin) * image.width);
  std::vector<double> dark;
  for (int y = static_cast<int>(0.9 * image.height); y < image.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double l = pixelLuma(image, x, y);
      if (l < paper - 6) dark.push_back(l);
    }
  }
  if (dark.size() < 40) return std::nullopt;
  std::sort(dark.begin(), dark.end());
  // The values are sorted darkest first, so the entry a tenth of the way in ignores a few extreme
  // specks. With paper at 240 and that entry at 220 the contrast is 20 and the delta 13. A
  // contrast of 10 gives 6.5, raised to 8; one of 40 gives 26, cut to 21.
  const double contrast = paper - dark[dark.size() / 10];
  if (contrast < 10) return std::nullopt;
  return std::clamp(0.65 * contrast, 8.0, 21.0);
}

// Finds the number's horizontal extent in a band's column histogram. Columns with at least 2 ink
// pixels form groups, split where neighbours are more than 40 apart, and the group with the most
// such columns wins; on a tie the leftmost stays. The ends then grow over weaker columns.
std::optional<FooterInkSpan> footerInkSpan(const std::vector<int>& histogram) {
  std::vector<int> columns;
  for (size_t x = 0; x < histogram.size(); ++x) {
    if (histogram[x] >= 2) columns.push_back(static_cast<int>(x));
  }
  if (columns.size() < 2) return std::nullopt;
  size_t bestStart = 0;
  size_t bestCount = 0;
  for (size_t start = 0; start < columns.size();) {
    size_t end = start + 1;
    while (end < columns.size() && columns[end] - columns[end - 1] <= 40) ++end;
    if (end - start > bestCount) {
      bestCount = end - start;
      bestStart = start;
    }
    start = end;
  }
  int left = columns[bestStart];
  int right = columns[bestStart + bestCount - 1];
  if (right - left < 8) return std::nullopt;
  const int size = static_cast<int>(histogram.size());
  // Moves an edge outwards over columns with a single ink pixel too, crossing up to 16 blank
  // columns in a row and stopping at the 17th. Its 40 steps cannot reach the inked columns of the
  // next group, which is at least 41 away.
  const auto widen = [&](int from, int direction) {
    int edge = from;
    int misses = 0;
    for (int k = 1; k <= 40; ++k) {
      const int x = from + direction * k;
      if (x < 0 || x >= size) break;
      if (histogram[static_cast<size_t>(x)] > 0) {
        edge = x;
        misses = 0;
      } else if (++misses > 16) {
        break;
      }
    }
    return edge;
  };
  left = widen(left, -1);
  right = widen(right, +1);
  if (right - left < 8) return std::nullopt;
  return FooterInkSpan{left, right};
}

// Extends one edge of the number over a pale dash beside it, as in "- 12 -". The dash must begin
// within 22 columns of the edge; otherwise, or when the image ends first, `edge` comes back
// unchanged. With `edge` 540 and direction +1, dark columns from 550 to 561 make a run of 12 and
// the result is 561.
int extendFaintSideDash(const Bitmap& image, int top, int bottom, int edge, int direction,
                        double threshold) {
  const auto inside = [&](int x) { return x >= 0 && x < image.width; };
  const auto dark = [&](int x) {
    // One row of slack above and below the band, because a pale stroke may lie just outside the
    // rows found with the stricter threshold.
    return columnDarkerThan(image, x, top - 1, bottom + 1, threshold);
  };
  int start = -1;
  for (int i = 1; i <= kDashSearch; ++i) {
    const int x = edge + direction * i;
    if (!inside(x)) return edge;
    if (dark(x)) {
      start = x;
      break;
    }
  }
  if (start < 0) return edge;
  int count = 0;
  int last = start;
  int x = start;
  // Stops after 28 columns with `x` on the next, unexamined one; the test below looks at that
  // column to tell a dash of exactly 28 from a longer line.
  while (count < kDashLongest && inside(x) && dark(x)) {
    ++count;
    last = x;
    x += direction;
  }
  // A run of more than 28 columns is a rule or a frame, not a dash beside the number.
  const bool ended = count < kDashLongest || !inside(x) || !dark(x);
  // Runs of 1 to 3 columns are treated as specks and leave the edge alone.
  return count >= kDashShortest && ended ? last : edge;
}

// Decides whether a band can be a page number; the first failed test names the verdict. On a page
// of 1190 x 1684 px the band must end at row 1515 or lower, be 6 to 71 rows high and 13 to 415
// columns wide.
FooterBandVerdict footerBandVerdict(int width, int height, int top, int bottom, int left,
                                    int right) {
  if (bottom < static_cast<int>(0.9 * height)) return FooterBandVerdict::notBottom;
  const int bandHeight = bottom - top + 1;
  if (bandHeight < 6) return FooterBandVerdict::shortBand;
  if (bandHeight > static_cast<int>(0.04 * height) + 4) return FooterBandVerdict::tall;
  const int bandWidth = right - left + 1;
  if (bandWidth <= 12) return FooterBandVerdict::narrow;
  if (bandWidth < static_cast<int>(0.35 * width)) return FooterBandVerdict::ok;
  return FooterBandVerdict::wide;
}

// Tries the bands from the bottom up with ink defined as darker than `paper - delta`. Null when no
// band gets the `ok` verdict.
std::optional<FooterMarkPlace> footerNumberPlaceFromInk(const Bitmap& image, FooterSide side,
                                                        double ratio, double margin, double paper,
                                                        double delta) {
  const auto bands = footerBands(image, margin, paper - delta);
  std::optional<FooterMarkPlace> best;
  int bestMin = 0;
  int bestMax = 0;
  for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
    const int top = band->front().y;
    const int bottom = band->back().y;
    std::vector<int> histogram(static_cast<size_t>(image.width), 0);
    int inkLeft = image.width;
    int inkRight = -1;
    for (const auto& row : *band) {
      for (int x : row.xs) {
        ++histogram[static_cast<size_t>(x)];
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
    }
    auto span = footerInkSpan(histogram);
    // Without a usable span the band's raw ink extent is judged instead, so the size test below
    // still makes the decision.
    const int u = span ? span->left : inkLeft;
    const int v = span ? span->right : inkRight;
    const double digit = bandDigitLuma(image, u, v, top, bottom, paper);
    // The dash threshold lies 22% of the digit contrast below the paper, held between 6 and 12.
    // With paper at 240, digits at 40 give 44, cut to 12, so 228; digits at 200 give 8.8, so
    // 231.2.
    const double faint = paper - std::clamp(0.22 * (paper - digit), 6.0, 12.0);
    const int left = extendFaintSideDash(image, top, bottom, u, -1, faint);
    const int right = extendFaintSideDash(image, top, bottom, v, +1, faint);
    if (footerBandVerdict(image.width, image.height, top, bottom, left, right) !=
        FooterBandVerdict::ok) {
      continue;
    }
    // With `FooterSide::none` the lowest acceptable band stays. For odd pages a higher band
    // replaces it if it reaches further right, for even pages if it starts further left, which
    // favours the outer edge of the spread.
    const bool better = !best || (side == FooterSide::odd && right > bestMax) ||
                        (side == FooterSide::even && left < bestMin);
    if (better) {
      best = placeOf(image.width, image.height, ratio, left, right, top, bottom);
      bestMin = left;
      bestMax = right;
    }
  }
  return best;
}

// Returns the extent of the main content in a row of ink counts, leaving out light outliers such
// as a stray mark at the margin. Null when no position reaches `minimumCount`.
std::optional<FooterInkSpan> contentInkSpan(const std::vector<int>& counts, int minimumCount,
                                            int largestGap) {
  struct Cluster {
    int first, last;
    int64_t ink;
  };
  std::vector<Cluster> clusters;
  int previous = -1;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] < minimumCount) continue;
    const int at = static_cast<int>(i);
    // Counts the skipped positions in between: with a largest gap of 80, columns 10 and 91 have 80
    // between them and stay in one cluster, while 10 and 92 are split.
    if (clusters.empty() || at - previous - 1 > largestGap) {
      clusters.push_back({at, at, 0});
    }
    clusters.back().last = at;
    clusters.back().ink += counts[i];
    previous = at;
  }
  if (clusters.empty()) return std::nullopt;
  int64_t main = 0;
  for (const auto& c : clusters) main = std::max(main, c.ink);
  FooterInkSpan span{std::numeric_limits<int>::max(), -1};
  for (const auto& c : clusters) {
    // Clusters with less than a fifth of the heaviest one's ink are dropped: against 1000, a
    // cluster of 199 goes and one of 200 stays. The heaviest always passes, so the inverted
    // starting span is always replaced.
    if (c.ink * 5 < main) continue;
    span.left = std::min(span.left, c.first);
    span.right = std::max(span.right, c.last);
  }
  return span;
}

std::optional<FooterMarkPlace> contentCenterPlace(const Bitmap& image, double ratio) {
  if (image.width < kMinImageSide || image.height < kMinImageSide || !(ratio > 0)) {
    return std::nullopt;
  }
  const double paper = footerPaperLuma(image);
  // Ink pixels a row or column needs to count: 8 at 2 px per point, and at least 6.
  const int minimum = std::max(6, static_cast<int>(std::lround(4 * ratio)));
  if (auto place = contentBoxPlace(image, minimum, ratio, paper - 35)) return place;
  // Second try with a paler threshold, for pages whose print is too faint for the first.
  return contentBoxPlace(image, minimum, ratio, paper - 16);
}

// Measures one page on its own. `found` stays false when neither a number nor a content box turns
// up. For spread pages the centring shift set here is provisional: `applySpreadFooterShifts`
// replaces it, except where `byContent` is set.
FooterNumberShift footerShiftFromImage(const Bitmap& image, double ratio,
                                       const FooterNumberShiftRequest& request) {
  const bool spread = request.align == "spread";
  const FooterSide side =
      spread ? (request.even ? FooterSide::even : FooterSide::odd) : FooterSide::none;
  FooterNumberShift out;
  auto place = footerNumberPlaceDebug(image, side, ratio, spread ? kSpreadMargin : kCentreMargin);
  if (!place) {
    place = contentCenterPlace(image, ratio);
    if (!place) return out;
    out.byContent = true;
  }
  out.found = true;
  out.visualRightMM = out.offsetXMM = place->centerMM;
  out.leftGapMM = place->leftGapMM;
  out.rightGapMM = place->rightGapMM;
  out.bottomGapMM = place->bottomGapMM;
  return out;
}

// Brings spread numbers to one common distance from the outer edge, which is the left gap on even
// pages and the right gap on odd ones. Content-box results take no part, since their gaps do not
// describe a number.
void applySpreadFooterShifts(const std::vector<FooterNumberShiftRequest>& requests,
                             std::vector<FooterNumberShift>& results) {
  std::vector<size_t> members;
  std::vector<double> gaps;
  for (size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    if (requests[i].align != "spread" || !results[i].found || results[i].byContent) continue;
    members.push_back(i);
    gaps.push_back(requests[i].even ? results[i].leftGapMM : results[i].rightGapMM);
  }
  if (members.empty()) return;
  const double target = medianFloat(gaps);
  for (size_t i : members) {
    FooterNumberShift& r = results[i];
    // Positive means right. With a target of 15 mm and a gap of 12 mm, an even page moves by +3
    // and an odd page by -3, each away from its outer edge.
    const double shift = requests[i].even ? target - r.leftGapMM : r.rightGapMM - target;
    r.visualRightMM = r.offsetXMM = shift;
    r.offsetYMM = 0;
    r.spreadTargetMM = target;
  }
}

// Lifts or lowers the numbers of even pages to the median height on odd pages; the odd pages
// themselves do not move. Without a measured odd page nothing changes.
void applyEvenFooterVertical(const std::vector<FooterNumberShiftRequest>& requests,
                             std::vector<FooterNumberShift>& results) {
  std::vector<double> odd;
  for (size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    if (!requests[i].even && results[i].found && !results[i].byContent) {
      odd.push_back(results[i].bottomGapMM);
    }
  }
  if (odd.empty()) return;
  const double target = medianFloat(odd);
  for (size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    FooterNumberShift& r = results[i];
    if (!requests[i].even || !r.found || r.byContent) continue;
    // Positive means up: a target of 12 mm and a gap of 10 mm give +2.
    r.offsetYMM = r.visualUpMM = target - r.bottomGapMM;
    r.verticalTargetMM = target;
    r.verticalMatched = true;
  }
}

Result<FooterNumberShift> measureFooterNumberShift(const EngineDocument& document,
                                                   const FooterNumberShiftRequest& request) {
  // Requests count pages from 1, the engine from 0.
  const int pageNo = static_cast<int>(request.pageNo);
  auto bounds = document.pageBounds(pageNo - 1);
  if (!bounds || !(bounds->widthPt > 0) || !(bounds->heightPt > 0)) {
    return fail(ErrorKind::damaged, fmt::sprintf("%d페이지 크기를 읽지 못했습니다", pageNo));
  }
  // Opaque white: a transparent background would read as ink in the luma tests.
  auto image = document.renderPage(pageNo - 1, PageRender{
                                                   .size = RenderSize::byScale(kDefaultRatio),
                                                   .format = PixelFormat::rgb,
                                                   .background = Background::white,
                                                   .annotations = Annotations::hide,
                                               });
  if (!image) return failWrapped(fmt::sprintf("%d페이지 렌더 실패", pageNo), image.error());
  if (image->pixels.empty()) {
    return fail(ErrorKind::empty, fmt::sprintf("%d페이지 렌더 이미지가 비어 있습니다", pageNo));
  }
  // Carries just the crop values to `cropWindow`; its other fields keep their defaults.
  PageItem shown;
  shown.cropLeft = request.cropLeft;
  shown.cropBottom = request.cropBottom;
  shown.cropRight = request.cropRight;
  shown.cropTop = request.cropTop;
  // Moved, not copied: a page at 2 px per pt is several megabytes.
  Bitmap turned = rotateBitmapClockwise(std::move(*image), normalizeRotation(request.rotation));
  // The window is cut after the turn, so the crop applies to the page as turned, and the gaps are
  // measured from the cropped edges.
  return footerShiftFromImage(cutBitmapToWindow(std::move(turned), cropWindow(shown)),
                              kDefaultRatio, request);
}

// Results keep the order of the requests although the work goes file by file. The first failure
// ends the batch and discards what was measured.
Result<std::vector<FooterNumberShift>> measureFooterNumberShifts(
    const std::vector<FooterNumberShiftRequest>& requests, const MeasureProgress& progress) {
  if (requests.empty()) return fail(ErrorKind::invalidArgument, "측정할 페이지가 없습니다");
  std::vector<FooterNumberShift> results(requests.size());
  const auto groups = groupMeasureRequests(requests);
  const int total = static_cast<int>(measureTotal(groups));
  if (progress) progress(0, total);
  int done = 0;
  for (const auto& group : groups) {
    if (auto st = pdf::validatePDFPath(group.path); !st) return std::unexpected(st.error());
    auto st = withRenderEngine([&](RenderSession& session) -> Status {
      auto doc = openMeasuredFile(session, group.path);
      if (!doc) return std::unexpected(doc.error());
      for (size_t index : group.indexes) {
        ++done;
        // Reported before the page is measured, so the count includes the page now being worked
        // on.
        if (progress) progress(done, total);
        auto shift = measureFooterNumberShift(*doc, requests[index]);
        if (!shift) return std::unexpected(shift.error());
        results[index] = *shift;
        // Drops the page's cached images and fonts so that memory does not build up over a long
        // file.
        session.dropCachedResources();
      }
      return ok();
    });
    if (!st) return std::unexpected(st.error());
  }
  // Both passes need the whole batch measured. This one goes first because it sets `offsetYMM` to
  // 0, which would wipe out the vertical shift of even spread pages.
  applySpreadFooterShifts(requests, results);
  applyEvenFooterVertical(requests, results);
  return results;
}

}  // namespace tarvex::rendering
