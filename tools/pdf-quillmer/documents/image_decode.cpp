/*
 * Recognises an image by its signature and turns it into RGBA pixels; the PNG and WebP decoders
 * and the size rules are here. decodeImageBytes picks a decoder from the leading bytes. Both
 * decoders read the header first, pass its dimensions through the shared check, and only then fill
 * a buffer from makeRgbaImage. Library failures come back as error results, and library handles
 * are released by their owning objects on every return.
 */
#include "documents/image_decode.hpp"

#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/printf.h>

namespace tarvex::documents {
namespace {

constexpr const char* kTooLargeFormat =
    "그림이 너무 큽니다 (%d × %d 픽셀, 한 변은 %d픽셀, 전체는 %d픽셀까지 변환합니다)";
constexpr const char* kPngFormat = "PNG 해석 실패: %s";
constexpr const char* kWebPMessage = "WebP 해석 실패";
constexpr const char* kOutOfMemoryMessage = "그림을 풀 메모리가 부족합니다";

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// libpng's simplified reader keeps its state in a control block that must be freed on every
// way out.
class PngImageReader {
 public:
  // libpng requires a zeroed block with the version set before a read begins. Zeroing also lets
  // the destructor free a reader that never started.
  PngImageReader() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  // A copy would share libpng's internal state and free it twice.
  PngImageReader(const PngImageReader&) = delete;
  PngImageReader& operator=(const PngImageReader&) = delete;
  ~PngImageReader() { png_image_free(&image_); }
  png_image* get() { return &image_; }

 private:
  png_image image_;
};

struct WebPAnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

Result<RgbaImage> decodeAnimatedWebPFirstFrame(std::string_view bytes) {
  // This is a view, not a copy: `bytes` must stay alive and unchanged as long as the decoder does.
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(ErrorKind::damaged, kWebPMessage);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, WebPAnimDecoderDeleter> decoder(
      WebPAnimDecoderNew(&data, &options));
  if (!decoder) return fail(ErrorKind::damaged, kWebPMessage);
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return fail(ErrorKind::damaged, kWebPMessage);
  // Frames come out composed on the full canvas, so the buffer takes the canvas size, not that of
  // the first frame's rectangle.
  auto image = makeRgbaImage(info.canvas_width, info.canvas_height);
  if (!image) return image;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
    return fail(ErrorKind::damaged, kWebPMessage);
  }
  // `frame` belongs to the decoder and dies with it, so the pixels are copied out. Both buffers
  // hold width * height * 4 bytes.
  std::memcpy(image->pixels.data(), frame, image->pixels.size());
  return image;
}

}  // namespace

ImageFileKind imageKindOfBytes(std::string_view leading) {
  // Callers may pass a whole file; only the probe bytes take part in the decision.
  leading = leading.substr(0, kImageKindProbeBytes);
  if (startsWith(leading, "\xFF\xD8\xFF")) return ImageFileKind::JPEG;
  if (startsWith(leading, "\x89PNG\r\n\x1A\n")) return ImageFileKind::PNG;
  if (startsWith(leading, "GIF87a") || startsWith(leading, "GIF89a")) return ImageFileKind::GIF;
  if (startsWith(leading, "BM")) return ImageFileKind::BMP;
  // The explicit length 4 keeps the zero byte, which would otherwise end the literal early.
  if (startsWith(leading, std::string_view("II*\0", 4)) ||
      startsWith(leading, std::string_view("MM\0*", 4))) {
    return ImageFileKind::TIFF;
  }
  // Bytes 4 to 7 hold the RIFF size and are skipped. The length test must come first, since
  // substr(8, 4) throws on input shorter than 8 bytes.
  if (leading.size() >= 12 && startsWith(leading, "RIFF") && leading.substr(8, 4) == "WEBP") {
    return ImageFileKind::WebP;
  }
  return ImageFileKind::Unknown;
}

bool RgbaImage::hasTransparency() const {
  for (size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0xFF) return true;
  }
  return false;
}

