/*
 * Picks the folders and checks the name for an n-up preset, then leaves storing, searching and
 * reading to the named preset functions, whose errors it passes on. An unknown folder travels as
 * an empty path: saving needs the user's folder, while listing makes do with either one.
 */
#include "imposition/nup_preset.hpp"

#include "base/trim_text.hpp"

namespace tarvex::imposition {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBlankName = "프리셋 이름을 입력하세요";
constexpr const char* kNoFolder = "실행 파일 위치를 확인하지 못했습니다";
constexpr const char* kNoFolderCause = "데이터 폴더를 알 수 없습니다";

// "a/" names a folder and no preset: taking its last element would write a file called ".set".
bool lastElementEmpty(std::string_view name) {
  // Both kinds of slash separate elements. A name without any gives false even when it is blank,
  // so saveNUpPreset tests for a blank name itself.
  const size_t sep = name.find_last_of("/\\");
  return sep != std::string_view::npos && trimWhiteSpace(name.substr(sep + 1)).empty();
}

}  // namespace

NUpPresetFolders nUpPresetFolders(std::string_view dataDir, std::string_view programDir) {
  return NUpPresetFolders{.user = fs::path(std::string(dataDir)),
                          .shipped = fs::path(std::string(programDir))};
}

Result<std::string> saveNUpPreset(const NUpPresetFolders& folders, std::string_view name,
                                  std::string_view text, const PresetSaveSeams& seams) {
  const std::string_view trimmed = trimWhiteSpace(name);
  if (trimmed.empty() || lastElementEmpty(trimmed)) {
    return fail(ErrorKind::invalidArgument, kBlankName);
  }
  // The name is checked first, so a blank one gets the same error whether or not the folder is
  // known.
  if (folders.user.empty()) {
    return failWrapped(kNoFolder, Error{ErrorKind::notFound, kNoFolderCause});
  }
  auto saved = saveNamedPresetFile(folders.user, trimmed, text, seams);
  if (!saved) return std::unexpected(saved.error());
  return saved->string();
}

Result<std::vector<std::string>> listNUpPresets(const NUpPresetFolders& folders) {
  std::vector<fs::path> searched;
  if (!folders.user.empty()) searched.push_back(folders.user);
  // When both folders are the same path, adding it once keeps it from being searched twice. The
  // user's folder stays ahead of the shipped one.
  if (!folders.shipped.empty() && folders.shipped != folders.user) {
    searched.push_back(folders.shipped);
  }
  if (searched.empty()) {
    return failWrapped(kNoFolder, Error{ErrorKind::notFound, kNoFolderCause});
  }
  auto files = listNamedPresetFiles(searched);
  if (!files) return std::unexpected(files.error());
  std::vector<std::string> out;
  out.reserve(files->size());
  for (const fs::path& f : *files) out.push_back(f.string());
  return out;
}

Result<std::string> readNUpPresetFile(std::string_view path) {
  return readNamedPresetFile(path);
}

OpenDialogOptions nUpPresetDialogOptions(const fs::path& folder) {
  return OpenDialogOptions{.title = "터잡기 프리셋 불러오기",
                           .defaultDirectory = folder.string(),
                           .filters = {{"터잡기 프리셋 (*.set)", "*.set"}}};
}

}  // namespace tarvex::imposition
