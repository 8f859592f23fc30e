/*
 * Turns a PDF colour space object into a small shared description and computes the gray of a
 * colour in that space. The recursive `classify` follows names and arrays down to a base space,
 * counting depth, and gives `other` for whatever it can't read, so its callers never get null. An
 * Indexed space has its palette turned into grays during classification, and later lookups only
 * read that list. The remaining functions take a finished description, change nothing and tell a
 * caller whether a space has a gray, whether it can show colour, and which gray given operands
 * have.
 */
#include "rendering/gray_conversion_colour.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "pdf/qpdf_io.hpp"

namespace tarvex::rendering {
namespace {

// Indexed, Pattern and ICC alternates nest colour spaces; real files nest two or three deep.
constexpr int kMaxSpaceNesting = 8;
// Index values are single bytes in PDF, so 255 is the highest; this also bounds the palette loop
// however large the number in the file is.
constexpr int kMaxIndexedHival = 255;
// A palette needs at most 256 entries of four bytes; some files pad the lookup stream.
constexpr size_t kMaxLookupBytes = size_t{64} << 10;
constexpr double kLabLightnessMax = 100.0;

// A negative zero would otherwise be printed with a minus sign when the gray is written as text.
double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0) + 0.0;
}  // + 0.0 turns -0 into 0

// The result is a pointer to const: one description can be shared by several states and caches,
// and a variant needs a copy, as for Separation /None.
ColourSpacePtr makeSpace(SpaceFamily family, int components) {
  auto space = std::make_shared<ColourSpace>();
  space->family = family;
  space->components = components;
  return space;
}

ColourSpacePtr other(int components = 0) {
  return makeSpace(SpaceFamily::other, components);
}

ColourSpacePtr classify(QPDFObjectHandle space, int depth);

// The palette bytes of an Indexed space: a string or a stream.
std::optional<std::string> lookupBytes(QPDFObjectHandle lookup) {
  if (lookup.isString()) return lookup.getStringValue();
  if (lookup.isStream()) {
    auto data = pdf::decodeStreamLimited(lookup, kMaxLookupBytes);
    if (data) return *data;
  }
  return std::nullopt;
}

// Every failure here ends in `other` with one component, so the space counts as able to show
// colour and is left as it is. The base is classified one level deeper, which stops an Indexed
// space that names itself as its base.
ColourSpacePtr classifyIndexed(QPDFObjectHandle array, int depth) {
  if (array.getArrayNItems() < 4) return other(1);
  ColourSpacePtr base = classify(array.getArrayItem(1), depth + 1);
  QPDFObjectHandle hivalObject = array.getArrayItem(2);
  auto bytes = lookupBytes(array.getArrayItem(3));
  auto space = std::make_shared<ColourSpace>();
  space->family = SpaceFamily::indexed;
  space->components = 1;
  space->base = base;
  // `isConvertible` is false for gray spaces because they need no conversion, so a gray base has
  // to be admitted separately.
  const bool baseHasGray = base->family == SpaceFamily::gray || isConvertible(*base);
  if (!hivalObject.isInteger() || !bytes || !baseHasGray || base->components <= 0) {
    space->family = SpaceFamily::other;
    return space;
  }
  const long long hival = std::clamp<long long>(hivalObject.getIntValue(), 0, kMaxIndexedHival);
  space->hival = static_cast<int>(hival);
  // The check above has ruled out zero components, so the division below is defined. With highest
  // index 2 over RGB, nine bytes give min(3, 9 / 3) = 3 entries, while seven bytes give 7 / 3 = 2
  // and the space is then not convertible.
  const auto m = static_cast<size_t>(base->components);
  // A short palette keeps the entries it has; colours past its end are left as they are.
  const size_t entries = std::min<size_t>(static_cast<size_t>(hival) + 1, bytes->size() / m);
  std::vector<double> components(m);
  for (size_t i = 0; i < entries; ++i) {
    for (size_t c = 0; c < m; ++c) {
      // The cast to unsigned matters: a plain char may be signed, and 0xFF would become -1 rather
      // than 255.
      const double v = static_cast<unsigned char>((*bytes)[i * m + c]) / 255.0;
      // Lab palette bytes span the component ranges; only lightness matters here (0..100).
      components[c] = base->family == SpaceFamily::lab && c == 0 ? v * kLabLightnessMax : v;
    }
    auto gray = grayOf(*base, components);
    if (!gray) break;
    space->paletteGray.push_back(*gray);
  }
  return space;
}

