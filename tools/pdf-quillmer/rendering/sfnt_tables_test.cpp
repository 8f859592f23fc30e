/*
 * Checks the splitting and assembling of font tables from both ends, comparing raw bytes with
 * values worked out here. The assembly test splits an installed font, alters its table map,
 * assembles it and walks the resulting directory record by record. The splitting test goes the
 * other way: it lays out small damaged programs by hand and compares the map the parser returns
 * with the tables expected. The big-endian helpers do no bounds checks, so offsets are asserted or
 * known before they are used.
 */
#include "rendering/sfnt_tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/file_bytes.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;

const fs::path kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Needs four bytes from `at` on. The cast matters where char is signed: a byte of 0xB1 would widen
// to 0xFFFFFFB1 and the OR would overwrite the higher bytes.
uint32_t be32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

uint16_t be16(std::string_view s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

std::string bytes32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The sum of big-endian words that the font format defines, the last word padded with zeros.
uint32_t wordSum(std::string_view data) {
  // Unsigned, so the sum wraps modulo 2^32 as the format's checksums do. "odd.5" gives 0x6F64642E
  // + 0x35000000 = 0xA464642E.
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    std::string word(data.substr(i, 4));
    word.resize(4, '\0');
    sum += be32(word, 0);
  }
  return sum;
}

TEST(SfntAssembly, DirectoryChecksumsPaddingAndAdjustmentAreWhatReadersCheck) {
  if (!fs::exists(kFontFile)) GTEST_SKIP() << "no DejaVu Sans";
  SfntTables tables = parseSFNTTables(testing::fileBytes(kFontFile));
  ASSERT_GT(tables.size(), 10u);
  tables.erase("cmap");
  tables["BBBB"] = "odd.5";  // first in tag order: its padding sits between two tables
  tables["toolong"] = "a key of more than four bytes is no tag";
  const std::string font = buildSFNT(tables);
  // From here the map is what the font must hold, so its size can be compared with the directory's
  // count.
  tables.erase("toolong");

  ASSERT_GT(font.size(), 12u);
  EXPECT_EQ(be32(font, 0), 0x00010000u);
  const uint16_t count = be16(font, 4);
  ASSERT_EQ(count, tables.size());
  // The search fields: 16 times the largest power of two at most the count, its log2, the rest.
  ASSERT_TRUE(count >= 16 && count < 32) << count;
  // With 16 to 31 tables the power of two is 16, hence 256 and 4; 20 tables would leave a rest of
  // 64.
  EXPECT_EQ(be16(font, 6), 256);
  EXPECT_EQ(be16(font, 8), 4);
  EXPECT_EQ(be16(font, 10), 16 * count - 256);
  EXPECT_EQ(wordSum(font), 0xB1B0AFBAu) << "the head's adjustment makes the whole file sum so";

  std::string previous;
  size_t expectedOffset = 12 + 16 * size_t{count};
  for (size_t i = 0; i < count; ++i) {
    const size_t record = 12 + 16 * i;
    const std::string tag = font.substr(record, 4);
    const uint32_t offset = be32(font, record + 8);
    const uint32_t length = be32(font, record + 12);
    // Strictly less, so a repeated tag fails too; the empty start value lets the first tag pass.
    EXPECT_LT(previous, tag) << "directory in tag order";
    EXPECT_EQ(offset, expectedOffset) << tag << ": tables follow in the directory's order";
    // Widened first, so that a huge length cannot wrap round in 32 bits and pass.
    ASSERT_LE(size_t{offset} + length, font.size());
    std::string data = font.substr(offset, length);
    // Bytes 8 to 11 hold the adjustment that assembly rewrites, so the comparison goes round them.
    if (tag == "head") {
      EXPECT_EQ(data.substr(0, 8), tables[tag].substr(0, 8));
      EXPECT_EQ(data.substr(12), tables[tag].substr(12));
      data.replace(8, 4, std::string(4, '\0'));  // its own checksum is taken with the field zero
    } else {
      EXPECT_EQ(data, tables[tag]) << tag;
    }
    EXPECT_EQ(be32(font, record + 4), wordSum(data)) << tag;
    // Rounds up to a multiple of four: the 5 bytes of "BBBB" take 8, three of them zeros.
    const size_t padded = (length + 3) / 4 * 4;
    EXPECT_EQ(font.substr(offset + length, padded - length), std::string(padded - length, '\0'))
        << tag << " is padded with zeros to four bytes";
    expectedOffset = offset + padded;
    previous = tag;
  }
  EXPECT_EQ(font.size(), expectedOffset);
}

// A font of `records` laid one after another behind a directory in the given order, as a damaged
// program from a PDF may be laid: no sorting, no checks.
std::string rawFont(std::string_view version,
                    const std::vector<std::pair<std::string, std::string>>& records,
                    uint32_t lastLengthExtra = 0) {
  std::string directory(version);
  const auto n = static_cast<uint16_t>(records.size());
  // The three search fields after the count stay zero, so splitting must work without them.
  directory += {static_cast<char>(n >> 8), static_cast<char>(n), 0, 0, 0, 0, 0, 0};
  std::string body;
  const size_t start = 12 + 16 * records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& [tag, data] = records[i];
    // Only the stated length grows, not the body: in the glyf and head case, head starts at 48
    // with length 5 and so ends at 53 in a file of 52 bytes.
    const uint32_t extra = i + 1 == records.size() ? lastLengthExtra : 0;
    directory += tag + bytes32(0) + bytes32(static_cast<uint32_t>(start + body.size())) +
                 bytes32(static_cast<uint32_t>(data.size() + extra));
    body += data;
  }
  return directory + body;
}

TEST(SfntSplit, DamagedDirectoriesGiveEveryWholeTableViewersWouldRead) {
  std::vector<std::pair<std::string, std::string>> sixteen;
  // From 'p' down to 'a' makes sixteen tags, "ppp1" first.
  for (char c = 'p'; c >= 'a'; --c)
    sixteen.emplace_back(std::string(3, c) + "1", std::string(8, c));
  SfntTables allSixteen(sixteen.begin(), sixteen.end());

  struct Case {
    const char* name;
    std::string font;
    SfntTables want;
  };
  // The version strings are given their length because they start with a zero byte, which would
  // end a plain literal. The cut to 20 bytes leaves 8 of the only record's 16.
  const std::vector<Case> cases = {
      {"an unknown version word",
       rawFont("abcd", {{"head", "HEAD"}, {"maxp", "MAXP"}}),
       {{"head", "HEAD"}, {"maxp", "MAXP"}}},
      {"sixteen tables in reverse tag order", rawFont(std::string("\0\1\0\0", 4), sixteen),
       allSixteen},
      {"the last table running past the end",
       rawFont(std::string("\0\1\0\0", 4), {{"glyf", "GLYF"}, {"head", "HEAD"}}, 1),
       {{"glyf", "GLYF"}}},
      {"two records of one tag",
       rawFont(std::string("\0\1\0\0", 4), {{"name", "first"}, {"name", "second"}}),
       {{"name", "second"}}},
      {"a directory longer than the file",
       rawFont(std::string("\0\1\0\0", 4), {{"post", "POST"}}).substr(0, 20),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSFNTTables(c.font), c.want) << c.name;
}

}  // namespace
}  // namespace tarvex::rendering
