/*
 * Checks page-image answers from recognition to storage. The recognition tests build one-page PDFs
 * in memory and pass them to extractDirectPageImage, while the shrink tests work on hand-made
 * answers without a PDF. The PageImageFiles fixture writes real files and asks through
 * PageImageStores, then looks at the store's keys to see what was kept. Tests that fill the stores
 * directly hold the preview lock for their whole run; the others must let it go before calling
 * pageMainImage and its siblings, which take it themselves. The last test releases the caches from
 * a hook inside a running read.
 */
#include "rendering/page_images.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDFWriter.hh>

#include "base/base64_text.hpp"
#include "core/services.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_main_image.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::kH;
using graytest::kW;
using graytest::pageWith;
using graytest::ref;
using graytest::TestPdf;
using graytest::xobjects;

std::string solidRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::string out;
  out.reserve(static_cast<size_t>(width) * height * 3);
  for (int i = 0; i < width * height; ++i)
    out += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return out;
}

// One flat colour whatever the size, so pictures made here differ by their dimensions and not by
// what they show.
std::string jpegOf(int width, int height) {
  return graytest::encodeTestJpeg(width, height, 3, solidRgb(width, height, 200, 40, 40), 80);
}

// A JPEG image stream of 8 x 8 px (a placeholder picture of a scan).
QPDFObjectHandle jpegImage(TestPdf& doc, std::string_view extra = "", int w = 8, int h = 8) {
  return graytest::jpegImageStream(doc, jpegOf(w, h), w, h, extra);
}

// A form that paints `inner` (an image or another form) by the name /X.
QPDFObjectHandle formAround(TestPdf& doc, QPDFObjectHandle inner, std::string_view extra = "") {
  // The form has no cm or /Matrix of its own and paints /X over the unit square, as a bare image
  // would. The page's matrix therefore places the picture the same way however many forms lie
  // between. `extra` adds entries to the form's dictionary.
  return doc.stream(fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] {} "
                                "/Resources << /XObject << /X {} >> >> >>",
                                extra, ref(inner)),
                    "/X Do");
}

const auto skewed = graytest::skewedImageContent;

// One page and the answer expected for it. The fields after `found` are compared just for pages
// that are found, so a refused case leaves them at their defaults.
struct RecognitionCase {
  std::string name;
  std::function<void(TestPdf&)> build;  // adds page 1
  bool found = false;
  int rotation = 0;
  double skew = 0;  // expected contentSkew (±0.05)
  // Stays false for skewed images: a place is given as page fractions of an upright box, which a
  // tilted image does not have.
  bool hasPlace = false;
  std::string mimeType = "image/jpeg";
};

// An image fills the unit square, so this matrix stretches it to kW by kH from the origin, and the
// expected place is 0, 0, 1, 1.
const std::string kFullPage = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", kW, kH);

