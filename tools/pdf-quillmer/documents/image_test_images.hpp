// Images made inside the image tests with the codec libraries themselves, plus a renderer that
// turns a PDF page into RGB pixels with MuPDF's command-line tool (an independent reader).
//
// Every image is two-coloured: its top half `top`, its bottom half `bottom`, so a test sees both
// the colours and the row order of a decoder. Test support only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tarvex::documents::test {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// The pixels of a width x height image, top half `top`, bottom half `bottom`.
std::vector<uint8_t> twoColourPixels(uint32_t width, uint32_t height, Rgba top, Rgba bottom);

enum class JpegCoding { Baseline, Arithmetic };

std::string makeJpegRgb(uint32_t width, uint32_t height, Rgba top, Rgba bottom,
                        JpegCoding coding = JpegCoding::Baseline);
// A four-component JPEG stored inverted as Adobe programs write it, with their APP14 marker;
// `top`/`bottom` are the CMYK inks (0..255) wanted on the page.
std::string makeAdobeCmykJpeg(uint32_t width, uint32_t height, const uint8_t topInk[4],
                              const uint8_t bottomInk[4]);
std::string makePng(uint32_t width, uint32_t height, Rgba top, Rgba bottom);
// A one-bit gray PNG, all white: a few kilobytes however many pixels it has (the image that
// asks a decoder for the most memory per byte of file).
std::string makeOneBitPng(uint32_t width, uint32_t height);
std::string makeGif(uint32_t width, uint32_t height, Rgba top, Rgba bottom);
std::string makeBmp24(uint32_t width, uint32_t height, Rgba top, Rgba bottom);
std::string makeTiff(uint32_t width, uint32_t height, Rgba top, Rgba bottom);
std::string makeWebP(uint32_t width, uint32_t height, Rgba top, Rgba bottom);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// Page `page` (1-based) of a PDF as RGB rows, rendered by `mutool draw` at `dpi`.
struct RenderedPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgba at(int x, int y) const;
};
[[nodiscard]] Result<RenderedPage> renderWithMutool(const std::filesystem::path& pdf, int page,
                                                    int dpi);

}  // namespace tarvex::documents::test
