// Images turned gray: sample values, /Decode, colour keys, filters, and what is left alone.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "rendering/gray_conversion.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using graytest::ref;
using graytest::TestPdf;

// Names with "Then" follow the order of /Filter, which is the order of decoding; makeImage
// therefore encodes the other way round.
enum class Storage { flate, ascii85ThenFlate, jpeg, hexThenJpeg, plain };

// The cases fill this by position, so a field added or moved in the middle shifts the values of
// every case that reaches that far.
struct ImageCase {
  std::string name;
  std::string entries;  // more of the image dictionary as PDF text
  int width = 1;
  int height = 1;
  // Used only by the JPEG encoder; the other storages take the bytes of samples as they are.
  int components = 3;  // of the samples handed to the encoder
  std::string samples;
  Storage storage = Storage::flate;
  // Converted: the gray samples expected, each within `tolerance`; none: left as it was.
  std::optional<std::string> gray;
  // Zero asks for exact bytes; the JPEG cases allow 6 because compression alters the samples.
  int tolerance = 0;
  std::optional<std::string> softMask;  // the soft mask's samples a colour key must turn into
  int imagesLeft = 0;                   // what the report must count
};

// Takes numbers so that zero bytes survive; a string built from a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// 16 x 8 pixels: the left 8 x 8 block one colour, the right block another.
std::string twoBlocks(const std::string& left, const std::string& right) {
  // The colour edge at x = 8 falls on the border of JPEG's 8 x 8 blocks, so neither block mixes
  // two colours. A pixel may be any number of bytes: three give 16 * 8 * 3 = 384 in all.
  std::string out;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) out += x < 8 ? left : right;
  }
  return out;
}

// One byte per pixel, so 128 bytes, the size a converted 16 x 8 image must have.
std::string grayBlocks(int left, int right) {
  return twoBlocks(std::string(1, static_cast<char>(left)),
                   std::string(1, static_cast<char>(right)));
}

std::vector<ImageCase> imageCases() {
  // 0.299 * 255 = 76.245, hence the 76 expected for red.
  const std::string red = bytes({255, 0, 0});
  // 0.114 * 255 = 29.07, hence 29; green alone gives 0.587 * 255 = 149.685, hence 150.
  const std::string blue = bytes({0, 0, 255});
  // Full cyan gives 179, which is 255 less red's 76. In the colour key case red lies in all three
  // ranges and becomes 0 in the soft mask, while blue fails the first range and stays 255. The
  // inverted CMYK JPEG turns 255 255 255 0 into black ink alone, so gray 0, and four times 255
  // into no ink, so 255. The 16-bit pixel is six bytes, two per component, and the stencil's eight
  // pixels fit one byte.
  return {
      {"RGB: 0.299 R + 0.587 G + 0.114 B", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 3, 1, 3,
       red + blue + bytes({0, 255, 0}), Storage::flate, bytes({76, 29, 150})},
      {"CMYK: black and cyan", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 2, 1, 4,
       bytes({0, 0, 0, 255, 255, 0, 0, 0}), Storage::flate, bytes({0, 179})},
      {"/Decode inverts the samples before the gray is taken",
       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]", 2, 1, 3,
       bytes({255, 255, 255, 0, 0, 0}), Storage::flate, bytes({0, 255})},
      {"colour key becomes a soft mask",
       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 5 0 5]", 2, 1, 3, red + blue,
       Storage::flate, bytes({76, 29}), 0, bytes({0, 255})},
      {"two lossless filters become one Flate", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 2, 1,
       3, red + blue, Storage::ascii85ThenFlate, bytes({76, 29})},
      {"JPEG decoded and stored gray", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 16, 8, 3,
       twoBlocks(red, blue), Storage::jpeg, grayBlocks(76, 29), 6},
      {"JPEG behind ASCIIHex", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 16, 8, 3,
       twoBlocks(red, blue), Storage::hexThenJpeg, grayBlocks(76, 29), 6},
      {"CMYK JPEG with an inverting /Decode",
       "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]", 16, 8, 4,
       twoBlocks(bytes({255, 255, 255, 0}), bytes({255, 255, 255, 255})), Storage::jpeg,
       grayBlocks(0, 255), 6},
      {"Indexed image is left and reported",
       "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 8", 2, 1, 1,
       bytes({0, 1}), Storage::flate, std::nullopt, 0, std::nullopt, 1},
      {"16-bit RGB is left and reported", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 1, 1, 6,
       bytes({255, 255, 0, 0, 0, 0}), Storage::flate, std::nullopt, 0, std::nullopt, 1},
      {"gray image is left and not reported", "/ColorSpace /DeviceGray /BitsPerComponent 8", 2, 1,
       1, bytes({10, 200}), Storage::flate},
      {"stencil mask is left and not reported", "/ImageMask true /BitsPerComponent 1", 8, 1, 1,
       bytes({0x5A}), Storage::flate},
  };
}

