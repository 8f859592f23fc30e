/*
 * Checks the conversion of image files into one-page PDFs from end to end, and the decoders
 * beneath it on their own. The conversion tests write generated images to a fixture folder, run
 * the bound operation on a fresh App, then look at the result, the working-file registry and the
 * PDF itself, whose structure is read with qpdf and whose look comes from a rendering. The decoder
 * tests pass bytes directly and touch no files. The memory test relies on Linux's /proc and
 * measures the whole process, so nothing else may allocate heavily in the process while it runs.
 */
#include "documents/image_input.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "core/operation_table.hpp"
#include "documents/documents_operations.hpp"
#include "documents/image_decode.hpp"
#include "documents/image_pdf.hpp"
#include "documents/image_test_images.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using test::Rgba;

using testing::ScopedTempRoot;

// Returns a copy made while the lock is still held, so callers can compare the list without
// holding stateMu.
std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

// The default state, zero sizes and an uninitialised handle, stands for a page that was not found.
struct PdfImagePage {
  double widthMM = 0;
  double heightMM = 0;
  // Belongs to the QPDF it was read from, so that object must outlive this struct. The tests
  // declare the QPDF first for this reason.
  QPDFObjectHandle image;  // /Im0 of the page
};

// Reads the only page of an image PDF with qpdf.
PdfImagePage readImagePage(QPDF& pdf, const fs::path& path, int pageIndex = 0) {
  // The caller passes in the QPDF because the returned handle still reads from it.
  pdf.processFile(path.c_str());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  PdfImagePage out;
  // A page index past the end gives the default struct, so the caller's size and stream checks
  // fail instead of the vector being read out of range.
  if (static_cast<int>(pages.size()) <= pageIndex) return out;
  auto page = pages[static_cast<size_t>(pageIndex)].getObjectHandle();
  auto box = page.getKey("/MediaBox");
  // Items 2 and 3 are the upper right corner, which equals the page size only while the box starts
  // at 0 0.
  out.widthMM = units::ptToMM(box.getArrayItem(2).getNumericValue());
  out.heightMM = units::ptToMM(box.getArrayItem(3).getNumericValue());
  out.image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
  return out;
}

// Alpha is not compared: the rendered page has already blended it into the colour.
bool near(Rgba a, Rgba b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgba c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

constexpr Rgba kRed{220, 30, 30};
constexpr Rgba kGreen{30, 200, 60};
constexpr Rgba kBlue{30, 60, 220};
constexpr Rgba kWhite{255, 255, 255};
// Fully transparent, so the white paper is what shows through on the rendered page.
constexpr Rgba kClear{0, 0, 0, 0};

TEST(ImagePageSize, FitsTheImageProportionsToA4) {
  struct Case {
    std::string_view name;
    double widthPx, heightPx;
    double widthMM, heightMM;
  };
  // The image is scaled until it touches A4 turned the same way, upright or lying. For 3000 x 2000
  // the long side becomes 297 mm and the other 297 * 2000 / 3000 = 198; for 2000 x 100 the short
  // side shrinks to 297 * 100 / 2000 = 14.85. Small images grow as well: one pixel fills the 210
  // mm width.
  const Case cases[] = {
      {"landscape photo", 3000, 2000, 297, 198},
      {"square enlarged", 100, 100, 210, 210},
      {"tall strip", 1000, 3000, 99, 297},
      {"very wide: long side wins", 2000, 100, 297, 14.85},
      {"very tall", 100, 2000, 14.85, 297},
      {"a4 proportions exactly", 2100, 2970, 210, 297},
      {"one pixel", 1, 1, 210, 210},
  };
  for (const Case& c : cases) {
    auto size = imagePageSizeMM(c.widthPx, c.heightPx);
    ASSERT_TRUE(size.has_value()) << c.name;
    EXPECT_NEAR(size->widthMM, c.widthMM, 1e-6) << c.name;
    EXPECT_NEAR(size->heightMM, c.heightMM, 1e-6) << c.name;
  }
  // A zero or negative side has no proportions to fit and is reported as an empty image.
  for (const auto& [w, h] : {std::pair{0.0, 10.0}, {10.0, 0.0}, {-5.0, 10.0}}) {
    auto size = imagePageSizeMM(w, h);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error().kind, ErrorKind::empty);
  }
}

