/*
 * Turns an image stream of a parsed PDF into a file a browser can draw, without rendering the
 * page. readImageStream first rules out masks and codings a browser cannot read, then takes one of
 * two paths: a DCT stream keeps its JPEG bytes, while samples pass through sampleSpaceOf,
 * decodePairs and expandSamples and are encoded as a PNG. An image that cannot be shown is a
 * successful answer with found unset; errors are for data that fails to decode or encode and for
 * objects that throw. The thumbnail reader finds its stream through the page and then uses the
 * same path.
 */
#include "rendering/page_image_extract.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/base64_text.hpp"
#include "base/page_number.hpp"
#include "pdf/direct_handles.hpp"
#include "pdf/jpeg_header.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/page_image_codec.hpp"

namespace tarvex::rendering {
namespace {

// A stream's data as the file holds it, in either object model.
std::string rawStreamBytes(QPDFObjectHandle stream) {
  // Raw means the filters are not undone, so a DCT stream gives its JPEG file. The bytes are
  // copied because the buffer may go once `raw` is released.
  auto raw = stream.getRawStreamData();
  return {reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()};
}
std::string rawStreamBytes(const pdf::direct::Handle& stream) {
  return pdf::direct::rawStreamData(stream);
}

// A stream's coding: its filters, last applied last.
template <class H>
std::vector<std::string> streamFilters(H dict) {
  // /Filter may be a single name or an array of names; a missing entry leaves the list empty,
  // meaning the data is not coded.
  std::vector<std::string> out;
  H filter = dict.getKey("/Filter");
  if (filter.isName()) {
    out.push_back(filter.getName());
  } else if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      H item = filter.getArrayItem(i);
      out.push_back(item.isName() ? item.getName() : std::string("?"));
    }
  }
  return out;
}

bool browserCannotDraw(const std::string& filter) {
  return filter == "/JPXDecode" || filter == "/JBIG2Decode" || filter == "/CCITTFaxDecode" ||
         filter == "/CCF" || filter == "/?";
}

template <class H>
std::string colorSpaceName(H space) {
  // The leading "/" is dropped: "/DeviceRGB" gives "DeviceRGB", and [/ICCBased ...] gives
  // "ICCBased". Anything without a name gives an empty string.
  if (space.isName()) return space.getName().substr(1);
  if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName()) {
    return space.getArrayItem(0).getName().substr(1);
  }
  return {};
}

// How samples become gray or RGB pixels.
struct SampleSpace {
  int components = 0;  // per sample in the stream
  int channels = 0;    // of the output: 1 gray, 3 RGB
  bool indexed = false;
  int hival = 0;
  std::string palette;  // RGB triples of an indexed space
};

// Covers the spaces whose samples can be used directly as gray or RGB levels. An /Indexed space is
// not among them, so a palette built on another palette is refused too.
template <class H>
std::optional<SampleSpace> plainSpace(H space) {
  if (space.isName()) {
    const std::string name = space.getName();
    if (name == "/DeviceGray" || name == "/G") return SampleSpace{1, 1};
    if (name == "/DeviceRGB" || name == "/RGB") return SampleSpace{3, 3};
    return std::nullopt;  // CMYK, Pattern, named resources: not drawn from samples
  }
  if (!space.isArray() || space.getArrayNItems() < 1) return std::nullopt;
  const std::string family = space.getArrayItem(0).isName() ? space.getArrayItem(0).getName() : "";
  if (family == "/CalGray") return SampleSpace{1, 1};
  if (family == "/CalRGB") return SampleSpace{3, 3};
  // The profile itself is not read: only its component count decides, 1 as gray and 3 as RGB. A
  // count of 4 falls through to the refusal below.
  if (family == "/ICCBased" && space.getArrayNItems() >= 2) {
    H profile = space.getArrayItem(1);
    if (!profile.isStream()) return std::nullopt;
    H n = profile.getDict().getKey("/N");
    if (!n.isInteger()) return std::nullopt;
    if (n.getIntValue() == 1) return SampleSpace{1, 1};
    if (n.getIntValue() == 3) return SampleSpace{3, 3};
  }
  return std::nullopt;  // Lab, Separation, DeviceN, CMYK profiles
}

