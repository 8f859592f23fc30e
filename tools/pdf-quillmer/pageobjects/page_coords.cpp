/*
 * Converts between display fractions of an item's crop window and PDF points, and resolves
 * references to page objects. Each conversion takes the crop window from the item, checks it
 * together with the page size, then scales by both and shifts by the page origin, flipping y on
 * the way. A move or resize starts as two display rectangles, which are normalised and turned into
 * one scale-and-translate matrix. References and listed objects are compared through a text key
 * built from their index path, so a bare index and a one-element path name the same object. No
 * state is kept between calls.
 */
#include "pageobjects/page_coords.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

namespace tarvex::pageobjects {
namespace {

constexpr double kMinExtent = 1e-6;
constexpr double kMinWindow = 1e-9;
constexpr double kMinRatio = 0.01;
constexpr double kMaxRatio = 100.0;

double clampDisplay(double v) {
  return std::clamp(v, kDisplayMin, kDisplayMax);
}

// Guards the divisions by page size and window extent in the conversions. Each test is written as
// "greater than", so a NaN extent fails too.
bool usable(const PageSpace& page, const CropWindow& w) {
  return page.widthPt > 0 && page.heightPt > 0 && w.right - w.left > kMinWindow &&
         w.top - w.bottom > kMinWindow;
}

// A missing key or a JSON null gives T{}, while a value of the wrong JSON type makes get throw.
template <class T>
T read(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return T{};
  return it->get<T>();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const PageObjectInfo& o) {
  j = nlohmann::ordered_json::object();
  j["index"] = o.index;
  j["type"] = o.type;
  j["bounds"] = {{"left", o.bounds.left},
                 {"top", o.bounds.top},
                 {"right", o.bounds.right},
                 {"bottom", o.bounds.bottom}};
  // Left out when empty; the object is then addressed by its index alone.
  if (!o.path.empty()) j["path"] = o.path;
  j["rotationDegrees"] = o.rotationDegrees;
}

void from_json(const nlohmann::json& j, PageObjectRef& r) {
  // A reference that is no record is a fault of the caller, not an object 0.
  if (!j.is_object() && !j.is_null()) {
    throw std::invalid_argument(
        fmt::format("PageObjectRef: 객체가 아닙니다 (받은 형식: {})", j.type_name()));
  }
  r.index = read<int64_t>(j, "index");
  r.type = read<std::string>(j, "type");
  r.path = read<std::vector<int64_t>>(j, "path");
}

void to_json(nlohmann::ordered_json& j, const PageSnapPoint& p) {
  j = nlohmann::ordered_json{{"x", p.x}, {"y", p.y}};
}

Result<PageFractionRect> normalizeObjectSelectRect(double left, double top, double right,
                                                   double bottom) {
  // Corners may come in any order. Clamping runs before the size test, so a rectangle wholly
  // outside, such as 4 to 5, collapses to 3 to 3 and is refused.
  PageFractionRect r{clampDisplay(std::min(left, right)), clampDisplay(std::min(top, bottom)),
                     clampDisplay(std::max(left, right)), clampDisplay(std::max(top, bottom))};
  // A NaN compares false everywhere: it must not pass as a wide rectangle.
  if (!(r.right - r.left >= kMinExtent) || !(r.bottom - r.top >= kMinExtent))
    return fail(ErrorKind::invalidArgument, std::string(kMsgRectTooSmall));
  return r;
}

std::optional<PageFractionRect> pdfBoundsToDisplayNormal(double left, double bottom, double right,
                                                         double top, const PageSpace& page,
                                                         const PageItem& item) {
  const CropWindow w = cropWindow(item);
  if (!usable(page, w)) return std::nullopt;
  const double cw = w.right - w.left;
  const double ch = w.top - w.bottom;
  // With origin 100, width 600 and a window from 0.25 to 0.75, px 400 gives (300/600 - 0.25) / 0.5
  // = 0.5.
  auto nx = [&](double px) { return ((px - page.originX) / page.widthPt - w.left) / cw; };
  auto ny = [&](double py) { return (w.top - (py - page.originY) / page.heightPt) / ch; };
  const double x0 = nx(left), x1 = nx(right), y0 = ny(bottom), y1 = ny(top);
  // PDF y grows upwards and display y downwards, so the PDF bottom normally becomes the larger y;
  // min and max restore the order.
  PageFractionRect b{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (b.right < kDisplayMin || b.left > kDisplayMax || b.bottom < kDisplayMin ||
      b.top > kDisplayMax)
    return std::nullopt;
  if (!(b.right - b.left >= kMinExtent) || !(b.bottom - b.top >= kMinExtent)) return std::nullopt;
  return b;
}

Result<PdfPoint> displayNormToPdfPoint(double nx, double ny, const PageSpace& page,
                                       const PageItem& item) {
  const CropWindow w = cropWindow(item);
  if (!usable(page, w)) return fail(ErrorKind::invalidArgument, std::string(kMsgBadPageSize));
  const double cw = w.right - w.left;
  const double ch = w.top - w.bottom;
  // Inverse of the mapping in pdfBoundsToDisplayNormal. Fractions outside 0..1 are accepted and
  // give points outside the window.
  return PdfPoint{(nx * cw + w.left) * page.widthPt + page.originX,
                  (w.top - ny * ch) * page.heightPt + page.originY};
}

Result<PdfMatrix> displayRectsToPdfMatrix(const PageFractionRect& oldIn,
                                          const PageFractionRect& newIn, const PageSpace& page,
                                          const PageItem& item) {
  // Normalising both rectangles keeps the divisors below at 1e-6 or more and the ratios positive,
  // so a rectangle dragged inside out never mirrors the object.
  auto o = normalizeObjectSelectRect(oldIn.left, oldIn.top, oldIn.right, oldIn.bottom);
  if (!o) return std::unexpected(o.error());
  auto n = normalizeObjectSelectRect(newIn.left, newIn.top, newIn.right, newIn.bottom);
  if (!n) return std::unexpected(n.error());
  const double sx = (n->right - n->left) / (o->right - o->left);
  const double sy = (n->bottom - n->top) / (o->bottom - o->top);
  if (sx < kMinRatio || sy < kMinRatio || sx > kMaxRatio || sy > kMaxRatio)
    return fail(ErrorKind::invalidArgument, std::string(kMsgBadRatio));
  const CropWindow w = cropWindow(item);
  if (!usable(page, w)) return fail(ErrorKind::invalidArgument, std::string(kMsgBadPageSize));
  // e is the new left edge in PDF x minus sx times the old one. With a full window, width 600,
  // origin 100, old 0.2..0.4 and new 0.5..0.9, sx is 2 and e is 60 - 100 = -40: old x 220 maps to
  // 400, which is 0.5 on the page.
  const double cw = w.right - w.left;
  const double ch = w.top - w.bottom;
  // The origin term keeps the corner fixed on pages whose visible box is off 0,0.
  const double e =
      page.widthPt * ((n->left - o->left * sx) * cw + (1 - sx) * w.left) + (1 - sx) * page.originX;
  // The signs are reversed against e because y is flipped: at sy 1, full window and height 800,
  // moving the top from 0.1 to 0.3 gives f = -160, which is downwards.
  const double f =
      page.heightPt * ((o->top * sy - n->top) * ch + (1 - sy) * w.top) + (1 - sy) * page.originY;
  return PdfMatrix{sx, 0, 0, sy, e, f};
}

PdfRect transformPDFBounds(const PdfRect& box, const PdfMatrix& m) {
  if (isIdentity(m)) return box;
  // Two opposite corners are not enough under rotation: a square turned by 45 degrees would get a
  // box without width or height.
  const PdfPoint corners[] = {m.apply({box.llx, box.lly}), m.apply({box.urx, box.lly}),
                              m.apply({box.llx, box.ury}), m.apply({box.urx, box.ury})};
  PdfRect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PdfPoint& p : corners) {
    out.llx = std::min(out.llx, p.x);
    out.urx = std::max(out.urx, p.x);
    out.lly = std::min(out.lly, p.y);
    out.ury = std::max(out.ury, p.y);
  }
  return out;
}

bool isIdentity(const PdfMatrix& m) {
  return std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9 && std::abs(m.b) < 1e-9 &&
         std::abs(m.c) < 1e-9 && std::abs(m.e) < 1e-9 && std::abs(m.f) < 1e-9;
}

double objectDisplayRotation(const PdfMatrix& m, const PageItem& item) {
  const Scale s = effectiveScale(item);
  // Takes the direction of the transformed x axis after the item's scale, counterclockwise in PDF
  // space; the negation below makes it clockwise.
  const double theta = std::atan2(s.y * m.b, s.x * m.a) * 180.0 / M_PI;
  // The 180 added here and removed at the end moves the wrap point, so a half turn comes out as
  // -180, not 180. fmod keeps the sign of its input, hence the correction for negative results.
  double r = std::fmod(-theta + static_cast<double>(item.rotation) + 180.0, 360.0);
  if (r < 0) r += 360.0;
  return r - 180.0;
}

// The separator keeps [1, 23] and [12, 3] apart.
std::string objectPathKey(const std::vector<int64_t>& path) {
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) key += '/';
    key += std::to_string(path[i]);
  }
  return key;
}