// The one-element form is sent back through the name lookup before the families are compared, so
// the branches below can rely on a second array element.
ColourSpacePtr classifyArray(QPDFObjectHandle array, int depth) {
  const int n = array.getArrayNItems();
  if (n == 0) return other();
  QPDFObjectHandle head = array.getArrayItem(0);
  if (!head.isName()) return other();
  const std::string family = head.getName();
  if (n == 1) return classify(head, depth + 1);  // [/DeviceRGB] is the same as /DeviceRGB
  if (family == "/CalGray") return makeSpace(SpaceFamily::gray, 1);
  if (family == "/CalRGB") return makeSpace(SpaceFamily::rgb, 3);
  if (family == "/Lab") return makeSpace(SpaceFamily::lab, 3);
  if (family == "/ICCBased") {
    QPDFObjectHandle stream = array.getArrayItem(1);
    if (!stream.isStream()) return other();
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle count = dict.getKey("/N");
    // The component count decides before /Alternate is looked at, and the profile itself is never
    // opened. Only a missing or unusual count falls through to the alternate space.
    if (count.isInteger()) {
      switch (count.getIntValue()) {
        case 1:
          return makeSpace(SpaceFamily::gray, 1);
        case 3:
          return makeSpace(SpaceFamily::rgb, 3);
        case 4:
          return makeSpace(SpaceFamily::cmyk, 4);
        default:
          break;
      }
    }
    QPDFObjectHandle alternate = dict.getKey("/Alternate");
    return alternate.isNull() ? other() : classify(alternate, depth + 1);
  }
  // The alternate space and tint function are not read, because the gray is taken from the tint
  // alone.
  if (family == "/Separation") {
    auto space = makeSpace(SpaceFamily::separation, 1);
    QPDFObjectHandle colorant = array.getArrayItem(1);
    if (colorant.isName() && colorant.getName() == "/None") {
      auto none = std::make_shared<ColourSpace>(*space);
      none->paintsNothing = true;
      return none;
    }
    return space;
  }
  if (family == "/DeviceN") {
    QPDFObjectHandle names = array.getArrayItem(1);
    return other(names.isArray() ? names.getArrayNItems() : 0);
  }
  if (family == "/Indexed" || family == "/I") return classifyIndexed(array, depth);
  if (family == "/Pattern") {
    auto space = std::make_shared<ColourSpace>();
    space->family = SpaceFamily::pattern;
    // The base of an uncoloured pattern space gives the number of colour operands that stand
    // before the pattern name.
    space->base = classify(array.getArrayItem(1), depth + 1);
    space->components = space->base->components;
    return space;
  }
  return other();
}

// Depth starts at 0 and grows with each nested space, so a file whose spaces refer to each other
// in a circle ends in `other` instead of endless recursion.
ColourSpacePtr classify(QPDFObjectHandle space, int depth) {
  if (depth > kMaxSpaceNesting) return other();
  if (space.isName()) {
    auto device = deviceColourSpace(space.getName());
    return device ? device : other();
  }
  if (space.isArray()) return classifyArray(space, depth);
  return other();
}

}  // namespace

ColourSpacePtr deviceColourSpace(std::string_view name) {
  if (name == "/DeviceGray") return makeSpace(SpaceFamily::gray, 1);
  if (name == "/DeviceRGB") return makeSpace(SpaceFamily::rgb, 3);
  if (name == "/DeviceCMYK") return makeSpace(SpaceFamily::cmyk, 4);
  if (name == "/Pattern") return makeSpace(SpaceFamily::pattern, 0);
  return nullptr;
}

