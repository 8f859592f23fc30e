// The layers subsystem's bound operations: the layer list of a file, its default visibility, and
// adding, renaming and reordering layers, moving the paint of chosen colours onto a layer, the
// paint colours of selected objects, and the layer of selected objects read and changed, as the
// page calls them by name.
//
// Every edit writes a new working file "pdf-merge-layers-*.pdf" (layer_edit.hpp) and registers
// it through trackEditResultPDF; the source file never changes. The engines never see `App`.
// Thread rules: each operation runs on its caller's task on a document of its own; `stateMu` is
// taken only inside the registration. The paint colours are read inside one rendering job,
// which takes the object-edit lock only to look the workspace up; the object move's engine
// check is one rendering job holding no other lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "layers/layer_edit.hpp"
#include "layers/layer_list.hpp"
#include "layers/object_layer.hpp"
#include "layers/object_paints.hpp"
#include "layers/paint_move.hpp"

namespace tarvex::layers {

// A file has at most this many layers worth one request each.
inline constexpr size_t kMaxVisibilityRequests = 100'000;

[[nodiscard]] Result<std::vector<PDFLayerInfo>> ListPDFLayers(std::string path);
[[nodiscard]] Result<std::string> SetPDFLayerVisibility(App& app, std::string path,
                                                        std::vector<PDFLayerVisibility> requests);
[[nodiscard]] Result<std::string> AddPDFLayer(App& app, std::string path, std::string name);
[[nodiscard]] Result<std::string> RenamePDFLayer(App& app, std::string path, std::string id,
                                                 std::string name);
[[nodiscard]] Result<std::string> ReorderPDFLayer(App& app, std::string path, std::string id,
                                                  int delta);

[[nodiscard]] Result<PDFLayerMoveResult> MovePDFPaintToLayer(App& app, std::string path,
                                                             PDFLayerPaintMove move);

// The distinct colours of the selected objects of the item's page as it stands in its
// object-edit workspace. Errors: kSelectObjects, the workspace's and the engine's, those of
// readWorkspaceObjectPaints, kNoPaintRead.
[[nodiscard]] Result<std::vector<PDFPaintColor>> ReadPageObjectPaints(
    App& app, PageItem item, std::vector<pageobjects::PageObjectRef> refs);
[[nodiscard]] Result<PDFObjectLayer> ReadPageObjectLayer(std::string path,
                                                         PDFObjectLayerQuery query);
[[nodiscard]] Result<PDFLayerMoveResult> MovePageObjectsToLayer(App& app, std::string path,
                                                                PDFLayerObjectMove move);

// Where the edits of `app` put their results: the working-file registration.
LayerResultSink layerResultSinkOf(App& app);

// Adds every operation above by its name.
void registerLayersOperations(OperationTable& table);

}  // namespace tarvex::layers