QPDFObjectHandle makeImage(TestPdf& pdf, const ImageCase& c) {
  const std::string dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(c.width) +
                           " /Height " + std::to_string(c.height) + " " + c.entries + " >>";
  // Starts with an empty stream because the filter has to be in the dictionary before the encoded
  // data is set, which reads it back from there.
  auto filters = [&](const char* text) {
    QPDFObjectHandle s = pdf.stream(dict, "");
    s.getDict().replaceKey("/Filter", QPDFObjectHandle::parse(text));
    return s;
  };
  switch (c.storage) {
    case Storage::flate:
      return pdf.flateStream(dict, c.samples);
    case Storage::plain:
      return pdf.stream(dict, c.samples);
    case Storage::ascii85ThenFlate: {
      QPDFObjectHandle s = filters("[/ASCII85Decode /FlateDecode]");
      // Compressed first and ASCII85 last, since decoding peels off ASCII85 first. The data is
      // passed already encoded, with the filters that describe it and no parameters.
      s.replaceStreamData(graytest::ascii85Encode(graytest::zlibCompress(c.samples)),
                          s.getDict().getKey("/Filter"), QPDFObjectHandle::newNull());
      return s;
    }
    case Storage::jpeg:
    case Storage::hexThenJpeg: {
      std::string jpeg = graytest::encodeTestJpeg(c.width, c.height, c.components, c.samples);
      const bool hex = c.storage == Storage::hexThenJpeg;
      // The two forms reach both branches of jpegBytes: a single name means the raw bytes are the
      // JPEG, the array means the hex layer must be decoded alone first.
      QPDFObjectHandle s = filters(hex ? "[/ASCIIHexDecode /DCTDecode]" : "/DCTDecode");
      s.replaceStreamData(hex ? graytest::asciiHexEncode(jpeg) : jpeg,
                          s.getDict().getKey("/Filter"), QPDFObjectHandle::newNull());
      return s;
    }
  }
  return {};
}

// A failed ASSERT leaves only this helper, so the calling test goes on to its next check.
void expectNear(const std::string& actual, const std::string& expected, int tolerance) {
  // The loop indexes both strings by the length of one, so the lengths must agree first.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // Where char is signed, byte 255 would read as -1 and differ from 254 by 1 only by luck of
    // sign; going through unsigned char compares 0..255 values.
    const int a = static_cast<unsigned char>(actual[i]);
    const int e = static_cast<unsigned char>(expected[i]);
    ASSERT_LE(std::abs(a - e), tolerance) << "sample " << i << ": " << a << " for " << e;
  }
}

