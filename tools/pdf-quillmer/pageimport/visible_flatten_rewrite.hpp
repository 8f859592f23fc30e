// Rewriting one page's geometry in the object model: cutting it to a window, scaling it on two
// axes, and baking its /Rotate into its content.
//
// Windows are fractions of the page as it shows (its crop clipped to its media box, turned by
// its /Rotate), from the shown bottom-left corner; they are mapped back into the page's own user
// space before the page is cut, so a turned page is cut where the user drew the window. Scaling
// moves the media box corner to the origin, turns the content upright and scales it, all in one
// matrix that the annotations follow too; the result has no /Rotate and no crop of its own.
// /Rotate reads in quarter turns (base/rotation.hpp): 45 reads as 0. Files are written for the
// page writer's importer. Thread rules: no shared state; a QPDF passed in belongs to the caller.
#pragma once

#include <filesystem>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "core/page_item.hpp"
#include "pageimport/visible_flatten.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::pageimport {

// Scale factors a file may be scaled by, both included.
inline constexpr double kMinFlattenScale = 0.01;
inline constexpr double kMaxFlattenScale = 100.0;

// The window (fractions of the shown page, clamped to 0..1) as a rectangle of the page's user
// space, for a page showing `shown` turned clockwise by `rotation` (0, 90, 180, 270).
PdfRect windowInUserSpace(const PdfRect& shown, int rotation, const CropWindow& window);

// The matrix that takes a page whose media box starts at (llx, lly) and that shows turned by
// `rotation` as an upright page of its shown size scaled by (sx, sy), origin at (0, 0).
PdfMatrix uprightPageMatrix(int rotation, const PdfRect& media, double sx, double sy);

// cropSinglePageByRatios: page 1 of `src` with the window as its new media box (its /Rotate
// kept), into `out`.
[[nodiscard]] Status cropSinglePageByRatios(const std::filesystem::path& src,
                                            const std::filesystem::path& out, double left,
                                            double bottom, double right, double top);

// cropPageByRatiosQpdf: the window of page 1 made the media box of every page of `src`.
[[nodiscard]] Status cropPageByRatiosQpdf(const std::filesystem::path& src,
                                          const std::filesystem::path& out, double left,
                                          double bottom, double right, double top);

// scaleContextPageAnisotropic: page `pageNo` (1-based) of `document` turned upright and scaled
// by (sx, sy) in place, annotations included.
[[nodiscard]] Status scaleContextPageAnisotropic(QPDF& document, int pageNo, double sx, double sy);

// scalePageAnisotropicQpdf: page 1 of `src` scaled into `out`; factors outside 0.01..100 are
// refused.
[[nodiscard]] Status scalePageAnisotropicQpdf(const std::filesystem::path& src,
                                              const std::filesystem::path& out, double sx,
                                              double sy);

// The object-model way on page 1 of a document in memory, in place: the page cut to the item's
// window and, when the item scales it, turned upright and scaled, annotations following. Its
// visible size in mm, accepted as flattenSizeAccepted accepts one. A visible crop of the page's
// own is made its media box first (the page shows the same); one that cannot be (a shown side
// under a point) is declined before anything else is done ("CropBox가 올바르지 않습니다", kind
// declined). After an error the document may be partly changed and is not to be used.
[[nodiscard]] Result<SizeMM> flattenPageInDocument(QPDF& document, const PageItem& item);

// bakeEmbeddedPageRotation: page 1's quarter-turn /Rotate baked into its content, replacing
// `path` (a work file of the caller) through a uniquely named file beside it. Nothing happens
// for 0 or a rotation that is no quarter turn.
[[nodiscard]] Status bakeEmbeddedPageRotation(const std::filesystem::path& path);

}  // namespace tarvex::pageimport
