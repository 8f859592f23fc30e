/*
 * Turns a list of named base64 pictures into files in a chosen folder. The folder text and title
 * are first resolved to one target folder; then each picture's name is reduced, its data decoded,
 * the bytes written and synced to a temporary file, and that file renamed into place. An empty
 * folder text travels through as a cancelled result rather than an error, while the first real
 * failure ends the run. The helpers keep no state between calls: a TempFile passed from the
 * writing step to the placing step carries ownership of the unfinished file.
 */
#include "documents/image_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "base/base64_text.hpp"
#include "base/file_descriptor.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "documents/output_names.hpp"
#include "pdf/verified_output.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDialogTitle = "그림 파일 저장 폴더 선택";
constexpr const char* kDefaultTitle = "그림 내보내기";
constexpr const char* kCancelledMessage = "저장 폴더 선택이 취소되었습니다.";
constexpr const char* kBadFolderMessage = "저장 폴더를 확인할 수 없습니다";
constexpr const char* kNoFilesMessage = "내보낼 그림이 없습니다";
constexpr const char* kSubFolderFailedFormat = "그림 저장 폴더 생성 실패: %s";
constexpr const char* kBadNameMessage = "그림 파일 이름이 올바르지 않습니다";
constexpr const char* kDecodeFailedFormat = "그림 데이터 변환 실패: %s";
// The first %s takes the file name, the second the cause's message.
constexpr const char* kWriteFailedFormat = "%s 저장 실패: %s";
constexpr const char* kDoneFormat = "%d개 그림 파일을 저장했습니다.";

// The last component of `text` (after "/" or "\"), trimmed; "" for ".", ".." and nothing.
std::string lastComponent(std::string_view text) {
  // Trimming comes first so trailing blanks cannot hide a trailing separator: " out/figs/ "
  // becomes "out/figs/", then "out/figs", then "figs". Text made only of separators ends up empty.
  std::string_view t = trimWhiteSpace(text);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
  const auto slash = t.find_last_of("/\\");
  if (slash != std::string_view::npos) t.remove_prefix(slash + 1);
  // Tested after the cut, so "a/.." is refused as well as a bare "..".
  if (t == "." || t == "..") return {};
  return std::string(t);
}

}  // namespace

