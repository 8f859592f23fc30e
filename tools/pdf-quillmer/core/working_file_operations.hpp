// The working-file registry as bound operations and the shell reach it through `App`.
//
// Thread rules: as working_files.hpp; the clean-up deletes without holding `stateMu` and takes
// it once at the end to rewrite the list; it calls the object-edit hook before that, holding no
// lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/working_files.hpp"

namespace tarvex {

// `App::workingFiles` under `App::stateMu`.
inline WorkingFileList workingFileList(App& app) {
  return {app.stateMu, app.workingFiles};
}

// What content-changing operations call right after writing their result file; fails with
// "앱이 준비되지 않았습니다" without an application object.
[[nodiscard]] Status trackEditResultPDF(App* app, std::string_view path);

// Bound operation, called by the page when a tab closes.
//
// `paths`: the closed tab's files that the page thinks no longer needed.
// `pathsInUse`: every file the page still uses anywhere: the page entries and saved outputs of
// the remaining tabs, the page clipboard, and every undo step of every tab. A candidate in that
// list is never deleted and stays registered. The object-edit workspaces of every file not in
// that list are discarded (always, also when `paths` is empty), through
// the installed object-edit service's discard; without that service there are no workspaces.
//
// A candidate is deleted only when it is registered and has a working-file name; other paths
// are ignored, so no page can delete a file the program did not make. Deleting removes a single
// file (or an empty folder), never a tree. A missing file is simply dropped from the registry.
// Any other failure ends the call with "작업 파일 삭제 실패: %w": files deleted before stay
// deleted and the registry is left unchanged. On success every registry entry of a deleted (or
// missing) candidate is dropped, duplicates included.
[[nodiscard]] Status CleanupWorkingPDFs(App& app, std::vector<std::string> paths,
                                        std::vector<std::string> pathsInUse);

}  // namespace tarvex
