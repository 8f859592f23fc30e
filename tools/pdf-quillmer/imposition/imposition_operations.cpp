#include "imposition/imposition_operations.hpp"

#include "pageops/pageops_operations.hpp"

namespace tarvex::imposition {

Result<std::vector<PageItem>> NUpPageSet(App& app, std::vector<NUpSheet> sheets,
                                         NUpOptions options) {
  documents::SaveProgressEvents progress = pageops::pageOpProgressOf(app);
  return nUpPageSet(pageops::pageOpContextOf(app), progress, sheets, options);
}

Result<PageItem> NUpPages(App& app, std::vector<PageItem> items, NUpOptions options) {
  documents::SaveProgressEvents progress = pageops::pageOpProgressOf(app);
  return nUpPages(pageops::pageOpContextOf(app), progress, items, options);
}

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

void bindImpositionOperations(OperationTable& table) {
  table.add("NUpPageSet", {"sheets", "options"}, &NUpPageSet);
  table.add("NUpPages", {"items", "options"}, &NUpPages);
  table.add("TilePages", {"item", "options"}, &TilePages);
  table.add("SaddleStitchPages", {"items", "options"}, &SaddleStitchPages);
  table.add("MakeBookCover", {"options"}, &MakeBookCover);
}

}  // namespace tarvex::imposition
