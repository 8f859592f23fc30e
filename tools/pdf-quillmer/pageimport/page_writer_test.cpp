/*
 * Exercises the page writer from the outside: small documents are drawn, written to a fixture
 * directory and then judged by their rendered pixels, their extracted text or the PDF objects read
 * back through qpdf. Template tests first write a source PDF, import its page and compare or
 * sample the rendered result. Pixel samples stay a few pixels inside the edges of the drawn
 * shapes, so smoothing at the borders does not count. Failures are checked at the place they
 * surface, either in the returned Result or in the error that `write` reports.
 */
#include "pageimport/page_writer.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/stamp_font.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/jpeg_codec.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
using testing::Rgb;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// qpdf loads objects from the file as they are asked for, so the file must stay in place while the
// returned document is in use. A file it cannot open or parse throws, which fails the running
// test.
std::unique_ptr<QPDF> readBack(const fs::path& path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->processFile(path.c_str());
  return pdf;
}

// A solid-colour baseline JPEG.
std::string solidJpeg(int width, int height, Rgb color) {
  std::string samples;
  // Three interleaved bytes per pixel: a 16 x 8 image needs 384.
  samples.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int i = 0; i < width * height; ++i) {
    samples += static_cast<char>(color.r);
    samples += static_cast<char>(color.g);
    samples += static_cast<char>(color.b);
  }
  auto jpeg = pdf::encodeJpeg(
      {.width = width, .height = height, .components = 3, .samples = samples, .quality = 95});
  // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value. After a
  // failed encoding the empty string goes back to the caller, with the failure already recorded.
  EXPECT_TRUE(jpeg) << jpeg.error().message;
  return jpeg ? *jpeg : std::string();
}

// Share of pixels that differ by more than `tolerance` in any channel.
double differingShare(const testing::RenderedPage& a, const testing::RenderedPage& b,
                      int tolerance = 60) {
  // Pages of different sizes count as wholly different, so a template with its width and height
  // swapped fails every bound below 1.
  if (a.width != b.width || a.height != b.height) return 1;
  int differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = a.at(x, y);
      const Rgb q = b.at(x, y);
      // One channel over the tolerance is enough. Smoothed edge pixels may drift a little, while
      // red against white differs by 255 in two channels.
      if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
          std::abs(p.b - q.b) > tolerance) {
        ++differing;
      }
    }
  }
  return static_cast<double>(differing) / (a.width * a.height);
}

TEST(PageWriterText, KoreanTextIsEmbeddedAsCompositeFontAndReadsBack) {
  tarvex::testing::FixtureDir dir;
  const fs::path fontPath = defaultStampFontPath();
  // The test depends on a font installed on the machine and stops here without one.
  ASSERT_FALSE(fontPath.empty()) << "NanumGothic or DejaVu Sans must be installed";
  const std::string line = "안녕하세요 TarvexPDF 도장 2024";

  PageWriter writer(WriterUnit::mm);
  writer.addPage(210, 297);
  ASSERT_TRUE(writer.addUTF8Font("Body", fontPath));
  ASSERT_TRUE(writer.setFont("Body", 24));
  writer.setFillColor(WriterColor::rgb(0, 0, 0));
  writer.text(20, 40, line);
  // Only a lower bound, as the width depends on the font that was found; it still catches the 0
  // that is returned when no font is set.
  EXPECT_GT(writer.textWidth(line), 50.0);  // mm; 24 pt text of 20-odd characters
  const fs::path out = dir.file("text.pdf");
  ASSERT_TRUE(writer.write(out));

  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(out));
  auto text = testing::extractText(out);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find(line), std::string::npos) << *text;

  auto pdf = readBack(out);
  QPDFObjectHandle firstPage = pdf->getAllPages().front();
  // /F1 is the resource name the writer gives the first font, not the family name "Body".
  QPDFObjectHandle font = firstPage.getKey("/Resources").getKey("/Font").getKey("/F1");
  EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type0");
  // With /Identity-H the page content holds two-byte glyph codes instead of characters, so
  // /ToUnicode is what lets a reader turn them back into the text searched for above.
  EXPECT_EQ(font.getKey("/Encoding").getName(), "/Identity-H");
  EXPECT_TRUE(font.getKey("/ToUnicode").isStream());
  QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType2");
  EXPECT_TRUE(cid.getKey("/W").isArray());
  EXPECT_TRUE(cid.getKey("/FontDescriptor").getKey("/FontFile2").isStream());
  // The subset keeps the file small: the whole NanumGothic is over 4 MB.
  EXPECT_LT(fs::file_size(out), 200u * 1024u);
}

