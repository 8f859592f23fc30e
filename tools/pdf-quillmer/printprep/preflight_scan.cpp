/*
 * Reads one content stream or one image and tells what a print check needs: the names selected,
 * the matrices at which objects are drawn, the resolution and whether the image data is whole. The
 * operator scan makes a single pass over the tokens, holding the current matrix, a stack of saved
 * ones and the start of the pending operands. The image check first works out a size from the
 * dictionary, then decodes into a counting sink bounded by that size. No state outlives a call.
 */
#include "printprep/preflight_scan.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

#include "pdf/page_geometry.hpp"
#include "pdf/predictor_limits.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/prep_content.hpp"

namespace tarvex::printprep {
namespace {

// The most an image check decodes whatever its dictionary declares: an A0 poster at 600 dpi in
// CMYK is about 2.2 GB, and counting 4 GiB of a bomb's output takes seconds, not minutes.
constexpr uint64_t kMaxCheckedImageBytes = uint64_t{4} << 30;
// Stands in when the colour space is unknown. For a gray or RGB image this overstates the size,
// which is why such a size is not marked exact.
constexpr int kProcessComponentsMax = 4;

void addOnce(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// The last operand that is not whitespace, when it is a name.
const pdfTok* nameOperand(const std::vector<pdfTok>& tokens, size_t from, size_t to) {
  // Testing before the decrement lets an empty range end at once, without wrapping the unsigned
  // index.
  for (size_t i = to; i-- > from;) {
    if (tokens[i].kind == kTokSpace) continue;
    // The nearest token that is not whitespace decides, so "/GS1 5 gs" gives no name.
    return tokens[i].kind == kTokName ? &tokens[i] : nullptr;
  }
  return nullptr;
}

// Colour components of an image's /ColorSpace as the dictionary itself tells them; nullopt for
// a resource name or a space that does not say.
std::optional<int> imageComponents(QPDFObjectHandle space) {
  if (space.isName()) {
    const std::string name = space.getName();
    // An indexed sample is one palette index, whatever the base space holds.
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray" || name == "/Indexed" ||
        name == "/I") {
      return 1;
    }
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB" || name == "/Lab") return 3;
    if (name == "/DeviceCMYK" || name == "/CMYK") return 4;
    return std::nullopt;
  }
  if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) {
    const std::string family = space.getArrayItem(0).getName();
    if (family == "/ICCBased") {
      QPDFObjectHandle profile = space.getArrayItem(1);
      if (profile.isStream()) {
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        // A profile without a usable /N leaves the count unknown, and the size inexact.
        if (n.isInteger() && n.getIntValue() >= 1 && n.getIntValue() <= 32) {
          return static_cast<int>(n.getIntValue());
        }
      }
      return std::nullopt;
    }
    if (family == "/Indexed" || family == "/I" || family == "/Separation" || family == "/CalGray") {
      return 1;
    }
    if (family == "/CalRGB" || family == "/Lab") return 3;
    if (family == "/DeviceN") {
      // DeviceN has one component per ink name in its array.
      QPDFObjectHandle names = space.getArrayItem(1);
      if (names.isArray() && names.getArrayNItems() >= 1 && names.getArrayNItems() <= 32) {
        return names.getArrayNItems();
      }
    }
  }
  return std::nullopt;
}

// A sink that only counts, and stops the decoding once the declared size has come through.
class CountingSink final : public Pipeline {
 public:
  explicit CountingSink(uint64_t limit) : Pipeline("image check", nullptr), limit_(limit) {}
  void write(unsigned char const*, size_t len) override {
    count_ += len;
    // Reaching the limit exactly counts as complete. The flag is set before the throw so that
    // imageDecodes can tell this stop from a decoding failure.
    if (count_ >= limit_) {
      reachedLimit_ = true;
      throw std::length_error("image check reached the declared size");
    }
  }
  void finish() override {}
  bool reachedLimit() const { return reachedLimit_; }
  uint64_t count() const { return count_; }

 private:
  uint64_t limit_;
  uint64_t count_ = 0;
  bool reachedLimit_ = false;
};

}  // namespace

PrepOperatorScan scanPrepOperators(std::string_view content) {
  PrepOperatorScan out;
  if (content.empty()) return out;
  const std::vector<pdfTok> tokens = tokenizePrepContent(content);
  PdfMatrix current;
  std::vector<PdfMatrix> saved;
  size_t operandsFrom = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const pdfTok& tok = tokens[i];
    // The image token also ends the operand list, so nothing ahead of it reaches the next
    // operator.
    if (tok.kind == kTokInlineImage) {
      operandsFrom = i + 1;
      continue;
    }
    if (tok.kind != kTokOperator) continue;
    const std::string_view op = tok.word();
    const std::span<const pdfTok> operands(tokens.data() + operandsFrom, i - operandsFrom);
    if (op == "q") {
      saved.push_back(current);
    } else if (op == "Q") {
      // A Q without its q leaves the matrix as it is.
      if (!saved.empty()) {
        current = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm") {
      if (auto m = numsTail(operands, 6)) {
        // The new matrix goes on the left, as PDF concatenates: scaling by 2 and then by 3 draws
        // at 6.
        current = PdfMatrix{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]} * current;
      }
    } else if (op == "gs") {
      if (const pdfTok* name = nameOperand(tokens, operandsFrom, i)) {
        addOnce(out.graphicsStates, name->word());
      }
    } else if (op == "cs" || op == "CS") {
      if (const pdfTok* name = nameOperand(tokens, operandsFrom, i)) {
        addOnce(out.colorSpaces, name->word());
      }
    } else if (op == "Do") {
      if (const pdfTok* name = nameOperand(tokens, operandsFrom, i)) {
        out.drawn[std::string(name->word())].push_back(current);
      }
    }
    // Every operator uses up its operands, including those the scan has no interest in.
    operandsFrom = i + 1;
  }
  return out;
}