// Has three outcomes: an error when a palette stream cannot be decoded, an empty optional when the
// space cannot be drawn from samples, and otherwise the space with any palette already expanded to
// RGB.
template <class H>
Result<std::optional<SampleSpace>> sampleSpaceOf(H space) {
  if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isName() &&
      (space.getArrayItem(0).getName() == "/Indexed" || space.getArrayItem(0).getName() == "/I")) {
    auto base = plainSpace(space.getArrayItem(1));
    H hival = space.getArrayItem(2);
    // The highest index is limited to 255, so a palette has at most 256 entries and an index
    // always fits the uint8_t that expandSamples stores it in.
    if (!base || !hival.isInteger() || hival.getIntValue() < 0 || hival.getIntValue() > 255) {
      return std::optional<SampleSpace>{};
    }
    H lookup = space.getArrayItem(3);
    std::string table;
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      // The largest palette needs 256 * 3 = 768 bytes, so this limit leaves ample room while
      // keeping a small lookup from unpacking into something huge.
      auto data = pdf::decodeStreamLimited(lookup, 1 << 16);
      if (!data) return std::unexpected(data.error());
      table = std::move(*data);
    } else {
      return std::optional<SampleSpace>{};
    }
    // One index per sample goes in and three channels come out, whatever the base space is.
    SampleSpace out{1, 3, true, static_cast<int>(hival.getIntValue()), {}};
    const size_t entries = static_cast<size_t>(out.hival) + 1;
    // A short table is refused because the loop below reads every entry. With hival 3 over RGB, 4
    // * 3 = 12 bytes are needed; surplus bytes are ignored.
    if (table.size() < entries * static_cast<size_t>(base->components)) {
      return std::optional<SampleSpace>{};
    }
    out.palette.resize(entries * 3);
    for (size_t i = 0; i < entries; ++i) {
      for (int k = 0; k < 3; ++k) {
        // A gray base repeats its one byte in all three channels, so 0x80 becomes 80 80 80, and
        // expandSamples needs only one kind of palette.
        out.palette[i * 3 + k] = base->components == 1 ? table[i] : table[i * 3 + k];
      }
    }
    return std::optional<SampleSpace>{out};
  }
  return std::optional<SampleSpace>{plainSpace(space)};
}

// The /Decode pairs, or the defaults; nothing when the array does not fit.
template <class H>
std::optional<std::vector<double>> decodePairs(H dict, const SampleSpace& space, int bits) {
  std::vector<double> pairs;
  const int count = space.components * 2;
  H decode = dict.getKey("/Decode");
  if (decode.isNull()) {
    for (int k = 0; k < space.components; ++k) {
      pairs.push_back(0);
      // For an index the default range ends at the largest sample value, so 4 bits give [0 15] and
      // each index maps to itself. Other samples run from 0 to 1.
      pairs.push_back(space.indexed ? (1 << bits) - 1 : 1);
    }
    return pairs;
  }
  // The length must match exactly: expandSamples reads two numbers for each component without
  // checking.
  if (!decode.isArray() || decode.getArrayNItems() != count) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    H v = decode.getArrayItem(i);
    if (!v.isNumber()) return std::nullopt;
    pairs.push_back(v.getNumericValue());
  }
  return pairs;
}

// Asks whether /Decode changes nothing, which matters for a JPEG since a browser would not apply
// it. [0 1 0 1 0 1] passes; an inverting [1 0] does not. The length is not compared with the
// component count.
template <class H>
bool isDefaultDecode(H dict) {
  H decode = dict.getKey("/Decode");
  if (decode.isNull()) return true;
  if (!decode.isArray()) return false;
  for (int i = 0; i < decode.getArrayNItems(); ++i) {
    H v = decode.getArrayItem(i);
    if (!v.isNumber() || v.getNumericValue() != (i % 2 == 0 ? 0.0 : 1.0)) return false;
  }
  return true;
}

