// Scan straightening's measurement: the small angle (at most 12 degrees either way) by which a
// scanned page's horizontal lines (or, on request, its vertical lines) deviate from the page
// axes. The dark pixels that belong to long strokes are projected at each candidate angle; the
// angle that concentrates the projection most is the correction. Angles are degrees, positive
// turning the content clockwise as the page is shown; image y runs downward.
//
// A page that paints one scanned image is measured from that image (first pass); every other
// page is rendered at up to 1200 px on its longer side (second pass, one rendering job per
// file). The page image comes through `DeskewImageSeam`; without one every page is rendered.
// The request's rotation turns the image first, so a page turned in the list is measured as
// shown.
//
// Thread rules: the image functions are pure. The first pass takes the seam's page-image look-up
// (which holds previewMu on its own) and its decode lock one at a time, never inside the
// rendering gate; progress is sent in the first pass only.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "rendering/bitmap.hpp"
#include "rendering/footer_shift.hpp"

namespace tarvex::rendering {

inline constexpr int kDeskewImageLimitPx = 1200;
inline constexpr double kMaxDeskewDegrees = 12.0;
inline constexpr size_t kMaxDeskewPoints = 40'000;

struct ScanDeskewRequest {
  std::string filePath;
  int pageNo = 0;        // 1-based
  int64_t rotation = 0;  // the entry's own clockwise rotation in the page list
  std::string axis;      // "vertical", anything else horizontal
};
void from_json(const nlohmann::json& j, ScanDeskewRequest& r);

struct ScanDeskewResult {
  bool found = false;
  double angleDegrees = 0;  // two decimals
  double confidence = 0;
};
void to_json(nlohmann::json& j, const ScanDeskewResult& r);

// deskewPoint: a stroke pixel relative to the image centre.
struct DeskewPoint {
  double x = 0;
  double y = 0;
};

// The page's own image as stored: its file (base64), and the turn and skew that show it.
struct DeskewImagePayload {
  std::string dataBase64;
  int64_t contentRotation = 0;
  double contentSkew = 0;
};

// Where the first pass finds page images. `payload` answers the page's single image (from the
// page-image cache, else from the parsed document) or nothing; `decode` turns its file into
// pixels; `holdDecodeLock` takes the image-decode lock around the decode and the turns. Any of
// them unset: no page has an image, and every page is rendered.
struct DeskewImageSeam {
  std::function<std::optional<DeskewImagePayload>(std::string_view path, int64_t pageNo)> payload;
  std::function<Result<Bitmap>(std::string_view dataBase64)> decode;
  std::function<std::unique_lock<std::mutex>()> holdDecodeLock;
};

std::pair<int, int> fitDeskewRenderSize(double width, double height, int limit);
// RGBA, packed, longer side at most 1200 (scaled bilinearly when larger; such an image itself,
// moved, when it is one already); empty for none.
Bitmap limitDeskewImage(Bitmap image);
Bitmap skewDeskewRGBA(const Bitmap& image, double degrees);
double deskewCornerLuma(const Bitmap& image);
std::optional<std::vector<DeskewPoint>> collectDeskewInk(const Bitmap& image, bool vertical);
double deskewProjectionEnergy(const std::vector<DeskewPoint>& points, bool vertical, double angle);
ScanDeskewResult deskewCorrectionDegrees(const std::vector<DeskewPoint>& points, bool vertical);
ScanDeskewResult deskewFromImage(const Bitmap& image, bool vertical);
ScanDeskewResult deskewRequestImage(const Bitmap& image, const ScanDeskewRequest& request);

// The page image of the first pass as the page shows it, or nothing.
std::optional<Bitmap> loadDeskewMeasureImage(const DeskewImageSeam& seam, std::string_view path,
                                             int64_t pageNo);

// MeasureScanDeskew: the results in request order.
[[nodiscard]] Result<std::vector<ScanDeskewResult>> measureScanDeskew(
    const std::vector<ScanDeskewRequest>& requests, const DeskewImageSeam& seam,
    const MeasureProgress& progress);

}  // namespace tarvex::rendering
