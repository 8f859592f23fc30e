// The print-preparation subsystem's bound operations: the catalogue of installed TrueType fonts
// for the stamp dialogs' font selects (ListSystemFonts), a listed font's bytes for the page's
// stamp previews (GetSystemFontData), both over the system's font folders, the fonts the
// pages of a tab really use (ListDocumentFonts) and what would go wrong when they are printed
// (InspectPrintPrep), the fixes applied to a page (ApplyPrintPrep) and its text outlined alone
// (OutlinePageFonts); and the font pruning it lends
// the save engine. Thread rules: no shared state; every call reads its folders and files afresh, on
// its caller's task, and may run beside any other (the live pages of object edits are copied under
// their workspace lock).
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/page_item.hpp"
#include "printprep/document_fonts.hpp"
#include "printprep/page_font_outlines.hpp"
#include "printprep/preflight_report.hpp"
#include "printprep/print_prep_apply.hpp"
#include "printprep/system_font_catalog.hpp"

namespace tarvex::printprep {

// Never fails: unreadable folders and unusable files are left out.
std::vector<SystemFontInfo> ListSystemFonts();
// The whole file in base64; see readSystemFontData for the errors.
[[nodiscard]] Result<std::string> GetSystemFontData(std::string path);

// Never fails: every trouble is a warning in the report's message. Pages under object editing
// are read as edited (both here and below).
DocumentFontReport ListDocumentFonts(App& app, std::vector<PageItem> pages);

// The preflight of the items (labelled by `pageNumbers` when it has one per item); never fails.
PrintPrepReport InspectPrintPrep(App& app, std::vector<PageItem> items,
                                 std::vector<int> pageNumbers);

// The chosen print fixes applied to one page item (print_prep_apply.hpp); the result file is
// registered as a working file.
[[nodiscard]] Result<PrintPrepApplyResult> ApplyPrintPrep(App& app, PageItem item,
                                                          PrintPrepOptions options);

// The text of one page item outlined into a new working file (page_font_outlines.hpp); bound
// for the page, which does not call it.
[[nodiscard]] Result<FontOutlineResult> OutlinePageFonts(App& app, PageItem item);

// Installs the font pruning the save runs before its one write (font_prune.hpp) in `services`.
void installFontPruneService(Services& services);

// Adds every operation above by its name.
void registerPrintPrepOperations(OperationTable& table);

}  // namespace tarvex::printprep