// Samples of `bits` per component turned into 8-bit gray or RGB.
std::string expandSamples(std::string_view data, int width, int height, int bits,
                          const SampleSpace& space, const std::vector<double>& decode) {
  // The caller must have checked that `data` holds rowBytes * height bytes and that `decode` has a
  // pair for each component; neither is checked here.
  const int comps = space.components;
  // Each row starts on a byte boundary. Ten 1-bit gray samples take (10 + 7) / 8 = 2 bytes, the
  // last six bits being padding.
  const size_t rowBytes = (static_cast<size_t>(width) * comps * bits + 7) / 8;
  const double maxValue = (1 << bits) - 1;
  // Each component's few possible values are mapped once (a palette index, or an 8-bit level)
  // instead of once per sample: a page's scan holds millions of samples and only 2 to 256 values.
  const int values = bits == 16 ? 256 : 1 << bits;
  std::vector<uint8_t> mapped(static_cast<size_t>(comps) * static_cast<size_t>(values));
  for (int k = 0; k < comps; ++k) {
    for (int value = 0; value < values; ++value) {
      // For 16 bits the table is keyed by the high byte alone, so that byte is stretched back to
      // the full range: 255 becomes 65535 and 128 becomes 32896.
      const double sample = bits == 16 ? value / 255.0 * maxValue : value;
      // Interpolates between the two ends of the pair. A 1-bit sample of 1 under [1 0] gives 1 + 1
      // * (0 - 1) / 1 = 0, so it turns black.
      const double level = decode[k * 2] + sample * (decode[k * 2 + 1] - decode[k * 2]) / maxValue;
      // /Decode may lead outside the valid range, hence the clamps. For an index the clamp to
      // hival also keeps the palette copy below inside the table.
      mapped[static_cast<size_t>(k) * values + value] =
          space.indexed ? static_cast<uint8_t>(
                              std::clamp(static_cast<int>(std::lround(level)), 0, space.hival))
                        : static_cast<uint8_t>(std::clamp(std::lround(level * 255.0), 0L, 255L));
    }
  }
  std::string out(static_cast<size_t>(width) * height * space.channels, '\0');
  auto* px = reinterpret_cast<uint8_t*>(out.data());
  const auto* palette = reinterpret_cast<const uint8_t*>(space.palette.data());
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(data.data()) + rowBytes * y;
    // Counting restarts with every row, which skips the padding bits at the end of the previous
    // one.
    size_t bit = 0;
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < comps; ++k, bit += bits) {
        unsigned value = 0;
        if (bits >= 8) {
          value = row[bit / 8];  // of 16 bits, the high byte is the 8-bit sample
        } else {
          const unsigned byte = row[bit / 8];
          // Samples are packed from the high bit down, and 1, 2 or 4 bits never cross a byte. For
          // the byte 00011011 with 2-bit samples at bit 4, the shift is 8 - 2 - 4 = 2 and the mask
          // leaves 10, which is 2.
          value = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
        const uint8_t level = mapped[static_cast<size_t>(k) * values + value];
        if (space.indexed) {
          std::copy_n(palette + static_cast<size_t>(level) * 3, 3, px);
          px += 3;
        } else {
          *px++ = level;
        }
      }
    }
  }
  return out;
}

ReadPageImage notFound() {
  return {};
}

}  // namespace

template <class H>
std::optional<PdfMatrix> pdfMatrixFromObject(H array) {
  if (!array.isArray() || array.getArrayNItems() != 6) return std::nullopt;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    H item = array.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
  }
  return PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

