/*
 * Finds single tables in a TrueType font, either in a file or in memory, and decodes two of them:
 * the naming table into records and the character map into a count of Hangul syllables. Both ways
 * of access walk the table directory and bound the claimed length before touching the table. The
 * file functions read with explicit offsets, so they hold no more than the directory and one
 * table. The byte readers u16 and u32 check nothing themselves, so the code around them has to
 * compare sizes first.
 */
#include "printprep/ttf_tables.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/printf.h>

#include "base/regular_file.hpp"
#include "pageimport/utf8_text.hpp"

namespace tarvex::printprep {
namespace {

constexpr const char* kTableNotFound = "%s table not found";
constexpr const char* kInvalidTable = "invalid %s table";
constexpr const char* kNameTooSmall = "name table too small";
constexpr const char* kShortRead = "unexpected end of file";

// A table claimed longer than this is refused: the catalogue opens every font of the system.
constexpr uint32_t kMaxTableBytes = 1U << 20;
// The number of tables is at byte 4 of this header, and the directory records follow it directly.
constexpr size_t kOffsetTableBytes = 12;
// Within a record the tag is at byte 0, the table's offset at byte 8 and its length at byte 12.
constexpr size_t kTableRecordBytes = 16;

constexpr uint32_t kFirstSyllable = 0xAC00;
constexpr uint32_t kLastSyllable = 0xD7A3;

// Callers must make sure that at + 1 is inside b. The casts to unsigned char matter where char is
// signed: a byte such as 0xAC would otherwise be extended with ones and spoil the high bits.
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}

uint32_t u32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(u16(b, at)) << 16) | u16(b, at + 2);
}

Error systemError(const std::error_code& ec) {
  return Error{ErrorKind::fileSystem, ec.message()};
}

