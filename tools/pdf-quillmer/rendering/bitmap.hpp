// Pixels that belong to us, not to the rendering engine.
//
// A render job copies every image it keeps into a Bitmap before its engine context goes away, so
// a Bitmap stays valid after the job ended and may be handed to any thread. Rows run top to bottom,
// `stride` bytes apart; RGBA carries straight (not premultiplied) alpha, ready for PNG encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvex::rendering {

enum class PixelFormat { rgb, rgba };

inline constexpr int channelCount(PixelFormat format) {
  return format == PixelFormat::rgba ? 4 : 3;
}

struct Bitmap {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  PixelFormat format = PixelFormat::rgb;
  std::vector<uint8_t> pixels;

  int channels() const { return channelCount(format); }
  // The first byte of pixel (x, y); the caller keeps x and y inside the bitmap.
  const uint8_t* at(int x, int y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride) +
           static_cast<size_t>(x) * static_cast<size_t>(channels());
  }
};

}  // namespace tarvex::rendering
