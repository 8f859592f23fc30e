/*
 * Turns JPEG and PNG files into bitmaps and back, and scales or copies bitmaps. The decoders
 * choose the codec by the file's first bytes, and they, the scaler and the copier all build their
 * result on `emptyRgba`: packed RGBA that starts fully transparent, so each must fill in alpha
 * where its source has none. On the way out, `samplesOverWhite` removes transparency for JPEG and
 * for opaque RGBA, while the PNG writers take ready gray or RGB samples. PNG work goes through
 * libpng's simplified API, whose `png_image` must be zeroed and given its version before the first
 * call.
 */
#include "rendering/page_image_codec.hpp"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pdf/jpeg_codec.hpp"
#include "pdf/jpeg_header.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kUnknownFormat = "알 수 없는 그림 형식입니다";
constexpr const char* kTooLarge = "이미지가 너무 큽니다";

bool isPng(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool isJpeg(std::string_view bytes) {
  // The casts matter where char is signed: the byte 0xFF would then be -1 and never equal 0xFF.
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 &&
         static_cast<unsigned char>(bytes[2]) == 0xFF;
}

Bitmap emptyRgba(int width, int height) {
  Bitmap out;
  out.width = width;
  out.height = height;
  out.stride = width * 4;
  out.format = PixelFormat::rgba;
  out.pixels.assign(static_cast<size_t>(out.stride) * static_cast<size_t>(height), 0);
  return out;
}

Result<Bitmap> decodeJpegFile(std::string_view bytes, ImageFileSize atLeast) {
  // A negative minimum becomes 0; cast directly, -1 would ask for 4294967295 pixels.
  const pdf::JpegDecodeOptions options{
      .atLeastWidth = static_cast<uint32_t>(std::max(0, atLeast.width)),
      .atLeastHeight = static_cast<uint32_t>(std::max(0, atLeast.height))};
  auto decoded = pdf::decodeJpeg(bytes, options, static_cast<size_t>(kMaxPageImagePixels) * 4);
  if (!decoded) return std::unexpected(decoded.error());
  Bitmap out = emptyRgba(decoded->width, decoded->height);
  const auto* in = reinterpret_cast<const uint8_t*>(decoded->samples.data());
  const size_t count = static_cast<size_t>(decoded->width) * static_cast<size_t>(decoded->height);
  uint8_t* px = out.pixels.data();
  for (size_t i = 0; i < count; ++i, px += 4) {
    switch (decoded->components) {
      case 1:
        px[0] = px[1] = px[2] = in[i];
        break;
      case 3:
        std::memcpy(px, in + i * 3, 3);
        break;
      default: {
        const uint8_t* s = in + i * 4;
        // Adobe programs store CMYK inverted; the marker says so.
        const auto ink = [&](int k) { return decoded->adobeMarker ? 255 - s[k] : s[k]; };
        // Ink runs from 0 (none) to 255 (full), and black darkens what each colour ink leaves. No
        // cyan with black at 51 gives red 255 * 204 / 255 = 204; full cyan gives red 0 whatever
        // the black. With the Adobe marker, that black of 51 is stored as 204.
        const int black = ink(3);
        for (int k = 0; k < 3; ++k)
          px[k] = static_cast<uint8_t>((255 - ink(k)) * (255 - black) / 255);
      }
    }
    // The buffer starts with alpha 0, so without this the decoded picture would be invisible.
    px[3] = 255;
  }
  return out;
}

Result<Bitmap> decodePngFile(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return fail(ErrorKind::damaged, std::string("PNG 해독 실패: ") + image.message);
  }
  // Tested on the header's numbers before the pixel buffer is allocated. The product is taken in
  // 64 bits because 65536 x 65536 would wrap to 0 in 32 and pass as small.
  if (image.width == 0 || image.height == 0 ||
      static_cast<int64_t>(image.width) * image.height > kMaxPageImagePixels) {
    png_image_free(&image);
    return fail(ErrorKind::tooLarge, kTooLarge);
  }
  // Set after the header is read, since that call fills in the file's own format. Asking for RGBA
  // makes libpng convert gray, palette and 16-bit files, so one buffer layout serves them all.
  image.format = PNG_FORMAT_RGBA;
  Bitmap out = emptyRgba(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), out.stride, nullptr)) {
    png_image_free(&image);
    return fail(ErrorKind::damaged, std::string("PNG 해독 실패: ") + image.message);
  }
  return out;
}

