// The print-preparation view of one resource dictionary: which graphics states set overprint,
// which colour spaces are spot inks (Separation) or ink mixtures (DeviceN) and how a spot tint
// turns into process colour, and the fonts by name. Also the paint colour a rewrite tracks and
// its white test.
//
// A tint is only ever turned into CMYK when the space says exactly how: an exponential (Type 2)
// tint transform into a device space named by name. A Separation whose colorant is /None never
// marks the page, so it is neither a spot ink nor convertible: in CMYK it would print what was
// meant to be invisible.
//
// Resource names are kept decoded and without their slash, as the content tokens name them.
// Thread rules: plain values over a document the caller's task owns; nothing here changes it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "printprep/prep_content.hpp"

namespace tarvex::printprep {

// What one ExtGState dictionary says about overprint; an entry that is not a boolean is absent.
struct prepGS {
  bool op = false;  // fill overprint
  bool OP = false;  // stroke overprint
  bool hasOp = false;
  bool hasOP = false;
};

// An exponential-interpolation tint transform: C0 + (C1 - C0) × t^N.
struct prepTint {
  std::vector<double> c0;
  std::vector<double> c1;
  double n = 1;
  bool ok = false;  // C0 and C1 present, non-empty and of one length
};

struct CMYK {
  double c = 0, m = 0, y = 0, k = 0;
  bool operator==(const CMYK&) const = default;
};

struct prepSpace {
  std::string ink;  // a Separation's colorant; otherwise the resource name
  std::string alt;  // a Separation's alternate space when given by name; else empty
  prepTint tint;
  bool spot = false;  // a Separation that marks (not /None)
  bool deviceN = false;

  // A spot with a usable tint into DeviceCMYK, DeviceRGB or DeviceGray.
  bool convertible() const;
  // The process colour of the first tint value (clamped to 0..1); nullopt when the space is not
  // convertible, no value is given or the transform yields too few components.
  std::optional<CMYK> cmyk(std::span<const double> tints) const;
};

inline constexpr std::string_view kPaintGray = "gray";
inline constexpr std::string_view kPaintRGB = "rgb";
inline constexpr std::string_view kPaintCMYK = "cmyk";
inline constexpr std::string_view kPaintOther = "other";

// A tracked paint colour; the graphics state starts black (gray 0) for fill and stroke.
struct prepPaint {
  std::string kind{kPaintGray};
  std::array<double, 4> v{};  // gray: v[0]; rgb: v[0..2]; cmyk: v[0..3]; the rest 0

  // Gray and RGB at 0.98 or more, CMYK at 0.02 or less in every component.
  bool white() const;
};

struct prepFontCache;  // prep_font.hpp

struct prepResources {
  QPDF* ctx = nullptr;
  QPDFObjectHandle dict;  // null when the stream has no resources
  // False for a view no dictionary was read into; `mergeMissing` then takes the inherited one.
  bool loaded = false;
  std::map<std::string, prepGS, std::less<>> gs;
  std::map<std::string, prepSpace, std::less<>> spaces;
  std::map<std::string, QPDFObjectHandle, std::less<>> fontObjs;  // as the dictionary holds them
  // The outline fonts loaded for the names of `fontObjs` (prep_font.hpp), made at the first
  // lookup; the views of the forms below have caches of their own over the same library.
  std::shared_ptr<prepFontCache> fontCache;
};

// The view of `resources` (null allowed: every map empty). Unreadable entries are skipped.
prepResources prepResourcesFrom(QPDF* pdf, QPDFObjectHandle resources);

// Completes `own` from `inherited`: names `own` lacks are added, its own names keep theirs; a
// view never loaded becomes `inherited` whole.
void mergeMissing(prepResources& own, const prepResources& inherited);

prepSpace parsePrepSpace(std::string_view resourceName, QPDFObjectHandle space);
prepTint parseType2Tint(QPDFObjectHandle function);

CMYK rgbToCMYK(double r, double g, double b);

// Sets `paint` to the process colour a spot tint stands for: when `space` names a convertible
// space of `view` and the last operand is a number, whether or not spots are being converted,
// so the white test sees the colour the tint prints as. Anything else leaves `paint` alone.
void applyAltColor(prepPaint& paint, const prepResources* view, std::string_view space,
                   std::span<const pdfTok> operands);

}  // namespace tarvex::printprep
