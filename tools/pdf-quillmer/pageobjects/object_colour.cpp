/*
 * Turns a colour space operand into a ColourSpace, and a vector of components into RGB values
 * between 0 and 1. resolveNested and fromArray call each other until a name or an array yields a
 * family and a component count; the array is kept in `details`, where convert later finds the
 * alternate space, tint function or palette. Both recursions carry a nesting count. No function
 * here returns an error: an unreadable space becomes the default DeviceGray and a missing
 * component reads as 0.
 */
#include "pageobjects/object_colour.hpp"

#include <algorithm>
#include <cmath>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// Ends the recursion for spaces that refer to themselves: with /ColorSpace << /A /A >>, looking up
// /A would otherwise never return. Past the limit the result is the default gray space.
constexpr int kMaxSpaceNesting = 4;
// Room for 256 palette entries of four components; it limits the decoding of palettes stored as
// streams.
constexpr size_t kMaxPaletteBytes = 256 * 4;

// The finite check comes first because std::clamp hands a NaN through unchanged.
double clamp01(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
double at(const std::vector<double>& v, size_t i, double fallback = 0) {
  return i < v.size() ? v[i] : fallback;
}

ColourSpace resolveNested(QPDFObjectHandle space, QPDFObjectHandle resources, int nesting);

ColourSpace fromArray(QPDFObjectHandle a, QPDFObjectHandle resources, int nesting) {
  ColourSpace cs;
  if (a.getArrayNItems() < 1 || !a.getArrayItem(0).isName()) return cs;
  const std::string family = a.getArrayItem(0).getName().substr(1);
  if (family == "ICCBased") {
    QPDFObjectHandle stream =
        a.getArrayNItems() > 1 ? a.getArrayItem(1) : QPDFObjectHandle::newNull();
    const int n = stream.isStream() && stream.getDict().getKey("/N").isInteger()
                      ? static_cast<int>(stream.getDict().getKey("/N").getIntValue())
                      : 3;
    // Any count other than 1 or 4, and a missing /N, is read as RGB. `components` is therefore 1,
    // 3 or 4 here, the three cases convert handles for ICCBased; the family is renamed only after
    // the count is set.
    cs = deviceColourSpace(n == 1 ? "DeviceGray" : n == 4 ? "DeviceCMYK" : "DeviceRGB");
    cs.family = "ICCBased";
    cs.details = a;
    return cs;
  }
  cs.family = family;
  cs.details = a;
  if (family == "Separation") {
    cs.components = 1;
    if (a.getArrayNItems() > 1 && a.getArrayItem(1).isName())
      cs.spotName = a.getArrayItem(1).getName().substr(1);
  } else if (family == "DeviceN") {
    QPDFObjectHandle names =
        a.getArrayNItems() > 1 ? a.getArrayItem(1) : QPDFObjectHandle::newNull();
    cs.components = names.isArray() ? std::max(1, names.getArrayNItems()) : 1;
  } else if (family == "Indexed" || family == "I") {
    cs.family = "Indexed";
    cs.components = 1;
  } else if (family == "CalRGB" || family == "Lab") {
    cs.components = 3;
  } else if (family == "CalGray") {
    cs.components = 1;
  } else if (family == "Pattern") {
    cs.components = 0;
  } else {
    // The first name is no family known here, as in [/DeviceRGB] or an array around a resource
    // name. It is resolved like a plain name, and the result replaces `cs` together with its
    // `details`.
    cs = resolveNested(a.getArrayItem(0), resources, nesting + 1);
  }
  return cs;
}

ColourSpace resolveNested(QPDFObjectHandle space, QPDFObjectHandle resources, int nesting) {
  if (nesting > kMaxSpaceNesting) return {};
  if (space.isArray()) return fromArray(space, resources, nesting);
  if (!space.isName()) return {};
  const std::string name = space.getName();
  // qpdf returns names with their slash, unlike `family`. The short forms are the ones inline
  // images use. Device names are matched before the resources, so an entry of the same name there
  // is not consulted.
  if (name == "/DeviceGray" || name == "/G") return deviceColourSpace("DeviceGray");
  if (name == "/DeviceRGB" || name == "/RGB") return deviceColourSpace("DeviceRGB");
  if (name == "/DeviceCMYK" || name == "/CMYK") return deviceColourSpace("DeviceCMYK");
  if (name == "/Pattern") {
    ColourSpace cs;
    cs.family = "Pattern";
    cs.components = 0;
    return cs;
  }
  if (resources.isDictionary()) {
    QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
    if (spaces.isDictionary() && spaces.hasKey(name))
      return resolveNested(spaces.getKey(name), resources, nesting + 1);
  }
  return {};
}

Rgb convert(const ColourSpace& cs, const std::vector<double>& v, int nesting);

// Exponential (type 2) tint transforms are what nearly every spot colour carries.
std::vector<double> tintToAlternate(QPDFObjectHandle fn, const std::vector<double>& tints) {
  std::vector<double> out;
  QPDFObjectHandle dict = fn.isStream() ? fn.getDict() : fn;
  // An empty result tells convert that the function could not be evaluated, and it then falls back
  // to a gray.
  if (!dict.isDictionary() || !dict.getKey("/FunctionType").isInteger() ||
      dict.getKey("/FunctionType").getIntValue() != 2)
    return out;
  auto numbers = [](QPDFObjectHandle a, std::vector<double> fallback) {
    if (!a.isArray()) return fallback;
    std::vector<double> v;
    for (QPDFObjectHandle x : a.getArrayAsVector())
      v.push_back(x.isNumber() ? x.getNumericValue() : 0);
    return v;
  };
  const std::vector<double> c0 = numbers(dict.getKey("/C0"), {0});
  const std::vector<double> c1 = numbers(dict.getKey("/C1"), {1});
  const double n = dict.getKey("/N").isNumber() ? dict.getKey("/N").getNumericValue() : 1;
  // A type 2 function has a single input, so only the first tint counts. With C0 [0 0 0 0], C1 [0
  // 1 1 0], N 1 and a tint of 0.5 the result is [0 0.5 0.5 0], which as CMYK becomes RGB (1, 0.5,
  // 0.5).
  const double t = std::pow(clamp01(at(tints, 0)), n);
  for (size_t i = 0; i < std::min(c0.size(), c1.size()); ++i)
    out.push_back(c0[i] + t * (c1[i] - c0[i]));
  return out;
}

Rgb convert(const ColourSpace& cs, const std::vector<double>& v, int nesting) {
  const std::string& f = cs.family;
  const int n = cs.components;
  QPDFObjectHandle details = cs.details;  // qpdf's readers are not const
  if (f == "DeviceGray" || f == "CalGray" || (f == "ICCBased" && n == 1)) {
    const double g = clamp01(at(v, 0));
    return {g, g, g};
  }
  if (f == "DeviceRGB" || f == "CalRGB" || (f == "ICCBased" && n == 3))
    return {clamp01(at(v, 0)), clamp01(at(v, 1)), clamp01(at(v, 2))};
  if (f == "DeviceCMYK" || (f == "ICCBased" && n == 4)) {
    const double k = clamp01(at(v, 3));
    return {(1 - clamp01(at(v, 0))) * (1 - k), (1 - clamp01(at(v, 1))) * (1 - k),
            (1 - clamp01(at(v, 2))) * (1 - k)};
  }
  if (f == "Lab") {
    // Only the lightness, 0 to 100, is used; the two colour axes are dropped, so Lab colours show
    // as grays.
    const double l = clamp01(at(v, 0) / 100.0);
    return {l, l, l};
  }
  if ((f == "Separation" || f == "DeviceN") && details.isArray() && details.getArrayNItems() >= 4 &&
      nesting < kMaxSpaceNesting) {
    // The array reads family, names, alternate space, tint function. The alternate is resolved
    // without resources, so a name that is neither a device space nor /Pattern ends as the default
    // gray.
    const ColourSpace alternate =
        resolveNested(details.getArrayItem(2), QPDFObjectHandle::newNull(), 0);
    const std::vector<double> mapped = tintToAlternate(details.getArrayItem(3), v);
    if (!mapped.empty()) return convert(alternate, mapped, nesting + 1);
    const double g = 1 - clamp01(at(v, 0));
    return {g, g, g};
  }
  if (f == "Indexed" && details.isArray() && details.getArrayNItems() >= 4 &&
      nesting < kMaxSpaceNesting) {
    const ColourSpace base = resolveNested(details.getArrayItem(1), QPDFObjectHandle::newNull(), 0);
    QPDFObjectHandle lookup = details.getArrayItem(3);
    std::string table;
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      // A palette that fails to decode leaves `table` empty, and each component of the entry then
      // reads as 0.
      auto data = pdf::decodeStreamLimited(lookup, kMaxPaletteBytes);
      if (data) table = *data;
    }
    const int per = std::max(1, base.components);
    const long index = std::lround(at(v, 0));
    std::vector<double> entry;
    for (int i = 0; i < per; ++i) {
      // Entries lie one after another, `per` bytes each: index 2 in an RGB palette reads bytes 6,
      // 7 and 8. A negative index wraps to a huge `pos`, which is why `index >= 0` is tested
      // before the table is touched.
      const size_t pos =
          static_cast<size_t>(index) * static_cast<size_t>(per) + static_cast<size_t>(i);
      entry.push_back(
          index >= 0 && pos < table.size() ? static_cast<unsigned char>(table[pos]) / 255.0 : 0.0);
    }
    return convert(base, entry, nesting + 1);
  }
  // Reached by Pattern, by families without a rule above, by arrays that are too short and at the
  // nesting limit; the result is black.
  return {};
}

}  // namespace

ColourSpace deviceColourSpace(const std::string& family) {
  ColourSpace cs;
  cs.family = family;
  cs.components = family == "DeviceCMYK" ? 4 : family == "DeviceRGB" ? 3 : 1;
  return cs;
}

ColourSpace resolveColourSpace(QPDFObjectHandle space, QPDFObjectHandle resources) {
  return resolveNested(space, resources, 0);
}

std::vector<double> initialColour(const ColourSpace& space) {
  // In CMYK all zeros would be white; black needs the fourth component at 1.
  if (space.family == "DeviceCMYK" || (space.family == "ICCBased" && space.components == 4))
    return {0, 0, 0, 1};
  if (space.family == "Separation" || space.family == "DeviceN")
    return std::vector<double>(static_cast<size_t>(space.components), 1.0);
  // Pattern has no components, so its initial value is an empty vector.
  return std::vector<double>(static_cast<size_t>(space.components), 0.0);
}

Rgb colourToRgb(const ColourSpace& space, const std::vector<double>& value) {
  return convert(space, value, 0);
}

}  // namespace tarvex::pageobjects