// Every format through ConvertImageToPDF: the page size, the route (JPEG bytes kept or pixels
// placed), the soft mask, and what MuPDF shows at the top and the bottom of the page.
TEST(ConvertImageToPDF, ConvertsEveryFormatAndShowsItsPixels) {
  // Four ink amounts in the order C M Y K, with 255 as full ink, so these should render as pure
  // cyan and pure yellow.
  const uint8_t cyanInk[4] = {255, 0, 0, 0};
  const uint8_t yellowInk[4] = {0, 0, 255, 0};
  struct Case {
    std::string_view name;
    std::string fileName;
    std::string bytes;
    double widthMM, heightMM;
    bool bytesKept;  // the JPEG's own bytes are the page image
    bool softMask;
    // Adobe CMYK JPEGs store their inks inverted. As the bytes are kept, the page has to undo that
    // with a /Decode array running from 1 to 0.
    bool invertedDecode;
    Rgba top, bottom;  // expected on the rendered page
  };
  // Page sizes follow the A4 fit: 20 x 40 pixels give 297 * 20 / 40 = 148.5 mm by 297 mm. The two
  // "fake" rows carry a name that contradicts their bytes and must follow the bytes, and the
  // arithmetic-coded JPEG must fall back to the decoded route.
  const std::vector<Case> cases = {
      {"jpeg rgb", "photo.jpg", test::makeJpegRgb(300, 200, kRed, kGreen), 297, 198, true, false,
       false, kRed, kGreen},
      {"adobe cmyk jpeg", "print.jpeg", test::makeAdobeCmykJpeg(64, 64, cyanInk, yellowInk), 210,
       210, true, false, true, Rgba{0, 255, 255}, Rgba{255, 255, 0}},
      {"png with alpha", "logo.png", test::makePng(100, 100, kClear, kBlue), 210, 210, false, true,
       false, kWhite, kBlue},
      {"gif", "anim.gif", test::makeGif(100, 300, kRed, kBlue), 99, 297, false, false, false, kRed,
       kBlue},
      {"bmp bottom-up rows", "scan.BMP", test::makeBmp24(30, 20, kGreen, kRed), 297, 198, false,
       false, false, kGreen, kRed},
      {"tiff", "scan.tiff", test::makeTiff(40, 40, kBlue, kGreen), 210, 210, false, false, false,
       kBlue, kGreen},
      {"webp", "web.webp", test::makeWebP(20, 40, kGreen, kBlue), 148.5, 297, false, false, false,
       kGreen, kBlue},
      {"png named .jpg goes the png way", "fake.jpg", test::makePng(40, 40, kRed, kBlue), 210, 210,
       false, false, false, kRed, kBlue},
      {"jpeg named .png is kept", "fake.png", test::makeJpegRgb(40, 40, kBlue, kRed), 210, 210,
       true, false, false, kBlue, kRed},
      {"arithmetic jpeg is decoded instead", "arith.jpg",
       test::makeJpegRgb(40, 40, kRed, kGreen, test::JpegCoding::Arithmetic), 210, 210, false,
       false, false, kRed, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A temp root and an App per case, so the registry comparison below sees the files of this
    // conversion only.
    ScopedTempRoot temp;
    testing::FixtureDir dir;
    const fs::path imagePath = dir.file(c.fileName);
    test::writeFile(imagePath, c.bytes);
    App app;

    // The blanks around the path must be trimmed, yet the message has to show the file name
    // exactly as written, such as scan.BMP with its capitals.
    auto result = ConvertImageToPDF(app, "  " + imagePath.string() + " ");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->pageCount, 1);
    EXPECT_EQ(result->message, c.fileName + " 그림을 PDF 페이지로 변환했습니다.");
    const fs::path pdfPath = result->filePath;
    EXPECT_EQ(pdfPath.filename(), "image.pdf");
    EXPECT_TRUE(pdfPath.parent_path().filename().string().starts_with("tarvex-image-page-"));
    ASSERT_TRUE(testing::checkWithQpdfTool(pdfPath).has_value());

    // The order matters: the PDF, then the PNG if the image was decoded, then the folder. For an
    // embedded JPEG the exact comparison also proves that no PNG was registered.
    std::vector<std::string> expected = {pdfPath.string()};
    if (!c.bytesKept) expected.push_back((pdfPath.parent_path() / "image.png").string());
    expected.push_back(pdfPath.parent_path().string());
    EXPECT_EQ(registryOf(app), expected);
    if (!c.bytesKept) {
      EXPECT_TRUE(fs::is_regular_file(pdfPath.parent_path() / "image.png"));
    }

    // Declared before `page`, whose image handle depends on it until the end of the case.
    QPDF pdf;
    PdfImagePage page = readImagePage(pdf, pdfPath);
    EXPECT_NEAR(page.widthMM, c.widthMM, 0.01);
    EXPECT_NEAR(page.heightMM, c.heightMM, 0.01);
    ASSERT_TRUE(page.image.isStream());
    auto dict = page.image.getDict();
    if (c.bytesKept) {
      EXPECT_EQ(dict.getKey("/Filter").getName(), "/DCTDecode");
      // The raw stream data is what the file stores before any filter is applied, so equality with
      // the input proves the JPEG was not encoded again.
      const auto raw = page.image.getRawStreamData();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                c.bytes);
    } else {
      EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceRGB");
    }
    // Checked in both directions: only the sample with transparent pixels may carry a soft mask.
    EXPECT_EQ(dict.hasKey("/SMask"), c.softMask);
    EXPECT_EQ(dict.hasKey("/Decode"), c.invertedDecode);
    if (c.invertedDecode) {
      EXPECT_EQ(dict.getKey("/Decode").unparse(), "[ 1 0 1 0 1 0 1 0 ]");
    }

    auto rendered = test::renderWithMutool(pdfPath, 1, 20);
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message;
    // Samples lie a quarter and three quarters of the way down, far from both the page edges and
    // the middle, where the two colours meet. A page 100 pixels high is read at rows 25 and 75.
    const Rgba top = rendered->at(rendered->width / 2, rendered->height / 4);
    const Rgba bottom = rendered->at(rendered->width / 2, rendered->height * 3 / 4);
    // The wide tolerance leaves room for JPEG loss and for the conversion from CMYK to RGB. The
    // two expected colours of each case lie much further apart, so a flipped image still fails.
    EXPECT_TRUE(near(top, c.top, 40)) << "top " << describe(top);
    EXPECT_TRUE(near(bottom, c.bottom, 40)) << "bottom " << describe(bottom);
  }
}

