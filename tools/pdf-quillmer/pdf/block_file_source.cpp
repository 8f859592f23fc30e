/*
 * Serves qpdf's reads, seeks and end-of-line scans from cached, aligned blocks of a file. Reading
 * and scanning both ask blockAt for the block under position_, and blockAt calls fill on a miss,
 * which uses the held descriptor or, once that is closed, one from reopen. The size and identity
 * taken at the first open stay fixed for the object's life. Switching modes changes the block size
 * and drops the cached blocks, but leaves the position alone.
 */
#include "pdf/block_file_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "base/regular_file.hpp"

namespace tarvex::pdf {

namespace {

OpenedFile openOrThrow(const std::filesystem::path& path) {
  auto file = openRegularFile(path);
  if (!file) throw std::system_error(file.error(), path.string());
  return std::move(*file);
}

}  // namespace

BlockFileInputSource::BlockFileInputSource(const std::filesystem::path& path)
    : BlockFileInputSource(path, openOrThrow(path)) {}

// name_ is more than a label: reopen() opens it again, so a relative path must still resolve to
// the same file then.
BlockFileInputSource::BlockFileInputSource(const std::filesystem::path& path, OpenedFile file)
    : name_(path.string()),
      fd_(std::move(file.fd)),
      size_(static_cast<qpdf_offset_t>(file.identity.size)),
      identity_(file.identity) {}

// Blocks start at multiples of blockBytes_: with 64 KiB blocks, offset 70000 lies in the block at
// 65536. On a miss the least recently used block is refilled; empty ones have lastUse 0 and so go
// first. The returned pointer holds only until the next call, which may refill that block.
const BlockFileInputSource::Block* BlockFileInputSource::blockAt(qpdf_offset_t offset) {
  if (offset < 0 || offset >= size_) return nullptr;
  const qpdf_offset_t start = offset - offset % static_cast<qpdf_offset_t>(blockBytes_);
  ++clock_;
  Block* victim = &blocks_[0];
  const size_t inUse = single_ ? 1 : blocks_.size();
  for (Block& block : std::span(blocks_).first(inUse)) {
    if (block.start == start) {
      block.lastUse = clock_;
      // A block cut short by a shrunken file can end before `offset` even though size_ says
      // otherwise.
      return offset < block.start + static_cast<qpdf_offset_t>(block.length) ? &block : nullptr;
    }
    if (block.lastUse < victim->lastUse) victim = &block;
  }
  fill(*victim, start);
  return offset < start + static_cast<qpdf_offset_t>(victim->length) ? victim : nullptr;
}

void BlockFileInputSource::useBlocks(size_t bytes, bool single) {
  if (blockBytes_ == bytes && single_ == single) return;
  blockBytes_ = bytes;
  single_ = single;
  // The buffers must go too: fill() allocates only when there is none, and a 16 KiB buffer would
  // be overrun by a 64 KiB read.
  for (Block& block : blocks_) block = Block{};
}

void BlockFileInputSource::setBulkReads(bool bulk) {
  if (!fd_.valid()) return;
  if (bulk) {
    useBlocks(kBlockBytes, false);
  } else {
    useBlocks(kClosedBlockBytes, true);
  }
}

void BlockFileInputSource::closeBetweenReads() {
  fd_.close();  // read only: a failed close loses nothing
  useBlocks(kClosedBlockBytes, true);
}

// The caller owns the returned descriptor. The identity is compared here, so once per block
// filled, not on each read.
int BlockFileInputSource::reopen() {
  auto file = openRegularFile(name_);
  if (!file) throw std::system_error(file.error(), name_);
  if (file->identity != identity_) {
    throw std::runtime_error(name_ + ": the file changed while it was read");
  }
  return file->fd.release();
}

void BlockFileInputSource::fill(Block& block, qpdf_offset_t start) {
  if (!block.bytes) block.bytes = std::make_unique<char[]>(blockBytes_);
  // Closed between reads: the file is open only for this one block.
  FileDescriptor reopened(fd_.valid() ? -1 : reopen());
  const int fd = fd_.valid() ? fd_.get() : reopened.get();
  size_t filled = 0;
  while (filled < blockBytes_) {
    const ssize_t got = ::pread(fd, block.bytes.get() + filled, blockBytes_ - filled,
                                static_cast<off_t>(start) + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The buffer may be partly overwritten by now, so it must no longer match its old offset.
      block.start = -1;
      throw std::system_error(errno, std::generic_category(), name_);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  block.start = start;
  block.length = filled;
  block.lastUse = clock_;
}

// A read may span blocks: 10 bytes at 65530 with 64 KiB blocks are copied as 6, then 4. If a later
// block throws, position_ has already moved past the bytes copied.
size_t BlockFileInputSource::read(char* buffer, size_t length) {
  // As qpdf's memory source: a read at or past the end leaves the end as the last offset.
  last_offset = std::min(position_, size_);
  size_t copied = 0;
  while (copied < length) {
    const Block* block = blockAt(position_);
    if (block == nullptr) break;
    const size_t inBlock = static_cast<size_t>(position_ - block->start);
    const size_t count = std::min(length - copied, block->length - inBlock);
    std::memcpy(buffer + copied, block->bytes.get() + inBlock, count);
    copied += count;
    position_ += static_cast<qpdf_offset_t>(count);
  }
  return copied;
}

// Seeking past the end is allowed; a read there returns 0.
void BlockFileInputSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t target = offset;
  if (whence == SEEK_CUR) target = position_ + offset;
  if (whence == SEEK_END) target = size_ + offset;
  if (target < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
  position_ = target;
}

// The character is ignored because the file's bytes never change here; stepping back is enough.
void BlockFileInputSource::unreadCh(char /*ch*/) {
  if (position_ > 0) --position_;
}

qpdf_offset_t BlockFileInputSource::findAndSkipNextEOL() {
  // As qpdf's memory source: the offset of the next "\r" or "\n", the position after the whole
  // run of them; without one, the end of the file for both.
  std::optional<qpdf_offset_t> found;
  // Two phases share this loop: until `found` is set it looks for an end-of-line byte, then for
  // the first byte that is not one. For "ab\r\n\r\nc" from 0 it returns 2 and leaves the position
  // at 6.
  while (const Block* block = blockAt(position_)) {
    const char* base = block->bytes.get();
    const char* begin = base + (position_ - block->start);
    const char* end = base + block->length;
    const auto isEol = [](char c) { return c == '\r' || c == '\n'; };
    const char* stop =
        found ? std::find_if_not(begin, end, isEol) : std::find_if(begin, end, isEol);
    position_ = block->start + (stop - base);
    // The block ran out first; position_ is now at its end, so the next pass continues the same
    // phase in the following block.
    if (stop == end) continue;
    if (found) return *found;
    found = position_;
    ++position_;
  }
  // The end of the file: the run reached it, or there was no end of line at all.
  position_ = found ? std::min(position_, size_) : size_;
  return found.value_or(size_);
}

}  // namespace tarvex::pdf
