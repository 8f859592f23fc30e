/*
 * Runs decodeZipName through a table of stored names and extra fields covering each step of its
 * fallback order, then tries the UTF-8 check on its edge cases. Broken records are made by
 * building a valid one and changing a single byte, so each case fails for one reason only.
 */
#include "tarvex_updater/zip_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tarvex_updater/test_support.hpp"

namespace tarvex::updater {
namespace {

using testing::crcOf;
using testing::unicodePathRecord;

// "한글.txt" in CP949: not valid UTF-8.
const std::string kEucKrName = "\xC7\xD1\xB1\xDB.txt";

TEST(DecodeZipName, PicksUnicodeRecordThenLegacyEncodingThenStoredName) {
  const std::string stored = "old.txt";
  std::string otherTagFirst;
  // A complete record of another tag: 2 bytes of tag, 2 of size, then 1 byte of data. The parser
  // has to step over exactly 5 bytes to find the next record.
  testing::putLe(otherTagFirst, 0x5455, 2);
  testing::putLe(otherTagFirst, 1, 2);
  otherTagFirst += '\x03';
  std::string wrongVersion = unicodePathRecord("새.txt", crcOf(stored));
  // Index 4 is the version byte, the first after the 4-byte record header.
  wrongVersion[4] = '\x02';
  std::string overlong = unicodePathRecord("새.txt", crcOf(stored));
  // Index 2 is the low byte of the size, which now claims 127 bytes.
  overlong[2] = '\x7F';  // claims more data than the field holds

  struct Case {
    std::string label;
    std::string storedName;
    std::string extra;
    std::string expected;
  };
  // The record holding "\xC7\xD1" shows that CP949 decoding is applied to the stored name alone,
  // not to a record's text.
  const Case cases[] = {
      {"legacy bytes are read as CP949", kEucKrName, "", "한글.txt"},
      {"valid record wins over a valid stored name", stored,
       unicodePathRecord("새.txt", crcOf(stored)), "새.txt"},
      {"record found after another record", stored,
       otherTagFirst + unicodePathRecord("새.txt", crcOf(stored)), "새.txt"},
      {"record for a legacy name", kEucKrName, unicodePathRecord("유니코드.txt", crcOf(kEucKrName)),
       "유니코드.txt"},
      {"record with a wrong CRC is ignored", stored,
       unicodePathRecord("새.txt", crcOf("other.txt")), stored},
      {"wrong CRC falls back to the legacy decoding", kEucKrName,
       unicodePathRecord("유니코드.txt", crcOf("x")), "한글.txt"},
      {"record that is not UTF-8 is ignored", stored, unicodePathRecord("\xC7\xD1", crcOf(stored)),
       stored},
      {"blank record is ignored", stored, unicodePathRecord("  ", crcOf(stored)), stored},
      {"record of another version is ignored", stored, wrongVersion, stored},
      {"record running past the field is ignored", stored, overlong, stored},
      {"bytes that are neither UTF-8 nor CP949 stay as stored", "\xFF\xFF", "", "\xFF\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeZipName(c.storedName, c.extra), c.expected) << c.label;
  }
}

TEST(DecodeZipName, Utf8CheckRefusesOverlongAndSurrogateForms) {
  EXPECT_TRUE(isValidUtf8("plain 한글 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // The lead byte 0xE3 announces 3 bytes and only 2 are there, so the length check refuses it
  // before reading past the end.
  EXPECT_FALSE(isValidUtf8("\xE3\x81"));          // cut short
}

}  // namespace
}  // namespace tarvex::updater
