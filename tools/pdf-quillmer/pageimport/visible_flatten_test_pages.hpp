// Test pages for the flattening and crop-box tests: a 300 x 200 pt page with two coloured
// markers and a green annotation at known places of the page as it shows, on a media box that
// may be off the origin, with or without a crop of its own and a /Rotate.
//
// Where a point of the shown page lies in the page's user space is worked out here with the
// /Rotate convention written out per quarter turn (independent of the code under test); the tests
// first check it against MuPDF's render of the source. Test-only. Thread rules: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/pdf_matrix.hpp"
#include "pageimport/page_render_check.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport::testpages {

struct Geometry {
  int rotation = 0;
  double ox = 0, oy = 0;  // media box origin
  // Crop inset from the media box (left, bottom, right, top) in pt; none when absent.
  std::optional<tarvex::testing::Box> cropInset;
};

// A point of the shown page, as fractions of its width and height from its bottom-left corner.
struct Marker {
  double fx = 0, fy = 0;
  pageimport::testing::Rgb color;
  bool annotation = false;  // drawn by the annotation's appearance, not the content
};

inline constexpr double kMediaW = 300;
inline constexpr double kMediaH = 200;
inline constexpr double kMarkerSide = 12;

const std::vector<Marker>& markers();

// The box the page shows before its turn: the crop, else the media box.
tarvex::testing::Box shownBox(const Geometry& g);
// Its size as shown (turned).
double shownWidth(const Geometry& g);
double shownHeight(const Geometry& g);

// The user-space point of a shown fraction.
PdfPoint shownToUser(const Geometry& g, double fx, double fy);

tarvex::testing::FixturePage markerPage(const Geometry& g);

// A crop window and scale as they take a shown fraction onto the output page (pt, from the
// bottom-left corner).
struct View {
  double left = 0, bottom = 0, right = 1, top = 1;
  double sx = 1, sy = 1;
};
PdfPoint outputPoint(const Geometry& g, const View& v, double fx, double fy);

// Whether every marker shows its colour at its expected place of `render` (a page of
// `pageHeightPt` rendered at 72 dpi); the text names the first one that does not.
std::string markerProblems(const pageimport::testing::RenderedPage& render, const Geometry& g,
                           const View& v, double pageHeightPt, bool withAnnotation = true);

}  // namespace tarvex::pageimport::testpages