Status checkImageDimensions(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return fail(ErrorKind::empty, kBadImageSizeMessage);
  // The side tests run first, so the product is at most 30000 * 30000 and cannot overflow. 8000 x
  // 8000 is exactly 64,000,000 and passes; 30000 x 2134 gives 64,020,000 and is refused although
  // each side fits.
  if (width > kMaxImageSidePx || height > kMaxImageSidePx || width * height > kMaxImagePixels) {
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kTooLargeFormat, width, height, kMaxImageSidePx, kMaxImagePixels));
  }
  return ok();
}

Result<RgbaImage> makeRgbaImage(uint64_t width, uint64_t height) {
  if (auto checked = checkImageDimensions(width, height); !checked) {
    return std::unexpected(checked.error());
  }
  RgbaImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  try {
    // The check above bounds this to 256,000,000 bytes. An allocation failure becomes an error
    // result, so callers need not catch it.
    image.pixels.assign(static_cast<size_t>(width * height * 4), 0);
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::tooLarge, kOutOfMemoryMessage);
  }
  return image;
}

Result<RgbaImage> decodeImageBytes(std::string_view bytes) {
  switch (imageKindOfBytes(bytes)) {
    case ImageFileKind::JPEG:
      return decodeJPEGImage(bytes);
    case ImageFileKind::PNG:
      return decodePNGImage(bytes);
    case ImageFileKind::GIF:
      return decodeGIFImage(bytes);
    case ImageFileKind::BMP:
      return decodeBMPImage(bytes);
    case ImageFileKind::TIFF:
      return decodeTIFFImage(bytes);
    case ImageFileKind::WebP:
      return decodeWebPImage(bytes);
    case ImageFileKind::Unknown:
      break;
  }
  return fail(ErrorKind::unsupported, kUnknownImageKindMessage);
}

Result<RgbaImage> decodePNGImage(std::string_view bytes) {
  // The simplified reader reports errors through its control block, so no jump buffer is
  // needed; it converts every colour type and depth (palette, gray, 16 bits) to 8-bit RGBA.
  PngImageReader reader;
  png_image* png = reader.get();
  if (!png_image_begin_read_from_memory(png, bytes.data(), bytes.size())) {
    return fail(ErrorKind::damaged, fmt::sprintf(kPngFormat, png->message));
  }
  // Beginning the read only parses the header, so an oversized image is refused before any pixel
  // is decoded.
  auto image = makeRgbaImage(png->width, png->height);
  if (!image) return image;
  // Must follow the begin call, which sets the format to the file's own; changing it here requests
  // the conversion.
  png->format = PNG_FORMAT_RGBA;
  // A row stride of 0 means tightly packed rows, matching the RgbaImage layout. No background is
  // needed because alpha is kept.
  if (!png_image_finish_read(png, nullptr, image->pixels.data(), 0, nullptr)) {
    return fail(ErrorKind::damaged, fmt::sprintf(kPngFormat, png->message));
  }
  return image;
}

Result<RgbaImage> decodeWebPImage(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
    return fail(ErrorKind::damaged, kWebPMessage);
  // Negative sizes become 0 and are refused, rather than wrapping to huge unsigned values. This
  // runs before the animated branch because the animation decoder allocates its own canvas buffers
  // on creation.
  if (auto checked = checkImageDimensions(static_cast<uint64_t>(std::max(features.width, 0)),
                                          static_cast<uint64_t>(std::max(features.height, 0)));
      !checked) {
    return std::unexpected(checked.error());
  }
  // The one-shot decode below handles still images only.
  if (features.has_animation) return decodeAnimatedWebPFirstFrame(bytes);

  auto image =
      makeRgbaImage(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height));
  if (!image) return image;
  // At most 30000 * 4 = 120000, so it fits an int.
  const int stride = features.width * 4;
  if (WebPDecodeRGBAInto(data, bytes.size(), image->pixels.data(), image->pixels.size(), stride) ==
      nullptr) {
    return fail(ErrorKind::damaged, kWebPMessage);
  }
  return image;
}

}  // namespace tarvex::documents