double imageDisplayDPI(double width, double height, const PdfMatrix& m) {
  // The image fills a unit square, so these are the lengths of its drawn sides, also when it is
  // rotated: 1000 pixels over 500 pt give 1000 * 72 / 500 = 144.
  const double sx = std::hypot(m.a, m.b);
  const double sy = std::hypot(m.c, m.d);
  // NaN would pass the comparison below, so it has to be caught here.
  if (!std::isfinite(sx) || !std::isfinite(sy)) return 0;
  if (sx < kMinDrawnSidePt || sy < kMinDrawnSidePt) return 0;
  return std::min(width * 72 / sx, height * 72 / sy);
}

ImageSize declaredImageBytes(QPDFObjectHandle dict) {
  ImageSize out;
  const double width = pdf::dictPositiveNumber(dict, "/Width");
  const double height = pdf::dictPositiveNumber(dict, "/Height");
  if (width <= 0 || height <= 0) return out;
  std::optional<int> components = 1;
  double bits = 1;
  QPDFObjectHandle mask = dict.getKey("/ImageMask");
  // A stencil mask has one bit per pixel and no colour space, so both keys are ignored.
  if (!(mask.isBool() && mask.getBoolValue())) {
    components = imageComponents(dict.getKey("/ColorSpace"));
    const double bpc = pdf::dictPositiveNumber(dict, "/BitsPerComponent");
    bits = bpc > 0 && bpc <= 16 ? bpc : 8;
  }
  // Each row ends on a whole byte: a mask 10 pixels wide takes 2 bytes, not 1.25. Doubles keep
  // huge declared sides from wrapping.
  const double rowBytes =
      std::ceil(std::floor(width) * components.value_or(kProcessComponentsMax) * bits / 8);
  const double total = rowBytes * std::floor(height);
  // Written as a negation so that NaN is turned away together with sides that floor to zero.
  if (!(total >= 1)) return out;
  // Capped before the cast, because converting a double beyond the range of uint64_t is undefined.
  out.bytes = static_cast<uint64_t>(std::min(total, static_cast<double>(kMaxCheckedImageBytes)));
  out.exact = components.has_value() && total <= static_cast<double>(kMaxCheckedImageBytes);
  return out;
}

bool imageHasCheckedFilter(QPDFObjectHandle dict) {
  auto checked = [](QPDFObjectHandle f) {
    return f.isNameAndEquals("/FlateDecode") || f.isNameAndEquals("/Fl") ||
           f.isNameAndEquals("/DCTDecode") || f.isNameAndEquals("/DCT");
  };
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray()) {
    // One matching filter anywhere in the chain is enough.
    for (QPDFObjectHandle f : filter.aitems()) {
      if (checked(f)) return true;
    }
    return false;
  }
  return checked(filter);
}

bool imageDecodes(QPDFObjectHandle image) {
  try {
    if (!image.isStream()) return false;
    // A predictor row past the program's cap is refused unread: no verdict on the image.
    if (!pdf::checkStreamPredictor(image)) return true;
    const ImageSize declared = declaredImageBytes(image.getDict());
    CountingSink sink(declared.bytes.value_or(pdf::kMaxDecodedStreamBytes));
    QPDF* owner = image.getOwningQPDF();
    // Warnings build up on the document, so only a rise during this decode says anything about
    // this image.
    const size_t warningsBefore = owner != nullptr ? owner->numWarnings() : 0;
    bool attempted = false;
    // Warnings must not be suppressed here, since the count below depends on them.
    const bool decoded = image.pipeStreamData(&sink, &attempted, 0, qpdf_dl_all, false);
    // Must come before the test of `decoded`: stopping at the limit also makes the call report
    // failure.
    if (sink.reachedLimit()) return true;
    if (!decoded) return false;
    // qpdf only warns when a Flate stream ends before its data does: broken when that left the
    // image short of the rows it declares.
    const bool warned = owner != nullptr && owner->numWarnings() > warningsBefore;
    // An inexact size proves nothing: a gray 200 x 200 image with a named colour space would count
    // 160,000 bytes and hold 40,000.
    return !(warned && declared.exact && sink.count() < *declared.bytes);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvex::printprep
