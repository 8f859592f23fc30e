// Helpers that the page measurements share: the file read and opened once inside a render
// job, and over our own pixels lumas, the median, quarter turns and the cut to a crop window,
// so a page is measured as the page list shows it.
//
// Thread rules: pure functions over plain values.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "rendering/bitmap.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::rendering {

// The file at `path` read from disk ("PDF 읽기 실패: …") and opened from its bytes in the job's
// session ("PDF 열기 실패: …"); the bytes are not kept.
[[nodiscard]] Result<EngineDocument> openMeasuredFile(RenderSession& session,
                                                      const std::string& path);

// The plain mean of red, green and blue on 0..255.
inline double pixelLuma(const Bitmap& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return (static_cast<double>(p[0]) + p[1] + p[2]) / 3.0;
}

// The median; 255 for no values, the mean of the two middle ones for an even count.
double medianFloat(std::vector<double> values);

// The image turned clockwise by 90, 180 or 270 degrees (any other value: the image itself,
// moved, not copied: a page-sized bitmap is megabytes).
Bitmap rotateBitmapClockwise(Bitmap image, int degrees);

// The part of `image` inside `window` (fractions of the image from its bottom-left, as the page
// list keeps a crop); the image itself (moved) for the whole window. At least 1 x 1 px.
Bitmap cutBitmapToWindow(Bitmap image, const CropWindow& window);

// The requests of a measurement grouped by file: groups in order of first appearance, the
// indexes of each group in list order. Requests with an empty path or a page below 1 are left
// out.
struct MeasureGroup {
  std::string path;
  std::vector<size_t> indexes;
};
template <class Request>
std::vector<MeasureGroup> groupMeasureRequests(const std::vector<Request>& requests) {
  std::vector<MeasureGroup> groups;
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    if (r.filePath.empty() || r.pageNo < 1) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const MeasureGroup& g) { return g.path == r.filePath; });
    if (it == groups.end()) it = groups.insert(groups.end(), MeasureGroup{r.filePath, {}});
    it->indexes.push_back(i);
  }
  return groups;
}

// The number of requests the groups hold: the total that progress counts to.
size_t measureTotal(const std::vector<MeasureGroup>& groups);

}  // namespace tarvex::rendering
