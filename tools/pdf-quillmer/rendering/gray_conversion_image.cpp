/*
 * Turns one image's colour samples into one gray byte per pixel and rewrites its stream and
 * dictionary to match. The checks that need only the dictionary come first, then the size limit,
 * then decoding, so oversized or unsupported images cost no decoding. Decoded bytes pass through a
 * per-component lookup table that already includes /Decode, and are weighed into gray while a
 * colour key marks its holes in a second buffer. The image's dictionary gets its lasting changes
 * only after the gray is complete; until then a failure returns with the image unchanged.
 */
#include "rendering/gray_conversion_image.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>

#include "pdf/jpeg_codec.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion_colour.hpp"
#include "rendering/gray_conversion_stream.hpp"

namespace tarvex::rendering {
namespace {

constexpr long long kConvertedBitsPerComponent = 8;
constexpr double kMaxSample = 255.0;

// Gives nothing for a non-integer, zero, a negative or a value above INT_MAX. With both sides at
// most 2^31 - 1, width * height * 4 stays below 2^64, so the size check in
// convertImageStreamToGray cannot wrap.
std::optional<int> positiveInt(QPDFObjectHandle value) {
  if (!value.isInteger()) return std::nullopt;
  const long long v = value.getIntValue();
  if (v <= 0 || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// Puts a dictionary entry back when it goes out of scope (or removes it when it had none).
class EntryRestorer {
 public:
  // The value is read at construction, so this must exist before the entry is changed. Members are
  // initialised in the order they are declared, and value_ needs dict_ and key_ ready.
  EntryRestorer(QPDFObjectHandle dict, std::string key)
      : dict_(std::move(dict)), key_(std::move(key)), value_(dict_.getKey(key_)) {}
  // A copy would write the entry back a second time, possibly over a later change.
  EntryRestorer(const EntryRestorer&) = delete;
  EntryRestorer& operator=(const EntryRestorer&) = delete;
  ~EntryRestorer() {
    // getKey gives null for an absent key, so null here means there was no entry to put back.
    if (value_.isNull()) {
      dict_.removeKey(key_);
    } else {
      dict_.replaceKey(key_, value_);
    }
  }
  QPDFObjectHandle original() const { return value_; }

 private:
  QPDFObjectHandle dict_;
  std::string key_;
  QPDFObjectHandle value_;
};

// Builds a new array and leaves the given one untouched, which lets EntryRestorer put the full
// array back.
QPDFObjectHandle firstItems(QPDFObjectHandle array, int count) {
  QPDFObjectHandle out = QPDFObjectHandle::newArray();
  for (int i = 0; i < count && i < array.getArrayNItems(); ++i) {
    out.appendItem(array.getArrayItem(i));
  }
  return out;
}

// The JPEG bytes of a DCTDecode image. qpdf decodes a filter chain wholly or not at all, so the
// lossless filters in front of DCTDecode are decoded alone, with the entries put back after.
Result<std::string> jpegBytes(QPDFObjectHandle image, size_t chainLength) {
  // With DCTDecode as the sole filter the stored bytes are the JPEG itself.
  if (chainLength == 1) {
    std::shared_ptr<Buffer> raw = image.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  }
  QPDFObjectHandle dict = image.getDict();
  EntryRestorer filter(dict, "/Filter");
  EntryRestorer parms(dict, "/DecodeParms");
  // For [/ASCIIHexDecode /DCTDecode] the chain length is 2, the prefix 1, and the temporary
  // /Filter [/ASCIIHexDecode].
  const int prefix = static_cast<int>(chainLength) - 1;
  dict.replaceKey("/Filter", firstItems(filter.original(), prefix));
  if (parms.original().isArray()) {
    dict.replaceKey("/DecodeParms", firstItems(parms.original(), prefix));
  } else {
    // Parameters that are not an array cannot be cut to the prefix, so the prefix is decoded
    // without them.
    dict.removeKey("/DecodeParms");
  }
  // The result is built before the two restorers are destroyed, so the decoder sees the shortened
  // entries and the caller the full ones, even when decoding throws.
  return pdf::decodeStreamLimited(image);
}

// /ColorTransform of the DCTDecode parameters (or, as some producers write it, of the image).
std::optional<int> colorTransform(QPDFObjectHandle dict) {
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() > 0) {
    // Parameters line up with the filters, and DCTDecode is last in the chain.
    parms = parms.getArrayItem(parms.getArrayNItems() - 1);
  }
  // The filter's parameters win over the image's own entry. With neither holding an integer, the
  // choice is left to the JPEG decoder.
  for (QPDFObjectHandle holder : {parms, dict}) {
    if (!holder.isDictionary()) continue;
    QPDFObjectHandle value = holder.getKey("/ColorTransform");
    if (value.isInteger()) return value.getIntValue() != 0 ? 1 : 0;
  }
  return std::nullopt;
}

// Per component: the sample's value in 0..255 units after /Decode, clamped to the space's range.
using SampleTable = std::vector<std::array<double, 256>>;

SampleTable decodeTable(QPDFObjectHandle dict, int components) {
  SampleTable table(static_cast<size_t>(components));
  QPDFObjectHandle decode = dict.getKey("/Decode");
  // An array of the wrong length is ignored as a whole; a pair that is not numeric falls back to
  // 0..1 for its own component.
  const bool given = decode.isArray() && decode.getArrayNItems() == 2 * components;
  for (int c = 0; c < components; ++c) {
    double low = 0;
    double high = 1;
    if (given) {
      QPDFObjectHandle lo = decode.getArrayItem(2 * c);
      QPDFObjectHandle hi = decode.getArrayItem(2 * c + 1);
      if (lo.isNumber() && hi.isNumber()) {
        low = lo.getNumericValue();
        high = hi.getNumericValue();
      }
    }
    for (int v = 0; v < 256; ++v) {
      // The default mapping is exact in byte units: value v stays v.
      const double value = low * kMaxSample + v * (high - low);
      // With [1 0] the value is 255 - v, so 200 becomes 55. With [0 2] 200 would become 400 and is
      // held at 255.
      table[static_cast<size_t>(c)][static_cast<size_t>(v)] = std::clamp(value, 0.0, kMaxSample);
    }
  }
  return table;
}

// A colour-key /Mask: per component the range of sample values that are not painted.
std::optional<std::vector<std::pair<int, int>>> colourKey(QPDFObjectHandle dict, int components) {
  QPDFObjectHandle mask = dict.getKey("/Mask");
  if (!mask.isArray() || mask.getArrayNItems() != 2 * components) return std::nullopt;
  std::vector<std::pair<int, int>> ranges;
  for (int c = 0; c < components; ++c) {
    QPDFObjectHandle lo = mask.getArrayItem(2 * c);
    QPDFObjectHandle hi = mask.getArrayItem(2 * c + 1);
    if (!lo.isInteger() || !hi.isInteger()) return std::nullopt;
    // Clamping before narrowing keeps huge values from wrapping. The limits -1 and 256 lie just
    // outside a byte, so a low bound of 300 becomes 256 and still matches no sample.
    ranges.emplace_back(static_cast<int>(std::clamp<long long>(lo.getIntValue(), -1, 256)),
                        static_cast<int>(std::clamp<long long>(hi.getIntValue(), -1, 256)));
  }
  return ranges;
}

// Rounds halves up: 76.245 gives 76 and 149.685 gives 150.
unsigned char toByte(double value255) {
  return static_cast<unsigned char>(std::clamp(std::floor(value255 + 0.5), 0.0, kMaxSample));
}

// Both strings hold one byte per pixel in the same order; in alpha 0 is a hole and 255 is painted.
struct GrayPixels {
  std::string gray;
  std::string alpha;  // filled only for a colour key
  bool anyMasked = false;
};

// Expects components to be 3 or 4, one table row for each, and at least pixels * components bytes
// in samples. The caller checks the length; surplus bytes at the end are not read.
GrayPixels toGray(const std::string& samples, size_t pixels, int components,
                  const SampleTable& table,
                  const std::optional<std::vector<std::pair<int, int>>>& key) {
  GrayPixels out;
  out.gray.resize(pixels);
  if (key) out.alpha.assign(pixels, static_cast<char>(0xFF));
  const auto* p = reinterpret_cast<const unsigned char*>(samples.data());
  for (size_t i = 0; i < pixels; ++i, p += components) {
    if (components == 3) {
      out.gray[i] =
          static_cast<char>(toByte(kRedWeight * table[0][p[0]] + kGreenWeight * table[1][p[1]] +
                                   kBlueWeight * table[2][p[2]]));
    } else {
      // The CMYK formula works on ink amounts in 0..1, so the table values are scaled down and its
      // result back up.
      const double gray = cmykToGrayFloat(table[0][p[0]] / kMaxSample, table[1][p[1]] / kMaxSample,
                                          table[2][p[2]] / kMaxSample, table[3][p[3]] / kMaxSample);
      out.gray[i] = static_cast<char>(toByte(gray * kMaxSample));
    }
    if (key) {
      bool masked = true;
      for (int c = 0; c < components && masked; ++c) {
        const auto& [lo, hi] = (*key)[static_cast<size_t>(c)];
        // The key is compared with the raw samples, not the table values, because its ranges are
        // given in sample values before /Decode. Both ends belong to the range, and one component
        // outside it is enough to paint the pixel.
        masked = p[c] >= lo && p[c] <= hi;
      }
      if (masked) {
        out.alpha[i] = 0;
        out.anyMasked = true;
      }
    }
  }
  return out;
}

ImageOutcome judgeUnconverted(const ColourSpace& space) {
  return canShowColour(space) ? ImageOutcome::leftInColour : ImageOutcome::gray;
}

}  // namespace

ImageOutcome convertImageStreamToGray(QPDF& pdf, QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle stencil = dict.getKey("/ImageMask");
  if (stencil.isBool() && stencil.getBoolValue()) return ImageOutcome::gray;
  QPDFObjectHandle spaceObject = dict.getKey("/ColorSpace");
  if (spaceObject.isNull()) spaceObject = dict.getKey("/CS");
  auto chain = filterChain(image);
  if (spaceObject.isNull()) {
    // Only JPEG 2000 data may carry its own colour space; without one anything else is 1-bit.
    const bool jpx = chain && std::ranges::find(*chain, "/JPXDecode") != chain->end();
    return jpx ? ImageOutcome::leftInColour : ImageOutcome::gray;
  }
  ColourSpacePtr space = classifyColourSpace(spaceObject);
  const std::string spaceName = spaceObject.isName() ? spaceObject.getName() : std::string();
  // Only the plain device names go on. An array such as [/ICCBased ...] leaves spaceName empty and
  // is merely judged.
  if (spaceName != "/DeviceRGB" && spaceName != "/DeviceCMYK") return judgeUnconverted(*space);
  const int components = spaceName == "/DeviceRGB" ? 3 : 4;

  const auto width = positiveInt(dict.getKey("/Width"));
  const auto height = positiveInt(dict.getKey("/Height"));
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  if (!width || !height || !bits.isInteger() || bits.getIntValue() != kConvertedBitsPerComponent ||
      !chain) {
    return ImageOutcome::leftInColour;
  }
  const uint64_t pixels = uint64_t(*width) * uint64_t(*height);
  // Checked against the declared size before decoding, so a few compressed bytes cannot ask for
  // huge buffers.
  if (pixels * uint64_t(components) > pdf::kMaxDecodedStreamBytes) {
    return ImageOutcome::leftInColour;
  }

  const bool dct = !chain->empty() && chain->back() == "/DCTDecode";
  // A final DCTDecode is skipped since it is decoded separately; anywhere else it must pass the
  // lossless test like the rest. An empty chain passes and its data is used as stored.
  for (size_t i = 0; i + (dct ? 1 : 0) < chain->size(); ++i) {
    if (!isLosslessFilter((*chain)[i])) return ImageOutcome::leftInColour;
  }
  std::string samples;
  try {
    if (dct) {
      auto jpeg = jpegBytes(image, chain->size());
      if (!jpeg) return ImageOutcome::leftInColour;
      // Reads /DecodeParms from the dictionary, so it depends on jpegBytes having put the full
      // entry back.
      auto decoded = pdf::decodeJpeg(*jpeg, {.colorTransform = colorTransform(dict)},
                                     pdf::kMaxDecodedStreamBytes);
      // The JPEG header has to agree with the dictionary, since the loops below count pixels and
      // components by the dictionary.
      if (!decoded || decoded->width != *width || decoded->height != *height ||
          decoded->components != components) {
        return ImageOutcome::leftInColour;
      }
      samples = std::move(decoded->samples);
    } else {
      auto decoded = pdf::decodeStreamLimited(image);
      if (!decoded) return ImageOutcome::leftInColour;
      samples = std::move(*decoded);
    }
  } catch (const std::exception&) {
    return ImageOutcome::leftInColour;  // damaged stream data: the image stays as it was
  }
  if (samples.size() < pixels * uint64_t(components)) return ImageOutcome::leftInColour;

  // The key and /Decode are read here because both entries are removed below.
  const auto key = colourKey(dict, components);
  GrayPixels gray =
      toGray(samples, static_cast<size_t>(pixels), components, decodeTable(dict, components), key);
  samples.clear();

  storeFlate(image, gray.gray);
  // /Width, /Height and /BitsPerComponent still hold: the pixel count is unchanged and 8 bits were
  // required above.
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  dict.removeKey("/CS");
  // Already worked into the gray; left in place, an inverting [1 0 1 0 1 0] would no longer fit a
  // single component.
  dict.removeKey("/Decode");
  dict.removeKey("/ColorTransform");
  if (key) {
    dict.removeKey("/Mask");
    // A soft mask overrides /Mask anyway; without one the key's holes become a soft mask.
    if (gray.anyMasked && dict.getKey("/SMask").isNull()) {
      // The new stream belongs to the same QPDF as the image, which lets the image's dictionary
      // refer to it.
      QPDFObjectHandle softMask = QPDFObjectHandle::newStream(&pdf);
      storeFlate(softMask, gray.alpha);
      QPDFObjectHandle maskDict = softMask.getDict();
      maskDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      maskDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      maskDict.replaceKey("/Width", QPDFObjectHandle::newInteger(*width));
      maskDict.replaceKey("/Height", QPDFObjectHandle::newInteger(*height));
      maskDict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
      maskDict.replaceKey("/BitsPerComponent",
                          QPDFObjectHandle::newInteger(kConvertedBitsPerComponent));
      dict.replaceKey("/SMask", softMask);
    }
  }
  return ImageOutcome::converted;
}

}  // namespace tarvex::rendering
