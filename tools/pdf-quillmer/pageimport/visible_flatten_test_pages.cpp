/*
 * Paints coloured squares at fixed fractions of a page as it shows and checks that a render has
 * them where they belong. Each marker fraction travels two ways: shownToUser places it in user
 * space when markerPage builds the source, and outputPoint carries it through a View when
 * markerProblems looks for it in the result. Both ways start from shownBox and the one list in
 * markers(), so a marker added there is both drawn and checked.
 */
#include "pageimport/visible_flatten_test_pages.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tarvex::pageimport::testpages {
namespace {

using pageimport::testing::Rgb;

constexpr double kAnnotSide = 14;

// PDF colour operands run from 0 to 1, so the byte 255 becomes 1 and 0 stays 0.
std::string colorText(const Rgb& c) {
  return fmt::format("{} {} {}", c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

}  // namespace

const std::vector<Marker>& markers() {
  static const std::vector<Marker> list = {
      {0.2, 0.8, Rgb{255, 0, 0}, false},  // near the top-left corner of every window used
      {0.7, 0.3, Rgb{0, 0, 255}, false},  // near the bottom-right corner
      {0.55, 0.6, Rgb{0, 255, 0}, true},  // the annotation
  };
  return list;
}

tarvex::testing::Box shownBox(const Geometry& g) {
  tarvex::testing::Box media{g.ox, g.oy, g.ox + kMediaW, g.oy + kMediaH};
  if (!g.cropInset) return media;
  const tarvex::testing::Box& in = *g.cropInset;
  // The inset shrinks each side inwards: 10, 20, 30, 40 on a 300 x 200 box at the origin gives 10,
  // 20, 270, 160.
  return {media.llx + in.llx, media.lly + in.lly, media.urx - in.urx, media.ury - in.ury};
}

double shownWidth(const Geometry& g) {
  const tarvex::testing::Box b = shownBox(g);
  return g.rotation % 180 == 0 ? b.urx - b.llx : b.ury - b.lly;
}

double shownHeight(const Geometry& g) {
  const tarvex::testing::Box b = shownBox(g);
  return g.rotation % 180 == 0 ? b.ury - b.lly : b.urx - b.llx;
}

PdfPoint shownToUser(const Geometry& g, double fx, double fy) {
  const tarvex::testing::Box b = shownBox(g);
  const double w = b.urx - b.llx;
  const double h = b.ury - b.lly;
  // A page turned clockwise by 90 shows its left edge at the top: shown x runs up the user
  // space, shown y runs leftwards from the right edge; the other turns follow.
  switch (g.rotation) {
    // With a 300 x 200 box at the origin, the marker (0.2, 0.8) lands at x = 300 - 0.8 * 300 = 60
    // and y = 0.2 * 200 = 40.
    case 90:
      return {b.urx - fy * w, b.lly + fx * h};
    case 180:
      return {b.urx - fx * w, b.ury - fy * h};
    case 270:
      return {b.llx + fy * w, b.ury - fx * h};
    default:
      return {b.llx + fx * w, b.lly + fy * h};
  }
}

tarvex::testing::FixturePage markerPage(const Geometry& g) {
  tarvex::testing::FixturePage page;
  page.mediaBox = {g.ox, g.oy, g.ox + kMediaW, g.oy + kMediaH};
  if (g.cropInset) page.cropBox = shownBox(g);
  page.rotate = g.rotation;
  std::string content;
  for (const Marker& m : markers()) {
    const PdfPoint c = shownToUser(g, m.fx, m.fy);
    if (m.annotation) {
      const double h = kAnnotSide / 2;
      tarvex::testing::FixtureAnnotation annot;
      annot.dict = fmt::format("<< /Subtype /Square /Rect [{} {} {} {}] >>", c.x - h, c.y - h,
                               c.x + h, c.y + h);
      annot.appearance =
          fmt::format("{} rg 0 0 {} {} re f", colorText(m.color), kAnnotSide, kAnnotSide);
      // The box has the size of /Rect, so the appearance is shown without scaling.
      annot.appearanceBBox = {0, 0, kAnnotSide, kAnnotSide};
      page.annotations.push_back(annot);
      continue;
    }
    content += fmt::format("{} rg {} {} {} {} re f\n", colorText(m.color), c.x - kMarkerSide / 2,
                           c.y - kMarkerSide / 2, kMarkerSide, kMarkerSide);
  }
  page.content = content;
  return page;
}

PdfPoint outputPoint(const Geometry& g, const View& v, double fx, double fy) {
  // Only the window's left and bottom enter here: fraction 0.7 with left 0.5, width 300 and sx 2
  // gives 120 pt.
  return {(fx - v.left) * shownWidth(g) * v.sx, (fy - v.bottom) * shownHeight(g) * v.sy};
}

std::string markerProblems(const pageimport::testing::RenderedPage& render, const Geometry& g,
                           const View& v, double pageHeightPt, bool withAnnotation) {
  for (const Marker& m : markers()) {
    if (m.annotation && !withAnnotation) continue;
    const PdfPoint p = outputPoint(g, v, m.fx, m.fy);
    const int x = static_cast<int>(std::lround(p.x));
    // Pixel rows count down from the top while page points count up, hence the flip by the page
    // height.
    const int y = static_cast<int>(std::lround(pageHeightPt - p.y));
    const double share = render.share(x - 1, y - 1, x + 2, y + 2, m.color);
    if (share < 0.5) {
      // The expected pixel may lie outside the render; clamping keeps the lookup for the message
      // inside it.
      const Rgb seen =
          render.at(std::clamp(x, 0, render.width - 1), std::clamp(y, 0, render.height - 1));
      return fmt::format("marker ({}, {}) expected at pixel ({}, {}), saw {} {} {}", m.fx, m.fy, x,
                         y, seen.r, seen.g, seen.b);
    }
  }
  return {};
}

}  // namespace tarvex::pageimport::testpages
