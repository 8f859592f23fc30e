// Colour spaces as the gray conversion sees them, and the gray of a colour in each.
//
// A colour space is classified once from its PDF object (a name or an array, as /ColorSpace
// resources and image dictionaries hold them). Spaces whose colours have a fair gray are
// "convertible": RGB-like (DeviceRGB, CalRGB, three-component ICC), CMYK-like, Lab (its
// lightness), Separation (1 - tint: full ink is black) and Indexed over any of these (each palette
// entry looked up). Gray spaces need nothing; DeviceN and unknown spaces are left alone.
// Thread rules: pure functions over one document's objects; one QPDF per thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::rendering {

inline constexpr double kRedWeight = 0.299;
inline constexpr double kGreenWeight = 0.587;
inline constexpr double kBlueWeight = 0.114;

enum class SpaceFamily { gray, rgb, cmyk, lab, separation, indexed, pattern, other };

struct ColourSpace {
  SpaceFamily family = SpaceFamily::other;
  // Operands of sc/scn: the colour components; for a pattern space those of its underlying
  // space (0 for coloured patterns), the pattern name not counted.
  int components = 0;
  bool paintsNothing = false;       // Separation /None never marks the page
  std::vector<double> paletteGray;  // Indexed: the gray (0..1) of each readable entry
  int hival = 0;                    // Indexed: the highest index
  // The underlying space of a Pattern space (uncoloured patterns) or an Indexed space.
  std::shared_ptr<const ColourSpace> base;
};

using ColourSpacePtr = std::shared_ptr<const ColourSpace>;

// The classification of `space` (resolved through indirect references). Anything unreadable is
// SpaceFamily::other.
ColourSpacePtr classifyColourSpace(QPDFObjectHandle space);
// The device spaces and /Pattern by their names ("/DeviceRGB"); null for any other name.
ColourSpacePtr deviceColourSpace(std::string_view name);

// Clamped to 0..1.
double rgbToGray(double r, double g, double b);
// Each input clamped to 0..1; gray = (1 - k) (0.299 (1 - c) + 0.587 (1 - m) + 0.114 (1 - y)).
double cmykToGrayFloat(double c, double m, double y, double k);

// True when colours in `space` are not gray but have a gray we can compute.
bool isConvertible(const ColourSpace& space);
// True when painting in `space` can show colour (neither gray nor a space that paints nothing).
bool canShowColour(const ColourSpace& space);
// The gray of the colour `operands` in a convertible or gray space; none when the operand count
// does not fit or an Indexed entry is missing.
std::optional<double> grayOf(const ColourSpace& space, std::span<const double> operands);
// The gray of the colour a space starts with once selected: black, except Indexed entry 0.
std::optional<double> initialGray(const ColourSpace& space);

}  // namespace tarvex::rendering
