#include "imposition/imposition_operations.hpp"

#include "base/trim_text.hpp"
#include "imposition/page_num_presets.hpp"
#include "pageops/pageops_operations.hpp"

namespace tarvex::imposition {
namespace {

PageNumPresetFolders presetFoldersOf(const App& app) {
  return pageNumPresetFolders(app.launch.dataDir, app.launch.programDir);
}

}  // namespace

Result<std::vector<PageItem>> StampNumberingPages(App& app, std::vector<NumberingPageJob> jobs) {
  documents::SaveProgressEvents progress = pageops::progressOf(app);
  return stampNumberingPages(pageops::contextOf(app), progress, jobs);
}

Result<PageItem> StampNumbering(App& app, PageItem item, NumberingOptions options) {
  return stampNumbering(pageops::contextOf(app), item, options);
}

Result<std::vector<PageItem>> StampPageNumberPages(App& app, std::vector<PageNumberJob> jobs) {
  documents::SaveProgressEvents progress = pageops::progressOf(app);
  return stampPageNumberPages(pageops::contextOf(app), progress, jobs);
}

Result<PageItem> StampPageNumber(App& app, PageItem item, PageNumberOptions options) {
  return stampPageNumber(pageops::contextOf(app), item, options);
}

Result<std::vector<PageItem>> DrawPageRects(App& app, std::vector<PageItem> items,
                                            DrawRectOptions options) {
  return drawPageRects(pageops::contextOf(app), items, options);
}

Result<std::string> SavePageNumPreset(App& app, std::string name, std::string text) {
  return savePageNumPreset(presetFoldersOf(app), name, text);
}

Result<std::vector<std::string>> ListPageNumPresets(App& app) {
  return listPageNumPresets(presetFoldersOf(app));
}

Result<std::string> LoadPageNumPreset(App& app) {
  auto dir = pageNumPresetDir(presetFoldersOf(app));
  if (!dir) return std::unexpected(dir.error());
  const std::shared_ptr<ShellContext> shell = app.context();
  if (!shell) return std::string();  // no dialog can be shown: as cancelled
  const std::string chosen = shell->openFileDialog(pageNumPresetDialogOptions(*dir));
  if (trimWhiteSpace(chosen).empty()) return std::string();
  return loadPageNumPresetPath(chosen);
}

Result<std::string> LoadPageNumPresetPath(App&, std::string path) {
  return loadPageNumPresetPath(path);
}

void bindImpositionOperations(OperationTable& table) {
  table.add("DrawPageRects", {"items", "options"}, &DrawPageRects);
  table.add("ListPageNumPresets", {}, &ListPageNumPresets);
  table.add("LoadPageNumPreset", {}, &LoadPageNumPreset);
  table.add("LoadPageNumPresetPath", {"path"}, &LoadPageNumPresetPath);
  table.add("SavePageNumPreset", {"name", "text"}, &SavePageNumPreset);
  table.add("StampNumbering", {"item", "options"}, &StampNumbering);
  table.add("StampNumberingPages", {"jobs"}, &StampNumberingPages);
  table.add("StampPageNumber", {"item", "options"}, &StampPageNumber);
  table.add("StampPageNumberPages", {"jobs"}, &StampPageNumberPages);
}

}  // namespace tarvex::imposition
