/*
 * Tests the font repair from CMap text up to finished copies on disk. Fixtures start from an
 * installed font, drop some of its tables with strippedFont and wrap the result in a small PDF
 * through writeCidFontPdf. Rebuilt programs are then opened with FreeType, and whole copies are
 * also given to command-line PDF tools, so the results are judged by independent readers. Tests
 * that need the font skip themselves when it is not installed, and repairsTried shows whether a
 * call parsed the document or used a remembered result.
 */
#include "rendering/viewer_fonts.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>

#include "rendering/gray_conversion_test_pdf.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::ref;
using graytest::TestPdf;

const fs::path kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Must be declared before any Face that uses it: destruction runs in reverse order, and
// FT_Done_FreeType also frees the faces still open in the library.
struct Library {
  Library() { FT_Init_FreeType(&library); }
  ~Library() { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
};

// A face of `program`; it reads the bytes in place, so they must outlive it.
struct Face {
  Face(const Library& lib, const std::string& program) {
    ok = FT_New_Memory_Face(lib.library, reinterpret_cast<const FT_Byte*>(program.data()),
                            static_cast<FT_Long>(program.size()), 0, &face) == 0;
  }
  ~Face() {
    // The pointer stays null when the program could not be opened.
    if (face) FT_Done_Face(face);
  }
  FT_Face face = nullptr;
  bool ok = false;
};

// The installed font's glyph of `c`.
FT_UInt glyphOf(const std::string& program, FT_ULong c) {
  Library lib;
  Face face(lib, program);
  // Glyph 0 stands both for an unreadable program and for a character the font does not map, so
  // tests that need a real glyph check for a value above 0.
  return face.ok ? FT_Get_Char_Index(face.face, c) : 0;
}

// The installed font without the tables named in `drop`.
std::string strippedFont(std::initializer_list<const char*> drop) {
  SfntTables tables = parseSFNTTables(testing::fileBytes(kFontFile));
  for (const char* tag : drop) tables.erase(tag);
  return buildSFNT(tables);
}

// A one-page PDF showing code `gid` of a Type0 font over `program`, its ToUnicode naming 'A'.
fs::path writeCidFontPdf(const testing::FixtureDir& dir, const std::string& name,
                         const std::string& program, FT_UInt gid, int fonts = 1) {
  // All the fonts share one FontFile2 and one ToUnicode stream, so a count above 1 tests that a
  // shared program is repaired once. The font names carry the marker that ensureViewerFontFile
  // looks for.
  TestPdf doc;
  const auto fontFile = doc.flateStream(fmt::format("<< /Length1 {} >>", program.size()), program);
  // With Identity-H and an Identity CIDToGIDMap the two-byte code equals the glyph number, so
  // glyph 36 is written as <0024> here and in the page content.
  const auto toUnicode = doc.flateStream(
      "<< >>", fmt::format("begincmap\n1 beginbfchar\n<{:04X}> <0041>\nendbfchar\nendcmap\n", gid));
  std::string fontsDict = "<< ";
  for (int i = 0; i < fonts; ++i) {
    const auto descriptor = doc.object(fmt::format(
        "<< /Type /FontDescriptor /FontName /ABCDEF+Sample-WinCharSetFFFF-H /Flags 4 "
        "/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
        "/StemV 80 /FontFile2 {} >>",
        ref(fontFile)));
    const auto cid = doc.object(fmt::format(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sample-WinCharSetFFFF-H "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor {} /CIDToGIDMap /Identity >>",
        ref(descriptor)));
    const auto type0 = doc.object(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sample-WinCharSetFFFF-H /Encoding "
        "/Identity-H /DescendantFonts [{}] /ToUnicode {} >>",
        ref(cid), ref(toUnicode)));
    fontsDict += fmt::format("/F{} {} ", i, ref(type0));
  }
  fontsDict += ">>";
  doc.addPage(fmt::format("BT /F0 24 Tf 20 100 Td <{:04X}> Tj ET", gid),
              "<< /Font " + fontsDict + " >>");
  const fs::path path = dir.file(name);
  EXPECT_TRUE(doc.write(path));
  return path;
}

