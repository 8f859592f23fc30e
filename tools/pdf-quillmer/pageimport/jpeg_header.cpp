/*
 * Walks the marker segments from the start of the file to the first frame header and returns its
 * size and component count, failing if a scan or the end comes first. An Adobe segment counts only
 * when it precedes that header.
 */
#include "pageimport/jpeg_header.hpp"

namespace tarvex::pageimport {
namespace {

unsigned byteAt(std::string_view s, size_t i) {
  // Through `unsigned char`, so 0xFF reads as 255 even where `char` is signed.
  return static_cast<unsigned char>(s[i]);
}
unsigned be16(std::string_view s, size_t i) {
  return (byteAt(s, i) << 8) | byteAt(s, i + 1);
}

bool isFrameMarker(unsigned m) {
  // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

Result<JpegHeader> readJpegHeader(std::string_view s) {
  if (s.size() < 4 || byteAt(s, 0) != 0xFF || byteAt(s, 1) != 0xD8) {
    return fail("JPEG 이미지가 아닙니다");
  }
  JpegHeader header;
  size_t i = 2;
  while (i + 4 <= s.size()) {
    if (byteAt(s, i) != 0xFF) return fail("JPEG 이미지가 손상되었습니다");
    const unsigned marker = byteAt(s, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end of image / start of scan before a frame
    const size_t length = be16(s, i + 2);
    // The length includes its own two bytes but not the marker, so the segment ends at i + 2 +
    // length.
    if (length < 2 || i + 2 + length > s.size()) return fail("JPEG 이미지가 손상되었습니다");
    const size_t body = i + 4;
    if (marker == 0xEE && length >= 12 && s.substr(body, 5) == std::string_view("Adobe", 5)) {
      header.adobeInverted = true;
    }
    if (isFrameMarker(marker)) {
      // Two length bytes plus the six read below, up to `body + 5`, make 8.
      if (length < 8) return fail("JPEG 이미지가 손상되었습니다");
      if (byteAt(s, body) != 8) return fail("8비트가 아닌 JPEG 이미지는 넣을 수 없습니다");
      header.height = static_cast<int>(be16(s, body + 1));
      header.width = static_cast<int>(be16(s, body + 3));
      header.components = static_cast<int>(byteAt(s, body + 5));
      if (header.width <= 0 || header.height <= 0 ||
          (header.components != 1 && header.components != 3 && header.components != 4)) {
        return fail("JPEG 이미지 크기가 올바르지 않습니다");
      }
      return header;
    }
    i += 2 + length;
  }
  return fail("JPEG 이미지가 손상되었습니다");
}

}  // namespace tarvex::pageimport
