// The save commands: Save, Save As, selected and dragged pages.
//
// Everything between the user's wish to save and the save engine: the automatic output path of
// Save, the native save dialogs with their titles, folders and default names, the ".pdf" every
// chosen path gets, and the one output a later "undo the save" may delete. A dialog closed
// without a choice is a cancelled result (`success` false, "저장이 취소되었습니다."), never an
// error.
// The bound operations, the record itself and the deletion of the recorded output are in
// documents_operations.hpp.
// Thread rules: each operation runs on its own task; dialogs run without any lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/shell_context.hpp"
#include "documents/save_engine.hpp"

namespace tarvex::documents {

// Each takes the save's environment (the record of the saved output included) and, for the
// dialogs, the shell: null means there is no window yet ("저장 대화상자를 열 수 없습니다").

// Save: over the single source PDF, or a free "결합문서" name beside the sources; recorded.
[[nodiscard]] Result<SaveResult> saveCombinedPDF(const SaveEnvironment& env,
                                                 std::vector<PageItem> items);
// The Save As dialog; an empty answer is a cancellation.
[[nodiscard]] Result<std::string> selectCombinedPDFSavePath(ShellContext* shell,
                                                            std::span<const PageItem> items);
// Saves to the chosen path (trimmed, ".pdf" ensured) and records it.
[[nodiscard]] Result<SaveResult> saveCombinedPDFToChosenPath(const SaveEnvironment& env,
                                                             std::vector<PageItem> items,
                                                             std::string_view path);
// The Save As dialog, then saveCombinedPDFToChosenPath.
[[nodiscard]] Result<SaveResult> saveCombinedPDFAs(const SaveEnvironment& env, ShellContext* shell,
                                                   std::vector<PageItem> items);
// Selected pages under a free "선택페이지" name beside the sources; not recorded.
[[nodiscard]] Result<SaveResult> saveSelectedPagesPDF(const SaveEnvironment& env,
                                                      std::vector<PageItem> items);
[[nodiscard]] Result<std::string> selectSelectedPagesPDFSavePath(ShellContext* shell,
                                                                 std::span<const PageItem> items);
[[nodiscard]] Result<std::string> selectDraggedPagesPDFSavePath(ShellContext* shell,
                                                                std::span<const PageItem> items);
[[nodiscard]] Result<SaveResult> saveSelectedPagesPDFToPath(const SaveEnvironment& env,
                                                            std::vector<PageItem> items,
                                                            std::string_view path);
[[nodiscard]] Result<std::string> selectPDFPageThumbnailSavePath(ShellContext* shell,
                                                                 std::span<const PageItem> items);
[[nodiscard]] Result<SaveResult> savePDFWithPageThumbnailsToPath(const SaveEnvironment& env,
                                                                 std::vector<PageItem> items,
                                                                 std::string_view path);

}  // namespace tarvex::documents