// The embedded font file of the document's first page.
std::string embeddedFontFile(const fs::path& path) {
  auto pdf = readBack(path);
  QPDFObjectHandle page = pdf->getAllPages().front();
  QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
  QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
  // The decoded stream, so that the comparison is between font bytes and not between their
  // compressed forms. The string is built with an explicit size because font data contains zero
  // bytes.
  auto data = cid.getKey("/FontDescriptor").getKey("/FontFile2").getStreamData();
  return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// Documents that share a font's subsets embed for the same glyphs the very file a document of
// its own cuts, and for other glyphs a cut of their own; every text reads back as written.
TEST(PageWriterText, SharedSubsetsGiveEachDocumentTheFileItWouldCut) {
  tarvex::testing::FixtureDir dir;
  const fs::path fontPath = defaultStampFontPath();
  ASSERT_FALSE(fontPath.empty()) << "NanumGothic or DejaVu Sans must be installed";
  auto read = pdf::readFileBytes(fontPath);
  ASSERT_TRUE(read);
  const auto bytes = std::make_shared<const std::string>(std::move(*read));
  const auto subsets = std::make_shared<FontSubsets>();
  // Writes one document with one label and returns the font file embedded in it. With a null
  // `shared` the document cuts its subset alone, which gives the reference for the sharing runs.
  const auto write = [&](const std::string& name, const std::string& label,
                         std::shared_ptr<FontSubsets> shared) {
    PageWriter writer(WriterUnit::mm);
    writer.addPage(100, 50);
    EXPECT_TRUE(writer.addUTF8FontFromSharedBytes("Body", bytes, std::move(shared)));
    EXPECT_TRUE(writer.setFont("Body", 12));
    writer.text(10, 20, label);
    const fs::path out = dir.file(name);
    EXPECT_TRUE(writer.write(out));
    auto text = testing::extractText(out);
    EXPECT_TRUE(text && text->find(label) != std::string::npos) << name;
    return embeddedFontFile(out);
  };
  const std::string alone = write("alone.pdf", "- 12 -", nullptr);
  const std::string first = write("first.pdf", "- 12 -", subsets);
  // "- 21 -" uses the same glyphs as "- 12 -" (hyphen, space, 1 and 2) in another order, so the
  // subset must depend on the set of glyphs and not on the text.
  const std::string again = write("again.pdf", "- 21 -", subsets);
  const std::string other = write("other.pdf", "- 34 쪽 -", subsets);
  EXPECT_EQ(first, alone);
  EXPECT_EQ(again, alone) << "the same glyphs share one cut";
  EXPECT_NE(other, alone);
  // The same label cut without sharing must match the cut made after two other documents had used
  // the shared store: no glyph of theirs may leak into it.
  EXPECT_EQ(write("other-alone.pdf", "- 34 쪽 -", nullptr), other);
}

TEST(PageWriterText, TextWithoutAFontIsReportedByWrite) {
  tarvex::testing::FixtureDir dir;
  PageWriter writer;
  writer.addPage(100, 100);
  // `text` returns nothing, so the mistake can only be kept in the writer until `write` hands it
  // out.
  writer.text(10, 10, "x");
  auto st = writer.write(dir.file("never.pdf"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ErrorKind::internal);
  EXPECT_EQ(st.error().message, "글꼴을 고르지 않고 글자를 쓸 수 없습니다");
  // The recorded error stops `write` before it creates the output.
  EXPECT_FALSE(fs::exists(dir.file("never.pdf")));
}

TEST(PageWriterText, NonTrueTypeFontIsRefused) {
  tarvex::testing::FixtureDir dir;
  // A valid PDF under a .ttf name: the font has to be refused for its bytes, whatever the
  // extension says. A refused font must not leave its family registered either.
  const fs::path notAFont = dir.file("notes.ttf");
  ASSERT_TRUE(tarvex::testing::writeFixturePdf(notAFont, {tarvex::testing::pageMM(10, 10)}));
  PageWriter writer;
  EXPECT_FALSE(writer.addUTF8Font("X", notAFont));
  EXPECT_FALSE(writer.hasFont("X"));
}

// The same drawing expressed in points and in millimetres lands on the same pixels; y runs
// downwards from the top edge.
TEST(PageWriterGeometry, ShapesAndClipsLandWhereDrawnFromTheTopLeft) {
  struct Case {
    const char* name;
    WriterUnit unit;
    double perPt;  // writer units per point
  };
  // Each coordinate below is given in points and multiplied by `perPt`, so 200 pt become about
  // 70.56 mm. Both cases thus describe one drawing and share the same pixel checks.
  const Case cases[] = {{"points", WriterUnit::pt, 1.0},
                        {"millimetres", WriterUnit::mm, units::kMMPerPoint}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarvex::testing::FixtureDir dir;
    const double k = c.perPt;
    PageWriter writer(c.unit);
    writer.addPage(200 * k, 100 * k);
    writer.setFillColor(WriterColor::rgb(1, 0, 0));
    writer.rect({20 * k, 10 * k, 40 * k, 30 * k}, PaintStyle::fill);
    // A blue fill over the whole page, clipped to a band 120..150 pt from the left.
    writer.beginClipRect({120 * k, 0, 30 * k, 100 * k});
    writer.setFillColor(WriterColor::rgb(0, 0, 1));
    writer.rect({0, 0, 200 * k, 100 * k}, PaintStyle::fill);
    // Has to bring back the state from before the clip: the line below runs from 0 to 100 pt and
    // would vanish if the band from 120 to 150 pt still applied.
    writer.endClip();
    // A thick gray line 80 pt from the top, after the clip ended.
    writer.setStrokeColor(WriterColor::gray(0));
    writer.setLineWidth(4 * k);
    writer.line(0, 80 * k, 100 * k, 80 * k);
    const fs::path out = dir.file("shapes.pdf");
    ASSERT_TRUE(writer.write(out));
    EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(out));

    auto page = testing::renderPage(out);
    ASSERT_TRUE(page) << page.error().message;
    // The page is rendered at one pixel per point, so the sample areas below read directly as
    // points from the top left.
    ASSERT_EQ(page->width, 200);
    ASSERT_EQ(page->height, 100);
    // The red box covers 20..60 across and 10..40 down; the sample lies two pixels inside it.
    EXPECT_GT(page->share(22, 12, 58, 38, kRed), 0.98);
    EXPECT_GT(page->share(0, 50, 100, 75, kWhite), 0.98);  // below the red box, above the line
    EXPECT_GT(page->share(122, 2, 148, 98, kBlue), 0.98);
    // White to the right of the band, and in the next check to its left, shows that the page-wide
    // blue fill was cut on both sides.
    EXPECT_GT(page->share(152, 0, 200, 100, kWhite), 0.98);
    EXPECT_GT(page->share(100, 0, 118, 100, kWhite), 0.98);
    EXPECT_GT(page->share(5, 79, 95, 81, Rgb{0, 0, 0}), 0.9);
  }
}

TEST(PageWriterGeometry, DrawingBeforeThePageIsAnError) {
  tarvex::testing::FixtureDir dir;
  PageWriter writer;
  writer.rect({0, 0, 10, 10}, PaintStyle::fill);
  // Adding a page afterwards does not clear the error noted by the earlier `rect`, so the document
  // still cannot be written.
  writer.addPage(100, 100);
  ASSERT_TRUE(writer.error().has_value());
  EXPECT_EQ(writer.error()->kind, ErrorKind::internal);
  EXPECT_FALSE(writer.write(dir.file("x.pdf")));

  // The first error stays: drawing on the page that was never added does not replace it.
  PageWriter tooLarge(WriterUnit::mm);
  // 5081 mm, about 14403 pt, is refused as out of bounds and starts no page. The `rect` that
  // follows is then misuse of kind internal, so the kind checked below tells which of the two
  // errors was kept.
  tooLarge.addPage(5081, 100);
  tooLarge.rect({0, 0, 10, 10}, PaintStyle::fill);
  ASSERT_TRUE(tooLarge.error().has_value());
  EXPECT_EQ(tooLarge.error()->kind, ErrorKind::invalidArgument);
  EXPECT_EQ(tooLarge.error()->message, "용지 크기가 올바르지 않습니다");
}

// A source page with a red box in its lower-left quadrant and a blue one in its upper-right.
tarvex::testing::FixturePage quadrantPage(int rotate, std::optional<tarvex::testing::Box> crop) {
  tarvex::testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.cropBox = crop;
  page.rotate = rotate;
  // These are PDF coordinates, with y upwards. Two colours on one diagonal of a 2:1 page mean that
  // no quarter turn or mirroring maps the picture onto itself, so a wrong one shows up in the
  // pixels.
  page.content = "1 0 0 rg 0 0 100 50 re f 0 0 1 rg 100 50 100 50 re f\n";
  return page;
}

// Oracle: MuPDF's own rendering of the source page (it applies /Rotate and the crop box); the
// template drawn at its natural size must look the same.
TEST(PageWriterTemplates, TemplateShowsThePageAsAViewerShowsIt) {
  struct Case {
    const char* name;
    int rotate;
    std::optional<tarvex::testing::Box> crop;
    const char* box;
  };
  // The cropped rows ask for "/CropBox" because the oracle shows just that area: 130 x 70 pt, or
  // 70 x 130 once turned by 90. The empty name and "/MediaBox" mean the same box.
  const Case cases[] = {
      {"plain", 0, std::nullopt, ""},
      {"turned 90", 90, std::nullopt, "/MediaBox"},
      {"turned 180", 180, std::nullopt, "/MediaBox"},
      {"turned 270", 270, std::nullopt, "/MediaBox"},
      {"cropped", 0, tarvex::testing::Box{50, 20, 180, 90}, "/CropBox"},
      {"cropped and turned", 90, tarvex::testing::Box{50, 20, 180, 90}, "/CropBox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarvex::testing::FixtureDir dir;
    const fs::path src = dir.file("src.pdf");
    ASSERT_TRUE(tarvex::testing::writeFixturePdf(src, {quadrantPage(c.rotate, c.crop)}));
    auto source = readBack(src);

    PageWriter writer;
    auto id = writer.importPage(*source, 1, c.box);
    ASSERT_TRUE(id) << id.error().message;
    const TemplateSize size = *writer.templateSize(*id);
    // The page takes the template's reported size, so a wrong size also fails the comparison: the
    // two renderings would differ in width or height.
    writer.addPage(size.widthPt, size.heightPt);
    writer.useTemplate(*id, TopLeftRect{0, 0, size.widthPt, size.heightPt});
    const fs::path out = dir.file("out.pdf");
    ASSERT_TRUE(writer.write(out));
    EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(out));

    auto expected = testing::renderPage(src);
    auto actual = testing::renderPage(out);
    ASSERT_TRUE(expected && actual);
    // On a 200 x 100 page this allows fewer than 400 differing pixels, enough for edges but far
    // less than a misplaced 100 x 50 quadrant.
    EXPECT_LT(differingShare(*expected, *actual), 0.02);
  }
}

// Drawing an unturned page turned by the placement looks like the same page turned by /Rotate.
TEST(PageWriterTemplates, PlacementTurnsMatchPageRotation) {
  // -90 goes both into the placement and into the reference page's /Rotate, and the two must still
  // agree.
  for (int turn : {90, 180, 270, -90}) {
    SCOPED_TRACE(turn);
    tarvex::testing::FixtureDir dir;
    const fs::path plain = dir.file("plain.pdf");
    const fs::path turned = dir.file("turned.pdf");
    ASSERT_TRUE(tarvex::testing::writeFixturePdf(plain, {quadrantPage(0, std::nullopt)}));
    ASSERT_TRUE(tarvex::testing::writeFixturePdf(turned, {quadrantPage(turn, std::nullopt)}));
    auto source = readBack(plain);
    PageWriter writer;
    auto id = writer.importPage(*source, 1, "");
    ASSERT_TRUE(id);
    const bool sideways = turn == 90 || turn == 270 || turn == -90;
    // The 200 x 100 source stands upright after a sideways turn, so the page and the box become
    // 100 x 200 and nothing is stretched.
    const double w = sideways ? 100 : 200;
    const double h = sideways ? 200 : 100;
    writer.addPage(w, h);
    writer.useTemplate(*id, TemplatePlacement{{0, 0, w, h}, turn, false, false});
    const fs::path out = dir.file("out.pdf");
    ASSERT_TRUE(writer.write(out));
    auto expected = testing::renderPage(turned);
    auto actual = testing::renderPage(out);
    ASSERT_TRUE(expected && actual);
    EXPECT_LT(differingShare(*expected, *actual), 0.02);
  }
}

TEST(PageWriterTemplates, MirrorFlipsWithinTheBox) {
  tarvex::testing::FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  ASSERT_TRUE(tarvex::testing::writeFixturePdf(src, {quadrantPage(0, std::nullopt)}));
  auto source = readBack(src);
  PageWriter writer;
  auto id = writer.importPage(*source, 1, "");
  ASSERT_TRUE(id);
  writer.addPage(400, 100);
  // The box starts at x = 200, so its centre line (x = 300) is not the page's (x = 200). Mirrored
  // about the page instead, the drawing would land in the left half, which is checked to be white.
  writer.useTemplate(*id, TemplatePlacement{{200, 0, 200, 100}, 0, true, false});
  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(writer.write(out));
  auto page = testing::renderPage(out);
  ASSERT_TRUE(page);
  // Mirrored left to right inside the right half: red now in its lower-right quadrant.
  EXPECT_GT(page->share(305, 55, 395, 95, kRed), 0.95);
  EXPECT_GT(page->share(205, 5, 295, 45, kBlue), 0.95);
  EXPECT_GT(page->share(0, 0, 195, 100, kWhite), 0.98);
}

TEST(PageWriterTemplates, EachSourcePageIsImportedOnce) {
  tarvex::testing::FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  // Two pages with equal content must still get two templates, since they are told apart by page
  // number and not by what they show.
  ASSERT_TRUE(tarvex::testing::writeFixturePdf(
      src, {quadrantPage(0, std::nullopt), quadrantPage(0, std::nullopt)}));
  auto source = readBack(src);
  PageWriter writer;
  auto first = writer.importPage(*source, 1, "");
  auto again = writer.importPage(*source, 0, "/MediaBox");  // page 0 means page 1
  auto second = writer.importPage(*source, 2, "");
  ASSERT_TRUE(first && again && second);
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *second);
  // A page past the end and an unknown box fail through their own Result. Neither becomes the
  // document's recorded error, as the `write` below has to succeed.
  EXPECT_FALSE(writer.importPage(*source, 3, ""));
  EXPECT_FALSE(writer.importPage(*source, 1, "/NoSuchBox"));
  for (int i = 0; i < 2; ++i) {
    writer.addPage(200, 100);
    writer.useTemplate(*first, TopLeftRect{0, 0, 100, 50});
    writer.useTemplate(*first, TopLeftRect{100, 50, 100, 50});
  }
  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(writer.write(out));
  auto pdf = readBack(out);
  int forms = 0;
  for (QPDFObjectHandle obj : pdf->getAllObjects()) {
    if (obj.isStream() && obj.getDict().getKey("/Subtype").isNameAndEquals("/Form")) ++forms;
  }
  // Four draws on two pages share one form. Page 2 was imported but never drawn, so nothing refers
  // to its form, and qpdf writes only objects that can be reached.
  EXPECT_EQ(forms, 1);
}

