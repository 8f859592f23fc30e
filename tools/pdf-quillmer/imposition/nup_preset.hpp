// N-up presets: custom n-up layouts saved by name as "<name>.set" files whose JSON text only the
// page reads. The user's presets live in the data folder ($XDG_DATA_HOME/TarvexPDF, written);
// those shipped beside the program are only read, the user's file of the same name winning.
// Storage, listing and the 1 MiB reader are the named preset files' (named_presets.hpp).
// Thread rules: no shared state; only the file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/shell_context.hpp"
#include "imposition/named_presets.hpp"

namespace tarvex::imposition {

struct NUpPresetFolders {
  std::filesystem::path user;     // empty when the data folder is unknown
  std::filesystem::path shipped;  // empty when the program's folder is unknown
};
NUpPresetFolders nUpPresetFolders(std::string_view dataDir, std::string_view programDir);

// SaveNUpPreset: the preset `name` (its last path element, ".set" added unless present) in the
// user's folder, replacing one of that name; answers the file's path. Errors: "프리셋 이름을
// 입력하세요" (blank, or a name whose last element is empty such as "a/"), the named preset
// files' name, size and write errors, "실행 파일 위치를 확인하지 못했습니다: %s" (no data folder).
[[nodiscard]] Result<std::string> saveNUpPreset(const NUpPresetFolders& folders,
                                                std::string_view name, std::string_view text,
                                                const PresetSaveSeams& seams = {});

// ListNUpPresets: full paths of the ".set" files of both folders, sorted by name.
[[nodiscard]] Result<std::vector<std::string>> listNUpPresets(const NUpPresetFolders& folders);

// LoadNUpPresetPath and the reader behind LoadNUpPreset: the text of a ".set" file of at most
// 1 MiB. Errors: "올바른 .set 프리셋 파일을 선택하세요", "프리셋 읽기 실패: %s", "프리셋 파일이
// 너무 큽니다".
[[nodiscard]] Result<std::string> readNUpPresetFile(std::string_view path);

// The open dialog of LoadNUpPreset, starting in the user's folder.
OpenDialogOptions nUpPresetDialogOptions(const std::filesystem::path& folder);

}  // namespace tarvex::imposition
