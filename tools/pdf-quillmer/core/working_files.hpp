// The registry of working files: result files and work folders that operations made.
//
// Operations never change a user's file; they write a new PDF into the temporary folder and
// register it in `App::workingFiles` (under `stateMu`, one append at a time). A file stays as
// long as some tab, the page clipboard or an undo step may show its pages; the page asks for the
// clean-up of a closed tab's files, and shut-down deletes every registered entry.
//
// What the clean-up may delete is decided here, not by the page: only an entry that is
// registered AND carries a working-file name, and that the page does not report as still in
// use. Paths compare exactly after canonicalisation (`weakly_canonical` of the lexically cleaned
// absolute path), so on this case-sensitive system "A.pdf" never stands for "a.pdf".
//
// Thread rules: every function may run on any task. The clean-up deletes without holding
// `stateMu` and takes it once at the end to rewrite the list; it calls the object-edit hook
// before that, holding no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"

namespace tarvex {

// The name rule shared with the page: the base name, trimmed and in lower case, begins with
// "pdf-merge-", "pdf-annot-", ".pdf-combine-save-" or ".pdf-thumb-".
bool isWorkingTempPDFPath(std::string_view path);

// Appends `path` to the registry; no existence check, no de-duplication.
void registerEditResultPDF(App& app, std::string_view path);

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
// `App::hooks.discardObjectEditWorkspaces`; without that hook there are no workspaces.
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