TEST(GrayConversionImages, ImagesBecomeGrayOrAreLeftAndReported) {
  tarvex::testing::FixtureDir dir;
  // Each case overwrites the same file, and the conversion works on it in place.
  const auto path = dir.file("image.pdf");
  for (const ImageCase& c : imageCases()) {
    // Adds the case name to failures, including those raised inside expectNear.
    SCOPED_TRACE(c.name);
    TestPdf pdf;
    QPDFObjectHandle image = makeImage(pdf, c);
    // What an image left alone must still hold.
    const std::string samplesBefore = c.gray ? std::string() : graytest::decodedData(image);
    // Compared as text, which also works for the stencil mask, where the absent entry reads as
    // null before and after.
    const std::string spaceBefore = image.getDict().getKey("/ColorSpace").unparse();
    pdf.addPage("q 100 0 0 100 50 50 cm /Im Do Q", "<< /XObject << /Im " + ref(image) + " >> >>");
    ASSERT_TRUE(pdf.write(path));

    const GrayConversion result = applyPageGrayscale(path);
    // An ASSERT here ends the whole test, so the cases after a failing one do not run.
    ASSERT_TRUE(result.status) << result.status.error().message;
    EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(path));

    // Keeps the reopened document alive while the handles below are in use.
    auto after = graytest::openResult(path);
    QPDFObjectHandle converted = graytest::resourceAt(*after, "/XObject/Im");
    QPDFObjectHandle dict = converted.getDict();
    // A page with nothing left in colour has no entry in the report, so an empty list counts as 0.
    const int left = result.report.pagesLeftInColour.empty()
                         ? 0
                         : result.report.pagesLeftInColour.front().left.images;
    // Checked before the split below, so converted images must also report nothing left.
    EXPECT_EQ(left, c.imagesLeft);
    if (!c.gray) {
      EXPECT_EQ(dict.getKey("/ColorSpace").unparse(), spaceBefore);
      EXPECT_EQ(graytest::decodedData(converted), samplesBefore);
      continue;
    }
    EXPECT_EQ(dict.getKey("/ColorSpace").unparse(), "/DeviceGray");
    EXPECT_EQ(dict.getKey("/Filter").unparse(), "/FlateDecode");
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_TRUE(dict.getKey("/Decode").isNull());
    EXPECT_TRUE(dict.getKey("/Mask").isNull());
    expectNear(graytest::decodedData(converted), *c.gray, c.tolerance);
    if (c.softMask) {
      QPDFObjectHandle softMask = dict.getKey("/SMask");
      ASSERT_TRUE(softMask.isStream());
      EXPECT_EQ(softMask.getDict().getKey("/ColorSpace").unparse(), "/DeviceGray");
      EXPECT_EQ(graytest::decodedData(softMask), *c.softMask);
    } else {
      // Without an expected soft mask, none may have been added.
      EXPECT_TRUE(dict.getKey("/SMask").isNull());
    }
  }
}

// Two images are shared by three pages: one that can be converted and one that is left in colour.
TEST(GrayConversionImages, SharedImageIsConvertedOnceAndReportedOnEveryPage) {
  tarvex::testing::FixtureDir dir;
  const auto path = dir.file("shared.pdf");
  TestPdf pdf;
  QPDFObjectHandle rgb = pdf.flateStream(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1"
      " /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
      bytes({255, 0, 0}));
  // The ICC image's space is an array rather than a device name, so its samples are left alone
  // although /Alternate is /DeviceRGB.
  QPDFObjectHandle icc = pdf.stream("<< /N 3 /Alternate /DeviceRGB >>", "not a real profile");
  QPDFObjectHandle iccImage = pdf.flateStream(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace"
      " [/ICCBased " +
          ref(icc) + "] /BitsPerComponent 8 >>",
      bytes({255, 0, 0}));
  // All pages list both images, so a page that lists the ICC image without drawing it shows
  // whether the report follows drawing or mere listing.
  const std::string resources =
      "<< /XObject << /Rgb " + ref(rgb) + " /Icc " + ref(iccImage) + " >> >>";
  pdf.addPage("/Rgb Do", resources);
  pdf.addPage("/Rgb Do /Icc Do", resources);
  // Drawn twice on one page, the image must count twice.
  pdf.addPage("/Icc Do /Icc Do", resources);
  ASSERT_TRUE(pdf.write(path));

  const GrayConversion result = applyPageGrayscale(path);
  ASSERT_TRUE(result.status) << result.status.error().message;
  // Page 1 draws only the converted image and has no entry, so the two entries are pages 2 and 3.
  // The size is asserted first because the lines below index the list.
  ASSERT_EQ(result.report.pagesLeftInColour.size(), 2u);
  EXPECT_EQ(result.report.pagesLeftInColour[0].pageNumber, 2);
  EXPECT_EQ(result.report.pagesLeftInColour[0].left.images, 1);
  EXPECT_EQ(result.report.pagesLeftInColour[1].pageNumber, 3);
  EXPECT_EQ(result.report.pagesLeftInColour[1].left.images, 2);
  auto after = graytest::openResult(path);
  // The three bytes 255 0 0 have become the single byte 76, although two pages draw the image.
  EXPECT_EQ(graytest::decodedData(graytest::resourceAt(*after, "/XObject/Rgb")), bytes({76}));
}

}  // namespace
}  // namespace tarvex::rendering
