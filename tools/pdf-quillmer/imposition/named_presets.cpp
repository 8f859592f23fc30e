/*
 * Stores text presets as files in folders: it turns a typed name into a file name, saves, lists
 * and reads. Saving validates first, writes a temporary file beside the target and renames it into
 * place, so a reader finds the old text or the new one but not a half-written file. Listing merges
 * several folders, with earlier folders taking precedence. Saving and reading share one size
 * limit.
 */
#include "imposition/named_presets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "base/ascii_case.hpp"
#include "base/file_descriptor.hpp"
#include "base/regular_file.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBlankName = "프리셋 이름을 입력하세요";
constexpr const char* kBadName = "올바른 프리셋 이름을 입력하세요";
constexpr const char* kFolderFailed = "프리셋 폴더를 만들지 못했습니다";
constexpr const char* kSaveFailed = "프리셋 저장 실패";
constexpr const char* kListFailed = "프리셋 폴더를 읽지 못했습니다";
constexpr const char* kBadPath = "올바른 .set 프리셋 파일을 선택하세요";
constexpr const char* kReadFailed = "프리셋 읽기 실패";
constexpr const char* kTooLarge = "프리셋 파일이 너무 큽니다";
constexpr std::string_view kForbidden = "<>:\"/\\|?*";
constexpr mode_t kFileMode = 0644;

// The case of the extension is ignored, for ASCII letters only.
bool endsWithSet(std::string_view name) {
  return name.size() >= kPresetExtension.size() &&
         lowerAscii(name.substr(name.size() - kPresetExtension.size())) == kPresetExtension;
}

Error systemError(std::string_view prefix, const std::error_code& ec) {
  return wrap(prefix, Error{ErrorKind::fileSystem, ec.message()});
}

}  // namespace

// Reduces whatever was typed to a bare file name with the standard extension. For example,
// "C:\sets\A4.SET" loses its folders to become "A4.SET", then its extension to become "A4", and
// gets kPresetExtension appended.
Result<std::string> sanitizePresetFileName(std::string_view name) {
  std::string_view n = trimWhiteSpace(name);
  if (n.empty()) return fail(ErrorKind::invalidArgument, kBlankName);
  while (!n.empty() && (n.back() == '/' || n.back() == '\\')) n.remove_suffix(1);
  // Folder parts are dropped, not refused: "../x" becomes "x", so the result stays inside the
  // preset folder.
  if (const size_t sep = n.find_last_of("/\\"); sep != std::string_view::npos) {
    n.remove_prefix(sep + 1);
  }
  // Removes a drive prefix without a separator, as in "C:name"; its colon would otherwise be
  // refused below.
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) {
    n.remove_prefix(2);
  }
  if (endsWithSet(n)) n.remove_suffix(kPresetExtension.size());
  // Removing the extension can expose a space, as in "A4 .set", so the name is trimmed again.
  n = trimWhiteSpace(n);
  const bool control = std::any_of(n.begin(), n.end(), [](char c) {
    // Without the cast, bytes of non-ASCII UTF-8 text could be negative where char is signed, and
    // would be taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  // A name that was only the extension is empty by now and is refused here.
  if (n.empty() || n == "." || n == ".." || control ||
      n.find_first_of(kForbidden) != std::string_view::npos) {
    return fail(ErrorKind::invalidArgument, kBadName);
  }
  return std::string(n) + std::string(kPresetExtension);
}

Status ensurePresetFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(systemError(kFolderFailed, ec));
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(
        systemError(kFolderFailed, std::make_error_code(std::errc::not_a_directory)));
  }
  return ok();
}