Result<std::vector<wantedRef>> collectWantedRefs(const std::vector<PageObjectRef>& refs) {
  std::vector<wantedRef> wanted;
  std::set<std::string> seen;
  for (const PageObjectRef& r : refs) {
    // A path takes precedence over the index. Of references with the same path the first one
    // stays, along with its type.
    std::vector<int64_t> path = r.path.empty() ? std::vector<int64_t>{r.index} : r.path;
    if (path.front() < 0) return fail(ErrorKind::invalidArgument, std::string(kMsgBadIndex));
    if (!seen.insert(objectPathKey(path)).second) continue;
    wanted.push_back({std::move(path), r.type});
  }
  if (wanted.empty()) return fail(ErrorKind::invalidArgument, std::string(kMsgNothingToEdit));
  // Deeper paths go first, so objects inside a form are handled before a top-level removal can
  // shift the form's own index. [2], [5], [1,0], [4,1], [1,3] become [1,3], [1,0], [4,1], [5],
  // [2].
  std::stable_sort(wanted.begin(), wanted.end(), [](const wantedRef& a, const wantedRef& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    for (size_t i = 0; i < a.path.size(); ++i) {
      if (a.path[i] == b.path[i]) continue;
      // Inside one container the later object goes first; across containers page order holds.
      return i + 1 == a.path.size() ? a.path[i] > b.path[i] : a.path[i] < b.path[i];
    }
    return false;
  });
  return wanted;
}