TEST(PageImageRecognition, AnswersOnlyPagesThatPaintOneImageShownAsItIs) {
  const std::vector<RecognitionCase> cases = {
      {"full page", [](TestPdf& d) { pageWith(d, kFullPage, xobjects(jpegImage(d))); }, true, 0, 0,
       true},
      {"text beside the image",
       [](TestPdf& d) {
         // Text is looked for before the image paint is examined, so even one letter refuses the
         // page.
         pageWith(d, kFullPage + " BT /F1 12 Tf (x) Tj ET", xobjects(jpegImage(d)));
       },
       false},
      {"quarter turn clockwise",
       [](TestPdf& d) {
         // Maps (x, y) to (kW y, kH - kH x): the image's top left corner (0, 1) lands at (kW, kH),
         // the page's top right, which is a clockwise quarter turn.
         pageWith(d, fmt::format("q 0 -{} {} 0 0 {} cm /Im0 Do Q", kH, kW, kH),
                  xobjects(jpegImage(d)));
       },
       true, 90, 0, true},
      {"quarter turn on a turned page",
       [](TestPdf& d) {
         // The matrix's 90 and the page's own 90 add up to the 180 expected.
         pageWith(d, fmt::format("q 0 -{} {} 0 0 {} cm /Im0 Do Q", kH, kW, kH),
                  xobjects(jpegImage(d)), 90);
       },
       true, 180, 0, true},
      {"half turn",
       [](TestPdf& d) {
         // Maps (x, y) to (kW - kW x, kH - kH y), so both axes are reversed and the picture still
         // covers the whole page.
         pageWith(d, fmt::format("q -{} 0 0 -{} {} {} cm /Im0 Do Q", kW, kH, kW, kH),
                  xobjects(jpegImage(d)));
       },
       true, 180, 0, true},
      {"mirrored",
       [](TestPdf& d) {
         // Reverses x alone. No rotation gives that result, and the answer has no field that could
         // report a mirrored picture.
         pageWith(d, fmt::format("q -{} 0 0 {} {} 0 cm /Im0 Do Q", kW, kH, kW),
                  xobjects(jpegImage(d)));
       },
       false},
      {"3 degrees", [](TestPdf& d) { pageWith(d, skewed(3), xobjects(jpegImage(d))); }, true, 0, 3},
      {"-3 degrees", [](TestPdf& d) { pageWith(d, skewed(-3), xobjects(jpegImage(d))); }, true, 0,
       -3},
      {"13 degrees", [](TestPdf& d) { pageWith(d, skewed(13), xobjects(jpegImage(d))); }, false},
      {"0.01 degrees", [](TestPdf& d) { pageWith(d, skewed(0.01), xobjects(jpegImage(d))); },
       false},
      {"three nested forms",
       [](TestPdf& d) {
         // Depths 0, 1 and 2 unwrap the three forms, and at depth 3 the object is already the
         // image, so the form limit is not reached.
         auto form = formAround(d, formAround(d, formAround(d, jpegImage(d))));
         pageWith(d, kFullPage, xobjects(form));
       },
       true, 0, 0, true},
      {"four nested forms",
       [](TestPdf& d) {
         // With one form more, the object at depth 3 is still a form and the limit refuses it.
         auto form = formAround(d, formAround(d, formAround(d, formAround(d, jpegImage(d)))));
         pageWith(d, kFullPage, xobjects(form));
       },
       false},
      {"form with a transparency group",
       [](TestPdf& d) {
         // The presence of /Group is enough for the refusal; what the group says is not looked at.
         pageWith(d, kFullPage,
                  xobjects(formAround(d, jpegImage(d), "/Group << /S /Transparency >>")));
       },
       false},
      {"soft mask",
       [](TestPdf& d) {
         // This mask hangs on the image's own dictionary, where the check of the page's graphics
         // states does not look, so the refusal has to come from reading the image stream.
         auto mask = d.stream(
             "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
             "/DeviceGray /BitsPerComponent 8 >>",
             "\x80");
         pageWith(d, kFullPage, xobjects(jpegImage(d, "/SMask " + ref(mask))));
       },
       false},
      {"soft mask in the graphics state",
       [](TestPdf& d) {
         // Here the image is plain and the mask sits in /ExtGState. A dictionary under /SMask is
         // not the name /None, so the page is refused before its paint is scanned.
         auto image = jpegImage(d);
         pageWith(d, "/G0 gs " + kFullPage,
                  fmt::format("<< /XObject << /Im0 {} >> /ExtGState << /G0 << /SMask << /S "
                              "/Luminosity /G {} >> >> >> >>",
                              ref(image), ref(formAround(d, image))));
       },
       false},
      {"a white patch over the image",
       [](TestPdf& d) {
         // The patch comes after the image and would cover part of it. Handing out the image alone
         // would show what the page hides.
         pageWith(d, kFullPage + " 1 g 10 10 100 50 re f", xobjects(jpegImage(d)));
       },
       false},
      {"a mark beside the image",
       [](TestPdf& d) { pageWith(d, kFullPage + " 0 0 m 100 100 l S", xobjects(jpegImage(d))); },
       false},
      {"painted twice",
       [](TestPdf& d) { pageWith(d, kFullPage + " " + kFullPage, xobjects(jpegImage(d))); }, false},
      {"JPX coded",
       [](TestPdf& d) {
         // The body is not JPX data, and the case still has to end in a not-found answer: an error
         // would stop the test at its first assertion.
         auto image = d.stream(
             "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
             "/DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode >>",
             "not really jpx");
         pageWith(d, kFullPage, xobjects(image));
       },
       false},
      {"CCITT coded",
       [](TestPdf& d) {
         // As with JPX, the coding is refused as not found and not as a failure, although the body
         // is no real fax data.
         auto image = d.stream(
             "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
             "/DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode >>",
             "fax");
         pageWith(d, kFullPage, xobjects(image));
       },
       false},
      {"JPEG with its own decode",
       [](TestPdf& d) { pageWith(d, kFullPage, xobjects(jpegImage(d, "/Decode [1 0 1 0 1 0]"))); },
       false},
      {"Separation samples",
       [](TestPdf& d) {
         auto image = d.flateStream(
             "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace "
             "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 "
             "0 0 0] /N 1 >>] >>",
             "\x00\xff");
         pageWith(d, kFullPage, xobjects(image));
       },
       false},
      {"Lab samples",
       [](TestPdf& d) {
         auto image = d.flateStream(
             "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
             "[/Lab << /WhitePoint [0.95 1 1.09] >>] >>",
             "\x80\x80\x80");
         pageWith(d, kFullPage, xobjects(image));
       },
       false},
      {"raw RGB samples",
       [](TestPdf& d) {
         // 2 x 2 pixels of 3 bytes make 12 bytes. There is no JPEG file to pass on, so the samples
         // come back wrapped as a PNG.
         auto image = d.flateStream(
             "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace "
             "/DeviceRGB >>",
             solidRgb(2, 2, 10, 20, 30));
         pageWith(d, kFullPage, xobjects(image));
       },
       true, 0, 0, true, "image/png"},
  };
  for (const RecognitionCase& c : cases) {
    // A new document for each case keeps the page that `build` adds at number 1.
    TestPdf doc;
    c.build(doc);
    auto image = extractDirectPageImage(doc.pdf(), 1);
    // Refusing a page is a successful answer with `found` false, so an error is wrong even for the
    // cases that expect no image.
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->found, c.found) << c.name;
    // Also taken when the two disagree, which the line before has already reported; the remaining
    // fields mean nothing then. A refused page must carry no picture data.
    if (!image->found || !c.found) {
      EXPECT_TRUE(image->dataBase64.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(image->mimeType, c.mimeType) << c.name;
    EXPECT_EQ(image->contentRotation, c.rotation) << c.name;
    EXPECT_NEAR(image->contentSkew, c.skew, 0.05) << c.name;
    EXPECT_EQ(image->hasPlace, c.hasPlace) << c.name;
    // Places are fractions of the page as displayed, so turned full-page images have the same 0 to
    // 1 box as the upright one.
    if (c.hasPlace) {
      EXPECT_NEAR(image->placeLeft, 0, 1e-6) << c.name;
      EXPECT_NEAR(image->placeBottom, 0, 1e-6) << c.name;
      EXPECT_NEAR(image->placeRight, 1, 1e-6) << c.name;
      EXPECT_NEAR(image->placeTop, 1, 1e-6) << c.name;
    }
    // Decodes the answered file itself, so a stated width that differs from the real picture is
    // caught.
    auto pixels = decodePageImagePixels(image->dataBase64);
    ASSERT_TRUE(pixels) << c.name << ": " << pixels.error().message;
    EXPECT_EQ(pixels->width, image->width) << c.name;
  }
}

// The answer names the annotations a viewer shows, so the page knows without reading them whether
// the image alone shows the page; hidden and never-viewed ones are left out.
TEST(PageImageRecognition, NamesTheShownAnnotations) {
  TestPdf doc;
  QPDFObjectHandle page = pageWith(doc, kFullPage, xobjects(jpegImage(doc)));
  // Four annotations, two of them shown: Square has no /F and Link has 4, which sets neither the
  // Hidden bit (2) nor the NoView bit (32). Text has Hidden and Ink has NoView.
  page.replaceKey("/Annots", QPDFObjectHandle::parse(
                                 "[<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"
                                 " << /Type /Annot /Subtype /Link /Rect [0 0 9 9] /F 4 >>"
                                 " << /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 2 >>"
                                 " << /Type /Annot /Subtype /Ink /Rect [0 0 9 9] /F 32 >>]"));
  auto answer = extractDirectPageImage(doc.pdf(), 1);
  ASSERT_TRUE(answer && answer->found);
  EXPECT_EQ(answer->annotationSubtypes, (std::vector<std::string>{"Square", "Link"}));
  // The page receives the answer as JSON, so the field's name and array form are checked as well
  // as the C++ member.
  const nlohmann::json shown = *answer;
  EXPECT_EQ(shown.at("annotationSubtypes"), nlohmann::json::array({"Square", "Link"}));
}

// The page's colours as a viewer shows them, read back from the answered file.
TEST(PageImageRecognition, DecodesPalettesAndDecodeArraysToTheColoursShown) {
  // First pixels by hand: index 1 picks 00FF00, green; gray 0 under [1 0] becomes 255; the top bit
  // of 0x80 is 1, white; that same 1 under [1 0] becomes index 0, palette entry 00, black. The
  // samples carry explicit lengths because a zero byte would end a plain string literal early.
  struct Case {
    std::string name;
    std::string dict;
    std::string samples;
    uint8_t r, g, b;  // the first pixel as shown
  } const cases[] = {
      {"indexed RGB", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /BitsPerComponent 8",
       std::string("\x01\x00", 2), 0, 255, 0},
      {"inverted gray", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
       std::string("\x00\x00", 2), 255, 255, 255},
      {"one bit gray", "/ColorSpace /DeviceGray /BitsPerComponent 1", std::string("\x80", 1), 255,
       255, 255},
      {"one bit indexed inverted",
       "/ColorSpace [/Indexed /DeviceGray 1 <00FF>] /BitsPerComponent 1 /Decode [1 0]",
       std::string("\x80", 1), 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestPdf doc;
    // Two pixels in one row suit every case: two bytes at 8 bits, and a single padded byte at 1
    // bit.
    auto image = doc.flateStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 " + c.dict + " >>", c.samples);
    pageWith(doc, kFullPage, xobjects(image));
    auto answer = extractDirectPageImage(doc.pdf(), 1);
    ASSERT_TRUE(answer && answer->found) << c.name;
    EXPECT_EQ(answer->mimeType, "image/png") << c.name;
    auto pixels = decodePageImagePixels(answer->dataBase64);
    ASSERT_TRUE(pixels) << c.name;
    const uint8_t* p = pixels->at(0, 0);
    EXPECT_EQ(p[0], c.r) << c.name;
    EXPECT_EQ(p[1], c.g) << c.name;
    EXPECT_EQ(p[2], c.b) << c.name;
  }
}

// The colour space and the rotation are set to values a re-encoded upright RGB picture would not
// have. The shrink test can thus tell the field that is rewritten from the one that is carried
// over.
EmbeddedPDFPageImage jpegAnswer(int width, int height) {
  EmbeddedPDFPageImage image;
  image.found = true;
  image.mimeType = "image/jpeg";
  image.dataBase64 = encodeBase64(jpegOf(width, height));
  image.width = width;
  image.height = height;
  image.colorSpace = "ICCBased";
  image.contentRotation = 90;
  return image;
}

TEST(PageImageShrink, ScalesTheLongerSideDownAndReencodesOnce) {
  ImageDecodeLock lock;
  const EmbeddedPDFPageImage big = jpegAnswer(3000, 2000);
  const auto shrunk = shrinkEmbeddedPreviewImageTo(2048, 1'200'000, big, lock);
  EXPECT_EQ(shrunk.width, 2048);
  // 2000 x 2048 / 3000 = 1365.3, rounded to 1365.
  EXPECT_EQ(shrunk.height, 1365);
  EXPECT_EQ(shrunk.colorSpace, "DeviceRGB");
  EXPECT_EQ(shrunk.mimeType, "image/jpeg");
  EXPECT_EQ(shrunk.contentRotation, 90);  // every other field is kept
  auto pixels = decodePageImagePixels(shrunk.dataBase64);
  ASSERT_TRUE(pixels);
  // Read from the new file, so the stated size and the encoded picture have to agree.
  EXPECT_EQ(pixels->width, 2048);

  // Small enough: the very same file comes back.
  const EmbeddedPDFPageImage small = jpegAnswer(100, 50);
  EXPECT_EQ(shrinkEmbeddedPreviewImageTo(2048, 1'200'000, small, lock).dataBase64,
            small.dataBase64);
  // Undecodable data is handed on unshrunk.
  EmbeddedPDFPageImage broken = jpegAnswer(4000, 10);
  // The answer still claims 4000 px, above the limit of 2048, so a width of 4000 afterwards shows
  // that it was left alone and not resized.
  broken.dataBase64 = encodeBase64("not an image");
  EXPECT_EQ(shrinkEmbeddedPreviewImageTo(2048, 1'200'000, broken, lock).width, 4000);
}

// A page of a scan: off-white paper, a light shading, dark lines of "text" two pixels high and
// a red stamp.
std::string scanSamples(int width, int height) {
  // Interleaved RGB, rows from the top. The row offset is computed in size_t, and values above 127
  // pass through char and are read back as unsigned bytes.
  std::string out(static_cast<size_t>(width) * height * 3, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows 20 and 21 of each 40 are inked, from x = 101. The right end moves in by 0 to 360 px
      // over five lines, so at width 1240 a line ends between 1139 and 779, like ragged text.
      const bool ink =
          y % 40 >= 20 && y % 40 < 22 && x > 100 && x < width - 100 - (y / 40 % 5) * 90;
      const bool stamp = x >= 200 && x < 500 && y >= 1400 && y < 1600;
      // Falls from 250 at the top left to 217 at the bottom right (250 - 19 - 14), a slope that a
      // shifted or mis-scaled picture would not match.
      const int paper = 250 - x * 20 / width - y * 15 / height;
      const uint8_t red[3] = {200, 40, 40};
      for (int k = 0; k < 3; ++k) {
        // The stamp wins over ink, and ink over paper. Ink is 30, 40, 50 and paper loses 3 per
        // channel, so swapped channels would show as differences.
        out[(static_cast<size_t>(y) * width + x) * 3 + k] =
            static_cast<char>(stamp ? red[k]
                              : ink ? 30 + k * 10
                                    : paper - k * 3);
      }
    }
  }
  return out;
}

// The scan shrunk the cheap way (decoded at a reduced scale) looks like the whole image decoded
// and averaged down to the same size.
TEST(PageImageShrink, AListImageOfAScanMatchesTheWholeDecodeAveragedDown) {
  const int width = 1240, height = 1754;  // A4 at 150 dpi
  const std::string jpeg =
      graytest::encodeTestJpeg(width, height, 3, scanSamples(width, height), 60);
  EmbeddedPDFPageImage scan;
  scan.found = true;
  scan.mimeType = "image/jpeg";
  scan.dataBase64 = encodeBase64(jpeg);
  scan.width = width;
  scan.height = height;
  scan.colorSpace = "DeviceRGB";
  ImageDecodeLock lock;
  const auto shrunk = shrinkEmbeddedPreviewImageTo(212, kListImageBytes, scan, lock);
  ASSERT_EQ(shrunk.width, 150);  // 1240 x 212 / 1754 = 149.9
  ASSERT_EQ(shrunk.height, 212);
  // Base64 spends 4 characters on 3 bytes, so this is the size of the JPEG file, give or take its
  // padding.
  EXPECT_LE(static_cast<int64_t>(shrunk.dataBase64.size() * 3 / 4), kListImageBytes);
  auto got = decodePageImagePixels(shrunk.dataBase64);
  // Decoding the same JPEG at full size puts the source's own compression loss on both sides,
  // leaving the scaling and the second encoding to be measured.
  auto whole = decodeImageFile(jpeg);
  ASSERT_TRUE(got && whole);
  ASSERT_EQ(got->width, 150);
  // Each pixel against the mean of the source pixels whose centres fall inside it.
  double total = 0;
  int worst = 0;
  for (int y = 0; y < shrunk.height; ++y) {
    // An output row covers about 8.27 source rows (1754 / 212). The end of one range is the start
    // of the next, so rows 0 to 7 and then 8 to 15 are averaged with no gap or overlap. A range
    // holds at least 8 rows, so the mean never divides by zero.
    const int y0 = y * height / 212, y1 = (y + 1) * height / 212;
    for (int x = 0; x < shrunk.width; ++x) {
      const int x0 = x * width / 150, x1 = (x + 1) * width / 150;
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) sum += whole->at(sx, sy)[k];
        const int mean = sum / ((y1 - y0) * (x1 - x0));
        const int difference = std::abs(got->at(x, y)[k] - mean);
        // The sum catches a picture that is slightly off everywhere, the maximum one that is badly
        // off in a few places.
        total += difference;
        worst = std::max(worst, difference);
      }
    }
  }
  // Thin lines land a little differently on the coarser grid; a picture that is shifted,
  // mis-scaled or aliased (every line kept or dropped whole, as plain two-tap scaling from the
  // whole size does) is far outside these.
  const double average = total / (150.0 * 212 * 3);
  EXPECT_LE(average, 9.0);
  EXPECT_LE(worst, 100);
  // The stamp's centre (350, 1500) in the scan becomes pixel (42, 181) in the list image, far
  // enough from the stamp's edges for the paper not to mix in.
  const uint8_t* stamp = got->at(350 * 150 / width, 1500 * 212 / height);
  EXPECT_NEAR(stamp[0], 200, 12);
  EXPECT_NEAR(stamp[1], 40, 12);
  EXPECT_NEAR(stamp[2], 40, 12);
}

