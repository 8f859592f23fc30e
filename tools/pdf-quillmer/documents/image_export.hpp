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

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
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

}  // namespace tarvex::documents
