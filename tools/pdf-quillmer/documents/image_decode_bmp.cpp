// BMP, decoded here: the format is small, and every field of its headers is outside input.
//
// Supported: the core, info (40), V2/V3 (52/56), V4 (108) and V5 (124) headers; 1, 4 and 8 bits
// with a colour table; 16 and 32 bits with default or explicit bit fields; 24 bits. Rows run
// bottom-up unless the height is negative. Run-length compressed files are refused.
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/printf.h>

#include "documents/image_decode.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kTruncatedMessage = "BMP 파일이 잘렸습니다";
constexpr const char* kHeaderMessage = "BMP 머리 정보가 올바르지 않습니다";
constexpr const char* kBitsFormat = "지원하지 않는 BMP 색 깊이입니다: %d비트";
constexpr const char* kCompressionFormat = "지원하지 않는 BMP 압축 방식입니다: %d";
constexpr const char* kPaletteMessage = "BMP 색상표가 올바르지 않습니다";

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionRGB = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

uint32_t le16(std::string_view b, size_t i) {
  return uint32_t{static_cast<uint8_t>(b[i])} | (uint32_t{static_cast<uint8_t>(b[i + 1])} << 8);
}
uint32_t le32(std::string_view b, size_t i) {
  return le16(b, i) | (le16(b, i + 2) << 16);
}

// One channel described by a bit mask: its shift and width, scaled to 8 bits on reading.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  static Channel of(uint32_t mask) {
    if (mask == 0) return {};
    return {mask, std::countr_zero(mask), std::popcount(mask)};
  }
  // The channel's value scaled to 0..255; `absent` when the mask is empty.
  uint8_t read(uint32_t pixel, uint8_t absent) const {
    if (bits == 0) return absent;
    const uint32_t value = (pixel & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << bits) - 1);
    return static_cast<uint8_t>((uint64_t{value} * 255 + max / 2) / max);
  }
};

struct BmpLayout {
  int64_t width = 0;
  int64_t height = 0;  // positive
  bool topDown = false;
  uint32_t bitsPerPixel = 0;
  uint32_t compression = kCompressionRGB;
  Channel red, green, blue, alpha;
  std::vector<std::array<uint8_t, 3>> palette;  // RGB
  size_t dataOffset = 0;
};

bool isContiguousMask(uint32_t mask) {
  if (mask == 0) return true;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;  // 0b0111 + 1 = 0b1000 shares no bit with it
}

bool masksOverlap(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (r & g) != 0 || (r & b) != 0 || (g & b) != 0 || ((r | g | b) & a) != 0;
}

