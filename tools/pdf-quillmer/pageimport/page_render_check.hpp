// An independent reader for the tests of the page writer, the importer and the stamp merge:
// MuPDF renders a page and reads its text back.
// Test-only; nothing outside the tests links MuPDF here. Thread rules: one call at a time per
// test; every call makes and drops its own MuPDF context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tarvex::pageimport::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct RenderedPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel

  Rgb at(int x, int y) const;
  // Pixels of the rectangle [x0, x1) x [y0, y1) that are close to `color` (each channel within
  // `tolerance`), as a fraction of the rectangle.
  double share(int x0, int y0, int x1, int y1, Rgb color, int tolerance = 40) const;
};

// Renders page `pageIndex` (0-based) at `dpi` (72 makes one pixel a point).
[[nodiscard]] Result<RenderedPage> renderPage(const std::filesystem::path& pdf, int pageIndex = 0,
                                              double dpi = 72);
// One line of the page's text as MuPDF's structured text sees it, with its box in pt from the
// page's top-left corner (y down).
struct TextLine {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
[[nodiscard]] Result<std::vector<TextLine>> extractTextLines(const std::filesystem::path& pdf,
                                                             int pageIndex = 0);
// The page's text as MuPDF extracts it.
[[nodiscard]] Result<std::string> extractText(const std::filesystem::path& pdf, int pageIndex = 0);

}  // namespace tarvex::pageimport::testing
