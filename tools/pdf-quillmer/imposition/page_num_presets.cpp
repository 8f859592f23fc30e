/*
 * Finds the folders that hold page-number presets and saves, lists and reads the files in them
 * through the shared named-preset functions. Saving and listing both go through pageNumPresetDir,
 * so the user's folder exists before either touches it. Loading takes a path as given and needs no
 * folder.
 */
#include "imposition/page_num_presets.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoFolder = "실행 파일 위치를 확인하지 못했습니다";
constexpr const char* kNoFolderCause = "데이터 폴더를 알 수 없습니다";

}  // namespace

PageNumPresetFolders pageNumPresetFolders(std::string_view dataDir, std::string_view programDir) {
  PageNumPresetFolders folders;
  // An empty input leaves the path empty. Joined anyway, it would become a relative
  // "page-num-presets" under the working directory, and pageNumPresetDir could no longer tell that
  // the folder is unknown.
  if (!dataDir.empty()) folders.user = fs::path(std::string(dataDir)) / kPageNumPresetFolder;
  if (!programDir.empty()) {
    folders.shipped = fs::path(std::string(programDir)) / kPageNumPresetFolder;
  }
  return folders;
}

Result<fs::path> pageNumPresetDir(const PageNumPresetFolders& folders) {
  if (folders.user.empty()) {
    return failWrapped(kNoFolder, Error{ErrorKind::notFound, kNoFolderCause});
  }
  if (auto st = ensurePresetFolder(folders.user); !st) return std::unexpected(st.error());
  return folders.user;
}

Result<std::string> savePageNumPreset(const PageNumPresetFolders& folders, std::string_view name,
                                      std::string_view text, const PresetSaveSeams& seams) {
  auto dir = pageNumPresetDir(folders);
  if (!dir) return std::unexpected(dir.error());
  auto saved = saveNamedPresetFile(*dir, name, text, seams);
  if (!saved) return std::unexpected(saved.error());
  return saved->string();
}

Result<std::vector<std::string>> listPageNumPresets(const PageNumPresetFolders& folders) {
  // Listing therefore fails when the user's folder is unknown or cannot be created, even if the
  // shipped one is known.
  auto dir = pageNumPresetDir(folders);
  if (!dir) return std::unexpected(dir.error());
  std::vector<fs::path> searched{*dir};
  // The user's folder is searched first. A shipped folder with the same path is left out so it is
  // not searched twice.
  if (!folders.shipped.empty() && folders.shipped != *dir) searched.push_back(folders.shipped);
  auto files = listNamedPresetFiles(searched);
  if (!files) return std::unexpected(files.error());
  std::vector<std::string> out;
  for (const fs::path& f : *files) out.push_back(f.string());
  return out;
}

Result<std::string> loadPageNumPresetPath(std::string_view path) {
  return readNamedPresetFile(path);
}

OpenDialogOptions pageNumPresetDialogOptions(const fs::path& folder) {
  return OpenDialogOptions{.title = "쪽번호 프리셋 불러오기",
                           .defaultDirectory = folder.string(),
                           .filters = {{"쪽번호 프리셋 (*.set)", "*.set"}}};
}

}  // namespace tarvex::imposition