// GoogleTest builds a new fixture for each test, so the stores start empty and key lists can be
// compared whole.
class PageImageFiles : public ::testing::Test {
 protected:
  // The default 600 x 800 picture stays below the main image's limits, so tests that need
  // shrinking pass a larger size. The write is checked with EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  fs::path writeScan(const std::string& name, int pages, int widthPx = 600, int heightPx = 800) {
    TestPdf doc;
    for (int i = 0; i < pages; ++i)
      pageWith(doc, kFullPage, xobjects(jpegImage(doc, "", widthPx, heightPx)));
    const fs::path path = dir_.file(name);
    EXPECT_TRUE(doc.write(path));
    return path;
  }
  // Holds references into services_, so the result must not outlive the fixture.
  PageImageStores stores() {
    return {services_.documentCaches, services_.previewContexts, services_.pageImages,
            services_.imageDecode};
  }
  // Takes the preview lock for the listing. A test that already holds it must call keysLocked with
  // its own lock, since locking the same mutex again would hang.
  std::vector<std::string> keys() {
    auto held = services_.previewContexts.lock();
    return services_.pageImages.keysLocked(held);
  }

  testing::FixtureDir dir_;
  Services services_;
};

TEST_F(PageImageFiles, ListImagesAreClampedAndMadeFromTheStoredMainImage) {
  const fs::path file = writeScan("scan.pdf", 1);
  const std::string path = file.string();
  auto main = pageMainImage(stores(), path, 1);
  ASSERT_TRUE(main && main->found);
  EXPECT_EQ(main->width, 600);  // small enough to pass unchanged

  auto wide = pageListImage(stores(), path, 1, 500);
  ASSERT_TRUE(wide && wide->found);
  // 500 is clamped to 320, and the limit applies to the longer side: 600 x 800 becomes 240 x 320,
  // so the height is what reaches it.
  EXPECT_EQ(wide->height, 320);
  auto narrow = pageListImage(stores(), path, 1, 10);
  ASSERT_TRUE(narrow && narrow->found);
  // 10 is raised to 64, which gives 48 x 64.
  EXPECT_EQ(narrow->height, 64);
  // The keys hold the clamped width and not the one asked for, so requests for 320 and 500 share
  // an entry.
  EXPECT_EQ(keys(),
            (std::vector<std::string>{path + "#1", path + "#1#list320", path + "#1#list64"}));

  // Page 0 answers found false and is not stored; a page past the end is stored as not found.
  auto none = pageMainImage(stores(), path, 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
  auto past = pageMainImage(stores(), path, 9);
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->found);
  // The three keys from before and the one for page 9; page 0 added nothing.
  EXPECT_EQ(keys().size(), 4u);
}

