/*
 * Measures how far scanned pages are tilted and returns the turn that levels them. An image is
 * brought to a limited size, split into ink and paper by its corner brightness and reduced to
 * points on strokes; these are projected at trial angles, and the angle that piles them up most
 * sharply wins. Requests are first served from page images the caller can supply, and pages
 * without one are rendered afterwards; both routes use the same measurement.
 */
#include "rendering/scan_deskew.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/printf.h>

#include "core/json_fields.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/scan_image.hpp"

namespace tarvex::rendering {
namespace {

constexpr int kMinInkSide = 48;
constexpr size_t kMinPoints = 80;
constexpr int kNearWindow = 16;  // columns either side counted as near ink
constexpr int kMinNearInk = 14;
constexpr int kRunWindow = 10;  // rows either side in the same column
constexpr int kBins = 4096;     // projection bins either side of 0
// At this angle a point 1000 pixels from the centre moves about 0.35 pixels, less than
// nearest-pixel sampling can show.
constexpr double kMinSkewDegrees = 0.02;
constexpr double kMinCorrection = 0.05;
constexpr double kMinConfidence = 1.03;
constexpr double kEdgeMargin = 0.051;

double toRadians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Starts as opaque white, so pixels a turn leaves uncovered look like paper.
Bitmap blankRgba(int w, int h) {
  Bitmap out{.width = w, .height = h, .stride = w * 4, .format = PixelFormat::rgba};
  out.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  return out;
}

int meanLuma(const Bitmap& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return (p[0] + p[1] + p[2]) / 3;
}

std::vector<uint8_t> deskewDarkMask(const Bitmap& image, int threshold) {
  std::vector<uint8_t> mask(static_cast<size_t>(image.width) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      mask[static_cast<size_t>(y) * image.width + x] = meanLuma(image, x, y) < threshold ? 1 : 0;
    }
  }
  return mask;
}

// The stroke points of the horizontal case over a mask addressed as (along, across): for the
// vertical case the caller swaps the two axes.
template <class Dark>
void strokePoints(int along, int across, int marginAlong, int marginAcross, Dark dark,
                  std::vector<std::pair<int, int>>& out) {
  // Prefix sums of near-ink columns for the current row: entry b + 1 counts columns 0 to b, so a
  // window count is one subtraction. Entry 0 stays 0 and the rest is rewritten for each row.
  std::vector<int> nearSum(static_cast<size_t>(along) + 1, 0);
  for (int a = marginAcross; a < across - marginAcross; ++a) {
    for (int b = 0; b < along; ++b) {
      bool nearInk = false;
      // Looks one row up and down as well, since a tilted stroke drifts: at 2 degrees it moves
      // about 0.56 pixels over 16 columns.
      for (int d = -1; d <= 1 && !nearInk; ++d) {
        const int row = a + d;
        if (row >= 0 && row < across && dark(b, row)) nearInk = true;
      }
      nearSum[static_cast<size_t>(b) + 1] = nearSum[static_cast<size_t>(b)] + (nearInk ? 1 : 0);
    }
    for (int b = marginAlong; b < along - marginAlong; ++b) {
      if (!dark(b, a)) continue;
      const int lo = std::max(0, b - kNearWindow);
      const int hi = std::min(along - 1, b + kNearWindow);
      const int n = nearSum[static_cast<size_t>(hi) + 1] - nearSum[static_cast<size_t>(lo)];
      if (n < kMinNearInk) continue;
      int run = 0;
      for (int r = std::max(0, a - kRunWindow); r <= std::min(across - 1, a + kRunWindow); ++r) {
        if (dark(b, r)) ++run;
      }
      if (2 * run < n) out.emplace_back(b, a);
    }
  }
}

std::vector<DeskewPoint> thinPoints(std::vector<DeskewPoint> points) {
  if (points.size() <= kMaxDeskewPoints) return points;
  // Rounded up so the result cannot exceed the limit: 2.5 times the limit gives k = 3, where k = 2
  // would still leave 1.25 times.
  const size_t k = (points.size() + kMaxDeskewPoints - 1) / kMaxDeskewPoints;
  std::vector<DeskewPoint> kept;
  kept.reserve(points.size() / k + 1);
  for (size_t i = 0; i < points.size(); i += k) kept.push_back(points[i]);
  return kept;
}

}  // namespace

