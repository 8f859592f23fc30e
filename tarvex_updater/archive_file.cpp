/*
 * Opens an update archive and answers, through the one descriptor it then holds, whether the file
 * looks like a zip and whether its SHA-256 is the expected one. Opening fixes the descriptor, size
 * and path; after that the positional read serves both the signature test and the hash, which
 * walks the file from offset zero in steps of up to 1 MiB until a read returns nothing. The
 * checksum comparison sits on top of the hash and passes its read errors on unchanged. No call
 * here moves a file position, so the checks can run in either order.
 */
#include "tarvex_updater/archive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/trim_text.hpp"
#include "tarvex_updater/system_failure.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashChunkBytes = 1 << 20;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Result<ArchiveFile> ArchiveFile::open(const fs::path& path) {
  auto fd = std::make_unique<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd->valid()) return systemFailure(errno, path, "open");
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return systemFailure(errno, path, "stat");
  // Opening a folder read-only succeeds on Linux, so it is this test that turns one away.
  if (!S_ISREG(st.st_mode))
    return fail(ErrorKind::fileSystem, fmt::format("open {}: not a regular file", path.string()));
  return ArchiveFile(std::move(fd), static_cast<std::uint64_t>(st.st_size), path);
}

Result<std::size_t> ArchiveFile::readAt(std::uint64_t offset, std::span<char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno, path_, "read");
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool looksLikeZip(const ArchiveFile& archive) {
  std::array<char, 4> head{};
  auto got = archive.readAt(0, head);
  return got && *got >= 2 && head[0] == 'P' && head[1] == 'K';
}

Result<std::string> fileSHA256(const ArchiveFile& archive) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return fail(ErrorKind::internal, "sha256: digest unavailable");
  }
  std::vector<char> buffer(kHashChunkBytes);
  std::uint64_t offset = 0;
  for (;;) {
    auto got = archive.readAt(offset, buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), *got);
    offset += *got;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

Status verifyUpdateChecksum(const ArchiveFile& archive, std::string_view expected) {
  const std::string_view wanted = trimWhiteSpace(expected);
  // Checked before hashing, so a blank checksum costs no read of the archive.
  if (wanted.empty()) return fail(ErrorKind::invalidArgument, std::string(kChecksumMissing));
  auto actual = fileSHA256(archive);
  if (!actual) return std::unexpected(actual.error());
  // The lengths are compared first because std::equal takes as many characters from `wanted` as
  // `actual` has.
  const bool same = actual->size() == wanted.size() &&
                    std::equal(actual->begin(), actual->end(), wanted.begin(), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
  if (!same) return fail(ErrorKind::damaged, std::string(kChecksumMismatch));
  return ok();
}

}  // namespace tarvex::updater