TEST(ConvertImageToPDF, RefusesWhatItCannotConvertAndLeavesNothing) {
  ScopedTempRoot temp;
  testing::FixtureDir dir;
  test::writeFile(dir.file("junk.png"), "this is no image at all");
  // The PNG signature takes 8 bytes and the header chunk 25, so a cut at 60 leaves both whole. The
  // file passes the kind check and fails only in the decoder.
  test::writeFile(dir.file("cut.png"), test::makePng(50, 50, kRed, kBlue).substr(0, 60));
  test::writeFile(dir.file("notes.txt"), "text");
  // Valid PNG bytes under a name without an extension: the name alone has to refuse it.
  test::writeFile(dir.file("noext"), test::makePng(4, 4, kRed, kBlue));
  // Its extension is accepted, so the refusal must come from the check that the path is not a
  // folder.
  fs::create_directory(dir.file("folder.png"));
  // A PNG header announcing 40000 x 10 pixels: refused before any pixel memory is taken.
  std::string huge = test::makePng(1, 1, kRed, kRed);
  // The header chunk stores width at bytes 16 to 19 and height at 20 to 23, high byte first.
  // 0x9C40 is 156 * 256 + 64 = 40000.
  huge[16] = 0;
  huge[17] = 0;
  huge[18] = static_cast<char>(0x9C);
  huge[19] = 0x40;  // width 40000
  huge[23] = 10;    // height 10 (was 1)
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is stored
  // high byte first at offset 29. Without a matching value the decoder could refuse the header as
  // damaged, and the size limit would not be what is tested.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  test::writeFile(dir.file("huge.png"), huge);
  // A bitmap header of width 0: no pixels at all, said as the empty image it is.
  test::writeFile(dir.file("zero.bmp"), test::makeBmp24(0, 4, kRed, kBlue));

  struct Case {
    std::string_view name;
    std::string path;
    std::string message;  // exact, or the prefix when `prefixOnly`
    ErrorKind kind;
    bool prefixOnly = false;
  };
  // The rows follow the order of the conversion's own checks: the text, the extension, the file's
  // presence, its leading bytes, then the decode. The row without an extension expects a message
  // that ends after the colon and blank.
  const Case cases[] = {
      {"empty path", "   ", "변환할 그림 파일이 없습니다", ErrorKind::empty},
      {"no extension", dir.file("noext").string(),
       "지원하지 않는 그림 형식입니다: ", ErrorKind::unsupported},
      {"foreign extension", dir.file("notes.txt").string(), "지원하지 않는 그림 형식입니다: .txt",
       ErrorKind::unsupported},
      {"missing file", dir.file("gone.png").string(), "그림 파일을 찾을 수 없습니다: gone.png",
       ErrorKind::notFound},
      {"folder", dir.file("folder.png").string(), "그림 파일을 찾을 수 없습니다: folder.png",
       ErrorKind::notFound},
      {"unknown bytes", dir.file("junk.png").string(),
       "그림 파일 형식 확인 실패: 알 수 없는 그림 형식입니다", ErrorKind::unsupported},
      {"truncated png", dir.file("cut.png").string(),
       "그림 파일 해석 실패: PNG 해석 실패: ", ErrorKind::damaged, true},
      {"too large", dir.file("huge.png").string(), "그림 파일 해석 실패: 그림이 너무 큽니다",
       ErrorKind::tooLarge, true},
      {"no pixels", dir.file("zero.bmp").string(), "그림 크기가 올바르지 않습니다",
       ErrorKind::empty},
  };
  for (const Case& c : cases) {
    App app;
    auto result = ConvertImageToPDF(app, c.path);
    ASSERT_FALSE(result.has_value()) << c.name;
    if (c.prefixOnly) {
      EXPECT_TRUE(result.error().message.starts_with(c.message))
          << c.name << ": " << result.error().message;
    } else {
      EXPECT_EQ(result.error().message, c.message) << c.name;
    }
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_TRUE(registryOf(app).empty()) << c.name;
  }
  // From the unknown bytes on, the cases fail after the working folder has been created, so a
  // count of zero shows that it was removed again. `temp` spans all the cases so that one count
  // covers them.
  EXPECT_EQ(temp.countPrefixed("tarvex-image-page-"), 0);
}

