// Page-number presets: the user's in $XDG_DATA_HOME/TarvexPDF/page-num-presets (written), those
// shipped in "page-num-presets" beside the program (only read; the user's file of the same name
// wins), as named preset files (named_presets.hpp) whose JSON only the page reads.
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

inline constexpr std::string_view kPageNumPresetFolder = "page-num-presets";

struct PageNumPresetFolders {
  std::filesystem::path user;     // empty when the data folder is unknown
  std::filesystem::path shipped;  // empty when the program's folder is unknown
};
PageNumPresetFolders pageNumPresetFolders(std::string_view dataDir, std::string_view programDir);

// pageNumPresetDir: the user's folder, created. Errors: "실행 파일 위치를 확인하지 못했습니다: %s"
// when no data folder is known, "프리셋 폴더를 만들지 못했습니다: %s".
[[nodiscard]] Result<std::filesystem::path> pageNumPresetDir(const PageNumPresetFolders& folders);

// SavePageNumPreset, ListPageNumPresets, LoadPageNumPresetPath.
[[nodiscard]] Result<std::string> savePageNumPreset(const PageNumPresetFolders& folders,
                                                    std::string_view name, std::string_view text,
                                                    const PresetSaveSeams& seams = {});
[[nodiscard]] Result<std::vector<std::string>> listPageNumPresets(
    const PageNumPresetFolders& folders);
[[nodiscard]] Result<std::string> loadPageNumPresetPath(std::string_view path);

// The open dialog of LoadPageNumPreset, starting in the user's folder.
OpenDialogOptions pageNumPresetDialogOptions(const std::filesystem::path& folder);

}  // namespace tarvex::imposition
