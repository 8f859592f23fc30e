// The content rules by which a page counts as one image shown as it is: the tokens of a simple
// content stream, the one image paint it may hold, the transforms that direct image display can
// show (a right angle, a small skew) and where the image lands on the shown page.
//
// These rules read content bytes only; they never parse strings, arrays or dictionaries, so any
// content holding them is not simple. Thread rules: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pdf_matrix.hpp"

namespace tarvex::rendering {

// The content's tokens; nothing when a token starts a string, hex string, array or dictionary.
std::optional<std::vector<std::string_view>> tokenizePDFContent(std::string_view content);
std::optional<double> parsePDFNumber(std::string_view token);

struct SimpleImagePaint {
  std::string name;  // with its leading "/"
  PdfMatrix matrix;  // the current matrix at the Do
};

// The one XObject the content paints when it does nothing else but set graphics state.
std::optional<SimpleImagePaint> scanSimpleImagePaint(std::string_view content);

// True when the content holds a "cm" that direct image display cannot show (rotation, shear,
// mirroring, a shift), or content that cannot be tokenised at all.
bool contentStreamNeedsCompositor(std::string_view content);

// True when the content shows text (a plain byte search, before any parsing).
bool contentShowsText(std::string_view content);

struct AxisAlignedBox {
  int rotation = 0;  // clockwise quarter turn of the image on the page
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
std::optional<AxisAlignedBox> axisAlignedImageBox(const PdfMatrix& m);

struct SmallSkew {
  int rotation = 0;  // the nearest quarter turn, clockwise
  double skew = 0;   // the residual, clockwise positive, 0.02 to 12.5 degrees in size
};
std::optional<SmallSkew> smallPageImageSkew(const PdfMatrix& m, double pageWidth,
                                            double pageHeight);

struct PlaceFractions {
  double left = 0, bottom = 0, right = 0, top = 0;
};
// The box (in page space) as fractions of the page shown after its clockwise /Rotate.
std::optional<PlaceFractions> displayImageFractions(int pageRotation, double width, double height,
                                                    double llx, double lly,
                                                    const AxisAlignedBox& box);

}  // namespace tarvex::rendering
