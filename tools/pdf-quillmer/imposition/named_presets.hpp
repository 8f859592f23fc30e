// Named preset files in folders: the user's presets (written) and those shipped beside the program
// (only read), one preset per "<name>.set" file whose text the page writes and reads.
//
// A save writes beside its target and renames over it, so a crash or a failed write never
// truncates the preset that was there. Listing merges the folders, the first folder's file
// winning over a later one of the same name. Nothing here looks inside a preset's text.
// Thread rules: no shared state; only the file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::imposition {

inline constexpr size_t kMaxPresetBytes = 1048576;  // 1 MiB
inline constexpr std::string_view kPresetExtension = ".set";

// sanitizePresetFileName: the file name a preset name is saved under ("<name>.set"). Errors:
// "프리셋 이름을 입력하세요" (blank), "올바른 프리셋 이름을 입력하세요" (nothing left, ".", "..", a
// character no file name may hold, or a control character).
[[nodiscard]] Result<std::string> sanitizePresetFileName(std::string_view name);

// Creates the folder with its parents. Error: "프리셋 폴더를 만들지 못했습니다: %s".
[[nodiscard]] Status ensurePresetFolder(const std::filesystem::path& folder);

struct PresetSaveSeams {
  // Called once the new text is written beside the target, before it replaces it: an error
  // fails the save as a failed write would.
  std::function<Status(const std::filesystem::path& written)> beforeReplace;
};

// saveNamedPresetFile: writes `text` as the preset `name` in `folder` (0644), replacing a file
// of that name; answers its path. Errors: those of the name and the folder, "프리셋 파일이 너무
// 큽니다" (a text no read could take back), "프리셋 저장 실패: %s". A failure leaves the folder
// as it was.
[[nodiscard]] Result<std::filesystem::path> saveNamedPresetFile(const std::filesystem::path& folder,
                                                                std::string_view name,
                                                                std::string_view text,
                                                                const PresetSaveSeams& seams = {});

// listNamedPresetFiles: the ".set" files (any case; folders left out) of every folder, a file
// name found in an earlier folder hiding later ones, sorted by lower-cased file name. A missing
// folder lists nothing; any other failure: "프리셋 폴더를 읽지 못했습니다: %s".
[[nodiscard]] Result<std::vector<std::filesystem::path>> listNamedPresetFiles(
    const std::vector<std::filesystem::path>& folders);

// readNamedPresetFile: the text of a ".set" file anywhere. Errors: "올바른 .set 프리셋 파일을
// 선택하세요", "프리셋 읽기 실패: %s", "프리셋 파일이 너무 큽니다" (past 1 MiB).
[[nodiscard]] Result<std::string> readNamedPresetFile(std::string_view path);

}  // namespace tarvex::imposition
