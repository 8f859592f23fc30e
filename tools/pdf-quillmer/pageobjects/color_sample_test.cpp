/*
 * Builds one-page PDFs in memory and checks the colour that samplePDFPageColor reports for a
 * point. The cases go from raw PDF text through pagePdf to bytes, which the fixture's sample
 * helper writes to a file and samples. Points are fractions of the page as shown, with x to the
 * right and y down from the top-left corner. SetUp installs a render engine and TearDown takes it
 * out again, so the sampling calls belong inside a test body.
 */
#include "pageobjects/color_sample.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/temp_dir.hpp"
#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::pageobjects {
namespace {

// An XObject of the test page: an image (dict + samples) or a form (content).
struct XObject {
  // Resource key without its slash; pagePdf adds the slash, so "Im1" is drawn by "/Im1 Do".
  std::string name;
  std::string dict;  // PDF text without /Type and /Subtype
  // Unfiltered bytes: pixel samples for an image, content operators for a form.
  std::string data;
  bool form = false;
};

// A 200 x 100 pt page; every form sees the page's whole /XObject dictionary.
std::string pagePdf(const std::string& content, const std::vector<XObject>& xobjects,
                    int rotate = 0) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle shared = QPDFObjectHandle::newDictionary();
  std::vector<QPDFObjectHandle> forms;
  for (const XObject& x : xobjects) {
    QPDFObjectHandle stream = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, x.data));
    QPDFObjectHandle dict = QPDFObjectHandle::parse(x.dict.empty() ? "<< >>" : x.dict);
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName(x.form ? "/Form" : "/Image"));
    // A form needs a /BBox, which clips what it draws; this default covers the whole page and cuts
    // nothing off on it.
    if (x.form && !dict.hasKey("/BBox"))
      dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 100]"));
    // The keys are copied into the stream's own dictionary one by one, so entries qpdf keeps there
    // survive.
    for (const std::string& key : dict.getKeys())
      stream.getDict().replaceKey(key, dict.getKey(key));
    shared.replaceKey("/" + x.name, stream);
    if (x.form) forms.push_back(stream);
  }
  QPDFObjectHandle resources = QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  resources.replaceKey("/XObject", shared);
  // The forms get their resources only now, when the shared dictionary is full, so Fm1 can draw
  // Fm2 although Fm2 is listed later. A form and its resources refer to each other, which works
  // because the streams are indirect objects and are written as references.
  for (QPDFObjectHandle& f : forms) f.getDict().replaceKey("/Resources", resources);
  QPDFObjectHandle page =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, content)));
  if (rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
  QPDFPageDocumentHelper(pdf).addPage(page, false);
  QPDFWriter writer(pdf);
  // Memory output has to be chosen before write(), and the buffer can be fetched only after it.
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // The explicit length keeps zero bytes, which binary PDF data can contain.
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// At 8 bits per component, `data` needs w * h * components bytes: 4 for one CMYK pixel, 12 for a 2
// x 2 RGB image.
XObject image(std::string name, int w, int h, std::string space, std::string data) {
  return {std::move(name),
          "<< /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
              " /BitsPerComponent 8 /ColorSpace " + space + " >>",
          std::move(data)};
}

class ColourSample : public ::testing::Test {
 protected:
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  }
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  PageColorSample sample(const std::string& bytes, double x, double y) {
    // A new number per call keeps several samples of one test from sharing a path.
    const auto path = dir.file("page-" + std::to_string(++files) + ".pdf");
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the sampling starts.
    std::ofstream(path, std::ios::binary) << bytes;
    PageItem item;
    item.filePath = path.string();
    item.pageNo = 1;
    auto s = samplePDFPageColor(item, x, y);
    // A failed call is recorded but does not stop the test; the default sample returned below lets
    // a table go on with its next case.
    EXPECT_TRUE(s.has_value()) << s.error().message;
    return s.value_or(PageColorSample{});
  }

  testing::FixtureDir dir;
  int files = 0;
};

// The whole page's width is 200 pt, its height 100 pt: the image of a case fills it.
constexpr const char* kFullPage = "q 200 0 0 100 0 0 cm /Im1 Do Q ";

