/*
 * Reads files through descriptors from openRegularFile, either gathered into one string or handed
 * on piece by piece. The whole-file and prefix readers share one bounded loop and differ in
 * whether it may take a byte beyond the limit. The chunk reader reuses a single buffer, so its
 * memory use does not grow with the file.
 */
#include "pdf/file_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/printf.h>

#include "base/file_descriptor.hpp"
#include "base/regular_file.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex::pdf {
namespace {

constexpr const char* kTooLargeFormat = "파일이 너무 큽니다: %s";
constexpr size_t kReadChunkBytes = size_t{1} << 16;

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// Reads up to `limit` bytes plus one (to tell "exactly the limit" from "more").
Result<std::string> readUpTo(const std::filesystem::path& path, uint64_t limit, bool stopAtLimit) {
  auto file = openRegularFile(path);
  if (!file) return std::unexpected(fileError(path, file.error()));
  const FileDescriptor& fd = file->fd;
  std::string bytes;
  // The size found at opening only sets the reservation; the loop relies on read reporting the
  // end, so a file that has since changed length is still read correctly.
  if (file->identity.size > 0) {
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(file->identity.size),
                                                         stopAtLimit ? limit : limit + 1)));
  }
  char buffer[kReadChunkBytes];
  for (;;) {
    // With a limit of 10, room starts at 11 and a longer file yields 11 bytes, which readFileBytes
    // refuses; with stopAtLimit it yields 10.
    const uint64_t room = limit + (stopAtLimit ? 0 : 1) - bytes.size();
    if (room == 0) break;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(room, sizeof buffer));
    const ssize_t got = ::read(fd.get(), buffer, want);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError(path, lastError()));
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

Status readFileChunks(const std::filesystem::path& path, size_t chunkBytes,
                      const std::function<bool(std::string_view chunk)>& consume) {
  auto file = openRegularFile(path);
  if (!file) return std::unexpected(fileError(path, file.error()));
  const FileDescriptor& fd = file->fd;
  std::vector<char> chunk(std::max<size_t>(chunkBytes, 1));
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileError(path, lastError()));
    }
    // An empty file never reaches consume. The view points into the reused buffer, so consume must
    // copy what it keeps; its stopping early counts as success.
    if (got == 0 || !consume(std::string_view(chunk.data(), static_cast<size_t>(got)))) {
      return ok();
    }
  }
}

Result<std::string> readFileBytes(const std::filesystem::path& path, uint64_t limitBytes) {
  // readUpTo adds one to the limit, which at UINT64_MAX would wrap to 0 and read nothing.
  const uint64_t limit = limitBytes == UINT64_MAX ? UINT64_MAX - 1 : limitBytes;
  auto bytes = readUpTo(path, limit, false);
  if (bytes && bytes->size() > limit)
    return fail(ErrorKind::tooLarge, fmt::sprintf(kTooLargeFormat, path.string()));
  return bytes;
}

Result<std::string> readFilePrefix(const std::filesystem::path& path, size_t count) {
  return readUpTo(path, count, true);
}

}  // namespace tarvex::pdf
