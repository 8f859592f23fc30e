// The eyedropper's back end: the colour a PDF itself stores at a point of a page.
//
// The page's objects are hit-tested from the top (painted last) down by their bounding boxes, into
// forms to a depth of 6: a text or path gives its fill colour as shown on screen, an image the
// pixel under the point in the image's own colour space. The pixel is found through the inverse
// of the image's matrix, so turned and flipped images answer the pixel that is really there, and
// an indexed image answers its palette colour. Invisible text (render modes 3 and 7, an OCR
// layer over a scan) is passed over so the scan's pixel below is found.
//
// Thread rules: `samplePageColorFromBytes` runs inside a rendering job with that job's session;
// the operation makes and removes its own temporary folder.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/object_edit_service.hpp"
#include "core/page_item.hpp"
#include "pageimport/content_edit_source.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::pageobjects {

struct PageColorSample {
  bool Found = false;
  std::string Source = "none";  // "image", "path", "form", "none"
  std::string Space;            // "DeviceGray", "DeviceRGB", "DeviceCMYK"; empty when not found
  int R = 0, G = 0, B = 0;
  double C = 0, M = 0, Y = 0, K = 0;  // percent, one decimal
  double Gray = 0;
  std::string Detail;
};
void to_json(nlohmann::ordered_json& j, const PageColorSample& s);

inline constexpr std::string_view kDetailImage = "PDF 이미지 원본 픽셀";
inline constexpr std::string_view kDetailText = "텍스트 채우기색(표시 RGB)";
inline constexpr std::string_view kDetailPath = "패스 채우기색(표시 RGB)";
inline constexpr std::string_view kDetailNotFound = "해당 위치에서 원본 색을 찾지 못함";
inline constexpr std::string_view kDetailBlank = "빈 페이지";

// Samples page 1 of `pdfBytes` at display fractions (x, y) of the item's crop window.
[[nodiscard]] Result<PageColorSample> samplePageColorFromBytes(rendering::RenderSession& session,
                                                               std::string_view pdfBytes, double x,
                                                               double y, const PageItem& item);

// The item as shown written to a one-page file in its own temporary folder, sampled in one
// rendering job. A blank item answers at once. `extractPage` cuts the page out of its file
// (unset: the file is parsed for it); `liveBytes` answers the live bytes of an item under object
// editing (unset: none is).
[[nodiscard]] Result<PageColorSample> samplePDFPageColor(
    const PageItem& item, double x, double y, const pageimport::PageExtractor& extractPage = {},
    const LiveItemBytesCall& liveBytes = {});

}  // namespace tarvex::pageobjects
