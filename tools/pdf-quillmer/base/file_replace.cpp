#include "base/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"

namespace tarvex {
namespace fs = std::filesystem;
namespace {

// "<what>: <the reason of the last call's errno>".
std::unexpected<Error> failWithErrno(const char* what) {
  return fail(ErrorKind::fileSystem, fmt::format("{}: {}", what, std::strerror(errno)));
}

}  // namespace

Status giveResultFileMode(const fs::path& path) {
  if (::chmod(path.c_str(), kResultFileMode) != 0) return failWithErrno("결과 파일 쓰기 실패");
  return ok();
}

Status replaceFileWith(const fs::path& path,
                       const std::function<Status(const fs::path& beside)>& write) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The random part keeps two rewrites of different targets in one folder, and a stale file of
  // a crashed run, from colliding.
  auto beside = createUniqueFileIn(dir, path.filename().string() + ".", ".oc-tmp");
  if (!beside) return std::unexpected(beside.error());
  TempFile owner(*beside);
  // Held across the write: the mode and the flush to disk go through it however the writer
  // reaches the file (qpdf opens and closes its own), so nothing is reopened afterwards.
  FileDescriptor fd(::open(beside->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return failWithErrno("결과 파일 쓰기 실패");
  if (auto written = write(*beside); !written) return written;
  if (::fchmod(fd.get(), kResultFileMode) != 0 || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    return failWithErrno("결과 파일 쓰기 실패");
  }
  // rename(2) replaces the target atomically: readers see the old file or the new one.
  if (std::rename(beside->c_str(), path.c_str()) != 0)
    return failWithErrno("결과 파일 바꾸기 실패");
  owner.release();
  return ok();
}

}  // namespace tarvex