// The bitmap's colours laid over white, `channels` bytes a pixel (3, or 4 with an opaque alpha),
// rows top first and packed.
std::string samplesOverWhite(const Bitmap& bitmap, int channels) {
  std::string samples(
      static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * channels, '\0');
  auto* out = reinterpret_cast<uint8_t*>(samples.data());
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x, out += channels) {
      const uint8_t* p = bitmap.at(x, y);
      if (bitmap.format == PixelFormat::rgba) {
        const int alpha = p[3];
        for (int k = 0; k < 3; ++k) {
          // The 127 rounds to the nearest value. Alpha 255 keeps the colour, alpha 0 gives 255,
          // and black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
          out[k] = static_cast<uint8_t>((p[k] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
      } else {
        std::memcpy(out, p, 3);
      }
      if (channels == 4) out[3] = 255;
    }
  }
  return samples;
}

}  // namespace

Result<ImageFileSize> readImageFileSize(std::string_view bytes) {
  if (isJpeg(bytes)) {
    auto header = pdf::readJpegHeader(bytes);
    if (!header) return std::unexpected(header.error());
    return ImageFileSize{static_cast<int>(header->width), static_cast<int>(header->height)};
  }
  if (isPng(bytes)) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      return fail(ErrorKind::damaged, std::string("PNG 해독 실패: ") + image.message);
    }
    const ImageFileSize size{static_cast<int>(image.width), static_cast<int>(image.height)};
    // No pixels are read after the header, so the reader's memory has to be released here.
    png_image_free(&image);
    return size;
  }
  return fail(ErrorKind::unsupported, kUnknownFormat);
}

// `atLeast` reaches only the JPEG decoder; a PNG comes back at its full size whatever minimum is
// asked for.
Result<Bitmap> decodeImageFile(std::string_view bytes, ImageFileSize atLeast) {
  if (isJpeg(bytes)) return decodeJpegFile(bytes, atLeast);
  if (isPng(bytes)) return decodePngFile(bytes);
  return fail(ErrorKind::unsupported, kUnknownFormat);
}

Result<std::string> encodePngFile(int width, int height, int channels, std::string_view samples) {
  // `samples` must hold at least width * height * channels bytes, rows packed; bytes beyond that
  // are ignored. The product is taken in size_t so that large sides do not overflow int.
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      samples.size() < static_cast<size_t>(width) * static_cast<size_t>(height) *
                           static_cast<size_t>(channels)) {
    return fail(ErrorKind::invalidArgument, "PNG로 만들 이미지가 올바르지 않습니다");
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  // Written once into room for the largest file it can be (asking the size first compresses the
  // whole image twice), with fast filtering: a page's scan is encoded on the way to the page and
  // to the straightening measure, where seconds of compression bought a few per cent of bytes.
  image.flags = PNG_IMAGE_FLAG_FAST;
  const png_int_32 stride = width * channels;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), stride, nullptr)) {
    return fail(ErrorKind::internal, std::string("PNG 인코딩 실패: ") + image.message);
  }
  // The write changed `size` from the room offered to the bytes used; the unused zeros after them
  // must not become part of the file.
  out.resize(size);
  return out;
}

// `samples` comes without a length, so the caller must provide `height` rows that start `stride`
// bytes apart; a stride above width * channels allows padded rows. The duplicate descriptor shares
// the caller's file offset, so the PNG starts where that stands and the offset ends up after it.
Status writePngFileFast(int fd, int width, int height, int channels, const uint8_t* samples,
                        int stride) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) || samples == nullptr ||
      stride < width * channels) {
    return fail(ErrorKind::invalidArgument, "PNG로 만들 이미지가 올바르지 않습니다");
  }
  // stdio on a duplicate, so closing the stream leaves the caller's descriptor open.
  const int copy = ::dup(fd);
  if (copy < 0) return fail(ErrorKind::fileSystem, std::strerror(errno));
  std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(copy, "wb"), &std::fclose);
  // A null pointer runs no deleter, so the duplicate has to be closed by hand here; once the
  // stream exists, `fclose` closes it on every return.
  if (!file) {
    ::close(copy);
    return fail(ErrorKind::fileSystem, std::strerror(errno));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  if (!png_image_write_to_stdio(&image, file.get(), 0, samples, stride, nullptr)) {
    return fail(ErrorKind::internal, std::string("PNG 인코딩 실패: ") + image.message);
  }
  // The deleter drops the result of `fclose`, so the flush is done here, where a full disk can
  // still be reported.
  if (std::fflush(file.get()) != 0) return fail(ErrorKind::fileSystem, std::strerror(errno));
  return ok();
}

