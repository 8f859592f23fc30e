/*
 * Builds small PDFs as lists of object strings, saves them, runs recordDocumentFonts on the saved
 * file and judges the result from disk. The pruning cases parse the file again with qpdf and
 * compare the names left in the /Font dictionaries. The last test compares bytes, modification
 * time and directory contents instead, since there the file must not change. Expected names follow
 * from which content stream selects a font through which dictionary, so a change to a fixture's
 * objects has to be traced through to the expected sets.
 */
#include "printprep/font_prune.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/qpdf_io.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixture_objects.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using testing::fixtureStream;
using Keys = std::set<std::string>;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// caller goes on to prune or stat the file. Binary mode keeps line ends, and with them the byte
// offsets inside the PDF, as they were built.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Pages 3..8 over the font dictionaries 10..14 (and a direct one on page 8):
// 3 and 4 share 10; 3 paints Fm1 (15, own fonts 11) and lists the resource-less Fm2 (16)
// without painting it; 4 and 5 (font dictionary 12) paint Fm2; 6 has a checkbox whose /N /On
// state selects F4; 7 selects F2 of its own two.
std::string prunableDocument() {
  // Font entries in this document lead to the one font object 9, so the test tells them apart by
  // dictionary key alone. Pruning may drop a name while object 9 stays in use through another.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] ";
  // A string's place in the list is its object number: the catalog is 1, the font 9, the
  // dictionaries 10 to 14, the forms 15 and 16, the contents 17 and 18. Inserting an object in the
  // middle shifts the references after it. Content 18 serves pages 4 and 5, so /F2 is also noted
  // against dictionary 12, which has no such entry; that changes nothing there.
  return testing::pdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>",
      page + "/Resources << /Font 10 0 R /XObject << /Fm1 15 0 R /Fm2 16 0 R >> >> /Contents 17 0 "
             "R >>",
      page + "/Resources << /Font 10 0 R /XObject << /Fm2 16 0 R >> >> /Contents 18 0 R >>",
      page + "/Resources << /Font 12 0 R /XObject << /Fm2 16 0 R >> >> /Contents 18 0 R >>",
      page + "/Resources << /Font 13 0 R >> /Annots [<< /Type /Annot /Subtype /Widget"
             " /Rect [0 0 9 9] /AS /On /AP << /N << /On 19 0 R /Off 20 0 R >> >> >>] >>",
      page + "/Resources << /Font 14 0 R >> /Contents 21 0 R >>",
      page + "/Resources << /Font << /F1 9 0 R /F2 9 0 R >> >> /Contents 22 0 R >>",
      font,
      "<< /F1 9 0 R /F2 9 0 R /F3 9 0 R /F5 9 0 R /F8 9 0 R >>",
      "<< /F5 9 0 R /F6 9 0 R >>",
      "<< /F8 9 0 R /F9 9 0 R >>",
      "<< /F4 9 0 R /F7 9 0 R >>",
      "<< /F1 9 0 R /F2 9 0 R >>",
      fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font 11 0 R >>",
                    "BT /F5 8 Tf ET"),
      fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "BT /F8 7 Tf ET"),
      fixtureStream("", "BT /F1 9 Tf ET /Fm1 Do"),
      fixtureStream("", "BT /F2 9 Tf ET /Fm2 Do"),
      fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "BT /F4 9 Tf ET"),
      fixtureStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", ""),
      fixtureStream("", "BT /F2 1 Tf ET"),
      fixtureStream("", "BT /F2 1 Tf ET"),
  });
}

