// Image export: the PNG files the page rendered, written into the folder the user picked, or
// into a new sub-folder named after the export when there is more than one file.
//
// The page renders and encodes; this side only checks names and writes. Every name is reduced
// to its last path component, and "", "." and ".." are refused (a title ".." would otherwise
// name the parent folder). Each file is written beside its final name and then renamed over
// it, so an existing file of that name is replaced whole or not at all, and a failed write
// leaves no half file; the files written before a failure stay. Thread rules: runs on the
// calling task; the shell's dialog without any lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "core/shell_context.hpp"

namespace tarvex::documents {

struct ImageExportFile {
  std::string name;        // the file name ("page-001.png")
  std::string dataBase64;  // the PNG bytes, standard base64
};

// Lenient: missing keys read as empty; a value of the wrong kind throws naming the field.
void from_json(const nlohmann::json& j, ImageExportFile& file);

// The folder dialog "그림 파일 저장 폴더 선택", starting at the folder of the list's first source;
// "" when cancelled (or without a shell).
[[nodiscard]] Result<std::string> selectImageExportFolder(ShellContext* shell,
                                                          std::span<const PageItem> items);

[[nodiscard]] Result<SaveResult> saveImageExportFiles(std::string_view folder,
                                                      std::string_view title,
                                                      std::span<const ImageExportFile> files);

// What every way of exporting shares (the page's files here, the pages rendered in
// image_export_pages.hpp):
// The folder the files go into: nothing for an empty folder text (the export was cancelled);
// the folder itself for one file, else the title's sub-folder, created when missing.
[[nodiscard]] Result<std::optional<std::filesystem::path>> imageExportTarget(
    std::string_view folder, std::string_view title, size_t fileCount);
// The last path component of `name`; "", "." and ".." are refused.
[[nodiscard]] Result<std::string> imageExportFileName(std::string_view name);
// Writes through `write` into a new file beside `target` and syncs it; the answer owns that
// file (removed unless placed). On failure nothing is left.
[[nodiscard]] Result<TempFile> writeImageExportFileBeside(
    const std::filesystem::path& target, const std::function<Status(int fd)>& write);
// Renames the written file over `target` (an existing file is replaced whole); on failure
// `target` is as it was and `written` still owns its file.
[[nodiscard]] Status placeImageExportFile(TempFile& written, const std::filesystem::path& target);
// "%s 저장 실패: %s" for the file `name`, keeping the cause's kind.
Error imageExportWriteError(std::string_view name, const Error& cause);
SaveResult imageExportCancelled();
SaveResult imageExportDone(const std::filesystem::path& target, size_t fileCount);

}  // namespace tarvex::documents