TEST(PageWriterImages, JpegIsEmbeddedUnchangedAndDrawnInItsBox) {
  tarvex::testing::FixtureDir dir;
  const std::string jpeg = solidJpeg(16, 8, kBlue);
  PageWriter writer;
  writer.addPage(200, 100);
  auto id = writer.addJpeg(jpeg);
  ASSERT_TRUE(id) << id.error().message;
  writer.image(*id, {50, 20, 80, 40});
  // Sixteen bytes, one for each pixel of a 4 x 4 gray image; 0x40 is the 64 expected in the
  // rendering.
  std::string gray(4 * 4, '\x40');
  auto raw = writer.addRawImage(4, 4, 1, gray);
  ASSERT_TRUE(raw);
  writer.image(*raw, {150, 60, 20, 20});
  const fs::path out = dir.file("image.pdf");
  ASSERT_TRUE(writer.write(out));
  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(out));

  auto page = testing::renderPage(out);
  ASSERT_TRUE(page);
  EXPECT_GT(page->share(53, 23, 127, 57, kBlue), 0.95);
  EXPECT_GT(page->share(0, 0, 48, 100, kWhite), 0.98);
  EXPECT_GT(page->share(152, 62, 168, 78, Rgb{64, 64, 64}, 20), 0.95);

  auto pdf = readBack(out);
  QPDFObjectHandle firstPage = pdf->getAllPages().front();
  QPDFObjectHandle image = firstPage.getKey("/Resources").getKey("/XObject").getKey("/Im1");
  EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
  // The raw, undecoded stream has to equal the input byte for byte, which would fail if the image
  // had been decoded and compressed again.
  auto rawData = image.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rawData->getBuffer()), rawData->getSize()),
            jpeg);

  EXPECT_FALSE(writer.addJpeg("not a jpeg"));
  // 4 x 4 pixels with 3 components need 48 bytes and `gray` holds 16.
  EXPECT_FALSE(writer.addRawImage(4, 4, 3, gray));  // too few bytes for RGB
}

