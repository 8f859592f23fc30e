// Reading the update archive: its entries with readable names and kinds, and each entry's bytes
// as a stream (decompressed and CRC-checked by the zip library).
//
// The reader borrows the ArchiveFile and reads through its descriptor; the file must outlive the
// reader. Entries are streamed in small pieces, never held whole in memory. Thread rules: one
// reader per thread; an EntryStream belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/archive_file.hpp"

struct zip;
struct zip_file;

namespace tarvex::updater {

enum class EntryKind {
  kFile,
  kFolder,
  // A symbolic link or a device, pipe or socket: never written to the install folder.
  kRefused,
};

struct ArchiveEntry {
  std::uint64_t index = 0;
  std::string name;  // readable name (see decodeZipName)
  EntryKind kind = EntryKind::kFile;
  // Unix permission bits when the archive was written on Unix and records them.
  bool hasUnixMode = false;
  std::uint32_t unixMode = 0;
};

class EntryStream {
 public:
  // Up to out.size() bytes; 0 at the end. A damaged entry fails with the zip library's error
  // ("CRC error").
  [[nodiscard]] Result<std::size_t> read(std::span<char> out);

 private:
  friend class ZipReader;
  struct Closer {
    void operator()(zip_file* file) const;
  };
  explicit EntryStream(zip_file* file) : file_(file) {}
  std::unique_ptr<zip_file, Closer> file_;
};

class ZipReader {
 public:
  [[nodiscard]] static Result<ZipReader> open(const ArchiveFile& archive);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ArchiveEntry>& entries() const { return entries_; }
  [[nodiscard]] Result<EntryStream> openEntry(const ArchiveEntry& entry) const;

 private:
  struct Source;
  struct Discard {
    void operator()(zip* archive) const;
  };
  ZipReader() = default;
  // The source state is declared first so that the archive, which reads through it, goes first.
  std::unique_ptr<Source> source_;
  std::unique_ptr<zip, Discard> zip_;
  std::vector<ArchiveEntry> entries_;
};

}  // namespace tarvex::updater
