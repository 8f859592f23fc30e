/*
 * Copies a file's bytes over a destination, creating it if needed, through one fixed-size buffer.
 * Both files are opened and compared before the destination is emptied, and the result of closing
 * it counts as part of the copy. Nothing is rolled back: a failure after the emptying leaves the
 * destination empty or partly written.
 */
#include "pdf/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/printf.h>

#include "base/file_descriptor.hpp"
#include "base/regular_file.hpp"
#include "pdf/file_error_text.hpp"

namespace tarvex::pdf {
namespace {

constexpr const char* kOpenFailed = "%s 파일을 열지 못했습니다: %s";
constexpr const char* kReadFailed = "%s 파일을 읽지 못했습니다: %s";
constexpr const char* kWriteFailed = "%s 파일에 쓰지 못했습니다: %s";
constexpr const char* kCloseFailed = "%s 파일을 닫지 못했습니다: %s";
constexpr const char* kSameFile = "%s 파일을 자기 자신에게 복사할 수 없습니다";
// Applies only when the open creates the file, narrowed by the umask; an existing destination
// keeps its mode.
constexpr mode_t kDestinationMode = 0644;
constexpr size_t kCopyChunkBytes = size_t{1} << 20;

// Taking err by value captures errno at the call, before the formatting here can change it.
std::unexpected<Error> fileError(const char* format, const std::filesystem::path& path, int err) {
  return fail(ErrorKind::fileSystem,
              fmt::sprintf(format, path.string(), std::string(std::strerror(err))));
}

}  // namespace

Status copyFileContents(const std::filesystem::path& source,
                        const std::filesystem::path& destination) {
  auto opened = openRegularFile(source);
  if (!opened) {
    return fail(fileErrorKind(opened.error()),
                fmt::sprintf(kOpenFailed, source.string(), fileErrorReason(opened.error())));
  }
  const FileDescriptor& in = opened->fd;
  // Opened without O_TRUNC: truncating before the same-file check would destroy the source.
  FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kDestinationMode));
  if (!out.valid()) return fileError(kOpenFailed, destination, errno);

  struct stat inStat {};
  struct stat outStat {};
  if (::fstat(in.get(), &inStat) != 0) return fileError(kReadFailed, source, errno);
  if (::fstat(out.get(), &outStat) != 0) return fileError(kOpenFailed, destination, errno);
  // Device and inode together identify a file, so a second hard link to the source is caught
  // although its path differs.
  if (inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kSameFile, destination.string()));
  }
  // Without this, copying 3 bytes over a 10-byte file would leave 7 old bytes at the end.
  if (::ftruncate(out.get(), 0) != 0) return fileError(kWriteFailed, destination, errno);

  std::string buffer(kCopyChunkBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError(kReadFailed, source, errno);
    }
    if (n == 0) break;
    // A read may fill only part of the buffer, so just the n bytes received are passed on.
    if (auto written = writeAllBytes(out.get(), {buffer.data(), static_cast<size_t>(n)});
        !written) {
      return fail(written.error().kind,
                  fmt::sprintf(kWriteFailed, destination.string(), written.error().message));
    }
  }
  // Some file systems report a failed write only at close, and a destructor could not return that
  // error.
  if (const int err = out.close(); err != 0) return fileError(kCloseFailed, destination, err);
  return ok();
}

}  // namespace tarvex::pdf
