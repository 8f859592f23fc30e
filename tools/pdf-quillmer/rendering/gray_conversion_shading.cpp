/*
 * Replaces a shading's colour function with one that answers a single gray, and edits the
 * shading's dictionary to match. The space is classified first; then grayFunction tries to write
 * the old function as calculator text, to which the luminance formula is appended. Where there is
 * no such text, a sampled function is recomputed sample by sample and a stitching is converted
 * part by part, by recursion. An empty optional from a helper means the function cannot be
 * rewritten, and it travels up until the shading is reported as left in colour. The original
 * functions are only read; new ones are added to the same QPDF.
 */
#include "rendering/gray_conversion_shading.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rendering/gray_conversion_colour.hpp"
#include "rendering/gray_conversion_stream.hpp"

namespace tarvex::rendering {
namespace {

// Ends the recursion for stitchings that are nested too deeply or list themselves.
constexpr int kMaxFunctionDepth = 8;
constexpr int kMaxFunctionInputs = 8;
// 2^22 samples, which makes 8 MiB of output at two bytes each.
constexpr uint64_t kMaxSamples = uint64_t{1} << 22;
constexpr double kSampleMax16 = 65535.0;

// A number as calculator functions write it: fixed decimals, no exponent.
std::string num(double value) {
  return fmt::format("{:.6f}", value);
}

// All or nothing: one item that is not a finite number rejects the whole array. A missing key
// reads as null and gives an empty optional, while an empty array gives an empty vector, as
// /Bounds [] does for a stitching of one function.
std::optional<std::vector<double>> numbers(QPDFObjectHandle array) {
  if (!array.isArray()) return std::nullopt;
  std::vector<double> out;
  for (QPDFObjectHandle item : array.aitems()) {
    if (!item.isNumber()) return std::nullopt;
    const double v = item.getNumericValue();
    if (!std::isfinite(v)) return std::nullopt;
    out.push_back(v);
  }
  return out;
}

QPDFObjectHandle realArray(const std::vector<double>& values) {
  std::vector<QPDFObjectHandle> items;
  for (double v : values) items.push_back(QPDFObjectHandle::newReal(v, 6, true));
  return QPDFObjectHandle::newArray(items);
}

int functionType(QPDFObjectHandle function) {
  QPDFObjectHandle dict = function.isStream() ? function.getDict() : function;
  if (!dict.isDictionary()) return -1;
  QPDFObjectHandle type = dict.getKey("/FunctionType");
  return type.isInteger() ? static_cast<int>(type.getIntValue()) : -1;
}

// The handle shares its object, so replacing a key through it changes the original dictionary;
// convertShadingToGray relies on this for mesh streams.
QPDFObjectHandle dictOf(QPDFObjectHandle function) {
  return function.isStream() ? function.getDict() : function;
}

// Calculator code, without its braces, that leaves the gray of the `space` colour on the stack
// in place of its components; the formula of grayOf.
std::optional<std::string> grayCode(const ColourSpace& space) {
  std::string code;
  switch (space.family) {
    case SpaceFamily::rgb:
      code = fmt::format("{} mul exch {} mul add exch {} mul add", num(kBlueWeight),
                         num(kGreenWeight), num(kRedWeight));
      break;
    case SpaceFamily::cmyk:
      // From c m y k, rolls 1 - k below the rest, sums the weighted 1 - y, 1 - m and 1 - c, and
      // multiplies by 1 - k at the end. With k = 1 the gray is 0 whatever the other inks.
      code = fmt::format(
          "1 exch sub 4 1 roll 1 exch sub {} mul exch 1 exch sub {} mul add exch 1 exch sub {} "
          "mul add mul",
          num(kBlueWeight), num(kGreenWeight), num(kRedWeight));
      break;
    case SpaceFamily::lab:
      code = "pop pop 100 div";
      break;
    case SpaceFamily::separation:
      if (space.paintsNothing) return std::nullopt;
      code = "1 exch sub";
      break;
    default:
      return std::nullopt;
  }
  // Leaves one value within the /Range [0 1] that calculator declares: 1.2 becomes 1 and -0.1
  // becomes 0.
  return code + " dup 0 lt { pop 0 } if dup 1 gt { pop 1 } if";
}

std::string clipCode(double lo, double hi) {
  return fmt::format("dup {} lt {{ pop {} }} if dup {} gt {{ pop {} }} if", num(lo), num(lo),
                     num(hi), num(hi));
}

// A function as calculator code over its inputs on the stack, and how many outputs it leaves.
struct Body {
  // Kept without outer braces, so it can be joined to other code or put inside a branch of an
  // ifelse.
  std::string code;
  int outputs = 0;
};

std::optional<Body> bodyOf(QPDFObjectHandle function, int depth);

std::optional<Body> exponentialBody(QPDFObjectHandle dict) {
  auto domain = numbers(dict.getKey("/Domain"));
  if (!domain || domain->size() != 2) return std::nullopt;
  std::vector<double> c0 = numbers(dict.getKey("/C0")).value_or(std::vector<double>{0});
  std::vector<double> c1 = numbers(dict.getKey("/C1")).value_or(std::vector<double>{1});
  QPDFObjectHandle n = dict.getKey("/N");
  if (c0.size() != c1.size() || c0.empty() || !n.isNumber()) return std::nullopt;
  std::string code = clipCode((*domain)[0], (*domain)[1]);
  const double exponent = n.getNumericValue();
  if (exponent != 1) code += " " + num(exponent) + " exp";
  for (size_t j = 0; j < c0.size(); ++j) {
    // Puts output j below the running value, which stays on top for the next one. With C0 1 0 0,
    // C1 0 0 1, N 1 and x = 0.25 the stack ends as 0.75 0 0.25 0.25, and the final pop drops the
    // spare x.
    code += fmt::format(" dup {} mul {} add exch", num(c1[j] - c0[j]), num(c0[j]));
  }
  code += " pop";
  return Body{code, static_cast<int>(c0.size())};
}

std::optional<Body> stitchingBody(QPDFObjectHandle dict, int depth) {
  auto domain = numbers(dict.getKey("/Domain"));
  auto bounds = numbers(dict.getKey("/Bounds"));
  auto encode = numbers(dict.getKey("/Encode"));
  QPDFObjectHandle functions = dict.getKey("/Functions");
  if (!domain || domain->size() != 2 || !bounds || !encode || !functions.isArray()) {
    return std::nullopt;
  }
  const size_t k = static_cast<size_t>(functions.getArrayNItems());
  if (k == 0 || bounds->size() != k - 1 || encode->size() != 2 * k) return std::nullopt;
  std::vector<Body> parts;
  for (size_t i = 0; i < k; ++i) {
    auto part = bodyOf(functions.getArrayItem(static_cast<int>(i)), depth + 1);
    // Both branches of an ifelse have to leave the same number of values, or the code after it
    // would find the wrong stack.
    if (!part || (!parts.empty() && part->outputs != parts.front().outputs)) return std::nullopt;
    parts.push_back(std::move(*part));
  }
  // Interval i maps [lo, hi] onto its encode pair, then runs its function.
  auto interval = [&](size_t i) {
    const double lo = i == 0 ? (*domain)[0] : (*bounds)[i - 1];
    const double hi = i + 1 == k ? (*domain)[1] : (*bounds)[i];
    const double e0 = (*encode)[2 * i];
    const double e1 = (*encode)[2 * i + 1];
    // With domain 0 to 1 and a bound at 0.5, the second interval has scale 2, so x = 0.75 with the
    // pair 0 1 becomes 0.5. An empty interval gets scale 0 instead of a division by zero.
    const double scale = hi > lo ? (e1 - e0) / (hi - lo) : 0;
    return fmt::format("{} sub {} mul {} add {}", num(lo), num(scale), num(e0), parts[i].code);
  };
  std::string code = interval(k - 1);
  // Wraps the tests from the last bound to the first, so the lowest bound is tested first when the
  // code runs. An x equal to a bound fails lt and goes to the interval above it. With one function
  // the loop does not run.
  for (size_t i = k - 1; i-- > 0;) {
    code = fmt::format("dup {} lt {{ {} }} {{ {} }} ifelse", num((*bounds)[i]), interval(i), code);
  }
  return Body{clipCode((*domain)[0], (*domain)[1]) + " " + code, parts.front().outputs};
}

std::optional<Body> calculatorBody(QPDFObjectHandle function) {
  if (!function.isStream()) return std::nullopt;
  auto range = numbers(function.getDict().getKey("/Range"));
  auto text = decodeLosslessStream(function);
  if (!range || range->empty() || range->size() % 2 != 0 || !text) return std::nullopt;
  // The first and last braces are the outer pair, so those of inner if and ifelse blocks stay in
  // the text. /Range tells the output count: six numbers make three outputs.
  const size_t open = text->find('{');
  const size_t close = text->rfind('}');
  if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
  return Body{text->substr(open + 1, close - open - 1), static_cast<int>(range->size() / 2)};
}

std::optional<Body> bodyOf(QPDFObjectHandle function, int depth) {
  if (depth > kMaxFunctionDepth) return std::nullopt;
  switch (functionType(function)) {
    case 2:
      return exponentialBody(dictOf(function));
    case 3:
      return stitchingBody(dictOf(function), depth);
    case 4:
      return calculatorBody(function);
    // Sampled functions end here, as calculator code has no table to look up; grayFunction handles
    // them separately.
    default:
      return std::nullopt;
  }
}

QPDFObjectHandle calculator(QPDF& pdf, const std::vector<double>& domain, const std::string& code) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceDict(QPDFObjectHandle::newDictionary({
      {"/FunctionType", QPDFObjectHandle::newInteger(4)},
      {"/Domain", realArray(domain)},
      {"/Range", realArray({0, 1})},
  }));
  stream.replaceStreamData("{ " + code + " }", QPDFObjectHandle::newNull(),
                           QPDFObjectHandle::newNull());
  return pdf.makeIndirectObject(stream);
}

// One sample of `bits` bits at bit offset `at` (big-endian, packed without padding).
uint64_t readBits(const std::string& data, uint64_t at, int bits) {
  // The first bit read becomes the highest. In the bytes AB CD EF, 12 bits from offset 12 give
  // DEF. The offset is not checked here: sampledGray compares the data's length with the whole
  // grid first.
  uint64_t value = 0;
  for (int i = 0; i < bits; ++i) {
    const uint64_t bit = at + static_cast<uint64_t>(i);
    const auto byte = static_cast<unsigned char>(data[static_cast<size_t>(bit / 8)]);
    value = (value << 1) | ((byte >> (7 - bit % 8)) & 1U);
  }
  return value;
}

// A sampled function of the grays of the original's samples, on the same grid.
std::optional<QPDFObjectHandle> sampledGray(QPDF& pdf, QPDFObjectHandle function,
                                            const ColourSpace& space) {
  if (!function.isStream()) return std::nullopt;
  QPDFObjectHandle dict = function.getDict();
  auto domain = numbers(dict.getKey("/Domain"));
  auto range = numbers(dict.getKey("/Range"));
  auto size = numbers(dict.getKey("/Size"));
  QPDFObjectHandle bitsObject = dict.getKey("/BitsPerSample");
  if (!domain || !range || !size || !bitsObject.isInteger()) return std::nullopt;
  const int bits = static_cast<int>(bitsObject.getIntValue());
  const size_t outputs = range->size() / 2;
  if (bits < 1 || bits > 32 || size->size() * 2 != domain->size() ||
      static_cast<int>(outputs) != space.components || range->size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<double> decode = numbers(dict.getKey("/Decode")).value_or(*range);
  if (decode.size() != range->size()) return std::nullopt;
  uint64_t samples = 1;
  for (double s : *size) {
    // Checked before each multiplication, so the product stays within the limit: 2048 x 2048 just
    // fits, and a further dimension of 2 is refused.
    if (s < 1 || s != std::floor(s) || samples * static_cast<uint64_t>(s) > kMaxSamples) {
      return std::nullopt;
    }
    samples *= static_cast<uint64_t>(s);
  }
  auto data = decodeLosslessStream(function);
  if (!data || static_cast<uint64_t>(data->size()) * 8 < samples * outputs * bits) {
    return std::nullopt;
  }
  const double top = std::ldexp(1.0, bits) - 1;
  std::string grays;
  grays.reserve(static_cast<size_t>(samples) * 2);
  std::vector<double> colour(outputs);
  uint64_t at = 0;
  for (uint64_t s = 0; s < samples; ++s) {
    for (size_t j = 0; j < outputs; ++j) {
      const double raw = static_cast<double>(readBits(*data, at, bits));
      at += static_cast<uint64_t>(bits);
      // Maps 0 to top onto the /Decode pair, and the next line clips to /Range; an 8-bit 255 with
      // the pair 0 1 gives 1.
      const double v = decode[2 * j] + raw * (decode[2 * j + 1] - decode[2 * j]) / top;
      colour[j] = std::min(std::max(v, (*range)[2 * j]), (*range)[2 * j + 1]);
    }
    auto gray = grayOf(space, colour);
    if (!gray) return std::nullopt;
    // A gray of 0.5 gives 32767.5, which rounds to 32768 and is stored as 80 00, high byte first.
    const auto level = static_cast<unsigned>(std::lround(*gray * kSampleMax16));
    grays.push_back(static_cast<char>(level >> 8));
    grays.push_back(static_cast<char>(level & 0xFF));
  }
  QPDFObjectHandle out = QPDFObjectHandle::newStream(&pdf);
  // The grays were written in the order the samples were read, so /Domain and /Size still describe
  // the grid. /Range and /Decode shrink to one pair for the single output.
  QPDFObjectHandle outDict = QPDFObjectHandle::newDictionary({
      {"/FunctionType", QPDFObjectHandle::newInteger(0)},
      {"/Domain", dict.getKey("/Domain")},
      {"/Range", realArray({0, 1})},
      {"/Size", dict.getKey("/Size")},
      {"/BitsPerSample", QPDFObjectHandle::newInteger(16)},
      {"/Decode", realArray({0, 1})},
  });
  for (const char* key : {"/Encode", "/Order"}) {
    if (dict.hasKey(key)) outDict.replaceKey(key, dict.getKey(key));
  }
  out.replaceDict(outDict);
  storeFlate(out, grays);
  return pdf.makeIndirectObject(out);
}

std::optional<QPDFObjectHandle> grayFunction(QPDF& pdf, QPDFObjectHandle function,
                                             const ColourSpace& space, int depth);

// A stitching whose parts each turn gray on their own (sampled ones among them).
std::optional<QPDFObjectHandle> stitchedGray(QPDF& pdf, QPDFObjectHandle function,
                                             const ColourSpace& space, int depth) {
  QPDFObjectHandle dict = dictOf(function);
  QPDFObjectHandle functions = dict.getKey("/Functions");
  if (!functions.isArray() || functions.getArrayNItems() == 0) return std::nullopt;
  std::vector<QPDFObjectHandle> parts;
  for (QPDFObjectHandle part : functions.aitems()) {
    auto gray = grayFunction(pdf, part, space, depth + 1);
    if (!gray) return std::nullopt;
    parts.push_back(*gray);
  }
  // Works on a copy, since other objects may use the original. /Domain, /Bounds and /Encode still
  // hold; /Range had a pair per component and goes.
  QPDFObjectHandle out = dict.shallowCopy();
  out.replaceKey("/Functions", QPDFObjectHandle::newArray(parts));
  out.removeKey("/Range");
  return pdf.makeIndirectObject(out);
}

std::optional<QPDFObjectHandle> grayFunction(QPDF& pdf, QPDFObjectHandle function,
                                             const ColourSpace& space, int depth) {
  if (depth > kMaxFunctionDepth) return std::nullopt;
  auto convert = grayCode(space);
  if (!convert) return std::nullopt;
  if (function.isArray()) {
    // One function per component, each of the same inputs: run each on a copy of the inputs
    // and keep its output below them.
    if (function.getArrayNItems() != space.components) return std::nullopt;
    std::optional<std::vector<double>> domain;
    std::string code;
    int inputs = 0;
    for (QPDFObjectHandle part : function.aitems()) {
      if (!domain) {
        domain = numbers(dictOf(part).getKey("/Domain"));
        if (!domain || domain->empty() || domain->size() % 2 != 0 ||
            domain->size() / 2 > kMaxFunctionInputs) {
          return std::nullopt;
        }
        inputs = static_cast<int>(domain->size() / 2);
      }
      auto body = bodyOf(part, depth + 1);
      if (!body || body->outputs != 1) return std::nullopt;
      // For one input, x becomes x x, then x r, and the roll makes it r x; the next function gives
      // r g x. The inputs end on top each time, so the pops after the loop leave just the
      // components.
      code += fmt::format("{} copy {} {} 1 roll ", inputs, body->code, inputs + 1);
    }
    for (int i = 0; i < inputs; ++i) code += "pop ";
    return calculator(pdf, *domain, code + *convert);
  }
  if (!function.isStream() && !function.isDictionary()) return std::nullopt;
  auto domain = numbers(dictOf(function).getKey("/Domain"));
  if (!domain || domain->empty() || domain->size() % 2 != 0) return std::nullopt;
  // Calculator code is tried first. A stitching with a sampled part has none and goes on to
  // stitchedGray.
  if (auto body = bodyOf(function, depth); body && body->outputs == space.components) {
    return calculator(pdf, *domain, body->code + " " + *convert);
  }
  switch (functionType(function)) {
    case 0:
      return sampledGray(pdf, function, space);
    case 3:
      return stitchedGray(pdf, function, space, depth);
    default:
      return std::nullopt;
  }
}

}  // namespace

ShadingOutcome convertShadingToGray(QPDF& pdf, QPDFObjectHandle shading) {
  QPDFObjectHandle dict = dictOf(shading);
  if (!dict.isDictionary()) return ShadingOutcome::gray;
  ColourSpacePtr space = classifyColourSpace(dict.getKey("/ColorSpace"));
  if (!canShowColour(*space)) return ShadingOutcome::gray;
  if (!isConvertible(*space) || space->family == SpaceFamily::indexed) {
    return ShadingOutcome::leftInColour;
  }
  // Mesh shadings without a function carry a colour per vertex in their data: left as they are.
  QPDFObjectHandle function = dict.getKey("/Function");
  if (function.isNull()) return ShadingOutcome::leftInColour;
  // Nothing is written to the shading until its new function exists, so a failure leaves it whole.
  auto gray = grayFunction(pdf, function, *space, 0);
  if (!gray) return ShadingOutcome::leftInColour;
  if (auto background = numbers(dict.getKey("/Background"))) {
    // The numbers are in the old space, one per component. If no gray comes of them the key is
    // removed, since it would not fit DeviceGray.
    if (auto level = grayOf(*space, *background)) {
      dict.replaceKey("/Background", realArray({*level}));
    } else {
      dict.removeKey("/Background");
    }
  }
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  dict.replaceKey("/Function", *gray);
  return ShadingOutcome::converted;
}

}  // namespace tarvex::rendering
