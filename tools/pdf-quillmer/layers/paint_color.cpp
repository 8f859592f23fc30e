/*
 * Follows the fill and stroke colours that content operators set and decides whether a paint
 * matches a set of colour keys. parseColorKeys() builds the ColorMatch, applyColorOperator()
 * updates a PaintGS one operator at a time, and paintOperatorMatches() asks ColorMatch::hit()
 * about the colour its operator paints with. Key and content components both pass through
 * normComp(), so they are compared at the same four decimals. Colours outside the three device
 * spaces are kept as "other" and match nothing.
 */
#include "layers/paint_color.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/trim_text.hpp"

namespace tarvex::layers {
namespace {

// Components are kept to four decimals, so a bound met exactly is never lost to the binary
// representation of the difference (1 - 0.996 is a hair above 0.004).
constexpr double kBoundSlack = 1e-9;

bool within(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance + kBoundSlack;
}

// The whole text must be one number: "+0.5" gives 0.5, while "0.5x" and blank text give nothing.
// The plus sign is dropped by hand because std::from_chars does not accept it.
std::optional<double> parseNumber(std::string_view text) {
  text = trimWhiteSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double clampUnit(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// Above 1.5 a component is read on the 0..255 scale.
double unitComp(double v) {
  // So 1 is full intensity rather than 1/255, 128 becomes 0.502, and 1.2 is clamped to 1.
  if (v > 1.5) v /= 255.0;
  return clampUnit(normComp(v));
}

// Above 1.5 an ink component is read as a percentage.
double inkComp(double v) {
  // So 50 becomes 0.5. Gray keys are converted here too, which means they are not read on the
  // 0..255 scale.
  if (v > 1.5) v /= 100.0;
  return clampUnit(normComp(v));
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<double> numbersOf(std::span<const PaintOperand> operands) {
  std::vector<double> out;
  for (const PaintOperand& operand : operands) {
    if (operand.kind == PaintOperand::Kind::number) out.push_back(normComp(operand.number));
  }
  return out;
}

// The last `n` numbers as a colour of `space`; false with fewer.
bool takeLast(const std::vector<double>& numbers, size_t n, std::string_view space,
              PaintColor& color) {
  // From 9 1 0 0 with n = 3 the colour becomes 1 0 0. With too few numbers it keeps its previous
  // value, space included.
  if (numbers.size() < n) return false;
  color.space = std::string(space);
  color.v.assign(numbers.end() - static_cast<ptrdiff_t>(n), numbers.end());
  return true;
}

// Handles sc and scn, whose meaning depends on the space set earlier. A name as last operand, as
// in "/P0 scn", selects a pattern and makes the colour "other"; plain numbers after that do not
// bring it back, only a new space or an operator such as rg does.
void setDeviceComponents(PaintColor& color, std::span<const PaintOperand> operands) {
  if (!operands.empty() && operands.back().kind == PaintOperand::Kind::name) {
    color = PaintColor{"other", {}};
    return;
  }
  const std::vector<double> numbers = numbersOf(operands);
  if (color.space == "rgb") {
    takeLast(numbers, 3, "rgb", color);
  } else if (color.space == "cmyk") {
    takeLast(numbers, 4, "cmyk", color);
  } else if (color.space == "gray") {
    takeLast(numbers, 1, "gray", color);
  } else {
    color = PaintColor{"other", {}};
  }
}

// The components are emptied, and hit() refuses a colour without components, so nothing matches
// until numbers follow. A space named through the resources, such as /CS0, becomes "other".
void setColorSpace(PaintColor& color, std::span<const PaintOperand> operands) {
  std::string_view name;
  for (const PaintOperand& operand : operands) {
    if (operand.kind == PaintOperand::Kind::name) name = operand.name;
  }
  std::string space = "other";
  if (name == "DeviceRGB") space = "rgb";
  if (name == "DeviceCMYK") space = "cmyk";
  if (name == "DeviceGray") space = "gray";
  color = PaintColor{std::move(space), {}};
}

}  // namespace

double normComp(double x) {
  // NaN compares false with everything, so a non-finite component is turned into 0 before it can
  // reach a comparison.
  if (!std::isfinite(x)) return 0;
  // std::round takes halves away from zero; adding 0 turns -0 into 0.
  return std::round(x * 10000.0) / 10000.0 + 0.0;
}

std::string formatComp(double x) {
  // 0.502 is formatted as "0.5020" and cut to "0.502"; 10 becomes "10.0000", then "10.", then
  // "10". The zeros of the integer part survive because the loop stops at the point.
  std::string text = fmt::format("{:.4f}", normComp(x));
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text.empty() || text == "-") return "0";
  return text;
}

// Reads keys of the form "space:n,n,…" into exact colours and "looks" triples. One malformed key
// fails the whole call; blank keys are skipped, but a list with nothing else in it is an error as
// well.
Result<ColorMatch> parseColorKeys(std::span<const std::string> keys) {
  ColorMatch match;
  for (const std::string& rawKey : keys) {
    // The copy keeps the key alive after the lowered temporary is gone; the views below point into
    // it.
    const std::string key(trimWhiteSpace(lowerAscii(rawKey)));
    if (key.empty()) continue;
    const size_t colon = key.find(':');
    if (colon == std::string::npos || colon + 1 == key.size()) {
      return fail(ErrorKind::invalidArgument, kBadColorValue);
    }
    const std::string_view space = std::string_view(key).substr(0, colon);
    std::vector<double> numbers;
    std::string_view rest = std::string_view(key).substr(colon + 1);
    while (true) {
      const size_t comma = rest.find(',');
      // A trailing or doubled comma leaves an empty piece, which parseNumber() rejects, so
      // "rgb:1,0," fails here and not at the count.
      auto value = parseNumber(rest.substr(0, comma));
      if (!value) return fail(ErrorKind::invalidArgument, kBadColorValue);
      numbers.push_back(*value);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    const auto exactOf = [&](std::string_view name, size_t count, const char* wrongCount,
                             double (*convert)(double)) -> Status {
      // The count is checked before converting, so an exact colour in the match has the component
      // count of its space.
      if (numbers.size() != count) return fail(ErrorKind::invalidArgument, wrongCount);
      PaintColor color{std::string(name), {}};
      for (double n : numbers) color.v.push_back(convert(n));
      match.exact.push_back(std::move(color));
      return ok();
    };
    Status added = ok();
    if (space == "rgb") {
      added = exactOf("rgb", 3, kRgbNeedsThree, unitComp);
    } else if (space == "cmyk") {
      added = exactOf("cmyk", 4, kCmykNeedsFour, inkComp);
    } else if (space == "gray") {
      added = exactOf("gray", 1, kGrayNeedsOne, inkComp);
    } else if (space == "looks") {
      if (numbers.size() != 3) return fail(ErrorKind::invalidArgument, kBadColorValue);
      match.looks.push_back({unitComp(numbers[0]), unitComp(numbers[1]), unitComp(numbers[2])});
    } else {
      return fail(ErrorKind::invalidArgument, kBadColorSpace);
    }
    if (!added) return std::unexpected(added.error());
  }
  if (match.exact.empty() && match.looks.empty()) {
    return fail(ErrorKind::invalidArgument, kNoColorKeys);
  }
  return match;
}

// Lower-case operators set the fill, upper-case ones the stroke. g, rg and k set space and
// components together, while sc and scn rely on the space already in the state.
void applyColorOperator(std::string_view op, std::span<const PaintOperand> operands,
                        PaintGS& state) {
  if (op == "g" || op == "G") {
    takeLast(numbersOf(operands), 1, "gray", op == "g" ? state.fill : state.stroke);
  } else if (op == "rg" || op == "RG") {
    takeLast(numbersOf(operands), 3, "rgb", op == "rg" ? state.fill : state.stroke);
  } else if (op == "k" || op == "K") {
    takeLast(numbersOf(operands), 4, "cmyk", op == "k" ? state.fill : state.stroke);
  } else if (op == "cs" || op == "CS") {
    setColorSpace(op == "cs" ? state.fill : state.stroke, operands);
  } else if (op == "sc" || op == "scn") {
    setDeviceComponents(state.fill, operands);
  } else if (op == "SC" || op == "SCN") {
    setDeviceComponents(state.stroke, operands);
  }
}

// Compares a device colour with an RGB triple by simple conversion, within a tolerance for each
// channel.
bool colorLooksLike(std::string_view space, std::span<const double> c, double r, double g,
                    double b) {
  if (space == "rgb" && c.size() == 3) {
    return within(c[0], r, kLooksRgbTolerance) && within(c[1], g, kLooksRgbTolerance) &&
           within(c[2], b, kLooksRgbTolerance);
  }
  if (space == "cmyk" && c.size() == 4) {
    // Each channel is (1 - ink) * (1 - black): 0, 0.5, 1, 0.2 gives 0.8, 0.4, 0.
    const double k = 1 - c[3];
    return within((1 - c[0]) * k, r, kLooksCmykTolerance) &&
           within((1 - c[1]) * k, g, kLooksCmykTolerance) &&
           within((1 - c[2]) * k, b, kLooksCmykTolerance);
  }
  if (space == "gray" && c.size() == 1) {
    // A gray can only look like a triple whose neighbouring channels agree, so the wanted colour
    // is tested for that first.
    const bool neutral = within(r, g, kLooksRgbTolerance) && within(g, b, kLooksRgbTolerance);
    return neutral && within(c[0], r, kLooksRgbTolerance);
  }
  return false;
}

// Exact keys need the same space and component count, looks keys do not: "gray:0" misses a fill
// set by "0 0 0 rg", while "looks:0,0,0" hits it and "0 g" alike.
bool ColorMatch::hit(std::string_view space, std::span<const double> components) const {
  if (space.empty() || space == "other" || components.empty()) return false;
  for (const PaintColor& color : exact) {
    if (color.space != space || color.v.size() != components.size()) continue;
    bool same = true;
    for (size_t i = 0; i < components.size() && same; ++i) {
      same = within(color.v[i], components[i], kExactTolerance);
    }
    if (same) return true;
  }
  for (const auto& [r, g, b] : looks) {
    if (colorLooksLike(space, components, r, g, b)) return true;
  }
  return false;
}

// Tests the colour the operator really uses, so a red fill state does not make an "S" match red.
// For operators that fill and stroke, one matching side is enough; an operator that paints no path
// gives false.
bool paintOperatorMatches(std::string_view op, const ColorMatch& match, const PaintGS& state) {
  const bool fill = match.hit(state.fill.space, state.fill.v);
  const bool stroke = match.hit(state.stroke.space, state.stroke.v);
  if (op == "f" || op == "F" || op == "f*") return fill;
  if (op == "S" || op == "s") return stroke;
  if (op == "B" || op == "B*" || op == "b" || op == "b*") return fill || stroke;
  return false;
}

}  // namespace tarvex::layers
