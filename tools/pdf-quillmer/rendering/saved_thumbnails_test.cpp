#include "rendering/saved_thumbnails.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/base64_text.hpp"
#include "pdf/jpeg_header.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "rendering/page_image_codec.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::TestPdf;

std::string listJpeg(int width, int height) {
  return graytest::encodeTestJpeg(width, height, 3,
                                  std::string(static_cast<size_t>(width) * height * 3, '\x60'), 72);
}

// Pages of 200 x 200 pt; `thumbs` gives page i a /Thumb of raw gray samples (as PNG they come
// back from the extraction and must be turned into a JPEG).
fs::path writePages(const testing::FixtureDir& dir, const std::string& name, int pages,
                    bool thumbs = false) {
  TestPdf doc;
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle page = doc.addPage("0 0 1 rg 0 0 100 100 re f", "");
    if (thumbs) {
      page.replaceKey("/Thumb", doc.flateStream("<< /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                                "/BitsPerComponent 8 >>",
                                                std::string(16, '\x40')));
    }
  }
  const fs::path path = dir.file(name);
  EXPECT_TRUE(doc.write(path));
  return path;
}

PageItem itemOf(const fs::path& source, int64_t pageNo) {
  PageItem item;
  item.filePath = source.string();
  item.pageNo = pageNo;
  item.widthMM = item.heightMM = 70.56;
  return item;
}

// The /Thumb of each page as its JPEG header says: width, or 0 when the page has none.
std::vector<uint32_t> thumbWidths(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<uint32_t> out;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle thumb = page.getKey("/Thumb");
    if (!thumb.isStream()) {
      out.push_back(0);
      continue;
    }
    EXPECT_EQ(thumb.getDict().getKey("/Filter").getName(), "/DCTDecode");
    auto raw = thumb.getRawStreamData();
    auto header = pdf::readJpegHeader(
        std::string_view(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
    out.push_back(header ? header->width : 1);
  }
  return out;
}

size_t leftovers(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".pdf-thumb-")) ++n;
  }
  return n;
}

TEST(SavedThumbnails, WritesListThumbnailsKeepsSourceOnesAndSkipsUnreadableOnes) {
  testing::FixtureDir dir;
  const fs::path source = writePages(dir, "source.pdf", 2, /*thumbs=*/true);
  const fs::path saved = writePages(dir, "saved.pdf", 4);

  std::vector<PageItem> items = {itemOf(source, 1), itemOf(source, 2), itemOf(source, 1),
                                 itemOf(source, 2)};
  items[0].thumbnailJpeg = encodeBase64(listJpeg(12, 12));  // the grid's picture
  // items[1] unchanged: keeps the source's thumbnail
  items[2].rotation = 90;                                      // turned: the source's is wrong
  items[3].thumbnailJpeg = encodeBase64("not a jpeg at all");  // undecodable: skipped

  auto count = applySavedPageThumbnails(saved, items);
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(count->written, 2);
  EXPECT_EQ(count->skipped, 1);
  EXPECT_EQ(thumbWidths(saved), (std::vector<uint32_t>{12, 4, 0, 0}));
  EXPECT_TRUE(testing::checkWithQpdfTool(saved));
  EXPECT_EQ(leftovers(dir.path()), 0u);

  // Page 2 now carries its thumbnail: without a list thumbnail it keeps it, with one it is
  // replaced.
  items[1].filePath = saved.string();
  auto again = applySavedPageThumbnails(saved, std::vector<PageItem>{items[0], items[1]});
  ASSERT_TRUE(again);
  EXPECT_EQ(thumbWidths(saved)[1], 4u);
  items[1].thumbnailJpeg = encodeBase64(listJpeg(20, 20));
  ASSERT_TRUE(applySavedPageThumbnails(saved, std::vector<PageItem>{items[0], items[1]}));
  EXPECT_EQ(thumbWidths(saved)[1], 20u);
}

// A save's merged document holds copies of its items' pages: a page that came without a
// thumbnail has none in its source either, so the source is not opened to look (here it would
// find one: the document is not such a copy, which shows that nothing was looked up).
TEST(SavedThumbnails, PagesCopiedFromTheirItemsAreNotLookedUpInTheirSources) {
  testing::FixtureDir dir;
  const fs::path source = writePages(dir, "source.pdf", 2, /*thumbs=*/true);
  const fs::path saved = writePages(dir, "saved.pdf", 2);
  std::vector<PageItem> items = {itemOf(source, 1), itemOf(source, 2)};
  items[0].thumbnailJpeg = encodeBase64(listJpeg(12, 12));
  struct Case {
    SavedPagesOrigin origin;
    std::vector<uint32_t> widths;
  };
  for (const Case& c : {Case{SavedPagesOrigin::copiedFromItems, {12, 0}},
                        Case{SavedPagesOrigin::unknown, {12, 4}}}) {
    SCOPED_TRACE(static_cast<int>(c.origin));
    QPDF pdf;
    pdf.processFile(saved.c_str());
    auto count = attachSavedPageThumbnails(pdf, items, c.origin);
    ASSERT_TRUE(count) << count.error().message;
    const fs::path out = dir.file("attached.pdf");
    ASSERT_TRUE(pdf::writePdf(pdf, out));
    EXPECT_EQ(thumbWidths(out), c.widths);
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
  }
}

TEST(SavedThumbnails, NothingToWriteLeavesTheFileUntouched) {
  testing::FixtureDir dir;
  const fs::path saved = writePages(dir, "saved.pdf", 2);
  const std::string before = testing::fileBytes(saved);
  PageItem blank;
  blank.isBlank = true;
  PageItem cropped = itemOf(saved, 1);
  cropped.cropLeft = 0.1;
  cropped.cropRight = cropped.cropTop = 1;
  PageItem tiny = itemOf(saved, 2);
  tiny.rotation = 180;
  tiny.thumbnailJpeg = encodeBase64("abc");  // three bytes count as none
  EXPECT_FALSE(savedPageThumbnailsNeeded(std::vector<PageItem>{blank, cropped}));
  const std::vector<PageItem> items = {blank, tiny};
  auto count = applySavedPageThumbnails(saved, items);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->written, 0);
  // A reusable page of a source without thumbnails: read, but nothing attached.
  ASSERT_TRUE(applySavedPageThumbnails(saved, std::vector<PageItem>{itemOf(saved, 1), cropped}));
  EXPECT_EQ(testing::fileBytes(saved), before);
  EXPECT_EQ(leftovers(dir.path()), 0u);
  EXPECT_FALSE(existingPageThumbReusable(cropped));
}

TEST(SavedThumbnails, CloneImageCopiesPixelsIntoRgba) {
  Bitmap rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.stride = 8;  // padded rows
  rgb.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  const Bitmap copy = cloneImage(rgb);
  EXPECT_EQ(copy.format, PixelFormat::rgba);
  EXPECT_EQ(copy.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_TRUE(cloneImage(Bitmap{}).pixels.empty());
}

}  // namespace
}  // namespace tarvex::rendering
