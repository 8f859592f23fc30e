// An owned POSIX file descriptor, closed on every way out.
//
// Code that writes a file calls close() itself: the error of closing may be the first report of
// a full disk, and a destructor could only swallow it. Thread rules: one owner, like the
// descriptor it holds; movable, not copyable.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace tarvex {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool valid() const { return fd_ >= 0; }

  // Closes now: 0 on success or when nothing is open, else the errno of close(2). The descriptor
  // is released either way.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace tarvex
