#include "pdf/jpeg_header.hpp"

namespace tarvex::pdf {
namespace {

constexpr const char* kNotJpegMessage = "JPEG 형식이 아닙니다";
constexpr const char* kTruncatedMessage = "JPEG 머리 정보가 잘렸습니다";
constexpr const char* kNoFrameMessage = "JPEG 프레임 정보가 없습니다";
constexpr const char* kBadFrameMessage = "JPEG 프레임 정보가 올바르지 않습니다";

constexpr uint8_t kMarkerSOS = 0xDA;
constexpr uint8_t kMarkerEOI = 0xD9;
constexpr uint8_t kMarkerAPP14 = 0xEE;

uint8_t byteAt(std::string_view bytes, size_t i) {
  return static_cast<uint8_t>(bytes[i]);
}

uint32_t be16(std::string_view bytes, size_t i) {
  return (uint32_t{byteAt(bytes, i)} << 8) | byteAt(bytes, i + 1);
}

// Start-of-frame markers are C0..CF except C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning).
bool isStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0..7 and SOI.
bool hasNoLength(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

}  // namespace

Result<JpegHeader> readJpegHeader(std::string_view bytes) {
  if (bytes.size() < 3 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8) {
    return fail(ErrorKind::damaged, kNotJpegMessage);
  }
  JpegHeader header;
  bool haveFrame = false;
  bool reachedData = false;  // the scan data or the end marker came
  size_t pos = 2;
  for (;;) {
    // A marker is 0xFF followed by a code; any number of 0xFF fill bytes may come first.
    if (pos >= bytes.size()) break;
    if (byteAt(bytes, pos) != 0xFF) return fail(ErrorKind::damaged, kBadFrameMessage);
    while (pos < bytes.size() && byteAt(bytes, pos) == 0xFF) ++pos;
    if (pos >= bytes.size()) break;
    const uint8_t marker = byteAt(bytes, pos++);
    if (hasNoLength(marker)) continue;
    if (marker == kMarkerEOI || marker == kMarkerSOS) {
      reachedData = true;
      break;
    }
    if (pos + 2 > bytes.size()) break;
    const uint32_t length = be16(bytes, pos);
    if (length < 2) return fail(ErrorKind::damaged, kBadFrameMessage);
    if (pos + length > bytes.size()) break;
    const std::string_view segment = bytes.substr(pos + 2, length - 2);
    pos += length;

    if (isStartOfFrame(marker)) {
      if (haveFrame) return fail(ErrorKind::damaged, kBadFrameMessage);
      if (segment.size() < 6) return fail(ErrorKind::damaged, kBadFrameMessage);
      header.frameMarker = marker;
      header.precision = byteAt(segment, 0);
      header.height = be16(segment, 1);
      header.width = be16(segment, 3);
      header.components = byteAt(segment, 5);
      if (segment.size() < 6 + size_t{3} * static_cast<size_t>(header.components)) {
        return fail(ErrorKind::damaged, kBadFrameMessage);
      }
      haveFrame = true;
    } else if (marker == kMarkerAPP14 && segment.size() >= 12 && segment.substr(0, 5) == "Adobe") {
      header.adobeMarker = true;
      header.adobeTransform = byteAt(segment, 11);
    }
  }
  if (!haveFrame)
    return fail(ErrorKind::damaged, reachedData ? kNoFrameMessage : kTruncatedMessage);
  // A height of 0 announces the height later (a DNL marker), which PDF readers do not follow.
  if (header.width == 0 || header.height == 0 || header.components == 0) {
    return fail(ErrorKind::damaged, kBadFrameMessage);
  }
  return header;
}

bool jpegEmbeddableInPdf(const JpegHeader& header) {
  const bool huffmanDct =
      header.frameMarker == 0xC0 || header.frameMarker == 0xC1 || header.frameMarker == 0xC2;
  const bool knownComponents =
      header.components == 1 || header.components == 3 || header.components == 4;
  return huffmanDct && header.precision == 8 && knownComponents;
}

bool jpegNeedsInvertedDecode(const JpegHeader& header) {
  return header.components == 4 && header.adobeMarker;
}

}  // namespace tarvex::pdf