void from_json(const nlohmann::json& j, ScanDeskewRequest& r) {
  const FieldReader<nlohmann::json> f(j, "ScanDeskewRequest");
  f.read("filePath", r.filePath);
  f.read("pageNo", r.pageNo);
  f.read("rotation", r.rotation);
  f.read("axis", r.axis);
}

void to_json(nlohmann::json& j, const ScanDeskewResult& r) {
  j = nlohmann::json{
      {"found", r.found}, {"angleDegrees", r.angleDegrees}, {"confidence", r.confidence}};
}

std::pair<int, int> fitDeskewRenderSize(double width, double height, int limit) {
  // Enlarges at most twofold; the 1.0 keeps empty sizes from dividing by zero. With limit 1000,
  // 595 x 842 gets scale 1.188 and becomes 707 x 1000.
  const double s = std::min(2.0, limit / std::max({width, height, 1.0}));
  int w = std::max(1, static_cast<int>(std::lround(width * s)));
  int h = std::max(1, static_cast<int>(std::lround(height * s)));
  if (w <= limit && h <= limit) return {w, h};
  const double again = static_cast<double>(limit) / std::max(w, h);
  return {std::max(1, static_cast<int>(std::lround(w * again))),
          std::max(1, static_cast<int>(std::lround(h * again)))};
}

namespace {

bool measuredAsItIs(const Bitmap& image) {
  return std::max(image.width, image.height) <= kDeskewImageLimitPx &&
         image.format == PixelFormat::rgba && image.stride == image.width * 4;
}

}  // namespace

Bitmap limitDeskewImage(Bitmap image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return {};
  const bool small = std::max(image.width, image.height) <= kDeskewImageLimitPx;
  if (measuredAsItIs(image)) return image;
  // A small image that gets here only has the wrong format or row layout, so it goes through the
  // scaler at its own size.
  const auto [w, h] = small ? std::pair{image.width, image.height}
                            : fitDeskewRenderSize(image.width, image.height, kDeskewImageLimitPx);
  return scaleBilinear(image, w, h);
}

// Works backwards: each output pixel looks up its nearest source pixel, so no holes appear. The
// size stays, which cuts off corners turned outside. Positive degrees turn clockwise on screen: at
// 90 an output pixel 10 to the right of the centre reads the one 10 above it. Below the minimum
// angle the image comes back in its own format, not converted to RGBA.
Bitmap skewDeskewRGBA(const Bitmap& image, double degrees) {
  if (std::abs(degrees) < kMinSkewDegrees || image.width <= 0 || image.height <= 0) return image;
  const Bitmap& source = image;
  Bitmap out = blankRgba(source.width, source.height);
  const double t = toRadians(degrees);
  const double c = std::cos(t);
  const double s = std::sin(t);
  const double cx = source.width / 2.0;
  const double cy = source.height / 2.0;
  const int n = source.channels();
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const long sx = std::lround((x - cx) * c + cx + (y - cy) * s);
      const long sy = std::lround(cy - (x - cx) * s + (y - cy) * c);
      if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      const uint8_t* p = source.at(static_cast<int>(sx), static_cast<int>(sy));
      uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * out.stride + x * 4;
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      d[3] = n == 4 ? p[3] : 255;
    }
  }
  return out;
}

