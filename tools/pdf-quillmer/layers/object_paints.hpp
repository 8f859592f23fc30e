// Paint colours of selected objects: the colour each selected page object shows on screen, read
// from the page as it stands in its object-edit workspace, handed back as "looks:" colour keys
// (paint_color.hpp) so that everything painted like it can be moved onto a layer.
//
// Objects are found by the object engine (pageobjects/object_engine.hpp) along their index
// paths. An object's colour is the fill when it fills (a filled path, text shown in a mode that
// fills: Tr 0, 2, 4 or 6), else the stroke when it strokes; a fill the content set but never
// painted with (a stroke-only line, whose fill state is still the initial black) would
// otherwise read as black. Images give no colour; annotations are passed over.
// Thread rules: pure functions of their input; each call opens its own document from the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "pageobjects/object_engine.hpp"
#include "pageobjects/page_coords.hpp"

namespace tarvex::layers {

inline constexpr const char* kSelectObjects = "개체를 선택하세요";
inline constexpr const char* kPageReadFailed = "페이지 읽기 실패";
inline constexpr const char* kPdfOpenFailed = "PDF 열기 실패";
inline constexpr const char* kPageOpenFailed = "페이지 열기 실패";
inline constexpr const char* kOnlyImages =
    "이미지는 한 색으로 옮길 수 없습니다. 칠이나 선이 있는 개체를 선택하세요";
inline constexpr const char* kNoPaintRead =
    "선택한 개체에서 칠이나 선 색을 읽지 못했습니다. 이미지는 한 색으로 옮길 수 없습니다";

// One colour as the page receives it; every key is always written.
struct PDFPaintColor {
  std::string key;    // "looks:r,g,b" with the components as fractions (formatComp)
  std::string label;  // "RGB r, g, b"
  std::string hex;    // "#rrggbb", lower-case
  int r = 0;
  int g = 0;
  int b = 0;

  bool operator==(const PDFPaintColor&) const = default;
};
void to_json(nlohmann::json& j, const PDFPaintColor& color);

// The colour of 8-bit components; values above 255 count as 255, below 0 as 0.
PDFPaintColor displayPaint(int r, int g, int b);

// The colour the object shows: the fill or the stroke as above, when its alpha in 8 bits is not
// 0; none for images and for objects that paint with neither.
std::optional<PDFPaintColor> objectDisplayPaint(const pageobjects::EngineObject& object);

// The distinct colours of the objects `refs` name on page 1 of the one-page PDF `pdfBytes`, in
// the order of the refs. A ref that names nothing readable is passed over. Errors:
// kPageReadFailed (fewer than 8 bytes), "PDF 열기 실패: %s", "페이지 열기 실패: %s", kOnlyImages
// (every ref an image).
[[nodiscard]] Result<std::vector<PDFPaintColor>> readWorkspaceObjectPaints(
    std::string_view pdfBytes, const std::vector<pageobjects::PageObjectRef>& refs);

}  // namespace tarvex::layers
