// A converted page as the rendering engine shows it: gray everywhere, with the luminance the
// colours had.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using graytest::ref;
using graytest::TestPdf;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Each row is 8 times left and then 8 times right, so the colours meet at x = 8, the edge of an 8
// x 8 DCT block. No block holds both colours, and the JPEG probes read from the middle of a flat
// area.
std::string twoBlocks(const std::string& left, const std::string& right) {
  std::string out;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) out += x < 8 ? left : right;
  }
  return out;
}

// A 200 x 200 pt page with one painted thing of each kind the conversion turns gray.
void buildColourfulPage(TestPdf& pdf) {
  const std::string imageDict = "/Type /XObject /Subtype /Image /BitsPerComponent 8";
  // Pixels run from the top row down: red and green, then blue and yellow. Drawn 50 x 50 at (0,
  // 100), each covers 25 x 25 pixels of the rendered page, which is where the three RGB image
  // probes fall.
  auto rgb = pdf.flateStream("<< " + imageDict + " /Width 2 /Height 2 /ColorSpace /DeviceRGB >>",
                             bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}));
  auto cmyk = pdf.flateStream("<< " + imageDict + " /Width 1 /Height 1 /ColorSpace /DeviceCMYK >>",
                              bytes({200, 30, 0, 0}));
  auto jpeg = pdf.stream(
      "<< " + imageDict + " /Width 16 /Height 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
      graytest::encodeTestJpeg(16, 8, 3, twoBlocks(bytes({255, 0, 0}), bytes({0, 0, 255}))));
  // The reversed /Decode turns each stored byte v into 1 - v / 255, so the left block 0 255 255
  // 255 is full cyan and the right block 255 0 255 255 full magenta, both without black.
  auto cmykJpeg =
      pdf.stream("<< " + imageDict +
                     " /Width 16 /Height 8 /ColorSpace /DeviceCMYK /Filter /DCTDecode"
                     " /Decode [1 0 1 0 1 0 1 0] >>",
                 graytest::encodeTestJpeg(
                     16, 8, 4, twoBlocks(bytes({0, 255, 255, 255}), bytes({255, 0, 255, 255}))));
  // The colour key masks red 250 to 255 with green and blue 0 to 5. The left pixel 255 0 0 falls
  // inside and is not painted; the right pixel 0 255 0 is. The ranges name RGB values, so they no
  // longer fit once the samples are gray.
  auto keyed = pdf.flateStream("<< " + imageDict +
                                   " /Width 2 /Height 1 /ColorSpace /DeviceRGB"
                                   " /Mask [250 255 0 5 0 5] >>",
                               bytes({255, 0, 0, 0, 255, 0}));
  // The inner green square covers pixels 10 to 30 across and 120 to 140 down, within the blue
  // square of the outer form, so the probes at (20, 130) and (45, 145) tell the two levels apart.
  auto fm2 = pdf.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>",
                        "0 1 0 rg 10 60 20 20 re f");
  auto fm1 = pdf.stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200]"
      " /Resources << /XObject << /Fm2 " +
          ref(fm2) + " >> >> >>",
      "0 0 1 rg 0 50 50 50 re f /Fm2 Do");
  // PaintType 1 brings its own colour, so the red has to change inside the cell. The cell fills
  // its whole 10 x 10 step and leaves no gaps for a probe to hit.
  auto tiling = pdf.stream(
      "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1"
      " /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> >>",
      "1 0 0 rg 0 0 10 10 re f");
  // PaintType 2 sets no colour of its own; it is painted with the operands before /P2 scn, here
  // green, so it is the page content that has to change.
  auto stencil = pdf.stream(
      "<< /Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1"
      " /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> >>",
      "0 0 10 10 re f");
  const std::string resources =
      "<< /ColorSpace << /Spot [/Separation /Orange /DeviceCMYK << /FunctionType 2"
      " /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>]"
      " /Pal [/Indexed /DeviceRGB 1 <000000 FF8000>] /PCS [/Pattern /DeviceRGB] >>"
      " /XObject << /Rgb " +
      ref(rgb) + " /Cmyk " + ref(cmyk) + " /Jpeg " + ref(jpeg) + " /CmykJpeg " + ref(cmykJpeg) +
      " /Keyed " + ref(keyed) + " /Fm1 " + ref(fm1) +
      " >>"
      " /Pattern << /P1 " +
      ref(tiling) + " /P2 " + ref(stencil) + " >> >>";
  // Three rows of four 50 x 50 cells from the top of the page, and under them a 10 pt blue line.
  // Page y counts upwards and pixel y downwards: a cell at y 150 lies in pixel rows 0 to 49, and
  // the line around y 25 in rows 170 to 179.
  pdf.addPage(
      "1 0 0 rg 0 150 50 50 re f\n"
      "0.2 0.7 0.1 0 k 50 150 50 50 re f\n"
      "/Spot cs 0.6 scn 100 150 50 50 re f\n"
      "/Pal cs 1 scn 150 150 50 50 re f\n"
      "q 50 0 0 50 0 100 cm /Rgb Do Q\n"
      "q 50 0 0 50 50 100 cm /Cmyk Do Q\n"
      "q 50 0 0 50 100 100 cm /Jpeg Do Q\n"
      "q 50 0 0 50 150 100 cm /Keyed Do Q\n"
      "/Fm1 Do\n"
      "/Pattern cs /P1 scn 50 50 50 50 re f\n"
      "/PCS cs 0 1 0 /P2 scn 100 50 50 50 re f\n"
      "q 50 0 0 50 150 50 cm /CmykJpeg Do Q\n"
      "0 0 1 RG 10 w 0 25 m 100 25 l S\n",
      resources);
}

