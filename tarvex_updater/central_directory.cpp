/*
 * Locates a zip archive's central directory and cuts it into CentralRecord values. findDirectory
 * searches the file's tail for the end record and, where its fields are full, takes the Zip64
 * values instead; readCentralDirectory then loads the whole directory in one read and walks it
 * record by record. Each record's length comes from its own fields, so one that does not fit fails
 * the whole archive rather than being skipped. applyZip64Extra widens the sizes of single entries.
 */
#include "tarvex_updater/central_directory.hpp"

#include <algorithm>
#include <string_view>

namespace tarvex::updater {

namespace {

// Zip numbers are little-endian, so this value is stored as the bytes 50 4B 05 06, which begin
// with "PK".
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
// The sizes here cover the fixed part of each record; names, extra fields and comments follow it.
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kCentralBytes = 46;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr std::size_t kMaxCommentBytes = 0xFFFF;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
// A directory this large would describe millions of entries; no update archive needs that,
// and reading it whole must stay cheap.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

constexpr std::string_view kUnreadable = "zip: not a valid zip archive";

// Reads a little-endian number: bytes 50 4B with width 2 give 0x50 | 0x4B << 8 = 0x4B50. The
// caller must make sure that `at + width` stays within `bytes`. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

Result<std::string> readExactly(const ArchiveFile& archive, std::uint64_t offset,
                                std::size_t count) {
  std::string bytes(count, '\0');
  auto got = archive.readAt(offset, bytes);
  if (!got) return std::unexpected(got.error());
  // A short read means the file ends before the place its own records point to, so it is reported
  // as damage.
  if (*got != count) return fail(ErrorKind::damaged, std::string(kUnreadable));
  return bytes;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The end record nearest the end of the file whose directory fits before it.
Result<Directory> findDirectory(const ArchiveFile& archive) {
  if (archive.size() < kEndBytes) return fail(ErrorKind::damaged, std::string(kUnreadable));
  const std::uint64_t tailBytes =
      std::min<std::uint64_t>(archive.size(), kEndBytes + kMaxCommentBytes);
  const std::uint64_t tailStart = archive.size() - tailBytes;
  auto tail = readExactly(archive, tailStart, static_cast<std::size_t>(tailBytes));
  if (!tail) return std::unexpected(tail.error());
  // The decrement happens in the condition, so the first position tried is size - 22 and the last
  // is 0. A file of exactly 22 bytes gets one pass, at 0.
  for (std::size_t at = tail->size() - kEndBytes + 1; at-- > 0;) {
    // The signature can also turn up by chance inside the archive comment. That is why a candidate
    // failing the checks below moves the search on instead of ending it.
    if (le(*tail, at, 4) != kEndSignature) continue;
    const std::uint64_t endOffset = tailStart + at;
    Directory dir{le(*tail, at + 10, 2), le(*tail, at + 12, 4), le(*tail, at + 16, 4)};
    // A field filled with ones says that the real value did not fit and is in the Zip64 end
    // record, which is reached through the locator just before this record.
    const bool zip64 = dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    std::uint64_t limit = endOffset;
    if (zip64) {
      if (endOffset < kZip64LocatorBytes) continue;
      auto locator = readExactly(archive, endOffset - kZip64LocatorBytes, kZip64LocatorBytes);
      if (!locator) return std::unexpected(locator.error());
      if (le(*locator, 0, 4) != kZip64LocatorSignature) continue;
      const std::uint64_t zip64End = le(*locator, 8, 8);
      if (zip64End > archive.size() - kZip64EndBytes) continue;
      auto record = readExactly(archive, zip64End, kZip64EndBytes);
      if (!record) return std::unexpected(record.error());
      if (le(*record, 0, 4) != kZip64EndSignature) continue;
      dir = {le(*record, 32, 8), le(*record, 40, 8), le(*record, 48, 8)};
      // With Zip64 the directory has to end before the Zip64 end record, which itself comes before
      // the ordinary one.
      limit = zip64End;
    }
    // Compared by subtraction, since offset + size could wrap around. With limit 1000, offset 900
    // and size 200, 200 exceeds the 100 left and the candidate is passed over.
    if (dir.offset > limit || dir.size > limit - dir.offset) continue;
    if (dir.size > kMaxDirectoryBytes)
      return fail(ErrorKind::tooLarge, "zip: central directory too large");
    return dir;
  }
  return fail(ErrorKind::damaged, std::string(kUnreadable));
}

// Sizes stored as 0xFFFFFFFF live in the Zip64 extra record, in this order.
void applyZip64Extra(CentralRecord& record, bool bigSize, bool bigCompressed) {
  std::string_view extra = record.extra;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto tag = le(extra, at, 2);
    const std::size_t size = le(extra, at + 2, 2);
    at += 4;
    // A field claiming more bytes than remain ends the walk, and the record keeps the sizes it
    // had.
    if (size > extra.size() - at) return;
    if (tag == kZip64ExtraTag) {
      std::size_t field = at;
      // Only the values that overflowed are stored, so positions shift: with both flags set the
      // compressed size is at byte 8, with bigCompressed alone at byte 0. A value missing from a
      // short field leaves the stored 0xFFFFFFFF.
      if (bigSize && field + 8 <= at + size) record.size = le(extra, field, 8), field += 8;
      if (bigCompressed && field + 8 <= at + size) record.compressedSize = le(extra, field, 8);
      return;
    }
    at += size;
  }
}

}  // namespace

Result<std::vector<CentralRecord>> readCentralDirectory(const ArchiveFile& archive) {
  auto dir = findDirectory(archive);
  if (!dir) return std::unexpected(dir.error());
  auto bytes = readExactly(archive, dir->offset, static_cast<std::size_t>(dir->size));
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view all = *bytes;
  std::vector<CentralRecord> records;
  std::size_t at = 0;
  // The count comes from the file, but a count that is too high runs into the check below as soon
  // as the bytes run out. A count of zero gives an empty list.
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    if (all.size() - at < kCentralBytes || le(all, at, 4) != kCentralSignature) {
      return fail(ErrorKind::damaged, std::string(kUnreadable));
    }
    const std::size_t nameBytes = le(all, at + 28, 2);
    const std::size_t extraBytes = le(all, at + 30, 2);
    const std::size_t commentBytes = le(all, at + 32, 2);
    // The test above has made sure of the 46 fixed bytes, so this subtraction cannot wrap.
    if (all.size() - at - kCentralBytes < nameBytes + extraBytes + commentBytes) {
      return fail(ErrorKind::damaged, std::string(kUnreadable));
    }
    CentralRecord record;
    record.madeBy = static_cast<std::uint16_t>(le(all, at + 4, 2));
    record.flags = static_cast<std::uint16_t>(le(all, at + 8, 2));
    record.crc = static_cast<std::uint32_t>(le(all, at + 16, 4));
    record.compressedSize = le(all, at + 20, 4);
    record.size = le(all, at + 24, 4);
    record.externalAttributes = static_cast<std::uint32_t>(le(all, at + 38, 4));
    record.storedName = std::string(all.substr(at + kCentralBytes, nameBytes));
    record.extra = std::string(all.substr(at + kCentralBytes + nameBytes, extraBytes));
    // Both flags are worked out before the call, so they reflect the stored 32-bit fields and not
    // the values written over them.
    applyZip64Extra(record, record.size == 0xFFFFFFFF, record.compressedSize == 0xFFFFFFFF);
    records.push_back(std::move(record));
    // The entry's comment is not kept, but its length has to be counted to land on the next
    // record.
    at += kCentralBytes + nameBytes + extraBytes + commentBytes;
  }
  return records;
}

}  // namespace tarvex::updater