TEST(RecordDocumentFonts, RemovesOnlyFontsNoContentUsingTheDictionarySelects) {
  testing::FixtureDir dir;
  const fs::path path = dir.file("saved.pdf");
  writeBytes(path, prunableDocument());
  // A null parse makes the function open the file itself, the path a caller without a read-back
  // takes.
  ASSERT_TRUE(recordDocumentFonts(path, nullptr));
  ASSERT_TRUE(testing::checkWithQpdfTool(path));

  auto read = pdf::openPdf(path);
  ASSERT_TRUE(read) << read.error().message;
  auto pages = read->pdf->getAllPages();
  ASSERT_EQ(pages.size(), 6u);
  // Reads the dictionary from the reopened file, of the page or, when `form` is given, of that
  // form's own resources. Page indexes start at 0, so fontKeys(2) is object 5.
  auto fontKeys = [&](size_t page, const char* form = nullptr) {
    QPDFObjectHandle resources = pages[page].getKey("/Resources");
    if (form) resources = resources.getKey("/XObject").getKey(form).getDict().getKey("/Resources");
    return resources.getKey("/Font").getKeys();
  };
  struct Case {
    const char* what;
    Keys got;
    Keys expected;
  };
  // Dictionary 10 starts with F1, F2, F3, F5 and F8. Content 17 selects F1, content 18 selects F2
  // and Fm2 selects F8, so F3 and F5 go. Dictionary 12 starts with F8 and F9 and keeps F8 through
  // Fm2 alone.
  const Case cases[] = {
      // F5 only inside Fm1's own fonts; F8 only in the resource-less Fm2, listed but not painted
      // on page 1 and painted on page 2; F3 nowhere.
      {"shared by two pages", fontKeys(0), {"/F1", "/F2", "/F8"}},
      {"a form's own fonts", fontKeys(0, "/Fm1"), {"/F5"}},
      {"resource-less form from a second parent", fontKeys(2), {"/F8"}},
      {"checkbox /N /On state", fontKeys(3), {"/F4"}},
      {"a page of its own", fontKeys(4), {"/F2"}},
      {"direct dictionary", fontKeys(5), {"/F2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
  // The pruned file is clean: a second run leaves it alone.
  const auto before = fs::last_write_time(path);
  // This run takes the parse made after the first pruning, so it matches the file and covers the
  // non-null path. Nothing is left to remove, so the function returns before writing, which the
  // unchanged time shows.
  ASSERT_TRUE(recordDocumentFonts(path, read->pdf.get()));
  EXPECT_EQ(fs::last_write_time(path), before);
}

// Apart from the others: qpdf --check refuses a file with a stream that does not decode.
TEST(RecordDocumentFonts, AFontDictionaryReachedByUndecodableContentStaysWhole) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] ";
  testing::FixtureDir dir;
  const fs::path path = dir.file("saved.pdf");
  // Object 7 claims /FlateDecode over plain text, so page 3's content cannot be decoded and
  // dictionary 5 is kept whole. Page 4 reads normally and selects F1 from dictionary 6.
  writeBytes(path, testing::pdfFromObjects({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       page + "/Resources << /Font 5 0 R >> /Contents 7 0 R >>",
                       page + "/Resources << /Font 6 0 R >> /Contents 8 0 R >>",
                       "<< /F1 9 0 R /F2 9 0 R >>",
                       "<< /F1 9 0 R /F3 9 0 R >>",
                       fixtureStream("/Filter /FlateDecode", "not deflated at all"),
                       fixtureStream("", "BT /F1 9 Tf ET"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   }));
  ASSERT_TRUE(recordDocumentFonts(path, nullptr));
  auto read = pdf::openPdf(path);
  ASSERT_TRUE(read) << read.error().message;
  auto pages = read->pdf->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].getKey("/Resources").getKey("/Font").getKeys(), (Keys{"/F1", "/F2"}));
  // F3 is still removed here: unreadable content protects the dictionary it reaches, not the rest
  // of the document.
  EXPECT_EQ(pages[1].getKey("/Resources").getKey("/Font").getKeys(), Keys{"/F1"});
}

// The four cases differ in the status they return, but the checks on the file are the same for
// success and failure.
TEST(RecordDocumentFonts, LeavesTheFileAsItWasWhenCleanUnreadableOrUnwritable) {
  const std::string clean = testing::pdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources << /Font << /F1 5 0 R >> >>"
      " /Contents 4 0 R >>",
      fixtureStream("", "BT /F1 9 Tf ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  // Fails in place of the real writer. By then the document in memory has been pruned, so the case
  // shows that those changes do not reach the file by another way.
  const FontPruneSeams fullDisk{
      .write = [](QPDF&, const fs::path&) { return Status(fail("No space left on device")); }};
  struct Case {
    const char* what;
    std::string bytes;
    FontPruneSeams seams;
    bool succeeds;
  };
  // The write failure needs the prunable document: with the first case's bytes nothing would be
  // removed and the failing writer would not be called.
  const Case cases[] = {
      {"all fonts used", clean, {}, true},
      {"not a PDF", "%PDF-1.7\nnothing here", {}, false},
      {"truncated", prunableDocument().substr(0, 400), {}, false},
      {"the write fails", prunableDocument(), fullDisk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FixtureDir dir;
    const fs::path path = dir.file("saved.pdf");
    writeBytes(path, c.bytes);
    // Dated an hour back so that a rewrite with identical bytes would still show as a newer time,
    // even on a file system with coarse timestamps.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, old);
    EXPECT_EQ(recordDocumentFonts(path, nullptr, c.seams).has_value(), c.succeeds);
    EXPECT_EQ(testing::fileBytes(path), c.bytes);
    EXPECT_EQ(fs::last_write_time(path), old);
    // One entry means that no temporary file was left beside the PDF. The fixture directory is
    // made anew inside the loop, so files of an earlier case do not count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace tarvex::printprep
