#include "pdf/jpeg_codec.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::pdf {
namespace {

// Horizontal ramps, one per component, so a decoder that swaps rows or components shows it.
std::string rampSamples(int width, int height, int components) {
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        out += static_cast<char>((x * 255 / (width - 1) + c * 60 + y * 4) % 256);
      }
    }
  }
  return out;
}

int largestDifference(const std::string& a, const std::string& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    worst = std::max(worst,
                     std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  }
  return worst;
}

TEST(JpegCodec, SamplesComeBackAsTheyWereCoded) {
  struct Case {
    std::string_view name;
    int components;
    bool arithmetic;
    bool adobeMarker;
  } cases[] = {
      {"gray", 1, false, false},
      {"RGB", 3, false, false},
      {"RGB, arithmetic coding", 3, true, false},
      {"CMYK, stored as Adobe writes it", 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string samples = rampSamples(32, 16, c.components);
    auto jpeg = encodeJpeg({.width = 32,
                            .height = 16,
                            .components = c.components,
                            .samples = samples,
                            .quality = 100,
                            .arithmeticCoding = c.arithmetic,
                            .fullResolutionColour = true});
    ASSERT_TRUE(jpeg) << jpeg.error().message;
    auto decoded = decodeJpeg(*jpeg);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 32);
    EXPECT_EQ(decoded->height, 16);
    EXPECT_EQ(decoded->components, c.components);
    EXPECT_EQ(decoded->adobeMarker, c.adobeMarker);
    ASSERT_EQ(decoded->samples.size(), samples.size());
    EXPECT_LE(largestDifference(decoded->samples, samples), 8);

    // Row by row, the same samples.
    auto decoder = JpegDecoder::open(*jpeg);
    ASSERT_TRUE(decoder) << decoder.error().message;
    std::string rows;
    ASSERT_TRUE(decoder->readRows([&](const unsigned char* row) {
      rows.append(reinterpret_cast<const char*>(row), 32 * static_cast<size_t>(c.components));
    }));
    EXPECT_EQ(rows, decoded->samples);
  }
}

// A scaled decode answers the smallest of the four cheap scales that covers the wanted size, and
// its samples are the full decode's, averaged: a wrong scale or a shifted picture shows.
TEST(JpegCodec, ScaledDecodesCoverTheWantedSizeWithTheSamePicture) {
  const int width = 100, height = 60;
  // Smooth both ways (a wrapping ramp's jumps would blur differently at each scale).
  std::string samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        samples += static_cast<char>(x * 120 / (width - 1) + y * 60 / (height - 1) + k * 35);
  auto jpeg = encodeJpeg(
      {.width = width, .height = height, .components = 3, .samples = samples, .quality = 95});
  ASSERT_TRUE(jpeg);
  auto full = decodeJpeg(*jpeg);
  ASSERT_TRUE(full);
  struct Case {
    uint32_t wantWidth, wantHeight;
    int width, height;  // decoded
  } const cases[] = {
      {0, 0, 100, 60},      // nothing asked: full size
      {13, 8, 13, 8},       // 1/8, sizes rounded up
      {14, 8, 25, 15},      // one pixel wider than 1/8 gives: 1/4
      {13, 9, 25, 15},      // one pixel higher
      {26, 1, 50, 30},      // 1/2
      {51, 0, 100, 60},     // more than half: full size
      {500, 500, 100, 60},  // larger than the image: never enlarged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wantWidth << " x " << c.wantHeight);
    auto decoded = decodeJpeg(*jpeg, {.atLeastWidth = c.wantWidth, .atLeastHeight = c.wantHeight});
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    ASSERT_EQ(decoded->samples.size(), static_cast<size_t>(c.width) * c.height * 3);
    // Each scaled sample against the mean of the full-size block it stands for (edge blocks
    // only where they are whole).
    const int block = (width + c.width - 1) / c.width;  // the scale's denominator
    int worst = 0;
    for (int y = 0; (y + 1) * block <= height; ++y) {
      for (int x = 0; (x + 1) * block <= width; ++x) {
        for (int k = 0; k < 3; ++k) {
          int sum = 0;
          for (int dy = 0; dy < block; ++dy)
            for (int dx = 0; dx < block; ++dx)
              sum += static_cast<unsigned char>(
                  full->samples[((y * block + dy) * width + x * block + dx) * 3 + k]);
          const int mean = sum / (block * block);
          const int got = static_cast<unsigned char>(decoded->samples[(y * c.width + x) * 3 + k]);
          worst = std::max(worst, std::abs(got - mean));
        }
      }
    }
    EXPECT_LE(worst, 6);
  }
}

TEST(JpegCodec, BadDataAndImagesPastTheCapsAreRefusedWithTheirKind) {
  const std::string samples = rampSamples(16, 16, 3);
  auto jpeg = encodeJpeg({.width = 16, .height = 16, .components = 3, .samples = samples});
  ASSERT_TRUE(jpeg);

  // The frame header announcing 60000 x 60000 pixels: refused before a row is decoded.
  std::string huge = *jpeg;
  const auto sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) {
    huge[at] = static_cast<char>(0xEA);  // 60000 = 0xEA60
    huge[at + 1] = static_cast<char>(0x60);
  }
  // Cut in the middle of its tables.
  const std::string truncated = jpeg->substr(0, jpeg->size() / 2);

  struct Case {
    std::string_view name;
    std::string bytes;
    size_t maxSampleBytes;
    ErrorKind kind;
  } cases[] = {
      {"not a JPEG", "no image here", SIZE_MAX, ErrorKind::damaged},
      {"nothing at all", "", SIZE_MAX, ErrorKind::damaged},
      {"cut short", truncated, SIZE_MAX, ErrorKind::damaged},
      {"past the pixel cap", huge, SIZE_MAX, ErrorKind::tooLarge},
      {"past the caller's sample limit", *jpeg, 16 * 16 * 3 - 1, ErrorKind::tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeJpeg(c.bytes, {}, c.maxSampleBytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().message;
    EXPECT_FALSE(decoded.error().message.empty());
  }
  auto decoder = JpegDecoder::open(huge);
  ASSERT_TRUE(decoder) << "the header itself is fine";
  EXPECT_EQ(decoder->width(), 60000u);
  std::string sink;
  auto rows = decoder->readRows([&](const unsigned char*) { sink += 'x'; });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, ErrorKind::tooLarge);
  EXPECT_EQ(rows.error().message, "이미지가 너무 큽니다");
  EXPECT_TRUE(sink.empty());

  EXPECT_FALSE(encodeJpeg({.width = 4, .height = 4, .components = 2, .samples = samples}));
  EXPECT_FALSE(encodeJpeg({.width = 64, .height = 64, .components = 3, .samples = samples}))
      << "fewer samples than the size needs";
}

}  // namespace
}  // namespace tarvex::pdf
