/*
 * Binds the layer functions to named operations. Handlers that write a new file pass on a sink
 * made from the App, through which the result is registered. Adding, renaming and reordering share
 * one finishing function and differ in the callback that changes the document. Reading paints
 * works on the bytes of the object-edit workspace inside a render session instead.
 */
#include "layers/layers_operations.hpp"

#include <utility>

#include "core/working_file_operations.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::layers {

LayerResultSink layerResultSinkOf(App& app) {
  LayerResultSink sink;
  // Holds the App by reference, so a sink must not outlive it.
  sink.trackResult = [&app](std::string_view path) { return trackEditResultPDF(&app, path); };
  return sink;
}

Result<std::vector<PDFLayerInfo>> ListPDFLayers(std::string path) {
  return listPDFLayers(path);
}

Result<std::string> SetPDFLayerVisibility(App& app, std::string path,
                                          std::vector<PDFLayerVisibility> requests) {
  return writePDFLayerVisibility(path, requests, layerResultSinkOf(app));
}

Result<std::string> AddPDFLayer(App& app, std::string path, std::string name) {
  return finishLayerEdit(
      path,
      [&name](QPDF& doc) -> Result<bool> {
        // The value of a successful add is dropped and the callback answers true, since a new
        // layer is a change in itself. Renaming and reordering forward their own answer.
        auto added = addPDFLayer(doc, name);
        if (!added) return std::unexpected(added.error());
        return true;
      },
      layerResultSinkOf(app));
}

Result<std::string> RenamePDFLayer(App& app, std::string path, std::string id, std::string name) {
  return finishLayerEdit(
      path, [&](QPDF& doc) { return renamePDFLayer(doc, id, name); }, layerResultSinkOf(app));
}

Result<std::string> ReorderPDFLayer(App& app, std::string path, std::string id, int delta) {
  return finishLayerEdit(
      path, [&](QPDF& doc) { return reorderPDFLayer(doc, id, delta); }, layerResultSinkOf(app));
}

Result<PDFLayerMoveResult> MovePDFPaintToLayer(App& app, std::string path, PDFLayerPaintMove move) {
  return movePDFPaintToLayer(path, move, layerResultSinkOf(app));
}

Result<std::vector<PDFPaintColor>> ReadPageObjectPaints(
    App& app, PageItem item, std::vector<pageobjects::PageObjectRef> refs) {
  // Checked first, so an empty selection starts neither a render session nor a workspace.
  if (refs.empty()) return fail(ErrorKind::invalidArgument, kSelectObjects);
  // A placeholder until the callback assigns it. `out` carries the result of reading the paints,
  // `ran` a failure of the session or workspace.
  Result<std::vector<PDFPaintColor>> out = fail(ErrorKind::internal, "");
  const Status ran = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    const pageobjects::ObjectEditState state = pageobjects::objectEditStateOf(app);
    auto ws = pageobjects::ensureObjectEditWorkspace(
        state, pageobjects::workspaceServicesOf(app, &session), item);
    if (!ws) return std::unexpected(ws.error());
    std::shared_ptr<const std::string> bytes;
    {
      // Only the shared pointer is copied under the lock. The reading below runs without it, on
      // bytes that this copy keeps alive even if the workspace replaces its own.
      std::lock_guard lock(*state.mu);
      bytes = (*ws)->pdfBytes;
    }
    out = readWorkspaceObjectPaints(bytes ? std::string_view(*bytes) : std::string_view(), refs);
    return ok();
  });
  // Tested before `out`, which still holds the placeholder error when the callback stopped early.
  if (!ran) return std::unexpected(ran.error());
  if (out && out->empty()) return fail(ErrorKind::notFound, kNoPaintRead);
  return out;
}

Result<PDFObjectLayer> ReadPageObjectLayer(std::string path, PDFObjectLayerQuery query) {
  return readPageObjectLayer(path, query);
}

Result<PDFLayerMoveResult> MovePageObjectsToLayer(App& app, std::string path,
                                                  PDFLayerObjectMove move) {
  return movePageObjectsToLayer(path, move, layerResultSinkOf(app), renderEngineJobs());
}

// The keys of each entry follow the handler's parameters in order, leaving out the App, so a
// changed signature needs its key list changed too.
void registerLayersOperations(OperationTable& table) {
  table.add("ListPDFLayers", {"path"}, &ListPDFLayers);
  table.add("SetPDFLayerVisibility", {"path", binding::list("requests", kMaxVisibilityRequests)},
            &SetPDFLayerVisibility);
  table.add("AddPDFLayer", {"path", "name"}, &AddPDFLayer);
  table.add("RenamePDFLayer", {"path", "id", "name"}, &RenamePDFLayer);
  table.add("ReorderPDFLayer", {"path", "id", "delta"}, &ReorderPDFLayer);
  table.add("MovePDFPaintToLayer", {"path", "move"}, &MovePDFPaintToLayer);
  table.add("ReadPageObjectPaints", {"item", binding::list("refs", kMaxLayerObjectRefs)},
            &ReadPageObjectPaints);
  table.add("ReadPageObjectLayer", {"path", "query"}, &ReadPageObjectLayer);
  table.add("MovePageObjectsToLayer", {"path", "move"}, &MovePageObjectsToLayer);
}

}  // namespace tarvex::layers