std::string opaqueRgbaSamples(const Bitmap& bitmap) {
  // Must come before the call: a negative side would turn into a huge length in
  // `samplesOverWhite`.
  if (bitmap.width <= 0 || bitmap.height <= 0) return {};
  return samplesOverWhite(bitmap, 4);
}

Result<std::string> encodeJpegFile(const Bitmap& bitmap, int quality) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return fail(ErrorKind::empty, "빈 이미지입니다");
  const std::string rgb = samplesOverWhite(bitmap, 3);
  return pdf::encodeJpeg({.width = bitmap.width,
                          .height = bitmap.height,
                          .components = 3,
                          .samples = rgb,
                          .quality = quality});
}

// Each output pixel blends at most four source pixels, two from each of two rows, however much the
// picture shrinks. The result is RGBA for any source, and sides below 1 are raised to 1.
Bitmap scaleBilinear(const Bitmap& source, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  Bitmap out = emptyRgba(width, height);
  // An empty source gives a fully transparent picture of the asked size, not an error.
  if (source.width <= 0 || source.height <= 0) return out;
  const int channels = source.channels();
  const double sx = static_cast<double>(source.width) / width;
  const double sy = static_cast<double>(source.height) / height;
  // Fixed-point weights, each column's taps worked out once: a scan of millions of pixels is
  // scaled for every page image and every straightening measure, and a rounding call per sample
  // made that most of their time.
  constexpr int kBits = 11;
  // A column and a row weight multiply to 22 bits, and `kHalf` is half of that unit, for rounding.
  // The largest sum, 255 * 2^22 + 2^21, fits in 32 bits; `kBits` could rise to 12, but 13 would
  // overflow.
  constexpr uint32_t kOne = 1u << kBits;
  constexpr uint32_t kHalf = 1u << (2 * kBits - 1);
  struct Tap {
    size_t left;
    size_t right;
    uint32_t weight;  // of the right sample, in 1/kOne
  };
  std::vector<Tap> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Maps pixel centre to pixel centre. From 4 columns to 2, x = 0 lands on 0.5, halfway between
    // columns 0 and 1, so the weight is 1024 of 2048. From 2 columns to 4 it lands on -0.25, which
    // the clamp moves to 0.
    const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, source.width - 1.0);
    const int x0 = static_cast<int>(fx);
    // At the last column the right sample is the left one again, so nothing is read past the row's
    // end.
    const int x1 = std::min(x0 + 1, source.width - 1);
    columns[static_cast<size_t>(x)] = {static_cast<size_t>(x0) * static_cast<size_t>(channels),
                                       static_cast<size_t>(x1) * static_cast<size_t>(channels),
                                       static_cast<uint32_t>(std::lround((fx - x0) * kOne))};
  }
  for (int y = 0; y < height; ++y) {
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, source.height - 1.0);
    const int y0 = static_cast<int>(fy);
    const int y1 = std::min(y0 + 1, source.height - 1);
    const auto wy = static_cast<uint32_t>(std::lround((fy - y0) * kOne));
    const uint8_t* top = source.at(0, y0);
    const uint8_t* bottom = source.at(0, y1);
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.stride);
    for (int x = 0; x < width; ++x, row += 4) {
      const Tap& tap = columns[static_cast<size_t>(x)];
      const uint32_t wx = tap.weight;
      for (int k = 0; k < channels; ++k) {
        const uint32_t upper = top[tap.left + k] * (kOne - wx) + top[tap.right + k] * wx;
        const uint32_t lower = bottom[tap.left + k] * (kOne - wx) + bottom[tap.right + k] * wx;
        // With samples 100 and 200 side by side, the same in both rows, and `wx` 1024, `upper` and
        // `lower` are 307200, and the shift brings the sum back to 150.
        row[k] = static_cast<uint8_t>((upper * (kOne - wy) + lower * wy + kHalf) >> (2 * kBits));
      }
      if (channels < 4) row[3] = 255;
    }
  }
  return out;
}

// Unlike `opaqueRgbaSamples`, this keeps a source's alpha as it is. An empty source gives a
// default bitmap.
Bitmap cloneImage(const Bitmap& source) {
  if (source.width <= 0 || source.height <= 0 || source.pixels.empty()) return {};
  Bitmap out = emptyRgba(source.width, source.height);
  const int channels = source.channels();
  // Copied pixel by pixel, since the source may have three bytes a pixel or a wider stride than
  // the packed result.
  for (int y = 0; y < source.height; ++y) {
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.stride);
    for (int x = 0; x < source.width; ++x) {
      const uint8_t* p = source.at(x, y);
      std::memcpy(row + x * 4, p, static_cast<size_t>(channels));
      if (channels == 3) row[x * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace tarvex::rendering
