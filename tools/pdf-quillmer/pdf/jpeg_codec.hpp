// JPEG through libjpeg: the one place that sets libjpeg up, for every decoder and encoder of
// the program (image files that a PDF cannot embed as they are, the samples of DCTDecode
// images, the images tests make).
//
// One memory cap for every use: libjpeg's working memory is limited to kJpegMaxWorkingBytes (it
// has no backing store, so an image that needs more, such as a huge progressive one that keeps
// all its coefficients, is refused), no image of more than kJpegMaxPixels pixels is decoded, and
// a progressive file may hold at most kJpegMaxScans scans. Decoded samples come as they are
// coded: 1 component gray, 3 RGB (after the colour transform), 4 CMYK as stored, with no
// inversion; whether a four-component file was written inverted by an Adobe program is told by
// `adobeMarker`. Errors carry the reason alone (libjpeg's text, or a Korean one for the caps);
// callers prefix their own step.
//
// libjpeg reports errors by calling a function that must not return: it jumps back with longjmp.
// The jumps stay inside small C-style steps that hold no object with a destructor, so no C++
// clean-up is ever skipped. Thread rules: no shared state; decoders and encoders may run at
// once on any threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::pdf {

inline constexpr long kJpegMaxWorkingBytes = 1L << 30;  // 1 GiB
inline constexpr uint64_t kJpegMaxPixels = 400'000'000;
inline constexpr int kJpegMaxScans = 1000;

struct JpegDecodeOptions {
  // The transform the samples were coded with, as a PDF's /ColorTransform says (0 none, 1 YCbCr
  // or YCCK); unset: as the file's markers say.
  std::optional<int> colorTransform;
  // The smallest size the caller needs: the image is decoded at the smallest of the scales 1/8,
  // 1/4, 1/2 and 1 that still gives at least this many pixels each way (libjpeg's DCT scaling,
  // far cheaper than decoding every pixel of a scan only to throw most of them away). Zero:
  // full size.
  uint32_t atLeastWidth = 0;
  uint32_t atLeastHeight = 0;
};

struct JpegDecodeJob;

// One JPEG being decoded: its header is read by `open`, its rows by `readRows`. The decoder
// reads the caller's bytes in place: they must outlive it.
class JpegDecoder {
 public:
  // Reads the header and chooses the output colour space. Fails on damaged data and on a
  // component count other than 1, 3 or 4 ("%d개 색 성분").
  [[nodiscard]] static Result<JpegDecoder> open(std::string_view jpeg,
                                                const JpegDecodeOptions& options = {});

  JpegDecoder(JpegDecoder&&) noexcept;
  JpegDecoder& operator=(JpegDecoder&&) noexcept;
  ~JpegDecoder();

  // The size of the decoded rows (after the scale chosen by the options).
  uint32_t width() const;
  uint32_t height() const;
  int components() const;
  bool adobeMarker() const;

  // Decodes every row, top first, into `out` (height rows of `rowBytes` bytes, each starting
  // with width * components samples). Refuses more than kJpegMaxPixels pixels ("이미지가 너무
  // 큽니다") before decoding anything. Call once.
  [[nodiscard]] Status readRows(unsigned char* out, size_t rowBytes);
  // The same, each row handed to `onRow` (width * components samples) instead.
  [[nodiscard]] Status readRows(const std::function<void(const unsigned char* row)>& onRow);

 private:
  explicit JpegDecoder(std::unique_ptr<JpegDecodeJob> job);
  std::unique_ptr<JpegDecodeJob> job_;
};

struct JpegSamples {
  int width = 0;
  int height = 0;
  int components = 0;  // 1, 3 or 4
  bool adobeMarker = false;
  std::string samples;  // width * height * components bytes, rows top first
};

// The whole image at once; refused when the samples would exceed `maxSampleBytes` ("이미지가
// 너무 큽니다") or there are none ("빈 이미지입니다").
[[nodiscard]] Result<JpegSamples> decodeJpeg(std::string_view jpeg,
                                             const JpegDecodeOptions& options = {},
                                             size_t maxSampleBytes = SIZE_MAX);

struct JpegEncodeInput {
  int width = 0;
  int height = 0;
  int components = 3;        // 1 gray, 3 RGB, 4 CMYK (written with the Adobe marker)
  std::string_view samples;  // width * height * components bytes, rows top first
  int quality = 90;
  bool arithmeticCoding = false;
  bool fullResolutionColour = false;  // every component sampled at full size
};

// A baseline JPEG file of the samples (arithmetic-coded when asked).
[[nodiscard]] Result<std::string> encodeJpeg(const JpegEncodeInput& input);

}  // namespace tarvex::pdf
