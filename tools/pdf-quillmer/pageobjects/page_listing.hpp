// Reading the objects of a one-page PDF: the selectable objects under a rectangle, the snap
// points of its paths, its annotations, and the addressing of objects by index path.
//
// Everything here reads the page through the object engine (object_engine.hpp) on a document
// opened from the bytes; the page's visible box (crop ∩ media) is the frame of every display
// conversion. Bounds come in the space of the form holding an object and are taken to page
// space through the forms' matrices.
//
// Thread rules: each call opens its own document and keeps nothing after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageobjects/object_engine.hpp"
#include "pageobjects/page_coords.hpp"

namespace tarvex::pageobjects {

inline constexpr int kMaxListedFormDepth = 8;
inline constexpr std::string_view kMsgEmptyWorkPage =
    "페이지 읽기 실패: 작업 페이지가 비어 있습니다";
inline constexpr std::string_view kMsgNoEditableObjects =
    "선택 영역에 편집 가능한 글자·도형·그림·주석이 없습니다";
inline constexpr std::string_view kMsgNoObjects = "선택 영역에 객체가 없습니다";

// Page 1 of PDF bytes, walked, with its visible box.
struct ObjectPage {
  PageObjectWalk walk;
  PageSpace space;
  std::vector<std::vector<int>> children;  // per listed object, its children's list indices
  std::vector<int> top;                    // the page's own objects' list indices
};

// Errors: fewer than 8 bytes, "PDF 열기 실패: %s", "페이지 열기 실패: %s", "페이지 크기 확인
// 실패", "페이지 크기가 올바르지 않습니다", "객체 개수 확인 실패: %s".
[[nodiscard]] Result<ObjectPage> openObjectPage(std::string_view pdfBytes);

// The visible box of page 1 of PDF bytes; the errors of openObjectPage but the object count.
[[nodiscard]] Result<PageSpace> pageSpaceOfBytes(std::string_view pdfBytes);

struct ObjectListing {
  std::vector<PageObjectInfo> objects;  // page objects depth first, then annotations
  int skippedCount = 0;
  std::string message;
  PageSpace space;  // the page's visible box, the frame of the bounds above
};

// The objects whose display bounds meet `rect` strictly; a form only when none of its children
// is listed. Shadings and objects the engine could not read are counted as skipped.
[[nodiscard]] Result<ObjectListing> listSelectableObjectsFromBytes(std::string_view pdfBytes,
                                                                   const PageFractionRect& rect,
                                                                   const PageItem& item);

// The distinct display points (four decimals) of every path segment, clamped to 0..1.
[[nodiscard]] Result<std::vector<PageSnapPoint>> listPathSnapPointsFromBytes(
    std::string_view pdfBytes, const PageItem& item);

// The annotations (but links, pop-ups, widgets, trap nets, watermarks and printer marks) whose
// Rect meets `rect` strictly; an unreadable page gives none.
std::vector<PageObjectInfo> selectableAnnotationObjects(std::string_view pdfBytes,
                                                        const PageFractionRect& rect,
                                                        const PageItem& item);

struct FoundObject {
  int object = -1;  // list index in the walk
  int parent = -1;  // the holding form's list index, -1 on the page
};
[[nodiscard]] Result<FoundObject> lookupPageObject(const ObjectPage& page,
                                                   const std::vector<int64_t>& path);

// An object's own matrix in the space of its holder: text's text matrix then its CTM.
PdfMatrix pageObjectMatrix(const EngineObject& object);
// The matrix from the space holding the object at `path` to page space.
PdfMatrix ancestorMatrixForPath(const ObjectPage& page, const std::vector<int64_t>& path);
// Bounds in page space; none when unknown or thinner than 1e-6.
std::optional<PdfRect> pageSpaceObjectBounds(const ObjectPage& page,
                                             const std::vector<int64_t>& path);
// The forms that enclose the object at `path`, outermost first (list indices).
std::vector<int> ancestorFormsOfPath(const ObjectPage& page, const std::vector<int64_t>& path);
bool pageObjectIsForm(const EngineObject* object);
// The number of objects inside a form; none for any other object.
std::optional<int> formChildCount(const EngineObject* object);
// The object's layer marks, in order.
std::vector<std::string> optionalContentMarks(const EngineObject& object);

// Pages with transparency groups, patterns or shadings, which the engine route would flatten.
bool pdfPageHasFragileGraphics(std::string_view pdfBytes);

}  // namespace tarvex::pageobjects