// Takes every second pixel of a 10 x 10 patch in each corner, up to 100 samples. The median
// withstands one dark corner, which supplies only 25 of them. In images under 10 pixels a patch
// can start below 0, and the bounds test drops those samples.
double deskewCornerLuma(const Bitmap& image) {
  std::vector<double> samples;
  const std::array<std::pair<int, int>, 4> corners = {
      std::pair{0, 0}, std::pair{image.width - 10, 0}, std::pair{0, image.height - 10},
      std::pair{image.width - 10, image.height - 10}};
  for (const auto& [cx, cy] : corners) {
    for (int dy = 0; dy < 10; dy += 2) {
      for (int dx = 0; dx < 10; dx += 2) {
        const int x = cx + dx;
        const int y = cy + dy;
        if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
          samples.push_back(pixelLuma(image, x, y));
        }
      }
    }
  }
  return medianFloat(std::move(samples));
}

std::optional<std::vector<DeskewPoint>> collectDeskewInk(const Bitmap& image, bool vertical) {
  Bitmap limited;
  if (!measuredAsItIs(image)) limited = limitDeskewImage(image);
  const Bitmap& img = measuredAsItIs(image) ? image : limited;
  const int w = img.width;
  const int h = img.height;
  if (w < kMinInkSide || h < kMinInkSide) return std::nullopt;
  // Margins of 4 percent keep the page edges out: 1000 gives 40 pixels, and 48 gives 1, raised to
  // 2.
  const int mx = std::max(2, w * 4 / 100);
  const int my = std::max(2, h * 4 / 100);
  const double paper = deskewCornerLuma(img);
  // Ink has to be more than 28 levels darker than the paper: 240 gives 212. On dark paper of 30
  // the floor of 16 applies instead of 2.
  const int threshold = static_cast<int>(std::max(16.0, paper - 28));
  const auto mask = deskewDarkMask(img, threshold);
  const auto dark = [&](int x, int y) { return mask[static_cast<size_t>(y) * w + x] != 0; };
  std::vector<std::pair<int, int>> found;
  if (vertical) {
    // Sizes, margins and mask coordinates are all swapped so vertical strokes run along the first
    // axis; the next loop swaps the points back to x, y.
    strokePoints(
        h, w, my, mx, [&](int along, int across) { return dark(across, along); }, found);
    for (auto& p : found) std::swap(p.first, p.second);
  } else {
    strokePoints(w, h, mx, my, dark, found);
  }
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  std::vector<DeskewPoint> points;
  points.reserve(found.size());
  for (const auto& [x, y] : found) points.push_back({x - cx, y - cy});
  if (points.size() >= kMinPoints) return thinPoints(std::move(points));
  if (vertical) return std::nullopt;
  // Few strokes: all dark pixels inside the margins stand in, when they are neither a speck nor
  // most of the page.
  points.clear();
  for (int y = my; y < h - my; ++y) {
    for (int x = mx; x < w - mx; ++x) {
      if (dark(x, y)) points.push_back({x - cx, y - cy});
    }
  }
  const double area = static_cast<double>(w - 2 * mx) * (h - 2 * my);
  if (!(area > 0) || points.size() < kMinPoints) return std::nullopt;
  const double share = static_cast<double>(points.size()) / area;
  // For 1000 x 1000 the inner area is 920 x 920, so fewer than 3386 or more than 465520 dark
  // pixels give no result.
  if (share < 0.004 || share > 0.55) return std::nullopt;
  return thinPoints(std::move(points));
}

double deskewProjectionEnergy(const std::vector<DeskewPoint>& points, bool vertical, double angle) {
  const double t = toRadians(angle);
  const double s = std::sin(t);
  const double c = std::cos(t);
  std::vector<uint32_t> bins(2 * kBins + 1, 0);
  uint64_t total = 0;
  for (const DeskewPoint& p : points) {
    // The coordinate the point would have after skewDeskewRGBA turned by this angle: y for
    // horizontal strokes, x for vertical ones. Points of a stroke that becomes straight along its
    // axis then share a bin.
    const double v = vertical ? p.x * c - p.y * s : p.x * s + p.y * c;
    const long bin = std::lround(v);
    if (bin < -kBins || bin > kBins) continue;
    ++bins[static_cast<size_t>(bin + kBins)];
    ++total;
  }
  if (total == 0) return 0;
  double squares = 0;
  for (uint32_t count : bins) squares += static_cast<double>(count) * count;
  // Higher when points concentrate: 100 points in one bin give 10000 / 100 = 100, the same points
  // in ten bins of 10 give 1000 / 100 = 10. Points beyond the bins are left out of both sums.
  return squares / static_cast<double>(total);
}