Result<Bitmap> renderFirstPage(const std::filesystem::path& path) {
  // Declared outside the callback so that the page outlives the session and its document.
  Bitmap bitmap;
  RenderEngine engine;
  Status rendered = engine.run([&](RenderSession& session) -> Status {
    auto doc = session.openDocument(path);
    if (!doc) return std::unexpected(doc.error());
    auto page = doc->renderPage(0, PageRender{RenderSize::byScale(1.0)});
    if (!page) return std::unexpected(page.error());
    bitmap = std::move(*page);
    return ok();
  });
  if (!rendered) return std::unexpected(rendered.error());
  return bitmap;
}

// Weighs p[0] as red, p[1] as green and p[2] as blue. Pure red gives about 76, green 150 and blue
// 29, far enough apart for the probes to notice a wrong colour.
double luminance(const uint8_t* p) {
  return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// The conversion rewrites the file at path, so the colour render has to be taken before it; the
// second render is then judged against the first.
TEST(GrayConversionRender, ConvertedPageIsGrayEverywhereWithTheColoursLuminance) {
  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("colourful.pdf");
  TestPdf pdf;
  buildColourfulPage(pdf);
  ASSERT_TRUE(pdf.write(path));

  auto before = renderFirstPage(path);
  ASSERT_TRUE(before) << before.error().message;
  int colourful = 0;
  for (int y = 0; y < before->height; ++y) {
    for (int x = 0; x < before->width; ++x) {
      const uint8_t* p = before->at(x, y);
      // A difference of 10 levels or less does not count as colour here, whereas the check after
      // the conversion accepts no difference at all.
      if (std::abs(p[0] - p[1]) > 10 || std::abs(p[1] - p[2]) > 10) ++colourful;
    }
  }
  ASSERT_GT(colourful, 10000) << "the fixture must start in colour";

  const GrayConversion result = applyPageGrayscale(path);
  ASSERT_TRUE(result.status) << result.status.error().message;
  EXPECT_TRUE(result.report.pagesLeftInColour.empty());
  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(path));

  auto after = renderFirstPage(path);
  ASSERT_TRUE(after) << after.error().message;
  ASSERT_EQ(after->width, before->width);
  ASSERT_EQ(after->height, before->height);
  int notGray = 0;
  for (int y = 0; y < after->height; ++y) {
    for (int x = 0; x < after->width; ++x) {
      const uint8_t* p = after->at(x, y);
      if (p[0] != p[1] || p[1] != p[2]) ++notGray;
    }
  }
  EXPECT_EQ(notGray, 0);

  // Points (from the top left, in pixels) whose gray must match the luminance of their colour.
  // The separation is left out: its gray is one minus the tint, not its alternate colour's. The
  // CMYK colours carry no black: the engine shows CMYK as 1 - min(1, c + k), the conversion
  // takes (1 - c)(1 - k), and the two agree only without black.
  struct Probe {
    const char* what;
    int x, y;
    double tolerance;
  };
  // Solid colours get 2 levels of slack for rounding; the JPEG ones get 8 because the encoding is
  // lossy. For the k fill, 0.2 0.7 0.1 0 shows as 0.8 0.3 0.9, whose luminance 0.518 is about
  // level 132.
  const Probe probes[] = {
      {"rg fill", 25, 25, 2},
      {"k fill", 75, 25, 2},
      {"indexed", 175, 25, 2},
      {"RGB image red", 12, 62, 2},
      {"RGB image blue", 12, 87, 2},
      {"RGB image yellow", 37, 87, 2},
      {"CMYK image", 75, 75, 2},
      {"JPEG red", 110, 75, 8},
      {"JPEG blue", 140, 75, 8},
      {"colour key hole", 162, 75, 2},
      {"colour key green", 187, 75, 2},
      {"nested form", 45, 145, 2},
      {"form in a form", 20, 130, 2},
      {"coloured pattern", 75, 125, 2},
      {"uncoloured pattern", 125, 125, 2},
      {"CMYK JPEG cyan", 160, 125, 8},
      {"CMYK JPEG magenta", 190, 125, 8},
      {"stroke", 50, 175, 2},
  };
  for (const Probe& probe : probes) {
    const double expected = luminance(before->at(probe.x, probe.y));
    const double actual = after->at(probe.x, probe.y)[0];
    EXPECT_NEAR(actual, expected, probe.tolerance) << probe.what;
  }
  // If the key were lost, the red pixel would show here as about 76 instead of the white paper.
  EXPECT_GT(after->at(162, 75)[0], 250) << "the colour key's hole stays open";
}

