// What a JPEG file says about itself before its scan data: size, components, coding process and
// the Adobe marker, read by walking the marker segments without decoding anything.
//
// That is all a PDF needs to embed the file as it is (DCTDecode). Photoshop and other Adobe
// programs store four-component (CMYK or YCCK) JPEGs inverted and mark them with an APP14
// "Adobe" segment; a PDF shows such an image correctly only with an inverted /Decode array.
// Thread rules: pure functions over borrowed bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::pdf {

struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  int precision = 0;    // bits per sample
  int frameMarker = 0;  // 0xC0 .. 0xCF: the start-of-frame marker, i.e. the coding process
  bool adobeMarker = false;
  int adobeTransform = -1;  // the APP14 transform byte, -1 without the segment
};

// Reads the header; fails with a Korean reason when the bytes are not a JPEG or end before the
// frame header.
[[nodiscard]] Result<JpegHeader> readJpegHeader(std::string_view bytes);

// True when a PDF reader can show the file through DCTDecode: Huffman-coded baseline, extended
// or progressive, 8 bits, 1, 3 or 4 components.
bool jpegEmbeddableInPdf(const JpegHeader& header);

// True for the inverted four-component JPEGs of Adobe programs.
bool jpegNeedsInvertedDecode(const JpegHeader& header);

}  // namespace tarvex::pdf