// The thumbnail renders ask only whether a page is a single image: a scan larger than the main
// image's size is not shrunk for that, and the answer agrees with the main image's.
TEST_F(PageImageFiles, WhetherAPageIsAnImageIsAnsweredWithoutShrinkingIt) {
  // 3508 px is above the 2048 limit, so making the main image would mean a real shrink.
  const fs::path file = writeScan("big.pdf", 1, 2480, 3508);
  const std::string path = file.string();
  auto has = pageHasMainImage(stores(), path, 1);
  ASSERT_TRUE(has) << has.error().message;
  EXPECT_TRUE(*has);
  EXPECT_TRUE(keys().empty()) << "no shrunk image was made or kept";
  auto past = pageHasMainImage(stores(), path, 9);
  ASSERT_TRUE(past);
  EXPECT_FALSE(*past);
  // A refusal is stored as a page image, so later questions about page 9 find it there.
  EXPECT_EQ(keys(), (std::vector<std::string>{path + "#9"}));
  auto main = pageMainImage(stores(), path, 1);
  ASSERT_TRUE(main && main->found);
  EXPECT_EQ(main->height, kMainImageSidePx);
  // The fallbacks are the opposite of what is expected, so an error fails these checks instead of
  // passing for an answer.
  EXPECT_TRUE(pageHasMainImage(stores(), path, 1).value_or(false));
  EXPECT_FALSE(pageHasMainImage(stores(), path, 0).value_or(true));
  // A file that is gone gives an error, which callers can tell from a page without an image.
  EXPECT_FALSE(pageHasMainImage(stores(), dir_.file("gone.pdf").string(), 1));
}

