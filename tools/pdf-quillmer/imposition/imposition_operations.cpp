/*
 * Adapts the imposition engines to operations that can be called by name with an App. Each page
 * operation builds the engine's context from the App, adds a progress object where the engine
 * takes one, and returns the engine's result unchanged. Preset operations derive their folders
 * from the launch directories or read a given path, and two of them first ask the shell for a
 * file. The binding function at the end ties names and argument lists to these functions.
 */
#include "imposition/imposition_operations.hpp"

#include "base/trim_text.hpp"
#include "imposition/nup_preset.hpp"
#include "imposition/page_num_presets.hpp"
#include "pageops/pageops_operations.hpp"

namespace tarvex::imposition {
namespace {

// Built anew for each call from the launch settings, so no folder state is kept here.
PageNumPresetFolders presetFoldersOf(const App& app) {
  return pageNumPresetFolders(app.launch.dataDir, app.launch.programDir);
}

NUpPresetFolders nUpFoldersOf(const App& app) {
  return nUpPresetFolders(app.launch.dataDir, app.launch.programDir);
}

}  // namespace

Result<std::vector<PageItem>> NUpPageSet(App& app, std::vector<NUpSheet> sheets,
                                         NUpOptions options) {
  // A named local, so the progress object lives until the engine has returned.
  pageops::PageOpProgress progress = pageops::pageOpProgressOf(app);
  return nUpPageSet(pageops::pageOpContextOf(app), progress, sheets, options);
}

// Takes one flat list of pages and returns a single item, where NUpPageSet takes the sheets
// already divided and returns a list.
Result<PageItem> NUpPages(App& app, std::vector<PageItem> items, NUpOptions options) {
  pageops::PageOpProgress progress = pageops::pageOpProgressOf(app);
  return nUpPages(pageops::pageOpContextOf(app), progress, items, options);
}

// This engine takes no progress object, so nothing is reported from here.
Result<PageItem> TilePages(App& app, PageItem item, TileOptions options) {
  return tilePages(pageops::pageOpContextOf(app), item, options);
}

Result<PageItem> SaddleStitchPages(App& app, std::vector<PageItem> items,
                                   SaddleStitchOptions options) {
  return saddleStitchPages(pageops::pageOpContextOf(app), items, options);
}

Result<PageItem> MakeBookCover(App& app, BookCoverOptions options) {
  return makeBookCover(pageops::pageOpContextOf(app), options);
}

// Batch form of StampNumbering: each job brings its own data, and only this form passes progress
// on.
Result<std::vector<PageItem>> StampNumberingPages(App& app, std::vector<NumberingPageJob> jobs) {
  pageops::PageOpProgress progress = pageops::pageOpProgressOf(app);
  return stampNumberingPages(pageops::pageOpContextOf(app), progress, jobs);
}

Result<PageItem> StampNumbering(App& app, PageItem item, NumberingOptions options) {
  return stampNumbering(pageops::pageOpContextOf(app), item, options);
}

Result<std::vector<PageItem>> StampPageNumberPages(App& app, std::vector<PageNumberJob> jobs) {
  pageops::PageOpProgress progress = pageops::pageOpProgressOf(app);
  return stampPageNumberPages(pageops::pageOpContextOf(app), progress, jobs);
}

Result<PageItem> StampPageNumber(App& app, PageItem item, PageNumberOptions options) {
  return stampPageNumber(pageops::pageOpContextOf(app), item, options);
}

// Handles a list like the stamp batches, but with one set of options for all items and without
// progress.
Result<std::vector<PageItem>> DrawPageRects(App& app, std::vector<PageItem> items,
                                            DrawRectOptions options) {
  return drawPageRects(pageops::pageOpContextOf(app), items, options);
}

Result<std::string> SavePageNumPreset(App& app, std::string name, std::string text) {
  return savePageNumPreset(presetFoldersOf(app), name, text);
}

Result<std::vector<std::string>> ListPageNumPresets(App& app) {
  return listPageNumPresets(presetFoldersOf(app));
}

Result<std::string> LoadPageNumPreset(App& app) {
  // Resolving the folder can fail, and it comes before the shell check, so a folder error is
  // reported even when no dialog could be shown.
  auto dir = pageNumPresetDir(presetFoldersOf(app));
  if (!dir) return std::unexpected(dir.error());
  // The shared pointer keeps the shell alive while the dialog is open, even if the App's context
  // is replaced meanwhile.
  const std::shared_ptr<ShellContext> shell = app.context();
  if (!shell) return std::string();  // no dialog can be shown: as cancelled
  const std::string chosen = shell->openFileDialog(pageNumPresetDialogOptions(*dir));
  // A blank choice counts as cancelled and gives an empty text, not an error. Trimming serves only
  // this test; the path is passed on as chosen.
  if (trimWhiteSpace(chosen).empty()) return std::string();
  return loadPageNumPresetPath(chosen);
}

// Nothing of the App is needed to read a given path, so the parameter stays unnamed; it is kept so
// that the function has the same leading parameter as the other operations.
Result<std::string> LoadPageNumPresetPath(App&, std::string path) {
  return loadPageNumPresetPath(path);
}

Result<std::string> SaveNUpPreset(App& app, std::string name, std::string text) {
  return saveNUpPreset(nUpFoldersOf(app), name, text);
}

Result<std::vector<std::string>> ListNUpPresets(App& app) {
  return listNUpPresets(nUpFoldersOf(app));
}

Result<std::string> LoadNUpPreset(App& app) {
  const std::shared_ptr<ShellContext> shell = app.context();
  if (!shell) return std::string();  // no dialog can be shown: as cancelled
  // Unlike the page-number dialog, this one starts from the user folder directly, with no step
  // that can fail before it.
  const std::string chosen = shell->openFileDialog(nUpPresetDialogOptions(nUpFoldersOf(app).user));
  if (trimWhiteSpace(chosen).empty()) return std::string();
  return readNUpPresetFile(chosen);
}

Result<std::string> LoadNUpPresetPath(App&, std::string path) {
  return readNUpPresetFile(path);
}

// Argument names are listed in the order of each function's parameters after the App, because
// callers pass them by position. Reordering parameters means changing the entry here too. List
// arguments carry an upper limit on their entries.
void bindImpositionOperations(OperationTable& table) {
  table.add("DrawPageRects", {binding::list("items", kMaxPageListEntries), "options"},
            &DrawPageRects);
  table.add("ListPageNumPresets", {}, &ListPageNumPresets);
  table.add("ListNUpPresets", {}, &ListNUpPresets);
  table.add("LoadNUpPreset", {}, &LoadNUpPreset);
  table.add("LoadNUpPresetPath", {"path"}, &LoadNUpPresetPath);
  table.add("LoadPageNumPreset", {}, &LoadPageNumPreset);
  table.add("LoadPageNumPresetPath", {"path"}, &LoadPageNumPresetPath);
  table.add("MakeBookCover", {"options"}, &MakeBookCover);
  table.add("NUpPageSet", {binding::list("sheets", kMaxPageListEntries), "options"}, &NUpPageSet);
  table.add("NUpPages", {binding::list("items", kMaxPageListEntries), "options"}, &NUpPages);
  table.add("SaddleStitchPages", {binding::list("items", kMaxPageListEntries), "options"},
            &SaddleStitchPages);
  table.add("SaveNUpPreset", {"name", "text"}, &SaveNUpPreset);
  table.add("SavePageNumPreset", {"name", "text"}, &SavePageNumPreset);
  table.add("StampNumbering", {"item", "options"}, &StampNumbering);
  // Numbering jobs have their own limit, kMaxNumberingOutputs, instead of the page list limit used
  // by the other lists.
  table.add("StampNumberingPages", {binding::list("jobs", kMaxNumberingOutputs)},
            &StampNumberingPages);
  table.add("StampPageNumber", {"item", "options"}, &StampPageNumber);
  table.add("StampPageNumberPages", {binding::list("jobs", kMaxPageListEntries)},
            &StampPageNumberPages);
  table.add("TilePages", {"item", "options"}, &TilePages);
}

}  // namespace tarvex::imposition