Result<TempFile> writeImageExportFileBeside(const fs::path& target,
                                            const std::function<Status(int fd)>& write) {
  // Created in the target's own folder so that the later rename stays within one directory.
  auto tmp = createUniqueFileCode(target.parent_path(), ".png-export-", ".png");
  if (!tmp) return fail(ErrorKind::fileSystem, tmp.error().message());
  // Ownership is taken before anything else can fail, so each early return below removes the file.
  // The descriptor is declared later and therefore closes first.
  TempFile owned(*tmp);
  FileDescriptor fd(::open(owned.path().c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(ErrorKind::fileSystem, std::strerror(errno));
  if (Status wrote = write(fd.get()); !wrote) return std::unexpected(wrote.error());
  // Synced before the caller can rename it, so a write error that only shows up here still stops
  // the file from getting its final name.
  if (::fsync(fd.get()) != 0) return fail(ErrorKind::fileSystem, std::strerror(errno));
  return owned;
}

Status placeImageExportFile(TempFile& written, const fs::path& target) {
  if (Status placed = pdf::replaceVerifiedOutput(written.path(), target); !placed) return placed;
  written.release();
  return ok();
}

Result<std::optional<fs::path>> imageExportTarget(std::string_view folderText,
                                                  std::string_view title, size_t fileCount) {
  const fs::path folder{std::string(trimWhiteSpace(folderText))};
  // Checked before the folder and the count, so a cancelled dialog is never reported as a missing
  // folder or an empty export.
  if (folder.empty()) return std::optional<fs::path>();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(ErrorKind::notFound, kBadFolderMessage);
  if (fileCount == 0) return fail(ErrorKind::empty, kNoFilesMessage);
  // The title is not looked at for a single file, so an unusable title fails only from two files
  // up.
  if (fileCount == 1) return std::optional<fs::path>(folder);
  const std::string_view trimmedTitle = trimWhiteSpace(title);
  const std::string sub = lastComponent(trimmedTitle.empty() ? kDefaultTitle : trimmedTitle);
  if (sub.empty()) return fail(ErrorKind::invalidArgument, kBadNameMessage);
  const fs::path target = folder / sub;
  fs::create_directories(target, ec);
  // A folder that already exists is accepted and reused; anything else standing at that path
  // becomes an error here.
  if (!ec && !fs::is_directory(target, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail(ErrorKind::fileSystem, fmt::sprintf(kSubFolderFailedFormat, ec.message()));
  return std::optional<fs::path>(target);
}

Result<std::string> imageExportFileName(std::string_view name) {
  std::string last = lastComponent(name);
  if (last.empty()) return fail(ErrorKind::invalidArgument, kBadNameMessage);
  return last;
}

Error imageExportWriteError(std::string_view name, const Error& cause) {
  return Error{cause.kind, fmt::sprintf(kWriteFailedFormat, std::string(name), cause.message)};
}

SaveResult imageExportCancelled() {
  SaveResult cancelled;
  cancelled.message = kCancelledMessage;
  return cancelled;
}

SaveResult imageExportDone(const fs::path& target, size_t fileCount) {
  SaveResult done;
  done.success = true;
  done.filePath = target.string();
  done.pageCount = static_cast<int64_t>(fileCount);
  done.message = fmt::sprintf(kDoneFormat, static_cast<int>(fileCount));
  return done;
}

void from_json(const nlohmann::json& j, ImageExportFile& file) {
  // Reset first, so a reused object keeps no old value for a key that is missing or null.
  file = {};
  if (j.is_null()) return;
  if (!j.is_object()) throw std::invalid_argument("ImageExportFile: 객체가 아닙니다");
  for (auto [key, field] :
       {std::pair{"name", &file.name}, std::pair{"dataBase64", &file.dataBase64}}) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) throw std::invalid_argument(fmt::format("{}: 문자열이 아닙니다", key));
    *field = it->get<std::string>();
  }
}

Result<std::string> selectImageExportFolder(ShellContext* shell, std::span<const PageItem> items) {
  if (shell == nullptr) return std::string();
  OpenDialogOptions options;
  options.title = kDialogTitle;
  if (auto folder = outputFolderFromItems(items)) options.defaultDirectory = *folder;
  // A blank answer stays an empty string, which imageExportTarget later reads as cancelled.
  return std::string(trimWhiteSpace(shell->openDirectoryDialog(options)));
}

Result<SaveResult> saveImageExportFiles(std::string_view folderText, std::string_view title,
                                        std::span<const ImageExportFile> files) {
  auto target = imageExportTarget(folderText, title, files.size());
  if (!target) return std::unexpected(target.error());
  if (!*target) return imageExportCancelled();
  // Each entry is checked, decoded and placed before the next is looked at, so a bad name in the
  // third entry is found with the first two already saved.
  for (const ImageExportFile& file : files) {
    auto name = imageExportFileName(file.name);
    if (!name) return std::unexpected(name.error());
    auto bytes = decodeBase64(file.dataBase64);
    if (!bytes)
      return fail(ErrorKind::damaged, fmt::sprintf(kDecodeFailedFormat, bytes.error().message));
    const fs::path path = **target / *name;
    auto written =
        writeImageExportFileBeside(path, [&](int fd) { return writeAllBytes(fd, *bytes); });
    // Write and rename failures are joined into one status so the file name is added to the
    // message in a single place.
    Status wrote =
        written ? placeImageExportFile(*written, path) : Status(std::unexpected(written.error()));
    if (!wrote) return std::unexpected(imageExportWriteError(*name, wrote.error()));
  }
  return imageExportDone(**target, files.size());
}

}  // namespace tarvex::documents