// A 200 x 200 pt page of gradients in every form the conversion turns gray: an axial RGB
// shading with an exponential function (sh), a radial CMYK one stitched from two (sh in a form),
// a function-based one over a sampled RGB grid (a shading pattern), an axial one with one
// calculator function per component (a shading pattern in a form) and one whose space is
// CalRGB. Answers how many pixels show chroma.
void buildGradientPage(TestPdf& pdf) {
  const std::string exponential =
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  // The halves meet in the same green, C1 of the first and C0 of the second, so the gradient has
  // no jump at 0.5. /Encode maps each half onto 0 to 1 again.
  auto stitched = pdf.object(
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 1 0] /C1 [1 0 1 0] /N 1 >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 1 0] /C1 [0 0 1 0] /N 2 >>] >>");
  // 2 x 2 samples, 8 bits: red, green / blue, yellow.
  auto sampled = pdf.stream(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 >>",
      bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}));
  // The left end x = 0 gives 1 0 0 and the right end x = 1 gives 0 1 0.5. Passed as an array, the
  // three take the path that runs each function on its own copy of x.
  auto red = pdf.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 exch sub }");
  auto green = pdf.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ dup mul }");
  auto blue = pdf.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0.5 mul }");
  // /Extend also paints the corners of the 100 x 100 clip, which lie outside the circle of radius
  // 50.
  auto radial =
      pdf.object("<< /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [50 50 0 50 50 50] /Function " +
                 ref(stitched) + " /Extend [true true] >>");
  auto form = pdf.stream(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Shading << /Sh2 " +
          ref(radial) +
          " >> /Pattern << /P4 << /PatternType 2 /Shading << /ShadingType 2"
          " /ColorSpace /DeviceRGB /Coords [100 0 200 0] /Function [" +
          ref(red) + " " + ref(green) + " " + ref(blue) + "] >> >> >> >> >>",
      "q 0 0 100 100 re W n /Sh2 sh Q /Pattern cs /P4 scn 100 0 100 100 re f");
  // /Matrix carries the unit square of the sampled function onto x 0 to 100, y 100 to 150 of the
  // page. /Background gives /Sh1 three RGB numbers that have to become one gray.
  const std::string resources =
      "<< /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]"
      " /Function " +
      exponential +
      " /Background [0 1 0] >>"
      " /Sh5 << /ShadingType 2 /ColorSpace [/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"
      " /Coords [100 0 200 0] /Function " +
      exponential +
      " >> >>"
      " /Pattern << /P3 << /PatternType 2 /Matrix [100 0 0 50 0 100] /Shading << /ShadingType 1"
      " /ColorSpace /DeviceRGB /Function " +
      ref(sampled) +
      " >> >> >>"
      " /XObject << /Fm " +
      ref(form) + " >> >>";
  pdf.addPage(
      "q 0 150 100 50 re W n /Sh1 sh Q\n"
      "/Pattern cs /P3 scn 0 100 100 50 re f\n"
      "q 100 100 100 100 re W n /Sh5 sh Q\n"
      "/Fm Do\n",
      resources);
}