TEST(ConvertImageToPDF, IsBoundUnderItsName) {
  ScopedTempRoot temp;
  testing::FixtureDir dir;
  test::writeFile(dir.file("a.png"), test::makePng(8, 4, kRed, kBlue));
  OperationTable table;
  registerDocumentsOperations(table);
  App app;
  // Goes through the operation table with JSON arguments, so the bound name, the argument
  // conversion and the field names of the answer are tested together.
  auto out = table.call(app, "ConvertImageToPDF", nlohmann::json::array({dir.file("a.png")}));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->at("success"), true);
  EXPECT_EQ(out->at("pageCount"), 1);
  EXPECT_TRUE(fs::is_regular_file(out->at("filePath").get<std::string>()));
  EXPECT_TRUE(table.contains("PDFHasJPEG2000"));
  EXPECT_TRUE(table.contains("RebuildWorkingPDFFromJPEGPages"));
}

TEST(ImageKind, IsDecidedByTheLeadingBytes) {
  struct Case {
    std::string_view name;
    std::string bytes;
    ImageFileKind kind;
  };
  // Samples with a zero byte inside pass their length explicitly, because a string built from the
  // bare literal would end at the first zero. Near misses stand beside the real signatures: RIFF
  // alone is not enough, the form name at byte 8 must be WEBP.
  const Case cases[] = {
      {"jpeg", "\xFF\xD8\xFF\xE0", ImageFileKind::JPEG},
      {"jpeg needs three bytes", "\xFF\xD8", ImageFileKind::Unknown},
      {"png", "\x89PNG\r\n\x1A\n", ImageFileKind::PNG},
      {"png cut short", "\x89PNG\r\n\x1A", ImageFileKind::Unknown},
      {"gif87a", "GIF87a", ImageFileKind::GIF},
      {"gif89a", "GIF89a....", ImageFileKind::GIF},
      {"gif88a is no gif", "GIF88a", ImageFileKind::Unknown},
      {"bmp", "BM", ImageFileKind::BMP},
      {"tiff little-endian", std::string("II*\0", 4), ImageFileKind::TIFF},
      {"tiff big-endian", std::string("MM\0*", 4), ImageFileKind::TIFF},
      {"webp", std::string("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFileKind::WebP},
      {"riff but wave", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ImageFileKind::Unknown},
      {"empty", "", ImageFileKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(imageKindOfBytes(c.bytes), c.kind) << c.name;
}

// Hand-made BMP variants: the header kinds, depths and bit fields a decoder must read, and the
// damaged ones it must refuse. Each image is 2 x 2: row 0 (top) red, green; row 1 blue, white.
TEST(BmpDecoder, ReadsTheCommonVariantsAndRefusesDamage) {
  // Appends the low byte first, as BMP stores its numbers, and drops whatever lies above 16 bits.
  auto le16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto le32 = [&](std::string& s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  // A file with an info header (40 bytes) plus `extra` (masks or palette) and `rows`.
  auto bmp = [&](int32_t height, uint16_t bits, uint32_t compression, const std::string& extra,
                 const std::string& rows, uint32_t colorsUsed = 0) {
    // The file header takes 14 bytes and the info header 40, which gives the 54 used below. The
    // pixels start behind `extra`, so a palette of four entries (16 bytes) moves their offset to
    // 70.
    std::string s = "BM";
    le32(s, static_cast<uint32_t>(54 + extra.size() + rows.size()));
    le32(s, 0);
    le32(s, static_cast<uint32_t>(54 + extra.size()));
    le32(s, 40);
    le32(s, 2);
    // A negative height marks rows stored from the top down. The cast keeps its bit pattern, so -2
    // is written as 0xFFFFFFFE.
    le32(s, static_cast<uint32_t>(height));
    le16(s, 1);
    le16(s, bits);
    le32(s, compression);
    le32(s, static_cast<uint32_t>(rows.size()));
    le32(s, 2835);
    le32(s, 2835);
    le32(s, colorsUsed);
    le32(s, 0);
    return s + extra + rows;
  };
  // Two pixels of three bytes make 6, and BMP rows are padded to a multiple of 4, hence two more
  // zero bytes. The colours are stored as B G R.
  const std::string bgrTop = std::string("\x00\x00\xFF\x00\xFF\x00", 6) + std::string(2, '\0');
  const std::string bgrBottom = std::string("\xFF\x00\x00\xFF\xFF\xFF", 6) + std::string(2, '\0');
  std::string palette;  // red, green, blue, white; each entry is stored B G R 0
  for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) le32(palette, rgb);
  std::string masks565;
  // Five bits of red, six of green and five of blue, with the masks in that order.
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) le32(masks565, m);
  std::string masksArgb;
  // The fourth mask, for the top byte, is what makes alpha part of the image.
  for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) le32(masksArgb, m);
  auto px32 = [&](std::initializer_list<uint32_t> values) {
    std::string s;
    for (uint32_t v : values) le32(s, v);
    return s;
  };
  auto px16 = [&](std::initializer_list<uint32_t> values) {
    std::string s;
    for (uint32_t v : values) le16(s, v);
    return s;
  };

  const std::vector<Rgba> expected = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  struct Case {
    std::string_view name;
    std::string bytes;
    std::vector<Rgba> pixels;  // empty: must fail
    std::string_view error = {};
  };
  // With a positive height the bottom row comes first, so the data begins with blue and white:
  // palette indices 2 and 3, then 0 and 1, each row padded to 4 bytes. In the alpha case only
  // white has 0x80 and must keep it, while top bytes that are all zero without an alpha mask must
  // read as opaque. Among the damaged files, "rows cut short" holds 8 of its 16 pixel bytes,
  // 0xF800 and 0xFFE0 share bits, and a depth of 1 bit allows two palette entries, not four.
  std::vector<Case> cases = {
      {"24 bit bottom-up", bmp(2, 24, 0, "", bgrBottom + bgrTop), expected},
      {"24 bit top-down", bmp(-2, 24, 0, "", bgrTop + bgrBottom), expected},
      {"8 bit palette", bmp(2, 8, 0, palette, std::string("\x02\x03\0\0\x00\x01\0\0", 8), 4),
       expected},
      {"16 bit 565 fields", bmp(2, 16, 3, masks565, px16({0x001F, 0xFFFF, 0xF800, 0x07E0})),
       expected},
      {"32 bit with alpha fields",
       bmp(2, 32, 6, masksArgb, px32({0xFF0000FF, 0x80FFFFFF, 0xFFFF0000, 0xFF00FF00})),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255, 0x80}}},
      {"32 bit unused alpha reads opaque",
       bmp(2, 32, 0, "", px32({0x000000FF, 0x00FFFFFF, 0x00FF0000, 0x0000FF00})), expected},
      {"rows cut short", bmp(2, 24, 0, "", bgrBottom), {}, "BMP 파일이 잘렸습니다"},
      {"run-length coding refused",
       bmp(2, 8, 1, palette, std::string(8, '\0'), 4),
       {},
       "지원하지 않는 BMP 압축 방식입니다: 1"},
      {"odd depth refused",
       bmp(2, 7, 0, "", std::string(8, '\0')),
       {},
       "지원하지 않는 BMP 색 깊이입니다: 7비트"},
      {"overlapping masks refused",
       bmp(2, 16, 3, px32({0xF800, 0xFFE0, 0x001F}), std::string(8, '\0')),
       {},
       "BMP 머리 정보가 올바르지 않습니다"},
      {"palette larger than the depth",
       bmp(2, 1, 0, palette, std::string(8, '\0'), 4),
       {},
       "BMP 색상표가 올바르지 않습니다"},
      {"header only", std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0", 14), {}, "BMP 파일이 잘렸습니다"},
  };
  for (const Case& c : cases) {
    auto image = decodeBMPImage(c.bytes);
    if (c.pixels.empty()) {
      ASSERT_FALSE(image.has_value()) << c.name;
      EXPECT_EQ(image.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message;
    // Fatal checks, because the loop below indexes four pixels directly.
    ASSERT_EQ(image->width, 2u);
    ASSERT_EQ(image->height, 2u);
    for (size_t i = 0; i < 4; ++i) {
      const Rgba got{image->pixels[i * 4], image->pixels[i * 4 + 1], image->pixels[i * 4 + 2],
                     image->pixels[i * 4 + 3]};
      EXPECT_EQ(got, c.pixels[i]) << c.name << " pixel " << i;
    }
  }
}

// Outside bytes never crash a decoder: every format's sample, cut at many lengths and with
// bytes flipped at random (seeded), either decodes or fails with a message.
TEST(ImageDecoders, SurviveTruncatedAndCorruptedInput) {
  const std::vector<std::string> samples = {
      test::makeJpegRgb(24, 16, kRed, kBlue),
      test::makeJpegRgb(24, 16, kRed, kBlue, test::JpegCoding::Arithmetic),
      test::makePng(24, 16, kClear, kBlue),
      test::makeGif(24, 16, kRed, kBlue),
      test::makeBmp24(24, 16, kRed, kBlue),
      test::makeTiff(24, 16, kRed, kBlue),
      test::makeWebP(24, 16, kRed, kBlue),
  };
  // A fixed seed repeats the same damage on each run. Plain remainders are used since the
  // generator's sequence is fixed by the standard, whereas the results of the library's
  // distributions are not.
  std::mt19937 rng(20240611);
  for (size_t s = 0; s < samples.size(); ++s) {
    const std::string& sample = samples[s];
    // The intact sample has to decode first; otherwise the failures below would say nothing about
    // the damage.
    ASSERT_TRUE(decodeImageBytes(sample).has_value()) << "sample " << s;
    // Takes about forty lengths per sample, starting with the empty input. A sample of 800 bytes
    // is cut every 20, and the minimum step of 1 keeps the loop moving for samples under 40 bytes.
    for (size_t cut = 0; cut < sample.size(); cut += std::max<size_t>(1, sample.size() / 40)) {
      auto image = decodeImageBytes(sample.substr(0, cut));
      if (!image) {
        EXPECT_FALSE(image.error().message.empty());
      } else {
        // Damaged input may still decode, but then the buffer must match the announced size at
        // four bytes a pixel, since later steps index it by width and height.
        EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
      }
    }
    for (int round = 0; round < 150; ++round) {
      std::string bytes = sample;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int f = 0; f < flips; ++f) {
        // Keep the signature so the damaged bytes reach the format's own decoder.
        const size_t at = 4 + rng() % (bytes.size() - 4);
        bytes[at] = static_cast<char>(rng() & 0xFF);
      }
      auto image = decodeImageBytes(bytes);
      if (image) {
        EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
      }
    }
  }
}

TEST(ImageDecoders, CapDimensionsBeforeTakingMemory) {
  struct Case {
    uint64_t width, height;
    bool accepted;
  };
  // Two limits are tested at their edges. The pixel count passes at 8000 x 8000 = 64,000,000 and
  // fails at 8000 x 8001 = 64,008,000; a side passes at 30000 and fails at 30001, even when the
  // image holds only 300,010 pixels.
  const Case cases[] = {{30000, 2133, true},   {30000, 2134, false}, {30001, 10, false},
                        {10, 30001, false},    {8000, 8000, true},   {8000, 8001, false},
                        {30000, 13333, false}, {1, 1, true},         {0, 10, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(checkImageDimensions(c.width, c.height).has_value(), c.accepted)
        << c.width << " x " << c.height;
  }
  // A zero side and an oversized image must stay apart, because the conversion passes an empty
  // image's own message on without a prefix.
  EXPECT_EQ(checkImageDimensions(0, 5).error().kind, ErrorKind::empty);
  EXPECT_EQ(checkImageDimensions(8000, 8001).error().kind, ErrorKind::tooLarge);
}

// The peak resident memory since the last reset, and the reset itself (the kernel's high-water
// mark of this process).
int64_t peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; the number parser then passes over the blanks and
    // stops before the unit.
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
  }
  return -1;
}
// Writing 5 to this file makes Linux lower the recorded peak to the current resident size.
void resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A small file may describe a huge image: one image never takes more than 512 MiB on its way to
// a page, and one beyond the pixel cap is refused before its pixels take memory.
TEST(ConvertImageToPDF, OneImageStaysWithinItsMemoryBound) {
  constexpr int64_t kBoundKiB = 512 * 1024;
  struct Case {
    std::string_view name;
    uint32_t width, height;
    bool converted;
    // At the cap the RGBA pixels alone take 8000 * 8000 * 4 = 256,000,000 bytes, about half of the
    // 512 MiB bound. The refused image would need about 1.6 GB, so staying under 64 MiB shows that
    // the refusal came before the allocation.
    int64_t peakKiB;  // at most, above the resident size before
  } cases[] = {
      {"at the pixel cap", 8000, 8000, true, kBoundKiB},
      // 47 KB of file asking for 400 Mpx.
      {"far beyond it", 30000, 13333, false, 64 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScopedTempRoot temp;
    testing::FixtureDir dir;
    const fs::path imagePath = dir.file("scan.png");
    test::writeFile(imagePath, test::makeOneBitPng(c.width, c.height));
    App app;
    // Placed after the image has been generated and written, so that this work is not counted.
    // Read right after the reset, the peak is the resident size before the conversion, and the
    // difference is the conversion's own growth.
    resetPeakResident();
    const int64_t before = peakResidentKiB();
    auto result = ConvertImageToPDF(app, imagePath.string());
    const int64_t grown = peakResidentKiB() - before;
    EXPECT_LT(grown, c.peakKiB);
    // Fatal, because the lines below read either the error or the value and need to know which one
    // is there.
    ASSERT_EQ(result.has_value(), c.converted);
    if (!c.converted) {
      EXPECT_EQ(result.error().kind, ErrorKind::tooLarge) << result.error().message;
      continue;
    }
    QPDF pdf;
    PdfImagePage page = readImagePage(pdf, result->filePath);
    // A gray picture keeps one channel.
    EXPECT_EQ(page.image.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
    // The full pixel width must survive, so the memory bound cannot be met by scaling the image
    // down.
    EXPECT_EQ(page.image.getDict().getKey("/Width").getIntValue(), c.width);
  }
}

}  // namespace
}  // namespace tarvex::documents
