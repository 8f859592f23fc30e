// Colour keys and paint matching: the colours a paint move looks for, given as short text keys,
// the colour state tracked while a content stream is walked, and whether a painting operation
// paints in one of the colours.
//
// A key is "rgb:r,g,b", "cmyk:c,m,y,k", "gray:level" (an exact device colour: it matches only
// paint of its own space) or "looks:r,g,b" (a colour as seen on screen: it matches paint of any
// device space that shows like it). Components are fractions 0..1 kept to four decimals; every
// tolerance bound is inclusive. Colours set through a named colour space (ICC, separation,
// indexed, pattern) are "other" and never match.
// Thread rules: pure computation on values; no files, no engine.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::layers {

inline constexpr const char* kBadColorValue = "색 값이 올바르지 않습니다";
inline constexpr const char* kRgbNeedsThree = "RGB는 값 3개가 필요합니다";
inline constexpr const char* kCmykNeedsFour = "CMYK는 값 4개가 필요합니다";
inline constexpr const char* kGrayNeedsOne = "회색은 값 1개가 필요합니다";
inline constexpr const char* kBadColorSpace = "색 공간이 올바르지 않습니다";
inline constexpr const char* kNoColorKeys = "옮길 색을 입력하세요";

// Tolerances, in fractions of full intensity.
inline constexpr double kExactTolerance = 0.004;
inline constexpr double kLooksRgbTolerance = 0.012;
inline constexpr double kLooksCmykTolerance = 0.02;

// A component brought to four decimals, halves away from zero; NaN and infinities give 0.
double normComp(double x);
// A component as keys and content print it: four decimals at most, no trailing zeros or point
// (1 → "1", 0.5 → "0.5", 0.50196 → "0.502").
std::string formatComp(double x);

// A colour of the tracked state: space "rgb", "cmyk", "gray" or "other", with 3, 4, 1 or no
// components.
struct PaintColor {
  std::string space = "gray";
  std::vector<double> v{0.0};

  bool operator==(const PaintColor&) const = default;
};

// The fill and stroke colours in force; both start black.
struct PaintGS {
  PaintColor fill;
  PaintColor stroke;
};

// What to look for.
struct ColorMatch {
  std::vector<PaintColor> exact;
  std::vector<std::array<double, 3>> looks;

  bool hit(std::string_view space, std::span<const double> components) const;
};

// Parses the keys in order; the first bad key ends the parse with its message, and no key at
// all (only blank ones) gives kNoColorKeys.
[[nodiscard]] Result<ColorMatch> parseColorKeys(std::span<const std::string> keys);

// One operand of a colour operator, as the content tokenizer read it.
struct PaintOperand {
  enum class Kind { number, name, other };
  Kind kind = Kind::other;
  double number = 0;
  std::string_view name;  // decoded, without the slash
};

// Updates `state` for a colour operator (g G rg RG k K cs CS sc SC scn SCN); every other operator
// leaves it.
void applyColorOperator(std::string_view op, std::span<const PaintOperand> operands,
                        PaintGS& state);

// Whether a device colour looks like (r, g, b).
bool colorLooksLike(std::string_view space, std::span<const double> components, double r, double g,
                    double b);

// Whether a path-painting operator paints in a matched colour: f F f* by the fill, S s by the
// stroke, B B* b b* by either; every other operator never.
bool paintOperatorMatches(std::string_view op, const ColorMatch& match, const PaintGS& state);

}  // namespace tarvex::layers