// Results follow the order of the references, one per path at most; a reference without a match is
// dropped silently.
std::vector<PageObjectInfo> matchPageObjects(const std::vector<PageObjectInfo>& listed,
                                             const std::vector<PageObjectRef>& refs) {
  std::vector<PageObjectInfo> out;
  std::set<std::string> matched;
  for (const PageObjectRef& r : refs) {
    const std::string key = objectPathKey(r.path.empty() ? std::vector<int64_t>{r.index} : r.path);
    if (key.empty() || matched.contains(key)) continue;
    for (const PageObjectInfo& o : listed) {
      const std::string listedKey =
          objectPathKey(o.path.empty() ? std::vector<int64_t>{o.index} : o.path);
      if (listedKey != key) continue;
      // An empty type on either side matches any type. A mismatch does not mark the key as
      // matched, so a later reference to the same path can still succeed.
      if (!r.type.empty() && !o.type.empty() && r.type != o.type) continue;
      out.push_back(o);
      matched.insert(key);
      break;
    }
  }
  return out;
}

// Centre of the union box, not the mean of the centres: spans 0..0.2 and 0.6..1 give 0.5, not
// 0.45. Without a usable box, ok stays false.
DisplayCenter groupDisplayCenter(const std::vector<PageObjectInfo>& objects) {
  bool any = false;
  PageFractionRect u;
  for (const PageObjectInfo& o : objects) {
    const PageFractionRect& b = o.bounds;
    // Skips boxes that are empty, inverted or have NaN extents, so they cannot distort the union.
    if (!(b.right - b.left >= 1e-9) || !(b.bottom - b.top >= 1e-9)) continue;
    if (!any) {
      u = b;
      any = true;
      continue;
    }
    u.left = std::min(u.left, b.left);
    u.top = std::min(u.top, b.top);
    u.right = std::max(u.right, b.right);
    u.bottom = std::max(u.bottom, b.bottom);
  }
  if (!any || !(u.left < u.right) || !(u.bottom > u.top) || !std::isfinite(u.left)) return {};
  return {true, (u.left + u.right) / 2, (u.top + u.bottom) / 2};
}

}  // namespace tarvex::pageobjects