int chromaPixels(const Bitmap& bitmap) {
  int count = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const uint8_t* p = bitmap.at(x, y);
      if (p[0] != p[1] || p[1] != p[2]) ++count;
    }
  }
  return count;
}

// Gradients turn gray with the page, in sh, shading patterns and forms, with the luminance the
// RGB colours had; a shading whose space cannot be turned gray stays and is reported.
TEST(GrayConversionRender, GradientsTurnGrayWithThePage) {
  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("gradients.pdf");
  TestPdf pdf;
  buildGradientPage(pdf);
  ASSERT_TRUE(pdf.write(path));
  auto before = renderFirstPage(path);
  ASSERT_TRUE(before) << before.error().message;
  // Together the gradients cover the 200 x 200 page, 40000 pixels at this scale.
  ASSERT_GT(chromaPixels(*before), 30000) << "the fixture must start in colour";

  const GrayConversion result = applyPageGrayscale(path);
  ASSERT_TRUE(result.status) << result.status.error().message;
  EXPECT_TRUE(result.report.pagesLeftInColour.empty());
  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(path));
  auto after = renderFirstPage(path);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(chromaPixels(*after), 0);

  struct Probe {
    const char* what;
    int x, y;
  };
  // The first sample row lies at the bottom, as page y counts upwards: the top left probe is near
  // blue and the bottom right one near green. Luminance is a weighted sum, so interpolated grays
  // equal the gray of interpolated colours and the middle can be probed too.
  const Probe probes[] = {
      {"axial, red end", 3, 25},      {"axial, middle", 50, 25},
      {"axial, blue end", 97, 25},    {"sampled, top left", 5, 55},
      {"sampled, middle", 50, 75},    {"sampled, bottom right", 95, 95},
      {"calculator, left", 103, 150}, {"calculator, right", 197, 150},
  };
  for (const Probe& probe : probes) {
    EXPECT_NEAR(after->at(probe.x, probe.y)[0], luminance(before->at(probe.x, probe.y)), 3)
        << probe.what;
  }

  tarvex::testing::FixtureDir other;
  const auto spot = other.file("spot.pdf");
  TestPdf kept;
  // A DeviceN shading is not converted, yet the run succeeds: the status stays good and the report
  // lists the page with one shading left.
  kept.addPage("/Sh1 sh",
               "<< /Shading << /Sh1 << /ShadingType 2 /ColorSpace [/DeviceN [/A] /DeviceRGB"
               " << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]"
               " /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]"
               " /N 1 >> >> >> >>");
  ASSERT_TRUE(kept.write(spot));
  const GrayConversion left = applyPageGrayscale(spot);
  ASSERT_TRUE(left.status) << left.status.error().message;
  ASSERT_EQ(left.report.pagesLeftInColour.size(), 1u);
  EXPECT_EQ(left.report.pagesLeftInColour[0].left.shadings, 1);
}

}  // namespace
}  // namespace tarvex::rendering
