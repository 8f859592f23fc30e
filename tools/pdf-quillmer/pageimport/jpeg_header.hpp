// The few facts of a JPEG file a PDF image dictionary needs, read from its markers.
//
// The file itself is embedded unchanged (/DCTDecode); only its frame header is read here.
// Thread rules: a pure function.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tarvex::pageimport {

struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;          // 1 gray, 3 YCbCr/RGB, 4 CMYK
  bool adobeInverted = false;  // an Adobe APP14 marker: CMYK samples are stored inverted
};

// Fails for anything but an 8-bit baseline, extended or progressive JPEG of 1, 3 or 4
// components with a height in its frame header.
[[nodiscard]] Result<JpegHeader> readJpegHeader(std::string_view bytes);

}  // namespace tarvex::pageimport
