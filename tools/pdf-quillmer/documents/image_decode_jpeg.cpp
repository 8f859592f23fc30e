// JPEG decoding, for the files a PDF cannot embed as they are (arithmetic or lossless coding,
// odd component counts) and for every re-encoding route. libjpeg is set up, limited and kept
// from jumping over C++ clean-up by the one adapter (pdf/jpeg_codec.hpp); here the samples
// become RGBA.
#include <cstddef>
#include <string>
#include <string_view>

#include "documents/image_decode.hpp"
#include "pdf/jpeg_codec.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kJpegFailed = "JPEG 해석 실패";

}  // namespace

Result<RgbaImage> decodeJPEGImage(std::string_view bytes) {
  auto decoder = pdf::JpegDecoder::open(bytes);
  if (!decoder) return failWrapped(kJpegFailed, decoder.error());
  auto image = makeRgbaImage(decoder->width(), decoder->height());
  if (!image) return image;
  const int components = decoder->components();
  // Adobe programs store four-component JPEGs inverted and say so with their marker.
  const bool invertedCmyk = components == 4 && decoder->adobeMarker();
  const uint32_t width = decoder->width();
  uint8_t* out = image->pixels.data();
  auto read = decoder->readRows([&](const unsigned char* row) {
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const unsigned char* p = row + static_cast<size_t>(x) * components;
      if (components == 1) {
        out[0] = out[1] = out[2] = p[0];
      } else if (components == 3) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      } else {
        // No colour management: the plain formula, R = (1 - C) (1 - K).
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!invertedCmyk) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        out[0] = static_cast<unsigned char>((c * k + 127) / 255);
        out[1] = static_cast<unsigned char>((m * k + 127) / 255);
        out[2] = static_cast<unsigned char>((y * k + 127) / 255);
      }
      out[3] = 0xFF;
    }
  });
  if (!read) return failWrapped(kJpegFailed, read.error());
  return image;
}

}  // namespace tarvex::documents
