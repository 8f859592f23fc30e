// Decoding image files (JPEG, PNG, GIF, BMP, TIFF, WebP) into 8-bit RGBA pixels.
//
// The kind of an image is decided by its leading bytes, never by its name. Every decoder reads
// outside bytes: sizes are checked against the data before anything is read, dimensions are
// capped (kMaxImageSidePx per side, kMaxImagePixels in all) before memory is reserved, and every
// failure is an error with a Korean reason, never a crash. A GIF gives its first frame, an
// animated WebP its first full frame. Pixels are straight (not premultiplied) alpha, rows top
// first. Thread rules: pure functions; decoders share nothing and may run at once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::documents {

enum class ImageFileKind { Unknown, JPEG, PNG, GIF, BMP, TIFF, WebP };

// How many leading bytes decide the kind.
inline constexpr size_t kImageKindProbeBytes = 16;

inline constexpr uint32_t kMaxImageSidePx = 30000;
// One image may take at most 512 MiB while it becomes a page: 4 bytes a pixel decoded, and
// while the page is written at most 3 more for the compressed colour (image_pdf.hpp) gives
// 448 MiB at this cap; the file read before the decode is capped to match (image_input.cpp).
// 64 Mpx holds an A4 page scanned at 800 dpi (6614 x 9354) or an 8000 x 8000 picture.
inline constexpr uint64_t kMaxImagePixels = 64'000'000;

inline constexpr const char* kUnknownImageKindMessage = "알 수 없는 그림 형식입니다";
inline constexpr const char* kBadImageSizeMessage = "그림 크기가 올바르지 않습니다";

// The kind of the image whose file begins with `leading` (the first 16 bytes or fewer).
ImageFileKind imageKindOfBytes(std::string_view leading);

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

  // True when some pixel is not fully opaque.
  bool hasTransparency() const;
};

// No error when a width x height image may be decoded: both sides positive and within the caps.
[[nodiscard]] Status checkImageDimensions(uint64_t width, uint64_t height);

// An image of the checked size with every pixel transparent black; fails like
// checkImageDimensions.
[[nodiscard]] Result<RgbaImage> makeRgbaImage(uint64_t width, uint64_t height);

// Decodes by the kind of the bytes; "알 수 없는 그림 형식입니다" for anything else.
[[nodiscard]] Result<RgbaImage> decodeImageBytes(std::string_view bytes);

// One decoder per kind; each expects bytes of its kind and refuses anything else.
[[nodiscard]] Result<RgbaImage> decodeJPEGImage(std::string_view bytes);
[[nodiscard]] Result<RgbaImage> decodePNGImage(std::string_view bytes);
[[nodiscard]] Result<RgbaImage> decodeGIFImage(std::string_view bytes);
[[nodiscard]] Result<RgbaImage> decodeBMPImage(std::string_view bytes);
[[nodiscard]] Result<RgbaImage> decodeTIFFImage(std::string_view bytes);
[[nodiscard]] Result<RgbaImage> decodeWebPImage(std::string_view bytes);

}  // namespace tarvex::documents
