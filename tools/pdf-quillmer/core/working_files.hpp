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
// Thread rules: every function may run on any task and holds `stateMu` only to change the list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/guarded_ref.hpp"

namespace tarvex {

// The registry as engines are handed it: `App::workingFiles` under `App::stateMu`
// (working_file_operations.hpp makes one of an App).
using WorkingFileList = GuardedRef<std::vector<std::string>>;

// The name rule shared with the page: the base name, trimmed and in lower case, begins with
// "pdf-merge-", "pdf-annot-", ".pdf-combine-save-" or ".pdf-thumb-".
bool isWorkingTempPDFPath(std::string_view path);

// Appends `path` to the registry; no existence check, no de-duplication.
void registerEditResultPDF(WorkingFileList files, std::string_view path);

// Forgets the object-edit workspaces of every file not in `pathsInUse` (canonical paths).
using DiscardWorkspaces = std::function<void(const std::vector<std::string>& pathsInUse)>;

// The clean-up of a closed tab's files (the bound CleanupWorkingPDFs,
// working_file_operations.hpp, says what it deletes). `discardWorkspaces` is called once,
// before anything is deleted, holding no lock; unset, there are no workspaces.
[[nodiscard]] Status cleanupWorkingPDFs(WorkingFileList files,
                                        const DiscardWorkspaces& discardWorkspaces,
                                        std::vector<std::string> paths,
                                        std::vector<std::string> pathsInUse);

}  // namespace tarvex
