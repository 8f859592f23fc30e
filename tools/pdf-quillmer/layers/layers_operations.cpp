#include "layers/layers_operations.hpp"

#include <utility>

#include "core/working_file_operations.hpp"

namespace tarvex::layers {

LayerResultSink layerResultSinkOf(App& app) {
  LayerResultSink sink;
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

void registerLayersOperations(OperationTable& table) {
  table.add("ListPDFLayers", {"path"}, &ListPDFLayers);
  table.add("SetPDFLayerVisibility", {"path", binding::list("requests", kMaxVisibilityRequests)},
            &SetPDFLayerVisibility);
  table.add("AddPDFLayer", {"path", "name"}, &AddPDFLayer);
  table.add("RenamePDFLayer", {"path", "id", "name"}, &RenamePDFLayer);
  table.add("ReorderPDFLayer", {"path", "id", "delta"}, &ReorderPDFLayer);
  table.add("MovePDFPaintToLayer", {"path", "move"}, &MovePDFPaintToLayer);
}

}  // namespace tarvex::layers