// The route check reads a scan's picture to tell it is one; asked again, it answers from that
// picture instead of reading the page once more, and the page's list image asked next is made
// from it, the same as one made from the file.
TEST_F(PageImageFiles, AListImageAfterTheRouteCheckIsMadeFromThePictureItRead) {
  const fs::path file = writeScan("routed.pdf", 1, 2480, 3508);
  const std::string path = file.string();
  // Takes and drops the lock within the call, because the questions asked between two looks need
  // it themselves.
  const auto recognised = [&] {
    auto held = services_.previewContexts.lock();
    return services_.pageImages.findRecognisedLocked(held, path + "#1");
  };
  ASSERT_TRUE(pageHasMainImage(stores(), path, 1).value_or(false));
  const auto read = recognised();
  ASSERT_TRUE(read && read->image.found);
  EXPECT_EQ(read->image.width, 2480);
  // The picture is held as the raw file; base64 text would take a third more room.
  EXPECT_TRUE(read->image.dataBase64.empty()) << "the picture was kept as base64 text";
  ASSERT_TRUE(pageHasMainImage(stores(), path, 1).value_or(false));
  EXPECT_EQ(recognised(), read) << "a second read of the page replaced the picture";
  auto list = pageListImage(stores(), path, 1, 160);
  ASSERT_TRUE(list && list->found);
  EXPECT_EQ(list->height, 160);
  // The list image was made from the recognised picture directly, with no main image stored on the
  // way.
  EXPECT_EQ(keys(), (std::vector<std::string>{path + "#1#list160"}));

  // Empty stores force this answer to be made from the file, and the two must match to the byte.
  Services fresh;
  auto direct = pageListImage(
      {fresh.documentCaches, fresh.previewContexts, fresh.pageImages, fresh.imageDecode}, path, 1,
      160);
  ASSERT_TRUE(direct && direct->found);
  EXPECT_EQ(list->dataBase64, direct->dataBase64);
  EXPECT_EQ(list->width, direct->width);
  EXPECT_EQ(list->contentRotation, direct->contentRotation);
}