// Returns the first stream that has a Length1 key, which is enough because the fixtures embed a
// single program. The data comes back decoded; a file without such a stream gives an empty string.
std::string fontProgramOf(const fs::path& pdfPath) {
  QPDF pdf;
  pdf.processFile(pdfPath.c_str());
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (object.isStream() && object.getDict().hasKey("/Length1")) {
      auto data = object.getStreamData(qpdf_dl_generalized);
      return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
  }
  return {};
}

// What `command` prints on both streams; the paths it names are fixture paths, which hold no quote.
std::string toolOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The dark pixels of a binary PGM.
size_t darkPixels(const std::string& pgm) {
  unsigned width = 0;
  unsigned height = 0;
  int consumed = 0;
  // The %n conversion is not counted in the result of sscanf, so a good header yields 2.
  if (std::sscanf(pgm.c_str(), "P5 %u %u 255%n", &width, &height, &consumed) != 2) return 0;
  // One whitespace byte separates the header from the pixels. A header "P5\n3 2\n255\n" sets
  // consumed to 10, and the pixels start at 11.
  const std::string_view pixels = std::string_view(pgm).substr(static_cast<size_t>(consumed) + 1);
  return static_cast<size_t>(
      std::ranges::count_if(pixels.substr(0, size_t{width} * height),
                            [](char p) { return static_cast<uint8_t>(p) < 128; }));
}

// Counts files with the prefix that ensureViewerFontFile gives its unfinished copies. A folder not
// created yet counts as holding none.
size_t partialCopies(const fs::path& dir) {
  size_t n = 0;
  if (!fs::exists(dir)) return 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".viewer-font-")) ++n;
  }
  return n;
}

TEST(ViewerFontCMaps, RangesAndCharactersMapCodesToTheirFirstCodePoint) {
  // The tokens in the comment must leave no entry for code 9. D83DDE00 is a surrogate pair for one
  // code point, 00410042 holds two of which the first is kept, and the two ranges cover the
  // counting and the array form.
  const auto map = parseToUnicode(
      "% comment <0009> <0058>\n"
      "2 beginbfchar\n<0005> <D83DDE00>\n<0007> <00410042>\nendbfchar\n"
      "2 beginbfrange\n<0001> <0003> <0041>\n<0010> <0011> [<0061> <0062>]\nendbfrange\n");
  EXPECT_EQ(
      map,
      (std::map<int64_t, uint32_t>{
          {1, 0x41}, {2, 0x42}, {3, 0x43}, {5, 0x1F600}, {7, 0x41}, {0x10, 0x61}, {0x11, 0x62}}));
}

TEST(ViewerFontPrograms, MissingTablesAreRebuiltSoFreeTypeMapsTheCharacter) {
  if (!fs::exists(kFontFile)) GTEST_SKIP() << "no DejaVu Sans";
  const std::string original = testing::fileBytes(kFontFile);
  const FT_UInt gidA = glyphOf(original, 'A');
  ASSERT_GT(gidA, 0u);

  // With OS/2 alone missing, the change list must name no other table.
  const auto onlyOs2 = repairIncompleteCIDTrueType(strippedFont({"OS/2"}), "F", {{0x41, 1}});
  EXPECT_TRUE(onlyOs2.repaired);
  EXPECT_EQ(onlyOs2.changes, "OS/2");

  // 0x1F600 lies above 0xFFFF, so the rebuilt cmap must reach beyond 16-bit characters as well as
  // map 'A'.
  const auto repaired = repairIncompleteCIDTrueType(
      strippedFont({"cmap", "name", "post", "OS/2"}), "ABCDEF+Sample-WinCharSetFFFF-H",
      {{0x41, static_cast<uint16_t>(gidA)}, {0x1F600, 3}});
  ASSERT_TRUE(repaired.repaired);
  EXPECT_EQ(repaired.changes, "cmap, name, post, OS/2");
  Library lib;
  Face face(lib, repaired.font);
  ASSERT_TRUE(face.ok);
  EXPECT_EQ(FT_Get_Char_Index(face.face, 'A'), gidA);
  EXPECT_EQ(FT_Get_Char_Index(face.face, 0x1F600), 3u);
  // The family name loses the subset prefix and everything from the marker on, while the
  // PostScript name below stays whole.
  EXPECT_STREQ(face.face->family_name, "Sample");
  EXPECT_STREQ(FT_Get_Postscript_Name(face.face), "ABCDEF+Sample-WinCharSetFFFF-H");

  // A sound program needs nothing.
  EXPECT_FALSE(repairIncompleteCIDTrueType(original, "F", {{0x41, 1}}).repaired);
}