// Up to `length` bytes at `offset`; fewer only at the end of the file.
Result<std::string> readAt(int fd, uint64_t offset, size_t length) {
  std::string out(length, '\0');
  size_t done = 0;
  // pread may deliver less than asked before the end of the file, so it is repeated until the
  // request is filled or it returns 0.
  while (done < length) {
    const ssize_t n =
        ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal arrived before any data was read; the same read is simply tried again.
      if (errno == EINTR) continue;
      return std::unexpected(systemError(std::error_code(errno, std::generic_category())));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // The shortened size is how callers notice a file that ends early, so they must compare it with
  // what they asked for.
  out.resize(done);
  return out;
}

// UTF-16 code units to UTF-8, each unit one character, surrogates as U+FFFD, trimmed of the
// white space of the Unicode standard.
bool isUnicodeSpace(char16_t u) {
  // White space characters all lie below U+10000, so testing one code unit at a time is enough.
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

std::string decodeUtf16Units(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(u16(bytes, i));
  size_t first = 0;
  size_t last = units.size();
  while (first < last && isUnicodeSpace(units[first])) ++first;
  while (last > first && isUnicodeSpace(units[last - 1])) --last;
  std::string text;
  for (size_t i = first; i < last; ++i) {
    const char16_t u = units[i];
    const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
    pageimport::appendUtf8(text, surrogate ? U'\uFFFD' : static_cast<char32_t>(u));
  }
  return text;
}

// Clamps the range to the syllable block. For 0xD700 to 0xFFFF the end becomes 0xD7A3, which gives
// 164. A range outside the block or with its ends reversed leaves from > to and counts 0 instead
// of wrapping around.
uint32_t syllablesBetween(uint32_t start, uint32_t end) {
  const uint32_t from = std::max(start, kFirstSyllable);
  const uint32_t to = std::min(end, kLastSyllable);
  return from <= to ? to - from + 1 : 0;
}

uint32_t countFormat4(std::string_view t, size_t o) {
  if (t.size() < o + 14) return 0;
  const size_t segments = u16(t, o + 6) / 2;
  // The end codes start at byte 14, and the start codes follow them after two bytes of padding.
  // Both arrays take 2 bytes per segment, so 16 + 4 * segments covers everything read below.
  if (segments == 0 || t.size() < o + 16 + 4 * segments) return 0;
  uint32_t count = 0;
  for (size_t i = 0; i < segments; ++i) {
    const uint32_t end = u16(t, o + 14 + 2 * i);
    const uint32_t start = u16(t, o + 16 + 2 * segments + 2 * i);
    count += syllablesBetween(start, end);
  }
  return count;
}

uint32_t countFormat12(std::string_view t, size_t o) {
  if (t.size() < o + 16) return 0;
  const uint64_t groups = u32(t, o + 12);
  // Overlapping groups are counted as often as they occur; at most 87,381 groups fit in 1 MiB.
  uint64_t count = 0;
  // The claimed number of groups may be up to 2^32 - 1, but the loop ends at the first group
  // outside the table, so the work is bounded by the table's size.
  for (uint64_t i = 0; i < groups; ++i) {
    const size_t at = o + 16 + 12 * static_cast<size_t>(i);
    // Only the first 8 of a group's 12 bytes are needed, its first and last character.
    if (at + 8 > t.size()) break;
    count += syllablesBetween(u32(t, at), u32(t, at + 4));
  }
  // Fits: 87,381 groups of 11,172 syllables make 976,220,532, which is also below the limit of the
  // int returned in the end.
  return static_cast<uint32_t>(count);
}

}  // namespace

Result<std::string> readTTFTable(const std::filesystem::path& path, std::string_view tag) {
  auto file = openRegularFile(path);
  if (!file) return std::unexpected(systemError(file.error()));
  const int fd = file->fd.get();
  auto head = readAt(fd, 0, kOffsetTableBytes);
  if (!head) return std::unexpected(head.error());
  if (head->size() < kOffsetTableBytes) return fail(ErrorKind::damaged, kShortRead);
  const size_t tables = u16(*head, 4);
  // The count has 16 bits, so this asks for at most 65,535 * 16 bytes, just under 1 MiB.
  auto directory = readAt(fd, kOffsetTableBytes, tables * kTableRecordBytes);
  if (!directory) return std::unexpected(directory.error());
  const std::string_view records = *directory;
  for (size_t at = 0; at + kTableRecordBytes <= records.size(); at += kTableRecordBytes) {
    if (records.substr(at, 4) != tag) continue;
    const uint32_t offset = u32(records, at + 8);
    const uint32_t length = u32(records, at + 12);
    // Has to come before readAt, which allocates the full length at once.
    if (length == 0 || length > kMaxTableBytes)
      return fail(ErrorKind::damaged, fmt::sprintf(kInvalidTable, std::string(tag)));
    auto table = readAt(fd, offset, length);
    if (!table) return std::unexpected(table.error());
    if (table->size() < length) return fail(ErrorKind::damaged, kShortRead);
    return table;
  }
  // Checked only after the search, so a table listed in the part of a cut directory that could be
  // read is still found. Without a match, a cut directory counts as damage and not as a missing
  // table.
  if (records.size() < tables * kTableRecordBytes) return fail(ErrorKind::damaged, kShortRead);
  return fail(ErrorKind::notFound, fmt::sprintf(kTableNotFound, std::string(tag)));
}

Result<std::vector<TtfNameRec>> parseTTFNameTable(std::string_view table) {
  if (table.size() < 6) return fail(ErrorKind::damaged, kNameTooSmall);
  const size_t count = u16(table, 2);
  const size_t storage = u16(table, 4);
  std::vector<TtfNameRec> records;
  for (size_t j = 0; j < count; ++j) {
    const size_t at = 6 + 12 * j;
    if (at + 12 > table.size()) break;
    const uint16_t platform = u16(table, at);
    const size_t length = u16(table, at + 8);
    const size_t offset = u16(table, at + 10);
    // The three values have 16 bits each and are added as size_t, so the sum cannot wrap.
    if (length == 0 || storage + offset + length > table.size()) continue;
    if ((platform != 0 && platform != kWindowsPlatform) || length % 2 != 0) continue;
    std::string text = decodeUtf16Units(table.substr(storage + offset, length));
    if (text.empty()) continue;
    records.push_back({platform, u16(table, at + 4), u16(table, at + 6), std::move(text)});
  }
  return records;
}

Result<std::vector<TtfNameRec>> readTTFNameRecords(const std::filesystem::path& path) {
  auto table = readTTFTable(path, "name");
  if (!table) return std::unexpected(table.error());
  // Tested here because parseTTFNameTable would report the same short table as an error.
  if (table->size() < 6) return std::vector<TtfNameRec>{};
  return parseTTFNameTable(*table);
}

// The result is a view into font and is valid only as long as that memory. Unlike readTTFTable,
// the search fails at the first directory record that does not fit.
Result<std::string_view> findTTFTable(std::string_view font, std::string_view tag) {
  if (font.size() < kOffsetTableBytes) return fail(ErrorKind::damaged, kShortRead);
  const size_t tables = u16(font, 4);
  for (size_t i = 0; i < tables; ++i) {
    const size_t at = kOffsetTableBytes + i * kTableRecordBytes;
    if (at + kTableRecordBytes > font.size()) return fail(ErrorKind::damaged, kShortRead);
    if (font.substr(at, 4) != tag) continue;
    // 64 bits keep offset + length from wrapping when both are near the 32-bit limit.
    const uint64_t offset = u32(font, at + 8);
    const uint64_t length = u32(font, at + 12);
    if (length == 0 || length > kMaxTableBytes)
      return fail(ErrorKind::damaged, fmt::sprintf(kInvalidTable, std::string(tag)));
    if (offset + length > font.size()) return fail(ErrorKind::damaged, kShortRead);
    return font.substr(offset, length);
  }
  return fail(ErrorKind::notFound, fmt::sprintf(kTableNotFound, std::string(tag)));
}

Result<std::vector<TtfNameRec>> ttfNameRecordsOf(std::string_view font) {
  auto table = findTTFTable(font, "name");
  if (!table) return std::unexpected(table.error());
  if (table->size() < 6) return std::vector<TtfNameRec>{};
  return parseTTFNameTable(*table);
}

int ttfHangulSyllableCount(const std::filesystem::path& path) {
  auto cmap = readTTFTable(path, "cmap");
  if (!cmap || cmap->size() < 4) return 0;
  const std::string_view t = *cmap;
  const size_t encodings = u16(t, 2);
  uint32_t best = 0;
  // Encoding record i ends at byte 12 + 8 * i, and its last four bytes are the subtable's offset
  // from the start of the table.
  for (size_t i = 0; i < encodings && t.size() >= 12 + 8 * i; ++i) {
    const size_t offset = u32(t, 8 + 8 * i);
    if (offset + 2 > t.size()) continue;
    const uint16_t format = u16(t, offset);
    // The maximum is taken, not the sum, so a range repeated in several subtables is not counted
    // twice.
    if (format == 4) best = std::max(best, countFormat4(t, offset));
    if (format == 12) best = std::max(best, countFormat12(t, offset));
  }
  return static_cast<int>(best);
}

}  // namespace tarvex::printprep
