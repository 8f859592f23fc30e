/*
 * Assembles fonts and single tables byte by byte and checks how ttf_tables reads them, including
 * damaged ones. Records from parseTTFNameTable are passed on to pickTTFName, so the preference
 * between languages and platforms is tested on parsed data. Damage is made by overwriting single
 * bytes at known positions or by claiming a false table length. The expected results are then a
 * skipped record, a named error or a count of 0.
 */
#include "printprep/ttf_tables.hpp"

#include <gtest/gtest.h>

#include "printprep/font_face_names.hpp"
#include "printprep/ttf_test_support.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

using namespace testfonts;

TEST(TtfNameTable, PicksKoreanThenEnglishThenAnyAndSkipsBadRecords) {
  const std::string table = nameTable({
      {0, 0, 1, u"Unicode Family"},
      english(1, u"English Family"),
      english(1, u"Second English"),
      {3, 1042, 1, u"첫 한글"},
      {3, 1042, 1, u"나중 한글"},
      {1, 0, 4, u"Mac Full"},               // Macintosh platform: never kept
      {0, 0, 4, u"  Unicode Full \u3000"},  // trimmed, the ideographic space too
      {3, 1042, 6,
       u"\xD83D\xDE00"
       u"Emoji"},  // surrogates read as U+FFFD: never picked
      english(6, u"PostScript"),
      english(16, u""),  // length 0
  });
  auto records = parseTTFNameTable(table);
  ASSERT_TRUE(records) << records.error().message;
  EXPECT_EQ(records->size(), 8u);  // the Macintosh and the empty record are gone
  // Korean wins over English and Unicode, and of two Korean records the later one is taken.
  EXPECT_EQ(pickTTFName(*records, 1), "나중 한글");
  EXPECT_EQ(pickTTFName(*records, 4), "Unicode Full");
  // The Korean record for this name contains U+FFFD, so the choice falls to the English one.
  EXPECT_EQ(pickTTFName(*records, 6), "PostScript");
  EXPECT_EQ(pickTTFName(*records, 16), "");

  // Without Windows records the first Unicode-platform one is used.
  auto unicodeOnly = parseTTFNameTable(nameTable({{0, 0, 1, u"First"}, {0, 0, 1, u"Second"}}));
  ASSERT_TRUE(unicodeOnly);
  // Here the earlier record wins, the opposite of the Korean case above.
  EXPECT_EQ(pickTTFName(*unicodeOnly, 1), "First");
}

TEST(TtfNameTable, DamagedRecordsNeverReadOutsideTheTable) {
  std::string table = nameTable({english(1, u"Kept"), english(2, u"Bold"), english(4, u"Odd")});
  // Record 2: its length made odd. Record 3 points far beyond the table.
  table[6 + 12 + 9] = 3;
  // Records start at byte 6 and take 12 bytes each, so the third starts at byte 30. Its offset
  // field is at + 10, and a high byte of 0x7F makes that offset at least 32,512.
  table[6 + 24 + 10] = static_cast<char>(0x7F);
  auto records = parseTTFNameTable(table);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].text, "Kept");

  // A count larger than the records that fit yields those that fit.
  std::string claimsMore = nameTable({english(1, u"A"), english(2, u"B")});
  // Low byte of the record count, which now claims 40 records.
  claimsMore[3] = 40;
  auto fitting = parseTTFNameTable(claimsMore);
  ASSERT_TRUE(fitting);
  EXPECT_EQ(fitting->size(), 2u);

  // One byte less than the header of a naming table.
  auto tiny = parseTTFNameTable(std::string(5, '\0'));
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().kind, ErrorKind::damaged);
  EXPECT_EQ(tiny.error().message, "name table too small");
}

