/*
 * Works on decoded page pixels for the measurements: a file is opened inside a render job, and
 * bitmaps can be turned upright and cut to their crop before lumas are taken. The bitmap functions
 * take their image by value and hand the same one back when there is nothing to do; otherwise they
 * build a new, tightly packed one. Source pixels are read through `at`, output is written by its
 * own stride.
 */
#include "rendering/scan_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "pdf/file_bytes.hpp"

namespace tarvex::rendering {

Result<EngineDocument> openMeasuredFile(RenderSession& session, const std::string& path) {
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return failWrapped("PDF 읽기 실패", bytes.error());
  auto doc = session.openDocumentFromBytes(
      std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!doc) return failWrapped("PDF 열기 실패", doc.error());
  return doc;
}

// The list is taken by value, so sorting leaves the caller's order alone. For 1, 2, 4, 10 the
// result is 3.
double medianFloat(std::vector<double> values) {
  if (values.empty()) return 255;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

Bitmap rotateBitmapClockwise(Bitmap image, int degrees) {
  // Negative and oversized angles are folded into 0..359 first: -90 becomes 270 and 450 becomes
  // 90.
  int turn = degrees % 360;
  if (turn < 0) turn += 360;
  if (turn != 90 && turn != 180 && turn != 270) return image;
  const int w = image.width;
  const int h = image.height;
  const int n = image.channels();
  Bitmap out;
  out.format = image.format;
  out.width = turn == 180 ? w : h;
  out.height = turn == 180 ? h : w;
  out.stride = out.width * n;
  out.pixels.resize(static_cast<size_t>(out.stride) * static_cast<size_t>(out.height));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int dx = 0;
      int dy = 0;
      // Each source pixel is sent to its target. In a 3 x 2 image turned by 90°, the top-left
      // pixel (0, 0) lands at (1, 0), the top-right corner of the 2 x 3 result; turned by 270° it
      // lands at (0, 2), the bottom-left.
      if (turn == 90) {
        dx = h - 1 - y;
        dy = x;
      } else if (turn == 180) {
        dx = w - 1 - x;
        dy = h - 1 - y;
      } else {
        dx = y;
        dy = w - 1 - x;
      }
      std::memcpy(
          out.pixels.data() + static_cast<size_t>(dy) * out.stride + static_cast<size_t>(dx) * n,
          image.at(x, y), static_cast<size_t>(n));
    }
  }
  return out;
}

Bitmap cutBitmapToWindow(Bitmap image, const CropWindow& window) {
  if (window == CropWindow{} || image.width <= 0 || image.height <= 0) return image;
  const auto col = [&](double f) {
    return std::clamp(static_cast<int>(std::lround(f * image.width)), 0, image.width);
  };
  const auto row = [&](double f) {
    // Window fractions count from the bottom while rows count from the top, hence 1 - f. In a 1000
    // px high image a top of 0.9 is row 100.
    return std::clamp(static_cast<int>(std::lround((1.0 - f) * image.height)), 0, image.height);
  };
  const int x0 = col(window.left);
  const int x1 = std::max(x0 + 1, col(window.right));
  const int y0 = row(window.top);
  const int y1 = std::max(y0 + 1, row(window.bottom));
  // A window that collapses at the right or bottom edge still yields one pixel. With left = 1 in
  // an 800 px wide image, x0 is 800 and x1 is 801, so the width is 800 - 799 = 1 and the copy
  // starts at column 799.
  const int w = std::min(x1, image.width) - std::min(x0, image.width - 1);
  const int h = std::min(y1, image.height) - std::min(y0, image.height - 1);
  const int left = std::min(x0, image.width - 1);
  const int top = std::min(y0, image.height - 1);
  const int n = image.channels();
  Bitmap out;
  out.format = image.format;
  out.width = std::max(1, w);
  out.height = std::max(1, h);
  out.stride = out.width * n;
  out.pixels.resize(static_cast<size_t>(out.stride) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.pixels.data() + static_cast<size_t>(y) * out.stride, image.at(left, top + y),
                static_cast<size_t>(out.stride));
  }
  return out;
}

size_t measureTotal(const std::vector<MeasureGroup>& groups) {
  size_t total = 0;
  for (const auto& g : groups) total += g.indexes.size();
  return total;
}

}  // namespace tarvex::rendering