Result<BmpLayout> readLayout(std::string_view bytes) {
  if (bytes.size() < kFileHeaderBytes + 4) return fail(ErrorKind::damaged, kTruncatedMessage);
  BmpLayout layout;
  layout.dataOffset = le32(bytes, 10);
  const uint32_t headerSize = le32(bytes, kFileHeaderBytes);
  if (headerSize != kCoreHeaderBytes && headerSize < kInfoHeaderBytes)
    return fail(ErrorKind::damaged, kHeaderMessage);
  if (bytes.size() - kFileHeaderBytes < headerSize)
    return fail(ErrorKind::damaged, kTruncatedMessage);
  const size_t h = kFileHeaderBytes;

  uint32_t paletteEntryBytes = 4;
  uint32_t colorsUsed = 0;
  if (headerSize == kCoreHeaderBytes) {
    layout.width = le16(bytes, h + 4);
    layout.height = le16(bytes, h + 6);
    if (le16(bytes, h + 8) != 1) return fail(ErrorKind::damaged, kHeaderMessage);
    layout.bitsPerPixel = le16(bytes, h + 10);
    paletteEntryBytes = 3;
  } else {
    layout.width = static_cast<int32_t>(le32(bytes, h + 4));
    const int32_t height = static_cast<int32_t>(le32(bytes, h + 8));
    layout.topDown = height < 0;
    layout.height = height < 0 ? -int64_t{height} : int64_t{height};
    if (le16(bytes, h + 12) != 1) return fail(ErrorKind::damaged, kHeaderMessage);
    layout.bitsPerPixel = le16(bytes, h + 14);
    layout.compression = le32(bytes, h + 16);
    colorsUsed = le32(bytes, h + 32);
  }
  if (layout.width <= 0 || layout.height <= 0) return fail(ErrorKind::empty, kBadImageSizeMessage);
  if (auto checked = checkImageDimensions(static_cast<uint64_t>(layout.width),
                                          static_cast<uint64_t>(layout.height));
      !checked) {
    return std::unexpected(checked.error());
  }
  switch (layout.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return fail(ErrorKind::unsupported, fmt::sprintf(kBitsFormat, layout.bitsPerPixel));
  }

  // Channel masks: the defaults of each depth, replaced by explicit bit fields.
  if (layout.bitsPerPixel == 16) {
    layout.red = Channel::of(0x7C00);
    layout.green = Channel::of(0x03E0);
    layout.blue = Channel::of(0x001F);
  } else if (layout.bitsPerPixel == 32) {
    layout.red = Channel::of(0x00FF0000);
    layout.green = Channel::of(0x0000FF00);
    layout.blue = Channel::of(0x000000FF);
    layout.alpha = Channel::of(0xFF000000);
  }
  const bool bitFields = layout.compression == kCompressionBitFields ||
                         layout.compression == kCompressionAlphaBitFields;
  if (layout.compression != kCompressionRGB && !bitFields) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kCompressionFormat, layout.compression));
  }
  if (bitFields) {
    if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32)
      return fail(ErrorKind::damaged, kHeaderMessage);
    // The masks follow the 40-byte header (as its extension) or sit inside a larger header.
    const size_t masks = h + kInfoHeaderBytes;
    const bool withAlpha = layout.compression == kCompressionAlphaBitFields || headerSize >= 56;
    if (bytes.size() < masks + (withAlpha ? 16 : 12))
      return fail(ErrorKind::damaged, kTruncatedMessage);
    const uint32_t r = le32(bytes, masks), g = le32(bytes, masks + 4), b = le32(bytes, masks + 8);
    const uint32_t a = withAlpha ? le32(bytes, masks + 12) : 0;
    if (r == 0 || g == 0 || b == 0 || masksOverlap(r, g, b, a))
      return fail(ErrorKind::damaged, kHeaderMessage);
    // A mask must be one run of bits for the shift-and-scale reading.
    for (uint32_t m : {r, g, b, a}) {
      if (!isContiguousMask(m)) return fail(ErrorKind::damaged, kHeaderMessage);
    }
    layout.red = Channel::of(r);
    layout.green = Channel::of(g);
    layout.blue = Channel::of(b);
    layout.alpha = Channel::of(a);
  } else if (layout.bitsPerPixel == 16) {
    layout.alpha = {};
  }

  if (layout.bitsPerPixel <= 8) {
    const uint32_t maxColors = uint32_t{1} << layout.bitsPerPixel;
    const uint32_t count = colorsUsed == 0 ? maxColors : colorsUsed;
    if (count > maxColors) return fail(ErrorKind::damaged, kPaletteMessage);
    const size_t start = h + headerSize;
    // Files whose bit fields follow an info header carry them before the palette; no palette
    // depth uses bit fields, so the table starts right after the header.
    if (bytes.size() < start || (bytes.size() - start) / paletteEntryBytes < count) {
      return fail(ErrorKind::damaged, kTruncatedMessage);
    }
    layout.palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = start + size_t{i} * paletteEntryBytes;
      layout.palette[i] = {static_cast<uint8_t>(bytes[at + 2]), static_cast<uint8_t>(bytes[at + 1]),
                           static_cast<uint8_t>(bytes[at])};
    }
  }
  return layout;
}

}  // namespace

Result<RgbaImage> decodeBMPImage(std::string_view bytes) {
  auto layout = readLayout(bytes);
  if (!layout) return std::unexpected(layout.error());
  const uint64_t width = static_cast<uint64_t>(layout->width);
  const uint64_t height = static_cast<uint64_t>(layout->height);
  const uint64_t stride = (width * layout->bitsPerPixel + 31) / 32 * 4;
  if (layout->dataOffset > bytes.size() || (bytes.size() - layout->dataOffset) / stride < height) {
    return fail(ErrorKind::damaged, kTruncatedMessage);
  }
  auto image = makeRgbaImage(width, height);
  if (!image) return image;

  // A 32-bit file whose alpha bytes are all 0 was written by a program that leaves them unused;
  // reading them would make the whole image invisible.
  bool anyAlpha = false;
  const uint32_t bpp = layout->bitsPerPixel;
  for (uint64_t row = 0; row < height; ++row) {
    const uint64_t y = layout->topDown ? row : height - 1 - row;
    const std::string_view src = bytes.substr(layout->dataOffset + row * stride, stride);
    uint8_t* out = image->pixels.data() + y * width * 4;
    for (uint64_t x = 0; x < width; ++x, out += 4) {
      if (bpp <= 8) {
        const uint64_t bit = x * bpp;
        const uint32_t byte = static_cast<uint8_t>(src[bit / 8]);
        const uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past the table is drawn black.
        if (index < layout->palette.size()) {
          out[0] = layout->palette[index][0];
          out[1] = layout->palette[index][1];
          out[2] = layout->palette[index][2];
        }
        out[3] = 0xFF;
      } else if (bpp == 24) {
        out[0] = static_cast<uint8_t>(src[x * 3 + 2]);
        out[1] = static_cast<uint8_t>(src[x * 3 + 1]);
        out[2] = static_cast<uint8_t>(src[x * 3]);
        out[3] = 0xFF;
      } else {
        const uint32_t pixel = bpp == 16 ? le16(src, x * 2) : le32(src, x * 4);
        out[0] = layout->red.read(pixel, 0);
        out[1] = layout->green.read(pixel, 0);
        out[2] = layout->blue.read(pixel, 0);
        out[3] = layout->alpha.read(pixel, 0xFF);
        anyAlpha = anyAlpha || out[3] != 0;
      }
    }
  }
  if (bpp == 32 && layout->alpha.bits != 0 && !anyAlpha) {
    for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 0xFF;
  }
  return image;
}

}  // namespace tarvex::documents