TEST(TtfTables, TableReadsAreBoundedAndNamed) {
  testing::FixtureDir dir;
  const std::string name = nameTable({english(1, u"Face")});
  writeFile(dir.file("ok.ttf"), sfnt({{"cmap", cmapFormat4({{0x41, 0x5A}})}, {"name", name}}));
  // The directory claims one byte more than 1 MiB while the real table is tiny, so the refusal
  // must come from the claimed length and not from a short read.
  writeFile(dir.file("huge.ttf"), sfnt({{"name", name, (1U << 20) + 1}}));
  // 40 bytes hold the 12-byte header and the single 16-byte record, so the table is found and then
  // ends too early.
  writeFile(dir.file("cut.ttf"), sfnt({{"name", name}}).substr(0, 40));

  auto table = readTTFTable(dir.file("ok.ttf"), "name");
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_EQ(*table, name);
  auto records = readTTFNameRecords(dir.file("ok.ttf"));
  ASSERT_TRUE(records);
  EXPECT_EQ(pickTTFName(*records, 1), "Face");

  struct Case {
    std::string file;
    std::string tag;
    std::string error;
  } cases[] = {
      {"ok.ttf", "glyf", "glyf table not found"},
      {"huge.ttf", "name", "invalid name table"},
      {"cut.ttf", "name", "unexpected end of file"},
  };
  for (const Case& c : cases) {
    auto got = readTTFTable(dir.file(c.file), c.tag);
    ASSERT_FALSE(got) << c.file;
    EXPECT_EQ(got.error().message, c.error) << c.file;
  }
  // Just the failure is checked, since the message comes from the system.
  EXPECT_FALSE(readTTFTable(dir.file("missing.ttf"), "name"));
}

TEST(TtfHangulSyllableCount, CountsTheCoveredSyllablesOfTheBestSubtable) {
  testing::FixtureDir dir;
  // A claimedLength of 0 keeps the table's real length. The sums by example: 0x20 to 0xAC00
  // touches one syllable and 0xB000 to 0xB009 adds ten, which makes 11. In the format 12 case
  // 0xAC00 and 0xAC01 give two and 0xD7A0 to 0xD7A3 four, which makes 6.
  struct Case {
    std::string name;
    std::string cmap;
    uint32_t claimedLength;
    int count;
  } cases[] = {
      {"one block of 64", cmapFormat4({{0xAC00, 0xAC3F}}), 0, 64},
      {"up to the last syllable", cmapFormat4({{0xD700, 0xFFFF}}), 0, 164},
      {"ranges outside", cmapFormat4({{0x20, 0x7E}, {0xD7A4, 0xFFFF}}), 0, 0},
      {"several segments", cmapFormat4({{0x20, 0xAC00}, {0xB000, 0xB009}}), 0, 11},
      {"format 12 groups", cmapFormat12({{0x1100, 0xAC01}, {0xD7A0, 0x1F000}}), 0, 6},
      {"all of them", cmapFormat12({{0, 0x10FFFF}}), 0, 11172},
      {"table over 1 MiB", cmapFormat4({{0xAC00, 0xAC3F}}), (1U << 20) + 1, 0},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = dir.file(c.name + ".ttf");
    writeFile(file, sfnt({{"cmap", c.cmap, c.claimedLength}}));
    EXPECT_EQ(ttfHangulSyllableCount(file), c.count) << c.name;
  }

  // Damaged subtables: a segment count beyond the table, a subtable offset beyond it.
  std::string bigCount = cmapFormat4({{0xAC00, 0xAC3F}});
  // The subtable starts at byte 12, after the 4-byte header and one 8-byte encoding record. Byte 6
  // in it is the high byte of twice the segment count, so at least 16,256 segments are claimed and
  // the size check gives 0.
  bigCount[12 + 6] = 0x7F;
  std::string farOffset = cmapFormat4({{0xAC00, 0xAC3F}});
  // Top byte of the subtable offset in the first encoding record; the offset now lies far past the
  // table and the record is skipped.
  farOffset[8] = 0x7F;
  writeFile(dir.file("count.ttf"), sfnt({{"cmap", bigCount}}));
  writeFile(dir.file("offset.ttf"), sfnt({{"cmap", farOffset}}));
  EXPECT_EQ(ttfHangulSyllableCount(dir.file("count.ttf")), 0);
  EXPECT_EQ(ttfHangulSyllableCount(dir.file("offset.ttf")), 0);
  EXPECT_EQ(ttfHangulSyllableCount(dir.file("missing.ttf")), 0);
}

}  // namespace
}  // namespace tarvex::printprep