// Gray 0x80 is 128 of 255, or 50.196 percent, and is expected as exactly 50.2, rounded to one
// decimal. The palette holds red at index 0 and blue at index 1, and the answer names the base
// space DeviceRGB. Both indexed pixels are 1, so the point on their shared edge has one possible
// colour.
TEST_F(ColourSample, ImagePixelsInTheirOwnSpace) {
  const struct {
    const char* name;
    XObject img;
    const char* space;
    int r, g, b;
    double c, k, gray;
  } cases[] = {
      {"CMYK pixel", image("Im1", 1, 1, "/DeviceCMYK", std::string("\xff\x00\x00\x00", 4)),
       "DeviceCMYK", 0, 255, 255, 100, 0, 0},
      {"gray pixel", image("Im1", 1, 1, "/DeviceGray", "\x80"), "DeviceGray", 128, 128, 128, 0, 0,
       50.2},
      {"indexed pixel gives its palette colour",
       image("Im1", 2, 1, "[/Indexed /DeviceRGB 1 <ff000000 00ff>]", std::string("\x01\x01", 2)),
       "DeviceRGB", 0, 0, 255, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const PageColorSample s = sample(pagePdf(kFullPage, {c.img}), 0.5, 0.5);
    EXPECT_TRUE(s.Found) << c.name;
    EXPECT_EQ(s.Source, "image") << c.name;
    EXPECT_EQ(s.Space, c.space) << c.name;
    EXPECT_EQ(s.R, c.r) << c.name;
    EXPECT_EQ(s.G, c.g) << c.name;
    EXPECT_EQ(s.B, c.b) << c.name;
    EXPECT_EQ(s.C, c.c) << c.name;
    EXPECT_EQ(s.K, c.k) << c.name;
    EXPECT_EQ(s.Gray, c.gray) << c.name;
    EXPECT_EQ(s.Detail, kDetailImage) << c.name;
  }
}

// Four quadrants: red, green (top row), blue, white (bottom row).
XObject quadrants() {
  return image("Im1", 2, 2, "/DeviceRGB",
               std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
}

TEST_F(ColourSample, WhatIsOnTopAnswers) {
  const std::string text = "BT /F1 40 Tf 1 0 0 rg 10 30 Td (Hi) Tj ET ";
  // Render mode 3 paints nothing. The point (0.1, 0.6) then shows the image's lower-left quadrant,
  // which is blue.
  const std::string ocr = "BT 3 Tr /F1 40 Tf 1 0 0 rg 10 30 Td (Hi) Tj ET ";
  struct Case {
    const char* name;
    std::string bytes;
    double x, y;
    const char* source;
    const char* detail;
    int r, g, b;
  };
  const Case cases[] = {
      {"white paper", pagePdf("0 0 1 rg 0 0 10 10 re f", {}), 0.5, 0.5, "none",
       kDetailNotFound.data(), 0, 0, 0},
      {"text over an image", pagePdf(kFullPage + text, {quadrants()}), 0.1, 0.5, "path",
       kDetailText.data(), 255, 0, 0},
      {"an OCR layer does not hide the scan", pagePdf(kFullPage + ocr, {quadrants()}), 0.1, 0.6,
       "image", kDetailImage.data(), 0, 0, 255},
      {"a path", pagePdf("0 0 1 rg 0 0 200 100 re f", {}), 0.3, 0.3, "path", kDetailPath.data(), 0,
       0, 255},
      {"an image in a form in a form",
       pagePdf("/Fm1 Do",
               {quadrants(), {"Fm1", "", "/Fm2 Do", true}, {"Fm2", "", kFullPage, true}}),
       0.75, 0.25, "form", kDetailImage.data(), 0, 255, 0},
      {"outside the page reads the nearest edge", pagePdf(kFullPage, {quadrants()}), 7, -3, "image",
       kDetailImage.data(), 0, 255, 0},
  };
  // With an image inside nested forms the source is "form" while the detail still says image. The
  // point (7, -3) lies beyond the right and top edges, so it reads the top-right quadrant, green.
  for (const Case& c : cases) {
    const PageColorSample s = sample(c.bytes, c.x, c.y);
    EXPECT_EQ(s.Source, c.source) << c.name;
    EXPECT_EQ(s.Detail, c.detail) << c.name;
    EXPECT_EQ(s.Found, std::string(c.source) != "none") << c.name;
    EXPECT_EQ(s.R, c.r) << c.name;
    EXPECT_EQ(s.G, c.g) << c.name;
    EXPECT_EQ(s.B, c.b) << c.name;
  }
}

TEST_F(ColourSample, TurnedPagesAnswerThePixelShown) {
  // Turned a quarter clockwise, the page shows its lower-left quadrant (blue) at the top left.
  const PageColorSample s = sample(pagePdf(kFullPage, {quadrants()}, 90), 0.25, 0.25);
  EXPECT_EQ(s.Source, "image");
  EXPECT_EQ(s.B, 255);
  // White also has full blue, so only the red channel tells the blue quadrant from the white one.
  EXPECT_EQ(s.R, 0);
  // A flipped image: the matrix mirrors it, the pixel under the point is still the one shown.
  const PageColorSample flipped =
      sample(pagePdf("q -200 0 0 100 200 0 cm /Im1 Do Q", {quadrants()}), 0.25, 0.25);
  // The matrix puts image position u at x = 200 - 200u, so x = 50 pt is u = 0.75. That is the
  // right half of the top row, green.
  EXPECT_EQ(flipped.G, 255);
  EXPECT_EQ(flipped.R, 0);
}

TEST_F(ColourSample, BlankItemsAndLeftoverFolders) {
  PageItem blank;
  blank.isBlank = true;
  const auto s = samplePDFPageColor(blank, 0.5, 0.5).value();
  EXPECT_FALSE(s.Found);
  EXPECT_EQ(s.Source, "none");
  EXPECT_EQ(s.Detail, kDetailBlank);

  // A temporary folder of this test alone: other tests running beside it make their own.
  const testing::ScopedTempRoot tempRoot;
  auto countFolders = [&tempRoot] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tempRoot.root()))
      if (e.path().filename().string().starts_with("pdf-merge-color-sample-")) ++n;
    return n;
  };
  // Counted once the private root is in place. One successful and one failing call follow, and
  // neither may leave a folder behind.
  const int before = countFolders();
  sample(pagePdf(kFullPage, {quadrants()}), 0.5, 0.5);
  PageItem missing;
  missing.filePath = dir.file("missing.pdf").string();
  EXPECT_FALSE(samplePDFPageColor(missing, 0.5, 0.5).has_value());
  EXPECT_EQ(countFolders(), before);
}

}  // namespace
}  // namespace tarvex::pageobjects