ScanDeskewResult deskewCorrectionDegrees(const std::vector<DeskewPoint>& points, bool vertical) {
  const double e0 = deskewProjectionEnergy(points, vertical, 0);
  double best = -kMaxDeskewDegrees;
  // Below any possible energy, so the first angle is taken; later ones must be strictly better,
  // and a tie keeps the angle tried earlier.
  double bestEnergy = -1;
  // The slack keeps the last step, which repeated adding of 0.1 could push just past the limit.
  for (double a = -kMaxDeskewDegrees; a <= kMaxDeskewDegrees + 1e-9; a += 0.1) {
    const double e = deskewProjectionEnergy(points, vertical, a);
    if (e > bestEnergy) {
      bestEnergy = e;
      best = a;
    }
  }
  const double coarse = best;
  // Refines around the coarse winner in 0.02 steps: 1.3 is followed by 1.20 to 1.40, with angles
  // past the limit left out.
  for (double g = coarse - 0.1; g <= coarse + 0.1 + 1e-6; g += 0.02) {
    if (g < -kMaxDeskewDegrees || g > kMaxDeskewDegrees) continue;
    const double e = deskewProjectionEnergy(points, vertical, g);
    if (e > bestEnergy) {
      bestEnergy = e;
      best = g;
    }
  }
  // A best angle at the edge of the search means the true one may lie beyond it.
  if (kMaxDeskewDegrees - std::abs(best) <= kEdgeMargin || !(e0 > 0)) return {};
  const double confidence = bestEnergy / e0;
  if (confidence < kMinConfidence || std::abs(best) < kMinCorrection) {
    return {.confidence = confidence};
  }
  return {.found = true, .angleDegrees = best, .confidence = confidence};
}

ScanDeskewResult deskewFromImage(const Bitmap& image, bool vertical) {
  auto points = collectDeskewInk(image, vertical);
  if (!points) return {};
  ScanDeskewResult result = deskewCorrectionDegrees(*points, vertical);
  // Removes the residue of the repeated additions, so a value such as 1.2400000000000002 becomes
  // 1.24.
  if (result.found) result.angleDegrees = std::round(result.angleDegrees * 100) / 100;
  return result;
}

ScanDeskewResult deskewRequestImage(const Bitmap& image, const ScanDeskewRequest& request) {
  // The remainder keeps its sign in C++: -90 stays -90 and then becomes 270. Values that are not
  // quarter turns are measured unturned.
  int64_t rotation = request.rotation % 360;
  if (rotation < 0) rotation += 360;
  const bool vertical = request.axis == "vertical";
  if (rotation == 90 || rotation == 180 || rotation == 270) {
    return deskewFromImage(
        rotateBitmapClockwise(limitDeskewImage(image), static_cast<int>(rotation)), vertical);
  }
  return deskewFromImage(image, vertical);
}

// Nothing returned means the page has to be rendered; missing callbacks, an empty payload and a
// failed decode all lead there.
std::optional<Bitmap> loadDeskewMeasureImage(const DeskewImageSeam& seam, std::string_view path,
                                             int64_t pageNo) {
  if (!seam.payload || !seam.decode || !seam.holdDecodeLock) return std::nullopt;
  auto payload = seam.payload(path, pageNo);
  if (!payload || payload->dataBase64.empty()) return std::nullopt;
  // Taken after the payload is fetched and kept in scope to the end, so it also spans the scaling
  // and turning below.
  auto held = seam.holdDecodeLock();
  auto pixels = seam.decode(payload->dataBase64);
  if (!pixels || pixels->width <= 0 || pixels->height <= 0) return std::nullopt;
  Bitmap image = limitDeskewImage(std::move(*pixels));
  // The content's own rotation comes first, then its skew, so the measurement finds only the tilt
  // that remains; the request's rotation follows in deskewRequestImage.
  if (payload->contentRotation % 360 != 0) {
    image =
        rotateBitmapClockwise(std::move(image), static_cast<int>(payload->contentRotation % 360));
  }
  if (std::abs(payload->contentSkew) >= kMinSkewDegrees) {
    image = skewDeskewRGBA(image, payload->contentSkew);
  }
  return image;
}