TEST(ViewerFontPrograms, MoreCharactersThanAFormat4CmapHoldsGoIntoFormat12) {
  if (!fs::exists(kFontFile)) GTEST_SKIP() << "no DejaVu Sans";
  const std::string program = strippedFont({"cmap"});
  const uint16_t glyphs = ttfNumGlyphs(parseSFNTTables(program));
  std::vector<UnicodeGlyph> pairs;
  for (uint32_t c = 0x4E00; c < 0x4E00 + 9000; ++c) {
    // The remainder lies between 0 and glyphs - 2, so the glyph lies between 1 and glyphs - 1: it
    // exists in the font and is not glyph 0, which would look like a failed lookup.
    pairs.push_back({c, static_cast<uint16_t>(1 + c % (glyphs - 1))});
  }
  const auto repaired = repairIncompleteCIDTrueType(program, "Big", pairs);
  ASSERT_TRUE(repaired.repaired);
  Library lib;
  Face face(lib, repaired.font);
  ASSERT_TRUE(face.ok);
  // FT_Get_Char_Index reads the selected charmap, so the Unicode one is chosen explicitly before
  // probing.
  ASSERT_EQ(FT_Select_Charmap(face.face, FT_ENCODING_UNICODE), 0);
  // The last character added, so a table cut short would fail here.
  const uint32_t probe = 0x4E00 + 8999;
  EXPECT_EQ(FT_Get_Char_Index(face.face, probe), 1 + probe % (glyphs - 1));
}

// Member order matters: copies_ is built from dir_ and files_ from copies_, and members are
// initialized in the order they are declared.
class ViewerFontCopies : public ::testing::Test {
 protected:
  testing::FixtureDir dir_;
  fs::path copies_ = dir_.file("copies");
  ViewerFontFiles files_{copies_};
};

TEST_F(ViewerFontCopies, AMarkedFileIsShownFromARepairedCopyMadeOnce) {
  if (!fs::exists(kFontFile)) GTEST_SKIP() << "no DejaVu Sans";
  const FT_UInt gidA = glyphOf(testing::fileBytes(kFontFile), 'A');
  // Two Type0 fonts over one stripped program send the repair through its shared-program check.
  const fs::path source =
      writeCidFontPdf(dir_, "marked.pdf", strippedFont({"cmap", "name", "post", "OS/2"}), gidA, 2);

  // The spaces around the path check that it is trimmed before use.
  const std::string copy = files_.ensureViewerFontFile("  " + source.string() + " ");
  ASSERT_NE(copy, source.string());
  EXPECT_EQ(fs::path(copy).parent_path(), copies_);
  // 64 hex digits of SHA-256 and the four characters of ".pdf".
  EXPECT_EQ(fs::path(copy).filename().string().size(), 64u + 4u);
  EXPECT_TRUE(testing::checkWithQpdfTool(copy));
  // Readers of their own: poppler lists the rebuilt program as embedded, and MuPDF loads it
  // without a word about the font and draws the page as it draws the source.
  const std::string fonts = toolOutput("pdffonts '" + copy + "'");
  EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes"), std::string::npos) << fonts;
  const auto draw = [&](const std::string& pdf, const char* name) {
    const fs::path pgm = dir_.file(name);
    const std::string said =
        toolOutput("mutool draw -q -r 72 -o '" + pgm.string() + "' '" + pdf + "'");
    EXPECT_EQ(said.find("font"), std::string::npos) << said;
    return darkPixels(testing::fileBytes(pgm));
  };
  const size_t drawn = draw(copy, "copy.pgm");
  // A lower bound on the ink, since two blank pages would also pass the comparison that follows.
  EXPECT_GT(drawn, 20u);
  EXPECT_EQ(drawn, draw(source.string(), "source.pgm"));
  const std::string program = fontProgramOf(copy);
  Library lib;
  Face face(lib, program);
  ASSERT_TRUE(face.ok);
  EXPECT_EQ(FT_Get_Char_Index(face.face, 'A'), gidA);

  // The same path, size and time lead to the same copy name, so the finished copy is returned
  // without another parse, as the count below confirms.
  EXPECT_EQ(files_.ensureViewerFontFile(source.string()), copy);
  EXPECT_EQ(files_.repairsTried(), 1);
  EXPECT_EQ(partialCopies(copies_), 0u);

  // A changed source gets a copy of its own.
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::seconds(10));
  // The size is unchanged and the modification time alone differs, which must be enough to drop
  // the remembered answer and give a new copy name.
  const std::string changed = files_.ensureViewerFontFile(source.string());
  EXPECT_NE(changed, copy);
  EXPECT_TRUE(fs::exists(changed));
}

