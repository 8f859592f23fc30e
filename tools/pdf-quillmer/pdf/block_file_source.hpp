// A qpdf input source that reads a file by positioned reads through a small block cache.
//
// qpdf's own file source seeks the stdio stream for nearly every token it reads; on a file of
// thousands of pages that is tens of thousands of system calls for a walk over the page
// dictionaries. Here a seek only moves a number, and bytes come from a few cached blocks filled
// by pread: objects that sit next to each other in the file share one read. The buffered bytes
// stay below kBlockCount * kBlockBytes whatever the file's size. A file that shrinks while it is
// read yields short reads, never a fault.
//
// A job that keeps hundreds of documents until one write has two ways to keep each small once
// it has been read in bulk. `setBulkReads(false)` frees the cache down to one small block and
// keeps reading the one descriptor opened at the start, so a file renamed away or replaced by
// another (a FIFO included) is still read as it was opened; it costs a descriptor per document.
// `closeBetweenReads` also closes the file: each later block is read by open, pread, close, so
// such documents hold no descriptor, and a file that was replaced meanwhile (another file, size
// or modification time) fails the read instead of mixing two files. Only regular files open,
// without waiting (base/regular_file.hpp): a FIFO is refused at once.
// Thread rules: like every qpdf object, one task at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

#include "base/regular_file.hpp"

namespace tarvex::pdf {

class BlockFileInputSource final : public InputSource {
 public:
  static constexpr size_t kBlockBytes = size_t{64} << 10;
  static constexpr size_t kBlockCount = 8;
  // Once closed between reads: one block of this size.
  static constexpr size_t kClosedBlockBytes = size_t{16} << 10;

  // Opens `path` for reading; throws std::system_error when it cannot.
  explicit BlockFileInputSource(const std::filesystem::path& path);
  // Reads `file`, opened from `path` by openRegularFile; `path` names it in messages.
  BlockFileInputSource(const std::filesystem::path& path, OpenedFile file);
  ~BlockFileInputSource() override = default;
  BlockFileInputSource(const BlockFileInputSource&) = delete;
  BlockFileInputSource& operator=(const BlockFileInputSource&) = delete;

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char ch) override;

  // The full cache (true, as after the open) or one small block on the same descriptor. No
  // effect once closed between reads.
  void setBulkReads(bool bulk);
  // Closes the file and frees the cache; later reads reopen it for each block (see above).
  void closeBetweenReads();

 private:
  struct Block {
    qpdf_offset_t start = -1;  // -1: empty
    size_t length = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<char[]> bytes;
  };
  // The cached block holding `offset`, filled when missing; null at or past the end of the file.
  const Block* blockAt(qpdf_offset_t offset);
  void fill(Block& block, qpdf_offset_t start);
  int reopen();
  void useBlocks(size_t bytes, bool single);

  std::string name_;
  FileDescriptor fd_;
  qpdf_offset_t size_ = 0;
  FileIdentity identity_;  // the file at the first open
  bool single_ = false;    // one small block: bulk reads off, or closed between reads
  size_t blockBytes_ = kBlockBytes;
  qpdf_offset_t position_ = 0;
  uint64_t clock_ = 0;
  std::array<Block, kBlockCount> blocks_;
};

}  // namespace tarvex::pdf
