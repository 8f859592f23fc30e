// Display-normalised coordinates and the addressing of page objects.
//
// The page names points and rectangles as fractions of the item's visible crop window: x from
// the window's left edge (0) to its right edge (1), y from its top edge (0) downwards. PDF space
// counts from the page's visible box (crop box ∩ media box), whose lower-left corner need not be
// 0,0: every conversion here takes that origin, so a page whose media box starts at (100, 100)
// converts like any other. Objects are addressed by index paths ([i], [i, j] inside form i, ...),
// annotations by their object number.
//
// Thread rules: pure functions of plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "core/page_item.hpp"

namespace tarvex::pageobjects {

inline constexpr double kDisplayMin = -2.0;
inline constexpr double kDisplayMax = 3.0;

// The visible box of the page in PDF space: its lower-left corner and size in pt.
struct PageSpace {
  double originX = 0;
  double originY = 0;
  double widthPt = 0;
  double heightPt = 0;
};

// Selection rectangles and object bounds are `PageFractionRect`s in display coordinates.
struct PageObjectInfo {
  int64_t index = 0;
  std::string type;  // "text", "path", "image", "form", "annotation"
  PageFractionRect bounds;
  std::vector<int64_t> path;
  double rotationDegrees = 0;
};
struct PageObjectRef {
  int64_t index = 0;
  std::string type;
  std::vector<int64_t> path;
};
struct PageSnapPoint {
  double x = 0, y = 0;
};
struct wantedRef {
  std::vector<int64_t> path;
  std::string typ;
};

void to_json(nlohmann::ordered_json& j, const PageObjectInfo& o);
void from_json(const nlohmann::json& j, PageObjectRef& r);
void to_json(nlohmann::ordered_json& j, const PageSnapPoint& p);

[[nodiscard]] Result<PageFractionRect> normalizeObjectSelectRect(double left, double top,
                                                                 double right, double bottom);
// Not there when the page or window is empty, the box lies wholly beyond -2..3 or is thinner
// than 1e-6. The values are not clamped.
std::optional<PageFractionRect> pdfBoundsToDisplayNormal(double left, double bottom, double right,
                                                         double top, const PageSpace& page,
                                                         const PageItem& item);
[[nodiscard]] Result<PdfPoint> displayNormToPdfPoint(double nx, double ny, const PageSpace& page,
                                                     const PageItem& item);
// [sx 0 0 sy e f], mapping the old rectangle's left and top edges onto the new one's.
[[nodiscard]] Result<PdfMatrix> displayRectsToPdfMatrix(const PageFractionRect& oldRect,
                                                        const PageFractionRect& newRect,
                                                        const PageSpace& page,
                                                        const PageItem& item);
// The axis-aligned box of the four transformed corners.
PdfRect transformPDFBounds(const PdfRect& box, const PdfMatrix& m);
// Apparent clockwise rotation in [-180, 180) of a page-space matrix on the item.
double objectDisplayRotation(const PdfMatrix& pageSpace, const PageItem& item);
bool isIdentity(const PdfMatrix& m);

std::string objectPathKey(const std::vector<int64_t>& path);
// Resolved, de-duplicated and ordered so that removals never shift an object still to come.
[[nodiscard]] Result<std::vector<wantedRef>> collectWantedRefs(
    const std::vector<PageObjectRef>& refs);
std::vector<PageObjectInfo> matchPageObjects(const std::vector<PageObjectInfo>& listed,
                                             const std::vector<PageObjectRef>& refs);
struct DisplayCenter {
  bool ok = false;
  double cx = 0, cy = 0;
};
DisplayCenter groupDisplayCenter(const std::vector<PageObjectInfo>& objects);

inline constexpr std::string_view kMsgRectTooSmall = "선택 영역이 너무 작습니다";
inline constexpr std::string_view kMsgBadPageSize = "페이지 크기가 올바르지 않습니다";
inline constexpr std::string_view kMsgBadRatio = "크기 비율이 너무 작거나 큽니다";
inline constexpr std::string_view kMsgBadIndex = "객체 인덱스가 올바르지 않습니다";
inline constexpr std::string_view kMsgNothingToEdit = "편집할 객체가 없습니다";

}  // namespace tarvex::pageobjects