TEST_F(PageImageFiles, RecognisedPicturesAreFewAndBounded) {
  // Held to the end of the test: the store's methods take the lock as proof instead of locking
  // themselves.
  auto held = services_.previewContexts.lock();
  ReadPageImage image;
  image.image.found = true;
  image.file = "AAAA";
  // One more picture than the store keeps, so the first has to go and the second becomes the
  // oldest.
  for (size_t page = 1; page <= PageImageStore::kRecognisedImages + 1; ++page) {
    services_.pageImages.storeRecognisedLocked(held, fmt::format("/a.pdf#{}", page), image);
  }
  EXPECT_FALSE(services_.pageImages.findRecognisedLocked(held, "/a.pdf#1"));
  EXPECT_TRUE(services_.pageImages.findRecognisedLocked(held, "/a.pdf#2"));
  // A picture above the whole budget is not kept, and the older one under the same key goes too,
  // so no outdated picture is left to be found.
  image.file.assign(PageImageStore::kRecognisedBudgetBytes + 1, 'A');
  services_.pageImages.storeRecognisedLocked(held, "/a.pdf#2", image);
  EXPECT_FALSE(services_.pageImages.findRecognisedLocked(held, "/a.pdf#2"));
  // Each fits the budget alone but the two together pass it, so storing the second drops the
  // first.
  image.file.assign(PageImageStore::kRecognisedBudgetBytes / 2 + 1, 'A');
  services_.pageImages.storeRecognisedLocked(held, "/a.pdf#20", image);
  services_.pageImages.storeRecognisedLocked(held, "/a.pdf#21", image);
  EXPECT_FALSE(services_.pageImages.findRecognisedLocked(held, "/a.pdf#20"));
  EXPECT_TRUE(services_.pageImages.findRecognisedLocked(held, "/a.pdf#21"));
  // Recognised pictures are held apart from the page images and do not appear among their keys.
  EXPECT_TRUE(services_.pageImages.keysLocked(held).empty());
}