template <class H>
Result<ReadPageImage> readImageStream(H stream, ImageStreamUse use) {
  try {
    if (!stream.isStream()) return notFound();
    H dict = stream.getDict();
    // A page image with a mask would lose its transparency here, so it is refused. A thumbnail is
    // taken without its mask.
    if (use == ImageStreamUse::pageImage && (dict.hasKey("/SMask") || dict.hasKey("/Mask"))) {
      return notFound();
    }
    H imageMask = dict.getKey("/ImageMask");
    // A stencil mask holds only where to paint; the colour comes from the graphics state, which is
    // not known here.
    if (imageMask.isBool() && imageMask.getBoolValue()) return notFound();
    const std::vector<std::string> filters = streamFilters(dict);
    // Decided from the dictionary alone, before any stream data is read or unpacked.
    if (std::ranges::any_of(filters, browserCannotDraw)) return notFound();
    H space = dict.getKey("/ColorSpace");
    const std::string spaceName = colorSpaceName(space);
    H widthObj = dict.getKey("/Width");
    H heightObj = dict.getKey("/Height");
    // Zero stands for a missing or non-integer size. A JPEG can still fill it from its header;
    // samples cannot be laid out without it and are refused.
    int64_t width = widthObj.isInteger() ? widthObj.getIntValue() : 0;
    int64_t height = heightObj.isInteger() ? heightObj.getIntValue() : 0;

    ReadPageImage read;
    EmbeddedPDFPageImage& image = read.image;
    const bool dct = std::ranges::find(filters, "/DCTDecode") != filters.end() ||
                     std::ranges::find(filters, "/DCT") != filters.end();
    if (dct) {
      // The browser decodes the JPEG itself: only files it shows as the PDF means them.
      if (filters.size() != 1 || !isDefaultDecode(dict)) return notFound();
      // The JPEG file does not carry these meanings, so a browser would show Lab values, ink
      // amounts or palette indexes as ordinary colours.
      if (spaceName == "Lab" || spaceName == "Separation" || spaceName == "DeviceN" ||
          spaceName == "Indexed") {
        return notFound();
      }
      std::string bytes = rawStreamBytes(stream);
      auto header = pdf::readJpegHeader(bytes);
      if (!header) return notFound();
      // The size in the PDF dictionary wins; the JPEG header only fills a gap.
      if (width <= 0) width = header->width;
      if (height <= 0) height = header->height;
      image.mimeType = "image/jpeg";
      read.file = std::move(bytes);
      // Without a /ColorSpace the name comes from the JPEG's component count: 4, 1, or RGB for
      // anything else.
      image.colorSpace = spaceName.empty() ? (header->components == 4   ? "DeviceCMYK"
                                              : header->components == 1 ? "DeviceGray"
                                                                        : "DeviceRGB")
                                           : spaceName;
    } else {
      auto resolved = sampleSpaceOf(space);
      if (!resolved) return std::unexpected(resolved.error());
      if (!*resolved) return notFound();
      const SampleSpace& sampleSpace = **resolved;
      H bitsObj = dict.getKey("/BitsPerComponent");
      const int bits = bitsObj.isInteger() ? static_cast<int>(bitsObj.getIntValue()) : 0;
      // Must come before decodePairs and expandSamples, which shift by `bits` and size their table
      // from it.
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return notFound();
      if (width <= 0 || height <= 0 || width * height > kMaxPageImagePixels) return notFound();
      auto decode = decodePairs(dict, sampleSpace, bits);
      if (!decode) return notFound();
      auto data = pdf::decodeStreamLimited(stream);
      if (!data) return std::unexpected(data.error());
      const size_t rowBytes = (static_cast<size_t>(width) * sampleSpace.components * bits + 7) / 8;
      // Truncated data is refused, since expandSamples reads every row. A 100 x 10 RGB image of 8
      // bits needs 300 * 10 = 3000 bytes; extra bytes at the end are ignored.
      if (data->size() < rowBytes * static_cast<size_t>(height)) return notFound();
      const std::string samples = expandSamples(
          *data, static_cast<int>(width), static_cast<int>(height), bits, sampleSpace, *decode);
      auto png = encodePngFile(static_cast<int>(width), static_cast<int>(height),
                               sampleSpace.channels, samples);
      if (!png) return std::unexpected(png.error());
      image.mimeType = "image/png";
      read.file = std::move(*png);
      // This names the space in the PDF, not the PNG's: an indexed image reports "Indexed"
      // although its PNG holds RGB.
      image.colorSpace = spaceName.empty() ? "DeviceGray" : spaceName;
    }
    if (width <= 0 || height <= 0) return notFound();
    image.found = true;
    image.width = width;
    image.height = height;
    return read;
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

// The template bodies live in this .cpp, so other files can link only against the instances listed
// here. Another object model needs its own pair of lines.
template Result<ReadPageImage> readImageStream(QPDFObjectHandle, ImageStreamUse);
template Result<ReadPageImage> readImageStream(pdf::direct::Handle, ImageStreamUse);
template std::optional<PdfMatrix> pdfMatrixFromObject(QPDFObjectHandle);
template std::optional<PdfMatrix> pdfMatrixFromObject(pdf::direct::Handle);

// Takes its argument by value, so a caller that moves it in hands over the file bytes, and they
// are not kept beside their base64 text. An empty file leaves dataBase64 as it was.
EmbeddedPDFPageImage withBase64(ReadPageImage read) {
  if (!read.file.empty()) read.image.dataBase64 = encodeBase64(read.file);
  return std::move(read.image);
}

Result<EmbeddedPDFPageImage> embeddedImageFromStream(QPDFObjectHandle stream, ImageStreamUse use) {
  auto read = readImageStream(stream, use);
  if (!read) return std::unexpected(read.error());
  return withBase64(std::move(*read));
}

Result<EmbeddedThumbnailAnswer> extractEmbeddedPageThumbnail(QPDF& pdf, int64_t pageNo) {
  try {
    QPDFObjectHandle page = pdf::pageAt(pdf, pageNo);
    if (!page.isInitialized()) {
      return std::unexpected(pageOutOfRange("페이지 번호가 범위를 벗어났습니다"));
    }
    QPDFObjectHandle thumb = page.getKey("/Thumb");
    // A PDF stream is always an indirect object, so a missing or direct /Thumb simply means that
    // the page has no thumbnail, which is not an error.
    if (!thumb.isIndirect() || !thumb.isStream()) return EmbeddedThumbnailAnswer{};
    auto image = embeddedImageFromStream(thumb, ImageStreamUse::thumbnail);
    if (!image) return std::unexpected(image.error());
    // A thumbnail that cannot be drawn gives the same answer as none at all.
    if (!image->found) return EmbeddedThumbnailAnswer{};
    return EmbeddedThumbnailAnswer{
        EmbeddedPDFThumbnail{pageNo, image->mimeType, std::move(image->dataBase64), image->width,
                             image->height, image->colorSpace},
        true};
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

}  // namespace tarvex::rendering
