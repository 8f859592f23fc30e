/*
 * Reads a resource dictionary into maps keyed by bare resource name and turns spot tints into
 * process colour. prepResourcesFrom passes each colour space to parsePrepSpace, which in turn
 * hands the tint function to parseType2Tint. The fields those two fill decide convertible(), and
 * cmyk() computes a colour only when it holds. applyAltColor joins the two halves: it looks a
 * space up in a finished view and overwrites the tracked paint, which white() can then judge like
 * a paint set directly in CMYK.
 */
#include "printprep/prep_colors.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "pageimport/content_scan.hpp"

namespace tarvex::printprep {
namespace {

constexpr double kWhiteLight = 0.98;  // gray and RGB components at least this are paper white
constexpr double kWhiteInk = 0.02;    // CMYK components at most this are no ink
// From this black on, rgbToCMYK returns pure black instead of dividing by a 1 - k close to zero.
constexpr double kFullBlack = 0.999;

// A resource key without its slash.
std::string keyName(const std::string& key) {
  return key.empty() || key.front() != '/' ? key : key.substr(1);
}

// The dictionary's boolean entry, when it is one.
std::optional<bool> boolEntry(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle value = dict.getKey(key);
  if (!value.isBool()) return std::nullopt;
  return value.getBoolValue();
}

bool isDeviceAlternate(std::string_view alt) {
  return alt == "DeviceCMYK" || alt == "DeviceRGB" || alt == "DeviceGray";
}

}  // namespace

// A spot whose alternate is an array has an empty alt and fails here. The number of tint
// components is not compared with the alternate; cmyk() does that.
bool prepSpace::convertible() const {
  return spot && tint.ok && isDeviceAlternate(alt);
}

std::optional<CMYK> prepSpace::cmyk(std::span<const double> tints) const {
  if (!convertible() || tints.empty()) return std::nullopt;
  const double t = std::clamp(tints.front(), 0.0, 1.0);
  // With an exponent of 0, pow would give 1 for every tint and flatten the ramp to C1, so 0 is
  // read as linear.
  const double n = tint.n == 0 ? 1 : tint.n;
  const double f = std::pow(t, n);
  std::vector<double> out(tint.c0.size());
  // Indexing c1 by c0's size relies on tint.ok, which is set only for equal lengths. C0 0 and C1
  // 0.8 at tint 0.5 with n 1 give 0.4.
  for (size_t i = 0; i < out.size(); ++i) out[i] = tint.c0[i] + (tint.c1[i] - tint.c0[i]) * f;
  if (alt == "DeviceRGB" && out.size() >= 3) return rgbToCMYK(out[0], out[1], out[2]);
  if (alt == "DeviceCMYK" && out.size() >= 4) return CMYK{out[0], out[1], out[2], out[3]};
  // Gray counts light and K counts ink, so gray 0.75 becomes K 0.25.
  if (alt == "DeviceGray" && !out.empty()) return CMYK{0, 0, 0, 1 - out[0]};
  return std::nullopt;
}

bool prepPaint::white() const {
  if (kind == kPaintGray) return v[0] >= kWhiteLight;
  if (kind == kPaintRGB) return v[0] >= kWhiteLight && v[1] >= kWhiteLight && v[2] >= kWhiteLight;
  if (kind == kPaintCMYK) {
    return std::all_of(v.begin(), v.end(), [](double x) { return x <= kWhiteInk; });
  }
  return false;
}

prepResources prepResourcesFrom(QPDF* pdf, QPDFObjectHandle resources) {
  prepResources view;
  view.ctx = pdf;
  // Set before the dictionary check, so a stream without resources still counts as loaded and
  // mergeMissing adds names to it instead of replacing it.
  view.loaded = true;
  if (!resources.isDictionary()) return view;
  view.dict = resources;
  try {
    QPDFObjectHandle states = pageimport::resourceCategory(resources, "/ExtGState");
    if (!states.isNull()) {
      for (auto& [key, value] : states.ditems()) {
        if (!value.isDictionary()) continue;
        prepGS gs;
        // The has flags keep an explicit false apart from an absent entry.
        if (auto op = boolEntry(value, "/op")) gs.op = *op, gs.hasOp = true;
        if (auto OP = boolEntry(value, "/OP")) gs.OP = *OP, gs.hasOP = true;
        view.gs[keyName(key)] = gs;
      }
    }
    QPDFObjectHandle spaces = pageimport::resourceCategory(resources, "/ColorSpace");
    if (!spaces.isNull()) {
      for (auto& [key, value] : spaces.ditems()) {
        const std::string name = keyName(key);
        view.spaces[name] = parsePrepSpace(name, value);
      }
    }
    QPDFObjectHandle fonts = pageimport::resourceCategory(resources, "/Font");
    if (!fonts.isNull()) {
      for (auto& [key, value] : fonts.ditems()) view.fontObjs[keyName(key)] = value;
    }
  } catch (const std::exception&) {
    // A damaged object met while reading ends the view with what was read.
  }
  return view;
}

void mergeMissing(prepResources& own, const prepResources& inherited) {
  // The whole copy also takes ctx, dict and the fontCache pointer, so both views then share one
  // cache.
  if (!own.loaded) {
    own = inherited;
    return;
  }
  // Merging works by whole name: an own GS1 that sets only OP does not pick up op from an
  // inherited GS1.
  for (const auto& [name, gs] : inherited.gs) own.gs.try_emplace(name, gs);
  for (const auto& [name, space] : inherited.spaces) own.spaces.try_emplace(name, space);
  for (const auto& [name, font] : inherited.fontObjs) own.fontObjs.try_emplace(name, font);
}

prepSpace parsePrepSpace(std::string_view resourceName, QPDFObjectHandle space) {
  prepSpace out;
  out.ink.assign(resourceName);
  try {
    if (!space.isArray() || space.getArrayNItems() < 1) return out;
    QPDFObjectHandle family = space.getArrayItem(0);
    if (!family.isName()) return out;
    if (family.getName() == "/DeviceN") {
      // Returning here leaves alt empty and the tint unset, so a DeviceN space is never
      // convertible.
      out.deviceN = true;
      return out;
    }
    if (family.getName() != "/Separation") return out;
    QPDFObjectHandle colorant = space.getArrayItem(1);
    if (colorant.isName() && colorant.getName().size() > 1) out.ink = keyName(colorant.getName());
    // The /None colorant paints nothing on any plate: no ink to report or convert.
    out.spot = !colorant.isNameAndEquals("/None");
    QPDFObjectHandle alternate = space.getArrayItem(2);
    if (alternate.isName()) out.alt = keyName(alternate.getName());
    out.tint = parseType2Tint(space.getArrayItem(3));
  } catch (const std::exception&) {
    // Unreadable parts leave the space as far as it was read.
  }
  return out;
}

prepTint parseType2Tint(QPDFObjectHandle function) {
  prepTint out;
  try {
    // Functions held in streams, such as type 4, are not dictionaries to qpdf and stop here.
    if (!function.isDictionary()) return out;
    QPDFObjectHandle type = function.getKey("/FunctionType");
    if (!type.isInteger() || type.getIntValue() != 2) return out;
    prepTint tint;
    if (auto n = pdfObjFloat(function.getKey("/N"))) tint.n = *n;
    tint.c0 = pdfFloatArray(function.getKey("/C0"));
    tint.c1 = pdfFloatArray(function.getKey("/C1"));
    // pdfFloatArray returns an empty list for a missing array or a non-numeric element, so either
    // one refuses the function.
    if (tint.c0.empty() || tint.c0.size() != tint.c1.size()) return out;
    tint.ok = true;
    return tint;
  } catch (const std::exception&) {
    return out;
  }
}

CMYK rgbToCMYK(double r, double g, double b) {
  // Black is the ink all three components share, and the rest is rescaled by 1 - k. RGB 0.5, 0.25,
  // 0 gives k 0.5, then C 0, M 0.5, Y 1.
  const double k = std::min({1 - r, 1 - g, 1 - b});
  if (k >= kFullBlack) return {0, 0, 0, 1};
  return {(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k};
}

void applyAltColor(prepPaint& paint, const prepResources* view, std::string_view space,
                   std::span<const pdfTok> operands) {
  if (view == nullptr) return;
  auto it = view->spaces.find(space);
  if (it == view->spaces.end() || !it->second.convertible()) return;
  auto tint = numsTail(operands, 1);
  if (!tint) return;
  auto process = it->second.cmyk(*tint);
  if (!process) return;
  // Kind and values change together, after the last check that can fail, so the paint is never
  // left half updated.
  paint.kind = kPaintCMYK;
  paint.v = {process->c, process->m, process->y, process->k};
}

}  // namespace tarvex::printprep
