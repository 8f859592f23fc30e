/*
 * Opens a path without blocking, judges the opened descriptor with fstat, and hands it over with
 * its identity once it proves to be a regular file. On the error returns after the open, the
 * FileDescriptor goes out of scope with the function.
 */
#include "base/regular_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace tarvex {
namespace {

class RegularFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tarvex.regular_file"; }
  std::string message(int) const override { return "일반 파일이 아닙니다"; }
};

}  // namespace

std::error_code notRegularFileError() {
  // An error_code keeps a pointer to its category and compares by address, so there must be one
  // long-lived object.
  static const RegularFileCategory category;
  // The value must not be 0, which an error_code reads as success.
  return {1, category};
}

FileIdentity identityOf(const struct stat& info) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // Seconds are widened before multiplying: 5 s and 7 ns give 5000000007.
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<int64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * kNanosPerSecond +
                          static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

std::expected<OpenedFile, std::error_code> openRegularFile(const std::filesystem::path& path,
                                                           LinkRule links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == LinkRule::refuse) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(path.c_str(), flags));
  if (!fd.valid()) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  // A folder can be opened read-only, so it is caught here and keeps its own standard error code.
  if (S_ISDIR(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return std::unexpected(notRegularFileError());
  // Reads of a regular file never return EAGAIN, but some file systems honour the flag anyway.
  const int status = ::fcntl(fd.get(), F_GETFL);
  // Just the one bit is cleared; the other status flags are written back as read.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return OpenedFile{std::move(fd), identityOf(info)};
}

}  // namespace tarvex
