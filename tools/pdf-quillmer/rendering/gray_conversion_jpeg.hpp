// The samples of a DCTDecode image, as a PDF reader sees them.
//
// Unlike a JPEG viewer, a PDF reader hands on the decoded components as they are: no inversion of
// Adobe CMYK files (the image's /Decode says whether they are inverted), and the colour transform
// follows the filter's /ColorTransform when the file gives one. Decoding runs through libjpeg.
// Thread rules: pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::rendering {

struct DctSamples {
  int width = 0;
  int height = 0;
  int components = 0;   // 1, 3 or 4
  std::string samples;  // width * height * components bytes, rows top first
};

// Decodes `jpeg`; `colorTransform` is /ColorTransform (0 none, 1 YCbCr/YCCK) when given. Fails
// on damaged data and when the samples would exceed `limit` bytes.
[[nodiscard]] Result<DctSamples> decodeDctSamples(std::string_view jpeg,
                                                  std::optional<int> colorTransform, size_t limit);

}  // namespace tarvex::rendering
