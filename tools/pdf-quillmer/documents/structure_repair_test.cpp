/*
 * Builds one-page PDFs whose font /F1 is written in a chosen way, runs the repair on them and
 * compares the answered texts and the written copy with what is expected. The helpers work on
 * objects of an open QPDF, so the same two accessors serve to build the fixture, to look up object
 * numbers in the source and to inspect the copy. Each case goes through one loop: write the
 * source, repair it, reopen the result with qpdf.
 */
#include "documents/structure_repair.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;
using OH = QPDFObjectHandle;

using ::tarvex::testing::fileBytes;

// The handle refers to an object of `pdf`, so `pdf` has to outlive its use.
OH firstPage(QPDF& pdf) {
  return OH(pdf.getAllPages().at(0));
}

OH pageFonts(QPDF& pdf) {
  return firstPage(pdf).getKey("/Resources").getKey("/Font");
}

// A one-page file whose page uses the font `/F1` (`fontText`, indirect unless `direct`),
// written with object streams as many producers do.
void writeFontFixture(const fs::path& path, const std::string& fontText, bool direct) {
  // The plain page is a file of its own ("source.pdf" gives "source.pdf.plain.pdf"), because qpdf
  // reads objects lazily from its input while the writer produces `path`.
  const fs::path plain = path.string() + ".plain.pdf";
  ASSERT_TRUE(testing::writeFixturePdf(plain, {testing::pageMM(100, 100)}));
  QPDF pdf;
  pdf.processFile(plain.c_str());
  OH font = OH::parse(fontText);
  OH fonts = OH::newDictionary();
  // Indirect, the font gets an object number of its own; direct, it is stored within the page's
  // object and has none.
  fonts.replaceKey("/F1", direct ? font : pdf.makeIndirectObject(font));
  OH resources = firstPage(pdf).getKey("/Resources");
  // Handles share the object they point to, so changing `resources` changes the page without
  // storing it back.
  resources.replaceKey("/Font", fonts);
  QPDFWriter writer(pdf, path.c_str());
  // Object streams in the source give the later search for /ObjStm its meaning: the copy has to
  // lose them.
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
}

TEST(StructureRepair, GivesCompositeFontsTheIdentityEncodingOfTheirDirection) {
  // Left open on purpose: a case appends its own entries and the closing ">>". The horizontal case
  // adds /W, which sets horizontal widths and must not count as vertical metrics.
  const std::string cid = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Batang ";
  struct Case {
    std::string name;
    std::string font;
    bool direct = false;
    std::string encoding;  // expected fix; empty: nothing to fix
  };
  // /W2 is an empty array in one case, so the mere presence of the key decides. The last two cases
  // expect no fix: one font already has an /Encoding, the other is not composite.
  const std::vector<Case> cases = {
      {"vertical base font name",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Batang-V "
       "/DescendantFonts [" +
           cid + ">>] >>",
       false, "Identity-V"},
      {"vertical name in lower case", "<< /Type /Font /Subtype /Type0 /BaseFont /Batang-v >>",
       false, "Identity-V"},
      {"descendant with /W2",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Batang "
       "/DescendantFonts [" +
           cid + "/W2 [] >>] >>",
       false, "Identity-V"},
      {"descendant with /DW2",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Batang "
       "/DescendantFonts [" +
           cid + "/DW2 [880 -1000] >>] >>",
       false, "Identity-V"},
      {"horizontal font",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Batang "
       "/DescendantFonts [" +
           cid + "/W [1 [500]] >>] >>",
       false, "Identity-H"},
      {"font written inside the page", "<< /Type /Font /Subtype /Type0 /BaseFont /Batang >>", true,
       "Identity-H"},
      {"encoding present",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Batang "
       "/Encoding /UniKS-UCS2-H >>",
       false, ""},
      {"simple font", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>", false, ""},
  };
  testing::FixtureDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = dir.file("source.pdf"), out = dir.file("repaired.pdf");
    writeFontFixture(source, c.font, c.direct);
    // The cases share one directory, and a copy left by an earlier case would break the check that
    // nothing was written.
    fs::remove(out);
    QPDF original;
    original.processFile(source.c_str());
    // The fix names the indirect object that holds the font: the font itself, or the page.
    const int holder = c.direct ? firstPage(original).getObjectID()
                                : pageFonts(original).getKey("/F1").getObjectID();

    // The holder's number was taken from the written source because the writer renumbers objects;
    // numbers from the time of building would not do.
    auto fixes = repairFixablePDFStructure(source, out);
    ASSERT_TRUE(fixes) << fixes.error().message;
    if (c.encoding.empty()) {
      EXPECT_TRUE(fixes->empty());
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    // Comparing the whole list also proves that the font was reported once and that nothing else
    // was touched.
    EXPECT_EQ(*fixes, std::vector<std::string>{"글꼴 객체 " + std::to_string(holder) +
                                               " /Encoding=" + c.encoding});
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    QPDF repaired;
    repaired.processFile(out.c_str());
    EXPECT_TRUE(
        pageFonts(repaired).getKey("/F1").getKey("/Encoding").isNameAndEquals("/" + c.encoding));
    // The raw bytes are searched since qpdf reads both kinds of cross-reference alike: the "xref"
    // line shows a classic table, the absent /ObjStm that no object stream was kept.
    const std::string bytes = fileBytes(out);
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);
  }
}

TEST(StructureRepair, RefusesMissingAndUnreadableSources) {
  testing::FixtureDir dir;
  const fs::path note = dir.file("note.pdf");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // repair opens it.
  std::ofstream(note) << "not a PDF\n";
  auto missing = repairFixablePDFStructure(dir.file("missing.pdf"), dir.file("out.pdf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound) << missing.error().message;
  auto unreadable = repairFixablePDFStructure(note, dir.file("out.pdf"));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::damaged);
  EXPECT_TRUE(unreadable.error().message.starts_with("PDF 구조 읽기 실패: "))
      << unreadable.error().message;
  // Both failed calls named this output, so one check covers the two.
  EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
}

}  // namespace
}  // namespace tarvex::documents
