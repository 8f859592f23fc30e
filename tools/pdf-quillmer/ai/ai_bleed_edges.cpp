/*
 * Shifts and recolours the painted background so that it meets the real page at the page's edges.
 * Alignment comes first: a render of the page is compared with the picture just inside each side,
 * and the offsets found move the pixels outside the page box. Harmonizing then crops the result to
 * the content rectangle, measures the colour difference along the page border and spreads it
 * outwards. Its input must therefore still be in canvas coordinates, as alignment returns it. The
 * matching and blending functions take a ready render, and the two functions with a path make that
 * render themselves.
 */
#include "ai/ai_bleed_edges.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pageops/page_bleed_ai_seam.hpp"

namespace tarvex::ai {

namespace fs = std::filesystem;
using documents::RgbaImage;
using pageops::PixelRect;

namespace {

// Distances inwards from the page edge. All three lie within the 5 mm band that the edit mask
// leaves transparent.
constexpr double kDepthsMM[] = {0.75, 2.5, 4.25};

struct Sample {
  int x = 0, y = 0;  // canvas
  double value = 0;
};

double luminance(const uint8_t* px) {
  // Uses the Rec. 709 weights directly on the stored channel values, so the result runs from 0 to
  // 255; alpha is ignored.
  return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
}

const uint8_t* pixelOf(const rendering::Bitmap& b, int x, int y) {
  // Coordinates outside the picture read the nearest edge pixel, so gradients and shifted reads
  // need no bounds check. The picture must have at least one pixel.
  return b.at(std::clamp(x, 0, b.width - 1), std::clamp(y, 0, b.height - 1));
}
const uint8_t* pixelOf(const RgbaImage& image, int x, int y) {
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  return &image.pixels[(static_cast<size_t>(y) * w + x) * 4];
}

// The luminance step across `h` pixels either side of (x, y), along x or along y.
template <class Picture>
double gradient(const Picture& p, int x, int y, bool alongY, int h) {
  return alongY ? luminance(pixelOf(p, x, y + h)) - luminance(pixelOf(p, x, y - h))
                : luminance(pixelOf(p, x + h, y)) - luminance(pixelOf(p, x - h, y));
}

// Finds how far the picture is displaced at one side (0 left, 1 top, 2 right, 3 bottom). It
// samples luminance steps in the page render and looks for the shift at which the picture shows
// the same pattern. The offset says where to read: what belongs at (x, y) is found at (x + dx, y +
// dy). A zero offset also stands for "no reliable match".
SideOffset matchSide(int side, const rendering::Bitmap& ref, const RgbaImage& picture, int left,
                     int top, int pageW, int pageH, double W, double H) {
  const bool vertical = side == 0 || side == 2;  // left and right run along y
  const int along = vertical ? pageH : pageW;
  const int across = vertical ? pageW : pageH;
  const double alongMM = vertical ? H : W;
  const double acrossMM = vertical ? W : H;
  // Keeps samples 5 mm away from the corners. A side of 300 mm and 3000 px gets a margin of 50, a
  // step of 10 and h = 2.
  const int margin = std::max(3, static_cast<int>(5 * along / alongMM));
  const int step = std::max(2, along / 300);
  const int h = std::max(1, along / 1024);

  std::vector<Sample> samples;
  for (const double depth : kDepthsMM) {
    // Turns the depth into pixels, at least h + 1 and at most a third of the page: 0.75 mm on 2000
    // px for 200 mm gives 7. The upper limit is applied last and wins on tiny pages.
    int l = static_cast<int>(depth * across / acrossMM);
    if (l < h + 1) l = h + 1;
    if (l > across / 3) l = across / 3;
    for (int m = margin; m < along - margin; m += step) {
      int x = 0, y = 0;
      switch (side) {
        case 0:
          x = l, y = m;
          break;
        case 1:
          x = m, y = l;
          break;
        case 2:
          x = pageW - l - 1, y = m;
          break;
        default:
          x = m, y = pageH - l - 1;
          break;
      }
      if (x < 0 || y < 0 || x >= ref.width || y >= ref.height) continue;
      // Where the render is not nearly opaque, the page has no solid content to compare with.
      if (ref.at(x, y)[3] < 250) continue;
      // The position is stored in canvas coordinates, but the gradient is read from the render in
      // page coordinates. It runs along the side, so it responds to lines and shapes that cross
      // the edge.
      samples.push_back({left + x, top + y, gradient(ref, x, y, vertical, h)});
    }
  }
  double sumV2 = 0;
  for (const auto& s : samples) sumV2 += s.value * s.value;
  // Needs 30 samples and a mean squared step of 9, which is about 3 luminance levels. A plain edge
  // fits any shift equally well, so it gets none. Past this check sumV2 is at least 270, so
  // score() can divide by it.
  if (samples.size() < 30 || sumV2 < 9.0 * static_cast<double>(samples.size())) return {};

  // Normalized correlation of the two sets of steps: 1 means the same pattern up to a positive
  // factor, so a picture with weaker contrast can still match fully. A nearly flat picture scores
  // 0 instead of dividing by almost nothing.
  const auto score = [&](int dx, int dy) {
    double vw = 0, w2 = 0;
    for (const auto& s : samples) {
      const double w = gradient(picture, s.x + dx, s.y + dy, vertical, h);
      vw += s.value * w;
      w2 += w * w;
    }
    if (w2 < 1) return 0.0;
    return vw / std::sqrt(sumV2 * w2);
  };
  const double baseline = score(0, 0);
  // Searches 10 mm along the side and 3 mm across it. At 10 px per mm and a side of 3000 px, that
  // is 100 and 30 px either way in steps of 5.
  const int alongRange = std::max(1, static_cast<int>(10 * along / alongMM));
  const int acrossRange = std::max(1, static_cast<int>(3 * across / acrossMM));
  const int searchStep = std::max(1, along / 600);
  double best = baseline;
  SideOffset bestShift{};
  for (int a = -alongRange; a <= alongRange; a += searchStep) {
    for (int c = -acrossRange; c <= acrossRange; c += searchStep) {
      const SideOffset trial = vertical ? SideOffset{c, a} : SideOffset{a, c};
      const double s = score(trial.dx, trial.dy);
      const int nearTrial = trial.dx * trial.dx + trial.dy * trial.dy;
      const int nearBest = bestShift.dx * bestShift.dx + bestShift.dy * bestShift.dy;
      // Scores within 0.001 of each other count as equal, and then the shift closer to zero wins.
      // This keeps repeating patterns from causing a needless long jump.
      if (s > best + 0.001 || (std::abs(s - best) < 0.001 && nearTrial < nearBest)) {
        best = s;
        bestShift = trial;
      }
    }
  }
  // The match must be good in itself and clearly better than no shift: 0.65 against a baseline of
  // 0.55 gains only 0.10 and is turned down.
  if (best < 0.6 || best - baseline < 0.12) return {};
  return bestShift;
}

// Brings the picture to the canvas size by cropping or by padding with transparent pixels, never
// by scaling, so canvas coordinates index it directly.
RgbaImage canvasCopy(const RgbaImage& picture, const aiBleedLayout& layout) {
  const int cw = layout.canvas.width(), ch = layout.canvas.height();
  RgbaImage out{static_cast<uint32_t>(cw), static_cast<uint32_t>(ch),
                std::vector<uint8_t>(static_cast<size_t>(cw) * ch * 4, 0)};
  const int w = std::min<int>(cw, static_cast<int>(picture.width));
  const int h = std::min<int>(ch, static_cast<int>(picture.height));
  for (int y = 0; y < h; ++y) {
    std::copy_n(&picture.pixels[static_cast<size_t>(y) * picture.width * 4],
                static_cast<size_t>(w) * 4, &out.pixels[static_cast<size_t>(y) * cw * 4]);
  }
  return out;
}

}  // namespace

SideOffsets matchAIBleedEdges(const rendering::Bitmap& reference, const RgbaImage& picture,
                              int pageLeft, int pageTop, int pageRight, int pageBottom, double W,
                              double H) {
  SideOffsets out{};
  const int pageW = pageRight - pageLeft, pageH = pageBottom - pageTop;
  if (pageW < 1 || pageH < 1 || reference.width < 1 || reference.height < 1 ||
      reference.format != rendering::PixelFormat::rgba || picture.width == 0) {
    return out;
  }
  for (int side = 0; side < 4; ++side) {
    // The place in the result is the side number, and shiftAIBleed lists its weights in the same
    // order.
    out[static_cast<size_t>(side)] =
        matchSide(side, reference, picture, pageLeft, pageTop, pageW, pageH, W, H);
  }
  return out;
}

RgbaImage shiftAIBleed(const RgbaImage& copy, const aiBleedLayout& layout, const SideOffsets& o) {
  // Reads come from copy and writes go to out, so a pixel already moved is not picked up again by
  // a later one.
  RgbaImage out = copy;
  const PixelRect& c = layout.content;
  const PixelRect& p = layout.page;
  const int cw = static_cast<int>(copy.width), ch = static_cast<int>(copy.height);
  for (int y = std::max(0, c.top); y < std::min(ch, c.bottom); ++y) {
    for (int x = std::max(0, c.left); x < std::min(cw, c.right); ++x) {
      if (x >= p.left && x < p.right && y >= p.top && y < p.bottom) continue;
      // Each weight is the distance beyond one side, so corners blend two offsets. A pixel 30 px
      // left of the page and 10 px above it, with offsets (4, 0) for left and (0, 8) for top, gets
      // dx = 120 / 40 = 3 and dy = 80 / 40 = 2. The + 1 makes the first column past the exclusive
      // right edge count as 1, as on the left.
      const int weights[4] = {std::max(0, p.left - x), std::max(0, p.top - y),
                              std::max(0, x - p.right + 1), std::max(0, y - p.bottom + 1)};
      double sum = 0, sx = 0, sy = 0;
      for (size_t i = 0; i < 4; ++i) {
        sum += weights[i];
        sx += weights[i] * o[i].dx;
        sy += weights[i] * o[i].dy;
      }
      if (sum <= 0) continue;
      const int dx = static_cast<int>(std::lround(sx / sum));
      const int dy = static_cast<int>(std::lround(sy / sum));
      const uint8_t* s = pixelOf(copy, x + dx, y + dy);
      std::copy(s, s + 4, &out.pixels[(static_cast<size_t>(y) * cw + x) * 4]);
    }
  }
  return out;
}

Result<RgbaImage> alignAIBleedBackground(const fs::path& path, int pageNo, const RgbaImage& picture,
                                         double W, double H, const aiBleedLayout& layout) {
  const PixelRect& p = layout.page;
  // Rendered at the size of the page rectangle, so a render pixel and its canvas pixel differ only
  // by p.left and p.top.
  auto reference = pageops::renderAIBleedTransparent(path, pageNo, p.width(), p.height(), W, H);
  if (!reference) return std::unexpected(reference.error());
  RgbaImage copy = canvasCopy(picture, layout);
  const SideOffsets offsets =
      matchAIBleedEdges(*reference, copy, p.left, p.top, p.right, p.bottom, W, H);
  if (offsets == SideOffsets{}) return copy;
  return shiftAIBleed(copy, layout, offsets);
}

RgbaImage contentOf(const RgbaImage& picture, const aiBleedLayout& layout) {
  const PixelRect& c = layout.content;
  const int w = std::max(0, c.width()), h = std::max(0, c.height());
  RgbaImage out{static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
  if (picture.width == 0 || picture.height == 0) return out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Where the content rectangle reaches beyond the picture, the clamped read repeats the
      // picture's edge pixels.
      const uint8_t* s = pixelOf(picture, c.left + x, c.top + y);
      std::copy(s, s + 4, &out.pixels[(static_cast<size_t>(y) * w + x) * 4]);
    }
  }
  return out;
}