TEST_F(PageImageFiles, TheBudgetDropsTheOldestButKeepsTheNewest) {
  auto held = services_.previewContexts.lock();
  EmbeddedPDFPageImage large;
  large.found = true;
  // Two of these fill the budget exactly, and the check below shows that reaching it drops
  // nothing.
  large.dataBase64.assign(PageImageStore::kPageImageBudgetBytes / 2, 'A');
  services_.pageImages.storeLocked(held, "/a.pdf#1", large);
  services_.pageImages.storeLocked(held, "/a.pdf#2", large);
  EXPECT_EQ(services_.pageImages.keysLocked(held).size(), 2u);
  services_.pageImages.storeLocked(held, "/a.pdf#1", large);  // replacing keeps the place
  // Page 1 was stored again just before, yet it is still the oldest entry, so it is the one that
  // makes room for page 3.
  services_.pageImages.storeLocked(held, "/a.pdf#3", large);
  EXPECT_EQ(services_.pageImages.keysLocked(held),
            (std::vector<std::string>{"/a.pdf#2", "/a.pdf#3"}));
  // Unlike a recognised picture, a page image above the budget is kept while it is the newest, at
  // the cost of the others.
  large.dataBase64.assign(PageImageStore::kPageImageBudgetBytes * 2, 'A');
  services_.pageImages.storeLocked(held, "/a.pdf#4", large);
  EXPECT_EQ(services_.pageImages.keysLocked(held), (std::vector<std::string>{"/a.pdf#4"}));
}

