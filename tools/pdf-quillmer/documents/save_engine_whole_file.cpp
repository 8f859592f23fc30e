#include "documents/save_engine_whole_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "base/regular_file.hpp"
#include "core/document_cache.hpp"
#include "core/visible_info_store.hpp"
#include "documents/save_engine_pages.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/structure_check.hpp"

namespace tarvex::documents {
using pdf::fileErrorText;
using pdf::openPdfBlockRead;
using pdf::PageSizePt;
namespace fs = std::filesystem;
namespace {

constexpr const char* kCopyDiffersMessage = "저장한 사본이 원본 파일과 다릅니다";
constexpr const char* kSourceChangedMessage = "저장하는 동안 원본 파일이 바뀌었습니다";
// Small enough to stay on the heap: a fresh mapping per save costs more than the reads.
constexpr size_t kCompareChunkBytes = size_t{64} << 10;

// A read-only descriptor, closed on every way out.
class ReadFd {
 public:
  // Only a regular file, opened without waiting on a FIFO (base/regular_file.hpp).
  explicit ReadFd(const fs::path& path) {
    if (auto file = openRegularFile(path)) {
      fd_ = file->fd.release();
    } else {
      error_ = file.error();
    }
  }
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }
  const std::error_code& error() const { return error_; }

 private:
  int fd_ = -1;
  std::error_code error_;
};

// Fills `buffer` from `fd` unless the file ends first; the bytes read, or -1 on an error.
ssize_t readFull(int fd, char* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd, buffer + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// What the file's pages show and whether its bytes may be copied as they are.
struct CopyCheck {
  std::vector<PageSizePt> dims;
  bool needsRewrite = false;
};

// The geometry cache's, when it was read from the file as it is now.
std::optional<CopyCheck> trustedCachedCheck(VisibleInfoStore& geometry, const fs::path& file,
                                            const FileStamp& stamp) {
  const VisibleInfo info = geometry.storedVisibleInfo(file.string(), stamp);
  if (!info) return std::nullopt;
  return CopyCheck{.dims = info->dims, .needsRewrite = info->needsRewrite};
}

std::optional<CopyCheck> readCheck(const fs::path& file) {
  auto opened = openPdfBlockRead(file);
  if (!opened) return std::nullopt;
  auto info = pdf::readVisibleGeometry(*opened->pdf);
  if (!info) return std::nullopt;
  const bool needsRewrite = info->needsRewrite || pdf::pageTreeNeedsRewrite(*opened);
  return CopyCheck{.dims = std::move(info->dims), .needsRewrite = needsRewrite};
}

}  // namespace

std::optional<WholeFileSource> wholeFileSource(VisibleInfoStore& geometry,
                                               std::span<const PageItem> workList,
                                               const SaveSeams& seams) {
  if (workList.empty()) return std::nullopt;
  const std::string& spelled = workList.front().filePath;
  const std::string file = cleanedSourcePath(spelled);
  for (size_t i = 0; i < workList.size(); ++i) {
    const PageItem& item = workList[i];
    if (saveItemNeedsBake(item) || item.pageNo != static_cast<int64_t>(i) + 1) return std::nullopt;
    // The same spelling is the same cleaned path; only other spellings are cleaned.
    if (item.filePath != spelled && cleanedSourcePath(item.filePath) != file) return std::nullopt;
  }
  auto stamp = readFileStamp(absoluteCachePath(file));
  if (!stamp) return std::nullopt;
  auto check = trustedCachedCheck(geometry, file, *stamp);
  if (!check) {
    if (seams.onWholeFileTreeRead) seams.onWholeFileTreeRead(fs::path(file));
    check = readCheck(file);
    // The sizes must belong to the stamp the copy is checked against.
    auto after = readFileStamp(absoluteCachePath(file));
    if (!check || !after || *after != *stamp) return std::nullopt;
  }
  if (check->needsRewrite || check->dims.size() != workList.size()) return std::nullopt;
  return WholeFileSource{
      .file = fs::path(file), .stamp = *stamp, .pageDims = std::move(check->dims)};
}

Status verifyWholeFileCopy(const fs::path& copy, const WholeFileSource& source) {
  ReadFd copied(copy);
  ReadFd original(source.file);
  if (copied.get() < 0)
    return fail(pdf::fileErrorKind(copied.error()), fileErrorText(copy, copied.error()));
  if (original.get() < 0)
    return fail(pdf::fileErrorKind(original.error()), fileErrorText(source.file, original.error()));
  auto a = std::make_unique_for_overwrite<char[]>(kCompareChunkBytes);
  auto b = std::make_unique_for_overwrite<char[]>(kCompareChunkBytes);
  int64_t total = 0;
  for (;;) {
    const ssize_t gotA = readFull(copied.get(), a.get(), kCompareChunkBytes);
    const ssize_t gotB = readFull(original.get(), b.get(), kCompareChunkBytes);
    if (gotA < 0 || gotB < 0) {
      const std::error_code ec(errno, std::generic_category());
      return fail(pdf::fileErrorKind(ec), fileErrorText(gotA < 0 ? copy : source.file, ec));
    }
    if (gotA != gotB || std::memcmp(a.get(), b.get(), static_cast<size_t>(gotA)) != 0) {
      return fail(ErrorKind::damaged, kCopyDiffersMessage);
    }
    total += gotA;
    if (gotA == 0) break;
  }
  // The bytes compared are those the page sizes were taken from only when the source is still
  // that file.
  auto now = readFileStamp(absoluteCachePath(source.file.string()));
  if (!now || *now != source.stamp || total != source.stamp.size) {
    return fail(ErrorKind::fileSystem, kSourceChangedMessage);
  }
  return ok();
}

}  // namespace tarvex::documents