// Computes a colour correction for each pixel outside the page box and adds it to the cropped
// picture. Differences measured at the border stay fixed, the page box counts as 0, and the values
// in between are smoothed by repeated averaging.
RgbaImage harmonizeAIBleedWith(const rendering::Bitmap& ref, const RgbaImage& aligned,
                               const aiBleedLayout& layout) {
  RgbaImage out = contentOf(aligned, layout);
  const int cw = static_cast<int>(out.width), ch = static_cast<int>(out.height);
  const int x0 = std::clamp(layout.page.left - layout.content.left, 0, cw);
  const int y0 = std::clamp(layout.page.top - layout.content.top, 0, ch);
  const int x1 = std::clamp(layout.page.right - layout.content.left, 0, cw);
  const int y1 = std::clamp(layout.page.bottom - layout.content.top, 0, ch);
  // The render must cover the clamped page box pixel for pixel, because measure() indexes it
  // relative to x0 and y0. Otherwise the crop is returned uncorrected.
  if (x0 >= x1 || y0 >= y1 || ref.width != x1 - x0 || ref.height != y1 - y0) return out;

  // Pixels outside the page box in row order: rows above it whole, then the left and right
  // parts of the rows beside it, then rows below it whole.
  const int64_t sideW = x0 + (cw - x1);
  const int64_t bleedCount = int64_t{y0} * cw + int64_t{y1 - y0} * sideW + int64_t{ch - y1} * cw;
  if (bleedCount == 0) return out;
  const auto inside = [&](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
  // Valid only for pixels outside the page box. With cw = 12, ch = 10 and a box from (2, 2) to
  // (10, 8), sideW is 4 and bleedCount 72; pixel (10, 3) gets 24 + 4 + 2 + 0 = 30, right after (1,
  // 3) at 29.
  const auto indexOf = [&](int x, int y) -> int64_t {
    if (y < y0) return int64_t{y} * cw + x;
    if (y < y1) {
      const int64_t base = int64_t{y0} * cw + int64_t{y - y0} * sideW;
      return x < x0 ? base + x : base + x0 + (x - x1);
    }
    return int64_t{y0} * cw + int64_t{y1 - y0} * sideW + int64_t{y - y1} * cw + x;
  };

  std::vector<float> current(static_cast<size_t>(bleedCount) * 3, 0.0f);
  std::vector<uint8_t> known(static_cast<size_t>(bleedCount), 0);
  std::vector<float> lists[3];
  // Compares a painted pixel just outside the box with the page pixel just inside. Transparent
  // pixels and differences above 60 in any channel are left out, since those look like different
  // content rather than a colour cast. A box touching the content's edge has no pixel there, hence
  // the bounds check.
  const auto measure = [&](int x, int y, int rx, int ry) {
    if (x < 0 || y < 0 || x >= cw || y >= ch) return;
    const uint8_t* painted = &out.pixels[(static_cast<size_t>(y) * cw + x) * 4];
    const uint8_t* page = ref.at(rx, ry);
    if (painted[3] < 250 || page[3] < 250) return;
    for (int k = 0; k < 3; ++k) {
      if (std::abs(int{page[k]} - int{painted[k]}) > 60) return;
    }
    const int64_t i = indexOf(x, y);
    known[static_cast<size_t>(i)] = 1;
    for (int k = 0; k < 3; ++k) {
      const float d = static_cast<float>(int{page[k]} - int{painted[k]});
      current[static_cast<size_t>(i) * 3 + k] = d;
      lists[k].push_back(d);
    }
  };
  const int pw = x1 - x0, ph = y1 - y0;
  for (int x = x0; x < x1; ++x) {
    measure(x, y0 - 1, x - x0, 0);
    measure(x, y1, x - x0, ph - 1);
  }
  for (int y = y0; y < y1; ++y) {
    measure(x0 - 1, y, 0, y - y0);
    measure(x1, y, pw - 1, y - y0);
  }
  if (lists[0].empty()) return out;
  float median[3];
  // measure() adds to all three lists or to none, so one emptiness check covers them. For an even
  // count this takes the upper of the two middle values.
  for (int k = 0; k < 3; ++k) {
    std::sort(lists[k].begin(), lists[k].end());
    median[k] = lists[k][lists[k].size() / 2];
  }
  for (int64_t i = 0; i < bleedCount; ++i) {
    if (known[static_cast<size_t>(i)]) continue;
    // The median is the starting guess. A value travels one pixel per round, so areas more than
    // 400 steps from the border keep it.
    for (int k = 0; k < 3; ++k) current[static_cast<size_t>(i) * 3 + k] = median[k];
  }

  // Every outside pixel in row order, for the rounds and the final pass.
  const auto forEachOutside = [&](auto&& visit) {
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        if (inside(x, y)) {
          // The loop's own increment then moves on to x1, the first pixel right of the box.
          x = x1 - 1;  // skip the page box's span of this row
          continue;
        }
        visit(x, y);
      }
    }
  };
  // The four neighbours of every unmeasured outside pixel, as indices into the buffers; -1 for
  // a neighbour inside the page box, whose correction is always 0.
  struct Blend {
    int64_t self, north, south, west, east;
  };
  std::vector<Blend> blends;
  const auto neighbour = [&](int x, int y) -> int64_t { return inside(x, y) ? -1 : indexOf(x, y); };
  forEachOutside([&](int x, int y) {
    const int64_t i = indexOf(x, y);
    if (known[static_cast<size_t>(i)]) return;
    // At the outer edge of the content the clamped coordinate is the pixel itself, so nothing is
    // pulled in from beyond the picture.
    blends.push_back({i, neighbour(x, std::max(0, y - 1)), neighbour(x, std::min(y + 1, ch - 1)),
                      neighbour(std::max(0, x - 1), y), neighbour(std::min(x + 1, cw - 1), y)});
  });
  // Both buffers must start with the measured values: the rounds write only unmeasured pixels, and
  // the swap would otherwise lose the fixed ones.
  std::vector<float> next = current;
  for (int round = 0; round < 400; ++round) {
    const float* from = current.data();
    const auto value = [from](int64_t i, int k) {
      return i < 0 ? 0.0f : from[static_cast<size_t>(i) * 3 + k];
    };
    // Each round reads only the previous round's values, so the order of the pixels does not
    // matter. Neighbours of 8, 4, 4 and the page box (0) give 4.
    for (const Blend& b : blends) {
      float* to = &next[static_cast<size_t>(b.self) * 3];
      for (int k = 0; k < 3; ++k) {
        to[k] =
            0.25f * (value(b.north, k) + value(b.south, k) + value(b.west, k) + value(b.east, k));
      }
    }
    current.swap(next);
  }
  forEachOutside([&](int x, int y) {
    const size_t i = static_cast<size_t>(indexOf(x, y));
    uint8_t* px = &out.pixels[(static_cast<size_t>(y) * cw + x) * 4];
    for (int k = 0; k < 3; ++k) {
      // Clamped before the conversion, since a correction can push a channel below 0 or above 255.
      // Alpha and the pixels inside the page box stay unchanged.
      const double v = std::clamp(static_cast<double>(px[k]) + current[i * 3 + k], 0.0, 255.0);
      px[k] = static_cast<uint8_t>(std::lround(v));
    }
  });
  return out;
}

Result<RgbaImage> harmonizeAIBleedBackground(const fs::path& path, int pageNo,
                                             const RgbaImage& aligned, double W, double H,
                                             const aiBleedLayout& layout) {
  const int cw = layout.content.width(), ch = layout.content.height();
  // This box must be computed exactly as in harmonizeAIBleedWith, which skips the correction when
  // the render's size differs from its own box.
  const int x0 = std::clamp(layout.page.left - layout.content.left, 0, cw);
  const int y0 = std::clamp(layout.page.top - layout.content.top, 0, ch);
  const int x1 = std::clamp(layout.page.right - layout.content.left, 0, cw);
  const int y1 = std::clamp(layout.page.bottom - layout.content.top, 0, ch);
  // With no page area inside the content there is no border to measure, so the crop is returned
  // without rendering.
  if (x0 >= x1 || y0 >= y1) return contentOf(aligned, layout);
  auto reference = pageops::renderAIBleedTransparent(path, pageNo, x1 - x0, y1 - y0, W, H);
  if (!reference) return std::unexpected(reference.error());
  return harmonizeAIBleedWith(*reference, aligned, layout);
}

}  // namespace tarvex::ai