// The soft mask decides what shows: the red image covers the blue square where its alpha is
// opaque, lets the blue through where it is 0, and mixes half way between.
TEST(PageWriterImages, AlphaOfAnRgbImageBecomesItsSoftMask) {
  tarvex::testing::FixtureDir dir;
  PageWriter writer;
  writer.addPage(120, 40);
  writer.setFillColor(WriterColor::rgb(0, 0, 1));
  writer.rect({0, 0, 120, 40}, PaintStyle::fill);
  const uint8_t alphas[3] = {0xff, 0x00, 0x80};
  auto id = writer.addRgbImageWithAlpha(3, 2, [&](int, uint8_t* rgb, uint8_t* alpha) {
    for (int x = 0; x < 3; ++x) {
      // Only red is written; green and blue stay 0 because the row buffers are zeroed before each
      // call.
      rgb[x * 3] = 0xff;
      alpha[x] = alphas[x];
    }
  });
  ASSERT_TRUE(id) << id.error().message;
  writer.image(*id, {0, 0, 120, 40});
  const fs::path out = dir.file("alpha.pdf");
  ASSERT_TRUE(writer.write(out));
  EXPECT_TRUE(tarvex::testing::checkWithQpdfTool(out));
  auto page = testing::renderPage(out);
  ASSERT_TRUE(page);
  // Three image columns over 120 pt make stripes 40 pt wide, each sampled 5 pixels inside its
  // borders.
  EXPECT_GT(page->share(5, 5, 35, 35, kRed), 0.95);
  EXPECT_GT(page->share(45, 5, 75, 35, kBlue), 0.95);
  // An alpha of 0x80 is 128/255, about 0.502: red contributes 128 and the blue beneath keeps about
  // 127.
  EXPECT_GT(page->share(85, 5, 115, 35, Rgb{128, 0, 127}, 30), 0.95);

  // A width of 0 is refused through the Result.
  EXPECT_FALSE(writer.addRgbImageWithAlpha(0, 1, [](int, uint8_t*, uint8_t*) {}));
}

}  // namespace
}  // namespace tarvex::pageimport