TEST_F(PageImageFiles, StoredThumbnailsAreReadAgainWhenTheFileChanges) {
  const fs::path file = writeScan("thumbs.pdf", 2);
  // This empty list is now cached for the file, so the next call has to notice the change to
  // answer differently.
  auto first = pageImageThumbnails(stores(), file.string());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());

  // The same file with a /Thumb on page 2, written with an older time than the first read saw.
  {
    QPDF pdf;
    pdf.processFile(file.c_str());
    // getAllPages counts from 0, so index 1 is page 2.
    auto page = pdf.getAllPages()[1];
    auto thumb = QPDFObjectHandle::newStream(&pdf, jpegOf(16, 16));
    thumb.replaceDict(
        QPDFObjectHandle::parse("<< /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent "
                                "8 /Filter /DCTDecode >>"));
    page.replaceKey("/Thumb", pdf.makeIndirectObject(thumb));
    // qpdf still reads from the opened file while it writes, so the result goes to a second name
    // and replaces the original once the block has closed both.
    QPDFWriter writer(pdf, (file.string() + ".new").c_str());
    writer.write();
  }
  const auto before = fs::last_write_time(file);
  fs::rename(file.string() + ".new", file);
  // A time going backwards must count as a change too; a cache that looked for a newer time would
  // keep the empty list.
  fs::last_write_time(file, before - std::chrono::seconds(5));
  auto second = pageImageThumbnails(stores(), file.string());
  ASSERT_TRUE(second);
  // Page 1 stores no thumbnail and is left out, so the entry at index 0 belongs to page 2.
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].pageNo, 2);
  EXPECT_EQ((*second)[0].mimeType, "image/jpeg");
  EXPECT_EQ((*second)[0].width, 16);

  auto one = pageImageThumbnail(stores(), file.string(), 2);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pageNo, 2);
  // Asked for alone, a page without a thumbnail gives a successful empty record and not an error.
  auto empty = pageImageThumbnail(stores(), file.string(), 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->dataBase64.empty());
}

// A release that runs while a page is read leaves nothing of that file behind.
TEST(PageImageRelease, AReadRacingAReleaseHandsItsAnswerOverWithoutKeepingIt) {
  testing::FixtureDir dir;
  TestPdf doc;
  pageWith(doc, kFullPage, xobjects(jpegImage(doc)));
  const fs::path file = dir.file("race.pdf");
  ASSERT_TRUE(doc.write(file));
  // The hook needs the services, which are built from the hooks, so it goes through a pointer that
  // is set before the first file is parsed.
  Services* servicesPtr = nullptr;
  ServicesHooks hooks;
  // Runs the release from within pageMainImage, after the parse and before the answer would be
  // stored, so the race happens on every run without a second thread.
  hooks.preview.afterParse = [&](std::string_view) {
    servicesPtr->documentCaches.releaseUnused({});
  };
  Services services(std::move(hooks));
  servicesPtr = &services;
  PageImageStores stores{services.documentCaches, services.previewContexts, services.pageImages,
                         services.imageDecode};
  {
    // Something of the file must be cached for the release to block it.
    auto held = services.previewContexts.lock();
    // Page 7 is not the page asked for, so the entry cannot answer the question below.
    services.pageImages.storeLocked(held, file.string() + "#7", EmbeddedPDFPageImage{});
  }
  auto answer = pageMainImage(stores, file.string(), 1);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->found);
  // Taken after the question, since pageMainImage needs the same lock.
  auto held = services.previewContexts.lock();
  // Both the entry for page 7 and the answer for page 1 are absent: the first was released, the
  // second not stored.
  EXPECT_TRUE(services.pageImages.keysLocked(held).empty());
  EXPECT_TRUE(services.documentCaches.blocked(file.string()));
}

}  // namespace
}  // namespace tarvex::rendering