namespace {

Result<ScanDeskewResult> measureRenderedPage(const EngineDocument& doc,
                                             const ScanDeskewRequest& request) {
  const int pageNo = static_cast<int>(request.pageNo);
  auto bounds = doc.pageBounds(pageNo - 1);
  if (!bounds || !(bounds->widthPt > 0) || !(bounds->heightPt > 0)) {
    return fail(ErrorKind::damaged, fmt::sprintf("%d페이지 크기를 읽지 못했습니다", pageNo));
  }
  const auto [w, h] = fitDeskewRenderSize(bounds->widthPt, bounds->heightPt, kDeskewImageLimitPx);
  // Hidden annotations keep their lines out of the measurement; the white background gives the
  // corner samples a paper level.
  auto image = doc.renderPage(pageNo - 1, PageRender{
                                              .size = RenderSize::exactly(w, h),
                                              .format = PixelFormat::rgba,
                                              .background = Background::white,
                                              .annotations = Annotations::hide,
                                          });
  if (!image) return failWrapped(fmt::sprintf("%d페이지 렌더 실패", pageNo), image.error());
  if (image->pixels.empty()) {
    return fail(ErrorKind::empty, fmt::sprintf("%d페이지 렌더 이미지가 비어 있습니다", pageNo));
  }
  return deskewRequestImage(*image, request);
}

}  // namespace

Result<std::vector<ScanDeskewResult>> measureScanDeskew(
    const std::vector<ScanDeskewRequest>& requests, const DeskewImageSeam& seam,
    const MeasureProgress& progress) {
  if (requests.empty()) return fail(ErrorKind::invalidArgument, "측정할 페이지가 없습니다");
  std::vector<ScanDeskewResult> results(requests.size());
  const auto groups = groupMeasureRequests(requests);
  const int total = static_cast<int>(measureTotal(groups));
  if (progress) progress(0, total);
  int done = 0;
  std::vector<MeasureGroup> toRender;
  for (const auto& group : groups) {
    if (auto st = pdf::validatePDFPath(group.path); !st) return std::unexpected(st.error());
    MeasureGroup rest{group.path, {}};
    for (size_t index : group.indexes) {
      // Counts requests in this pass, including those put off for rendering; the render loop
      // reports no progress.
      ++done;
      if (progress) progress(done, total);
      if (auto image = loadDeskewMeasureImage(seam, group.path, requests[index].pageNo)) {
        results[index] = deskewRequestImage(*image, requests[index]);
      } else {
        rest.indexes.push_back(index);
      }
    }
    if (!rest.indexes.empty()) toRender.push_back(std::move(rest));
  }
  for (const auto& group : toRender) {
    // One session and one opened document serve all pages left over from a group. The first
    // failing page ends the call with its error, and results already measured are not returned.
    auto st = withRenderEngine([&](RenderSession& session) -> Status {
      auto doc = openMeasuredFile(session, group.path);
      if (!doc) return std::unexpected(doc.error());
      for (size_t index : group.indexes) {
        auto result = measureRenderedPage(*doc, requests[index]);
        if (!result) return std::unexpected(result.error());
        // Stored by request index, so results keep the order of the requests whatever the
        // grouping.
        results[index] = *result;
        session.dropCachedResources();
      }
      return ok();
    });
    if (!st) return std::unexpected(st.error());
  }
  return results;
}

}  // namespace tarvex::rendering
