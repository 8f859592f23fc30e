// The update archive as one open descriptor, and the checks made on it before it is trusted.
//
// The archive is opened by name exactly once; its shape, its SHA-256 and every byte later
// extracted are read through that same descriptor, so replacing the file by name after the
// checksum has passed changes nothing that is installed. Reads use pread and never move a
// shared offset. Thread rules: one owner; the const readers may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kChecksumMissing = "checksum이 없습니다";
inline constexpr std::string_view kChecksumMismatch = "checksum mismatch";

class ArchiveFile {
 public:
  // Opens `path` for reading; the system's error text when that fails.
  [[nodiscard]] static Result<ArchiveFile> open(const std::filesystem::path& path);

  ArchiveFile(ArchiveFile&&) noexcept = default;
  ArchiveFile& operator=(ArchiveFile&&) noexcept = default;

  int fd() const { return fd_->get(); }
  // The size when opened; the archive is not expected to grow while it is read.
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

  // Fills `out` from `offset`; fewer bytes only at the end of the file.
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, std::span<char> out) const;

 private:
  ArchiveFile(std::unique_ptr<FileDescriptor> fd, std::uint64_t size, std::filesystem::path path)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
  std::unique_ptr<FileDescriptor> fd_;
  std::uint64_t size_ = 0;
  std::filesystem::path path_;
};

// The first bytes are "PK"; any read failure means no.
[[nodiscard]] bool looksLikeZip(const ArchiveFile& archive);

// Lower-case hexadecimal SHA-256 of the whole file, or the read error.
[[nodiscard]] Result<std::string> fileSHA256(const ArchiveFile& archive);

// The file's SHA-256 equals `expected` (trimmed, any letter case).
[[nodiscard]] Status verifyUpdateChecksum(const ArchiveFile& archive, std::string_view expected);

}  // namespace tarvex::updater
