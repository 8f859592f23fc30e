// The image files of page pictures: JPEG and PNG decoded into RGBA pixels, samples encoded as
// PNG (lossless, for images whose PDF coding a browser cannot read) or JPEG, bilinear scaling,
// and `cloneImage`, the RGBA copy a render job keeps of its engine's pixels.
//
// Inputs are outside bytes: sizes are checked before memory is reserved and every failure is an
// error, never a crash. Thread rules: pure functions; callers that decode or encode page images
// hold the image-decode lock (page_image_store.hpp) around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::rendering {

// Larger images are refused before they are decoded.
inline constexpr int64_t kMaxPageImagePixels = 120'000'000;

struct ImageFileSize {
  int width = 0;
  int height = 0;
};

// The pixel size a JPEG or PNG file's header gives, without decoding any pixel.
[[nodiscard]] Result<ImageFileSize> readImageFileSize(std::string_view bytes);

// A JPEG or PNG file (decided by its leading bytes) as RGBA. Four-component JPEGs are turned to
// RGB by the plain formula. With `atLeast` set, a JPEG may come decoded at a smaller scale (1/2,
// 1/4, 1/8) that still covers that size each way, which costs a fraction of a full decode; a
// PNG always comes at its own size.
[[nodiscard]] Result<Bitmap> decodeImageFile(std::string_view bytes, ImageFileSize atLeast = {});

// Samples of 1 (gray) or 3 (RGB) 8-bit channels, rows top first, as a PNG file.
[[nodiscard]] Result<std::string> encodePngFile(int width, int height, int channels,
                                                std::string_view samples);

// Samples of 1 (gray) or 3 (RGB) 8-bit channels, rows top first `stride` bytes apart, written
// as a PNG file into the open file `fd` (left open, not synced). Compressed for speed (no row
// filters, a light deflate): for page renders, mostly flat paper, that costs little in size.
[[nodiscard]] Status writePngFileFast(int fd, int width, int height, int channels,
                                      const uint8_t* samples, int stride);

// The bitmap's pixels laid over white as RGBA bytes (alpha 255), rows top first and packed: what
// a browser puts into a canvas as it is, with nothing to decode. Empty for an empty bitmap.
std::string opaqueRgbaSamples(const Bitmap& bitmap);

// The bitmap as a baseline JPEG of `quality` (alpha laid over white).
[[nodiscard]] Result<std::string> encodeJpegFile(const Bitmap& bitmap, int quality);

// An RGBA copy of `source` scaled to width x height (both at least 1) with bilinear
// interpolation.
Bitmap scaleBilinear(const Bitmap& source, int width, int height);

// A new RGBA image of the same bounds with the same pixels; an empty source gives an empty
// image.
Bitmap cloneImage(const Bitmap& source);

}  // namespace tarvex::rendering