ColourSpacePtr classifyColourSpace(QPDFObjectHandle space) {
  return classify(space, 0);
}

// The three weights add up to 1, so white stays 1 and pure red gives 0.299.
double rgbToGray(double r, double g, double b) {
  return clamp01(kRedWeight * r + kGreenWeight * g + kBlueWeight * b);
}

// Black scales down what the other inks leave. For 0.5 0 0 0 the result is 0.299 * 0.5 + 0.587 +
// 0.114 = 0.8505; with k = 1 it is 0 whatever the other inks are.
double cmykToGrayFloat(double c, double m, double y, double k) {
  c = clamp01(c);
  m = clamp01(m);
  y = clamp01(y);
  k = clamp01(k);
  return clamp01((1 - k) * (kRedWeight * (1 - c) + kGreenWeight * (1 - m) + kBlueWeight * (1 - y)));
}

bool isConvertible(const ColourSpace& space) {
  switch (space.family) {
    case SpaceFamily::rgb:
    case SpaceFamily::cmyk:
    case SpaceFamily::lab:
      return true;
    case SpaceFamily::separation:
      return !space.paintsNothing;
    // A short palette leaves some indices without a gray: such a space is left as it is.
    case SpaceFamily::indexed:
      return space.paletteGray.size() == static_cast<size_t>(space.hival) + 1;
    default:
      return false;
  }
}

bool canShowColour(const ColourSpace& space) {
  if (space.family == SpaceFamily::gray || space.paintsNothing) return false;
  if (space.family == SpaceFamily::pattern || space.family == SpaceFamily::indexed) {
    // A coloured pattern is judged where it is painted; a palette shows what its base can.
    return space.base && canShowColour(*space.base);
  }
  return true;
}

// The count check comes first because the cases below index the operands without looking at the
// size again. It also refuses a space with negative components, which no operand count can equal.
std::optional<double> grayOf(const ColourSpace& space, std::span<const double> operands) {
  if (static_cast<int>(operands.size()) != space.components) return std::nullopt;
  switch (space.family) {
    case SpaceFamily::gray:
      return clamp01(operands[0]);
    case SpaceFamily::rgb:
      return rgbToGray(operands[0], operands[1], operands[2]);
    case SpaceFamily::cmyk:
      return cmykToGrayFloat(operands[0], operands[1], operands[2], operands[3]);
    case SpaceFamily::lab:
      return clamp01(operands[0] / kLabLightnessMax);
    case SpaceFamily::separation:
      if (space.paintsNothing) return std::nullopt;
      return clamp01(1.0 - operands[0]);
    case SpaceFamily::indexed: {
      // NaN would pass through the clamp, and converting it to an index is undefined.
      if (!std::isfinite(operands[0])) return std::nullopt;
      // Index values are rounded to the nearest integer and clamped to the palette.
      const double index = std::clamp(std::round(operands[0]), 0.0, double(space.hival));
      if (index >= static_cast<double>(space.paletteGray.size())) return std::nullopt;
      return space.paletteGray[static_cast<size_t>(index)];
    }
    default:
      return std::nullopt;
  }
}

// RGB, Lab and gray start with zeros, CMYK with full black and Separation with full tint, and each
// of these is gray 0.
std::optional<double> initialGray(const ColourSpace& space) {
  if (space.family == SpaceFamily::indexed) {
    if (!isConvertible(space)) return std::nullopt;
    // A convertible Indexed space has highest index + 1 grays, so at least one, and `front` is
    // valid.
    return space.paletteGray.front();
  }
  if (space.family == SpaceFamily::gray || isConvertible(space)) return 0.0;
  return std::nullopt;
}

}  // namespace tarvex::rendering