TEST_F(ViewerFontCopies, UnmarkedAndSoundFilesAreShownAsTheyAre) {
  if (!fs::exists(kFontFile)) GTEST_SKIP() << "no DejaVu Sans";
  // The complete font is embedded under a marked name, so the file passes the marker scan and must
  // be parsed before it is known to be sound.
  const fs::path sound = writeCidFontPdf(dir_, "sound.pdf", testing::fileBytes(kFontFile), 36);
  EXPECT_EQ(files_.ensureViewerFontFile(sound.string()), sound.string());
  EXPECT_EQ(files_.ensureViewerFontFile(sound.string()), sound.string());
  EXPECT_EQ(files_.repairsTried(), 1);  // "needs no repair" is remembered

  TestPdf plain;
  plain.addPage("0 0 1 rg 0 0 10 10 re f", "");
  const fs::path unmarked = dir_.file("plain.pdf");
  ASSERT_TRUE(plain.write(unmarked));
  EXPECT_EQ(files_.ensureViewerFontFile(unmarked.string()), unmarked.string());
  // A directory is not a regular file and comes back unchanged, without a scan.
  EXPECT_EQ(files_.ensureViewerFontFile(dir_.path().string()), dir_.path().string());
  EXPECT_EQ(files_.ensureViewerFontFile(""), "");
  // Still 1: neither the unmarked file nor the directory nor the empty path may reach the parser.
  EXPECT_EQ(files_.repairsTried(), 1);
  // The attempt on the sound file may have created the folder, so it can exist, but its temporary
  // file must be gone.
  EXPECT_FALSE(fs::exists(copies_) && !fs::is_empty(copies_));
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before a test reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ViewerFontMarker, FoundAcrossPieceBoundaries) {
  testing::FixtureDir dir;
  // Reads are 65535 bytes long. Offset 65530 puts 5 marker bytes in the first piece and 9 in the
  // second, 65535 starts exactly on the second piece, and 200000 falls in the fourth.
  for (size_t offset : {size_t{0}, size_t{65530}, size_t{65535}, size_t{200000}}) {
    std::string bytes(offset, 'x');
    bytes += std::string(kViewerFontMarker);
    bytes += "tail";
    const fs::path file = dir.file(fmt::format("m{}.bin", offset));
    writeBytes(file, bytes);
    EXPECT_TRUE(fileContainsMarker(file, kViewerFontMarker)) << offset;
    // Removes the fourth marker character, leaving a near match at the same place that must not be
    // reported.
    bytes.erase(offset + 3, 1);
    writeBytes(file, bytes);
    EXPECT_FALSE(fileContainsMarker(file, kViewerFontMarker)) << offset;
  }
  EXPECT_FALSE(fileContainsMarker(dir.file("missing"), kViewerFontMarker));
}

}  // namespace
}  // namespace tarvex::rendering
