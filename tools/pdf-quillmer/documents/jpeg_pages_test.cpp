/*
 * Checks the base64 decoding, the token search and the PDF rebuild, mostly with tables of named
 * cases. Images are generated in memory, and files go to a fixture directory or a scoped temp
 * root, where leftovers can be counted. The rebuild tests call the bound operation on an App, then
 * look at its result, the registry and the file itself through qpdf. Failure cases compare message
 * texts, so rewording a message in the code means changing it here too.
 */
#include "documents/jpeg_pages.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/base64_text.hpp"
#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "documents/documents_operations.hpp"
#include "documents/image_test_images.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using test::Rgba;

using testing::ScopedTempRoot;

// Takes stateMu because results are registered under it, and returns a copy so the caller can
// compare without holding the lock.
std::vector<std::string> registryOf(App& app) {
  std::lock_guard lock(app.stateMu);
  return app.workingFiles;
}

TEST(DecodeJPEGBase64, AcceptsPlainAndDataUrlTextOfJpegsOnly) {
  const std::string jpeg = test::makeJpegRgb(8, 8, {255, 0, 0}, {0, 0, 255});
  const std::string png = test::makePng(8, 8, {255, 0, 0}, {0, 0, 255});
  struct Case {
    std::string_view name;
    std::string text;
    std::string bytes;  // empty: must fail with `error` (as a prefix)
    std::string error = {};
  };
  // The two-byte case sits right at the limit: FF D8 alone has the correct start but is not more
  // than 2 bytes. The last case fails inside decodeBase64, whose message comes through without a
  // JPEG-specific text.
  const Case cases[] = {
      {"plain", encodeBase64(jpeg), jpeg},
      {"data url", "data:image/jpeg;base64," + encodeBase64(jpeg), jpeg},
      {"surrounded by spaces", "\n  " + encodeBase64(jpeg) + " \t", jpeg},
      {"empty", "  ", "", "빈 이미지 데이터"},
      {"png", encodeBase64(png), "", "JPEG 형식이 아닙니다"},
      {"two bytes only", encodeBase64("\xFF\xD8"), "", "JPEG 형식이 아닙니다"},
      {"not base64", "data:image/jpeg;base64,/9j/4A%%", "", "base64 데이터가 올바르지 않습니다"},
  };
  for (const Case& c : cases) {
    auto bytes = decodeJPEGBase64(c.text);
    // Empty expected bytes mark a failure case. The message is compared as a prefix because the
    // base64 error goes on with the position of the bad character.
    if (c.bytes.empty()) {
      ASSERT_FALSE(bytes.has_value()) << c.name;
      EXPECT_TRUE(bytes.error().message.starts_with(c.error))
          << c.name << ": " << bytes.error().message;
    } else {
      ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error().message;
      EXPECT_EQ(*bytes, c.bytes) << c.name;
    }
  }
}

