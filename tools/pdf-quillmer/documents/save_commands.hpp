// The bound save operations: Save, Save As, selected and dragged pages, and the record of the
// last saved output.
//
// Everything between the user's wish to save and the save engine: the automatic output path of
// Save, the native save dialogs with their titles, folders and default names, the ".pdf" every
// chosen path gets, and the one output a later "undo the save" may delete. A dialog closed
// without a choice is a cancelled result (`success` false, "저장이 취소되었습니다."), never an
// error.
// Thread rules: each operation runs on its own task; `stateMu` is held only to update the
// record, and across the deletion of the recorded output. Dialogs run without any lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/page_item.hpp"

namespace tarvex::documents {

// Save: over the single source PDF, or a free "결합문서" name beside the sources; recorded.
[[nodiscard]] Result<SaveResult> SaveCombinedPDF(App& app, std::vector<PageItem> items);
// The Save As dialog; an empty answer is a cancellation.
[[nodiscard]] Result<std::string> SelectCombinedPDFSavePath(App& app, std::vector<PageItem> items);
// Saves to the chosen path (trimmed, ".pdf" ensured) and records it.
[[nodiscard]] Result<SaveResult> SaveCombinedPDFToPath(App& app, std::vector<PageItem> items,
                                                       std::string path);
// The Save As dialog, then SaveCombinedPDFToPath.
[[nodiscard]] Result<SaveResult> SaveCombinedPDFAs(App& app, std::vector<PageItem> items);
// Selected pages under a free "선택페이지" name beside the sources; not recorded.
[[nodiscard]] Result<SaveResult> SaveSelectedPagesPDF(App& app, std::vector<PageItem> items);
[[nodiscard]] Result<std::string> SelectSelectedPagesPDFSavePath(App& app,
                                                                 std::vector<PageItem> items);
[[nodiscard]] Result<std::string> SelectDraggedPagesPDFSavePath(App& app,
                                                                std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SaveSelectedPagesPDFToPath(App& app, std::vector<PageItem> items,
                                                            std::string path);
[[nodiscard]] Result<std::string> SelectPDFPageThumbnailSavePath(App& app,
                                                                 std::vector<PageItem> items);
[[nodiscard]] Result<SaveResult> SavePDFWithPageThumbnailsToPath(App& app,
                                                                 std::vector<PageItem> items,
                                                                 std::string path);
// Deletes the recorded last saved output, and only that exact file (the path is made absolute
// and compared exactly). Error: "마지막 저장 파일만 취소할 수 있습니다".
[[nodiscard]] Status DeleteSavedOutput(App& app, std::string path);

// Records `path` (made absolute) as the last saved output and clears `documentDirty`.
void markSavedOutput(App& app, std::string_view path);

// Adds every operation above by its name.
void registerSaveOperations(OperationTable& table);

}  // namespace tarvex::documents
