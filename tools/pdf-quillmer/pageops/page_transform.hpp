// Turning the content of one page by any angle, scaling it on each axis and moving it, on a board
// that keeps the page size ("keep"), keeps it and shrinks the content until it fits ("fit"), or
// grows to hold the whole turned page ("expand").
//
// Scale and turn pivot on the page's centre, which is the centre of its media box: a media box
// off the origin (100, 100, ...) keeps its content in place instead of pushing it aside. The
// writers, in order: in place (the content wrapped in the matrices, annotations through the same
// matrices; only when the board is the page's own size and the content can be wrapped), the form
// sheet (only without a turn), and the page writer (the page as a template, annotations through
// the template's own matrix and the drawing). The result is a new one-page working file.
// Thread rules: each call owns its work folder and result; calls may run at the same time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::pageops {

// PageTransformOptions, in this order: angle in degrees (positive turns clockwise as seen),
// scales (0 reads as 1), offsets in mm (positive right and up), canvas mode ("" reads "keep").
struct PageTransformOptions {
  double angleDegrees = 0;
  double scaleX = 0;
  double scaleY = 0;
  double offsetXMM = 0;
  double offsetYMM = 0;
  std::string canvasMode;
};
void from_json(const nlohmann::json& j, PageTransformOptions& options);
void to_json(nlohmann::ordered_json& j, const PageTransformOptions& options);
void to_json(nlohmann::json& j, const PageTransformOptions& options);

struct NormalizedTransform {
  double angle = 0;  // in (-360, 360), the sign of the input
  double scaleX = 1;
  double scaleY = 1;
  double offsetXMM = 0;
  double offsetYMM = 0;
  std::string canvasMode;  // "keep", "fit" or "expand"
};

[[nodiscard]] Result<NormalizedTransform> normalizePageTransformOptions(
    const PageTransformOptions& options);

struct TransformBoard {
  double widthMM = 0;
  double heightMM = 0;
  double fit = 1;  // multiplies both scales in "fit" mode
};
TransformBoard transformedBoardSize(std::string_view canvasMode, double widthMM, double heightMM,
                                    double angle, double scaleX, double scaleY);

// The content matrices, outermost first (turn, move, scale: a point is scaled, moved, then
// turned about the moved centre), for a page whose media box is `media` (pt). Scale and turn
// pivot on the media box's centre. Offsets in mm. Matrices that change nothing are left out.
std::vector<PdfMatrix> contentTransformCMs(const PdfRect& media, double angle, double scaleX,
                                           double scaleY, double offsetXMM, double offsetYMM);

inline constexpr std::string_view kTransformInPlaceRoute = "transform-in-place";
inline constexpr std::string_view kTransformFormSheetRoute = "transform-form-sheet";
inline constexpr std::string_view kTransformPageWriterRoute = "transform-page-writer";

// TransformPage: the result item (page 1 of the new file, the board's size).
[[nodiscard]] Result<PageItem> transformPage(const PageOpContext& ctx, const PageItem& item,
                                             const PageTransformOptions& options);

}  // namespace tarvex::pageops
