// TIFF through libtiff, read from memory. libtiff's RGBA reader handles the colour models and
// compressions the library knows (gray, palette, RGB, CMYK, YCbCr, LZW, Deflate, JPEG, ...) and
// turns the image upright; the first image of the file is used.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "documents/image_decode.hpp"
#include "documents/tiff_library.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kTiffFormat = "TIFF 해석 실패: %s";
constexpr const char* kUnknownCause = "알 수 없는 오류";
// Bounds any single allocation libtiff makes for a damaged file's strip or tile tables.
constexpr tmsize_t kMaxTiffAllocationBytes = tmsize_t{1} << 31;

constexpr const char* kNoLibrary = "libtiff를 불러오지 못했습니다";

// The opened library; only reached once the read has found it open.
const tiff::Functions& lib() {
  return *tiff::functions();
}

struct TiffSource {
  std::string_view bytes;
  toff_t pos = 0;
  std::string lastError;
};

tmsize_t readProc(thandle_t handle, void* out, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->pos >= source->bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(size), source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, n);
  source->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  const toff_t size = source->bytes.size();
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->pos;
  if (whence == SEEK_END) base = size;
  // Offsets are unsigned here; a position past the data only makes the next read come up short.
  source->pos = base + offset;
  return source->pos;
}

int closeProc(thandle_t) {
  return 0;
}

toff_t sizeProc(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->bytes.size();
}

int mapProc(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  // libtiff only reads through the mapping.
  *base = const_cast<char*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

int recordError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffSource*>(userData)->lastError = text;
  return 1;  // handled: nothing is printed
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const { lib().openOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tif) const { lib().close(tif); }
};

std::unexpected<Error> tiffError(const TiffSource& source) {
  return fail(ErrorKind::damaged,
              fmt::sprintf(kTiffFormat, source.lastError.empty() ? std::string(kUnknownCause)
                                                                 : source.lastError));
}

}  // namespace

Result<RgbaImage> decodeTIFFImage(std::string_view bytes) {
  if (tiff::functions() == nullptr) {
    return fail(ErrorKind::unsupported, fmt::sprintf(kTiffFormat, kNoLibrary));
  }
  TiffSource source{bytes};
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(lib().openOptionsAlloc());
  if (!options) return tiffError(source);
  lib().openOptionsSetErrorHandlerExtR(options.get(), &recordError, &source);
  lib().openOptionsSetWarningHandlerExtR(options.get(), &ignoreWarning, &source);
  lib().openOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocationBytes);
  std::unique_ptr<TIFF, TiffClose> tif(
      lib().clientOpenExt("image.tif", "rm", &source, &readProc, &writeProc, &seekProc, &closeProc,
                          &sizeProc, &mapProc, &unmapProc, options.get()));
  if (!tif) return tiffError(source);

  uint32_t width = 0;
  uint32_t height = 0;
  if (lib().getField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      lib().getField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
    return tiffError(source);
  }
  auto image = makeRgbaImage(width, height);
  if (!image) return image;

  char reason[1024] = {};
  if (lib().rgbaImageOK(tif.get(), reason) != 1) {
    return fail(ErrorKind::damaged, fmt::sprintf(kTiffFormat, std::string(reason)));
  }
  // The RGBA reader writes packed 32-bit pixels straight into the image (no second buffer for
  // the largest images); each is then unpacked in place with libtiff's portable accessors.
  uint8_t* pixels = image->pixels.data();
  if (lib().readRGBAImageOriented(tif.get(), width, height, reinterpret_cast<uint32_t*>(pixels),
                                  ORIENTATION_TOPLEFT, 0) != 1) {
    return tiffError(source);
  }
  for (uint8_t* out = pixels; out != pixels + image->pixels.size(); out += 4) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, out, sizeof pixel);
    uint32_t r = TIFFGetR(pixel), g = TIFFGetG(pixel), b = TIFFGetB(pixel);
    const uint32_t a = TIFFGetA(pixel);
    // The reader premultiplies unassociated alpha; the PDF soft mask wants straight colour.
    if (a != 0 && a != 0xFF) {
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    out[0] = static_cast<uint8_t>(r);
    out[1] = static_cast<uint8_t>(g);
    out[2] = static_cast<uint8_t>(b);
    out[3] = static_cast<uint8_t>(a);
  }
  return image;
}

}  // namespace tarvex::documents