Result<fs::path> saveNamedPresetFile(const fs::path& folder, std::string_view name,
                                     std::string_view text, const PresetSaveSeams& seams) {
  // Name and size are checked before the disk is touched, so a refused save does not even create
  // the folder.
  auto fileName = sanitizePresetFileName(name);
  if (!fileName) return std::unexpected(fileName.error());
  if (text.size() > kMaxPresetBytes) return fail(ErrorKind::tooLarge, kTooLarge);
  if (auto st = ensurePresetFolder(folder); !st) return std::unexpected(st.error());
  const fs::path target = folder / *fileName;
  // Beside the target under a name no listing shows, then renamed over it.
  auto written = createUniqueFileIn(folder, "." + *fileName + "-", ".tmp");
  if (!written) return failWrapped(kSaveFailed, written.error());
  // Owns the temporary file through the early returns below, until release() after the rename.
  TempFile temp(*written);
  {
    // The inner scope closes the descriptor before the rename.
    FileDescriptor fd(::open(temp.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) {
      return std::unexpected(systemError(kSaveFailed, {errno, std::generic_category()}));
    }
    if (auto st = writeAllBytes(fd.get(), text); !st) return failWrapped(kSaveFailed, st.error());
    // fchmod sets the exact mode regardless of the umask. Syncing before the rename keeps a crash
    // from leaving the final name on unwritten contents.
    if (::fchmod(fd.get(), kFileMode) != 0 || ::fsync(fd.get()) != 0) {
      return std::unexpected(systemError(kSaveFailed, {errno, std::generic_category()}));
    }
  }
  // Called with the file complete but the target still untouched; an error here leaves an existing
  // preset as it was.
  if (seams.beforeReplace) {
    if (auto st = seams.beforeReplace(temp.path()); !st)
      return failWrapped(kSaveFailed, st.error());
  }
  std::error_code ec;
  // Both paths are in one folder, so the rename replaces an existing preset of that name in a
  // single step.
  fs::rename(temp.path(), target, ec);
  if (ec) return std::unexpected(systemError(kSaveFailed, ec));
  temp.release();
  return target;
}

Result<std::vector<fs::path>> listNamedPresetFiles(const std::vector<fs::path>& folders) {
  std::map<std::string, fs::path> byName;  // file name -> the first folder's file
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that does not exist yet simply adds nothing; other errors fail the whole listing.
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return std::unexpected(systemError(kListFailed, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(systemError(kListFailed, ec));
      std::error_code kindError;
      // If the type can't be determined, this is false and the entry stays a candidate.
      if (it->is_directory(kindError)) continue;
      const std::string fileName = it->path().filename().string();
      if (!endsWithSet(fileName)) continue;
      // Keeps the entry of an earlier folder when the name repeats. Names match by exact case, so
      // "A.set" and "a.set" both stay.
      byName.try_emplace(fileName, it->path());
    }
    // A failed increment makes the iterator equal to the end, which leaves the loop with the error
    // set. Without this check a partial list would pass as complete.
    if (ec) return std::unexpected(systemError(kListFailed, ec));
  }
  std::vector<std::pair<std::string, fs::path>> sorted;
  for (auto& [fileName, path] : byName) sorted.emplace_back(lowerAscii(fileName), std::move(path));
  // The map delivers names in byte order and the stable sort keeps it for equal keys, so "A.set"
  // comes before "a.set" on every run.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  for (auto& [key, path] : sorted) out.push_back(std::move(path));
  return out;
}

Result<std::string> readNamedPresetFile(std::string_view path) {
  const std::string_view p = trimWhiteSpace(path);
  if (p.empty() || !endsWithSet(fs::path(std::string(p)).filename().string())) {
    return fail(ErrorKind::invalidArgument, kBadPath);
  }
  auto opened = openRegularFile(fs::path(std::string(p)));
  if (!opened) return std::unexpected(systemError(kReadFailed, opened.error()));
  // Refuses a large file before reading it; a file of exactly the limit is accepted.
  if (opened->identity.size > static_cast<int64_t>(kMaxPresetBytes)) {
    return fail(ErrorKind::tooLarge, kTooLarge);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(opened->fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(systemError(kReadFailed, {errno, std::generic_category()}));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // The file may have grown since it was opened.
    if (text.size() > kMaxPresetBytes) return fail(ErrorKind::tooLarge, kTooLarge);
  }
  return text;
}

}  // namespace tarvex::imposition