TEST(Base64, RoundTripsTheStandardVectorsAndRefusesBadText) {
  // Lengths 0 to 6 cover no padding, one "=" and two. For "f" (0x66) the bits 011001 and 10,
  // filled up to 100000, give 25 and 32, that is "Zg", and "==" completes the group of four.
  const std::pair<std::string_view, std::string_view> vectors[] = {{"", ""},
                                                                   {"f", "Zg=="},
                                                                   {"fo", "Zm8="},
                                                                   {"foo", "Zm9v"},
                                                                   {"foob", "Zm9vYg=="},
                                                                   {"fooba", "Zm9vYmE="},
                                                                   {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(encodeBase64(plain), text);
    auto decoded = decodeBase64(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(*decoded, plain);
  }
  // All 256 byte values, including NUL and those from 0x80 up, which are negative where char is
  // signed.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*decodeBase64(encodeBase64(all)), all);
  EXPECT_EQ(*decodeBase64("Zm9v\r\nYmFy"), "foobar");  // line breaks of wrapped encoders

  // Covers incomplete groups, misplaced padding, text after the padding, a foreign character and
  // an inner space. Line breaks are accepted above, but a space is not.
  for (std::string_view bad : {"Zm9", "Zg=", "Z===", "=Zg=", "Zg==Zg==", "Zm9v!", "Zm 9v"}) {
    auto decoded = decodeBase64(bad);
    ASSERT_FALSE(decoded.has_value()) << bad;
    EXPECT_EQ(decoded.error().kind, ErrorKind::damaged) << bad;
  }
  // The position in the message is 1-based: "!" has index 4 and is reported as the 5th character.
  EXPECT_EQ(decodeBase64("Zm9v!").error().message,
            "base64 데이터가 올바르지 않습니다 (5번째 문자)");
}

TEST(FileContainsAnyToken, FindsTokensAcrossChunkBoundaries) {
  testing::FixtureDir dir;
  // Must equal kTokenChunkBytes in jpeg_pages.cpp, which is not visible here. If only one of them
  // changes, the cases still pass but no longer straddle a boundary.
  constexpr size_t kChunk = 65536;
  constexpr std::string_view kTokens[] = {"/JPXDecode", "/JBIG2Decode"};
  struct Case {
    std::string_view name;
    size_t offset;  // where the token starts; npos: absent
    std::string_view token;
    bool found;
  };
  // Offsets are chosen by what falls before the boundary: kChunk - 1 leaves "/", kChunk - 6 leaves
  // "/JBIG2", and kChunk - 12 the whole 12-byte token. The third-chunk case splits "/JP" from
  // "XDecode" after the window has already been trimmed once.
  const Case cases[] = {
      {"first chunk", 100, "/JPXDecode", true},
      {"split one byte before the boundary", kChunk - 1, "/JBIG2Decode", true},
      {"split in the middle", kChunk - 6, "/JBIG2Decode", true},
      {"ends exactly at the boundary", kChunk - 12, "/JBIG2Decode", true},
      {"starts at the boundary", kChunk, "/JPXDecode", true},
      {"third chunk split", 2 * kChunk - 3, "/JPXDecode", true},
      {"near miss is not a token", 500, "/JPXDecod", false},
      {"absent", std::string::npos, "", false},
  };
  for (const Case& c : cases) {
    // Lower-case "x" occurs in neither token, so a hit can only come from the planted text. The
    // replacement has the token's own length, which keeps the file at exactly three chunks.
    std::string bytes(3 * kChunk, 'x');
    if (c.offset != std::string::npos) bytes.replace(c.offset, c.token.size(), c.token);
    const fs::path path = dir.file("tokens.bin");
    test::writeFile(path, bytes);
    auto found = fileContainsAnyToken(path, kTokens);
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(*found, c.found) << c.name;
  }
  // Without tokens an existing file gives false, while a missing file gives an error and not
  // false.
  EXPECT_FALSE(*fileContainsAnyToken(dir.file("tokens.bin"), {}));
  EXPECT_FALSE(fileContainsAnyToken(dir.file("missing.bin"), kTokens).has_value());
}

TEST(PDFHasJPEG2000, ChecksThePathThenSearchesTheRawBytes) {
  testing::FixtureDir dir;
  // Not a complete PDF: it has no cross-reference table or page tree. That is enough, since the
  // search reads raw bytes and never parses.
  test::writeFile(dir.file("jpx.pdf"), "%PDF-1.7\n1 0 obj << /Filter /JPXDecode >> endobj\n");
  ASSERT_TRUE(testing::writeFixturePdf(dir.file("plain.pdf"), {testing::pageMM(210, 297)}));
  App app;
  // The leading space checks that the path is trimmed before the file is opened. An error result
  // equals neither true nor false, so it would fail these comparisons too.
  EXPECT_EQ(PDFHasJPEG2000(" " + dir.file("jpx.pdf").string()), true);
  EXPECT_EQ(PDFHasJPEG2000(dir.file("plain.pdf").string()), false);
  // This file is never written, so the refusal comes from the path check and not from opening it.
  auto bad = PDFHasJPEG2000(dir.file("image.png").string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(bad.error().message, "PDF 파일이 아닙니다: image.png");
}

TEST(RebuildWorkingPDFFromJPEGPages, PutsEachJpegOnAPageOfItsSize) {
  ScopedTempRoot temp;
  App app;
  const std::string first = test::makeJpegRgb(40, 60, {255, 0, 0}, {0, 255, 0});
  const std::string second = test::makeJpegRgb(30, 30, {0, 0, 255}, {0, 0, 255});
  std::vector<JPEGPageImage> pages = {
      {"data:image/jpeg;base64," + encodeBase64(first), 100, 150},
      {encodeBase64(second), 0, -3},  // sides not above 0 take A4's
  };
  auto result = RebuildWorkingPDFFromJPEGPages(app, pages);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->pageCount, 2);
  EXPECT_EQ(result->message,
            "JPEG 2000/JBIG2 이미지를 JPEG로 변환해 2페이지 호환 PDF를 만들었습니다.");
  EXPECT_TRUE(fs::path(result->filePath).filename().string().starts_with("pdf-merge-jpx-compat-"));
  // Exactly one entry, equal to the returned path: the rebuild registers its result once and
  // nothing else.
  EXPECT_EQ(registryOf(app), std::vector<std::string>{result->filePath});
  ASSERT_TRUE(testing::checkWithQpdfTool(result->filePath).has_value());

  QPDF pdf;
  pdf.processFile(result->filePath.c_str());
  auto all = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(all.size(), 2u);
  const std::pair<double, double> sizes[] = {{100, 150}, {210, 297}};
  const std::string* bytes[] = {&first, &second};
  for (size_t i = 0; i < 2; ++i) {
    auto page = all[i].getObjectHandle();
    // Items 2 and 3 are the upper right corner, which equals the page size for a box starting at 0
    // 0.
    auto box = page.getKey("/MediaBox");
    EXPECT_NEAR(units::ptToMM(box.getArrayItem(2).getNumericValue()), sizes[i].first, 0.01);
    EXPECT_NEAR(units::ptToMM(box.getArrayItem(3).getNumericValue()), sizes[i].second, 0.01);
    auto image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
    // Raw stream data is what the file stores before any filter is applied, so equality shows that
    // the JPEG was embedded without being encoded again.
    auto raw = image.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
              *bytes[i]);
  }
}

TEST(RebuildWorkingPDFFromJPEGPages, FailsNamingThePageAndLeavesNoFile) {
  ScopedTempRoot temp;
  const std::string jpeg = encodeBase64(test::makeJpegRgb(8, 8, {255, 0, 0}, {0, 0, 255}));
  const std::string png = encodeBase64(test::makePng(8, 8, {255, 0, 0}, {0, 0, 255}));
  struct Case {
    std::string_view name;
    std::vector<JPEGPageImage> pages;
    std::string message;
  };
  // FF D8 FF D9 passes the start-byte check with its 4 bytes and fails only when the header is
  // read, hence the placement message. The page 2 cases put a good page first, so they fail with
  // one page already in the builder.
  const Case cases[] = {
      {"no pages", {}, "변환할 페이지가 없습니다"},
      {"png on page 1", {{png, 0, 0}}, "1페이지 JPEG 디코드 실패: JPEG 형식이 아닙니다"},
      {"empty page 2", {{jpeg, 0, 0}, {"", 0, 0}}, "2페이지 JPEG 디코드 실패: 빈 이미지 데이터"},
      {"jpeg without frame on page 2",
       {{jpeg, 0, 0}, {encodeBase64("\xFF\xD8\xFF\xD9"), 0, 0}},
       "2페이지 배치 실패: JPEG 프레임 정보가 없습니다"},
  };
  for (const Case& c : cases) {
    // A fresh App for each case, so an entry in the registry could only come from that case.
    App app;
    auto result = RebuildWorkingPDFFromJPEGPages(app, c.pages);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_TRUE(registryOf(app).empty()) << c.name;
  }
  // Counted once after all cases. Apart from "no pages", each case fails after the output file was
  // reserved, so this checks that the file is removed again.
  EXPECT_EQ(temp.countPrefixed("pdf-merge-jpx-compat-"), 0);
}

}  // namespace
}  // namespace tarvex::documents
