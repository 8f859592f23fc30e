// The layer reader: which layers (optional-content groups) a document has, under which names,
// whether each is shown by default and locked, and in which order and grouping a viewer lists
// them; and the change of which layers are shown by default.
//
// A layer is named by its object reference (layer_text.hpp). The catalogue's /OCProperties
// lists the layers (/OCGs) and holds the default configuration /D: /BaseState, /ON, /OFF,
// /Locked, the automatic states /AS, the radio-button groups /RBGroups and the panel order
// /Order. Every walk over those arrays keeps a visited set, so an array that holds itself ends.
// Thread rules: no shared state; a document belongs to the call that read it. Functions that
// take a document may throw qpdf's exceptions on damaged objects; the entry points that take a
// path catch them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::layers {

inline constexpr const char* kNoPdfFile = "PDF 파일이 없습니다";
inline constexpr const char* kNoLayers = "이 PDF에는 레이어가 없습니다";
inline constexpr const char* kLayerNotFound = "레이어를 찾지 못했습니다";
inline constexpr const char* kLayerInfoNotWritten = "레이어 정보를 기록하지 못했습니다";
// The text a layer without a name lists under, followed by its id.
inline constexpr std::string_view kUnnamedLayerPrefix = "레이어 ";
// /Order groups nested deeper than this under labels are not listed (their layers follow flat).
inline constexpr int kMaxOrderLabelDepth = 12;

// One layer as the reader sees it.
struct ViewLayer {
  QPDFObjGen ref;
  std::string name;  // display name, possibly empty
  bool visible = true;
  bool locked = false;
};

// What readViewLayers found. `config` is /OCProperties /D (null without one).
struct ViewLayers {
  std::vector<ViewLayer> layers;  // in /OCGs order, each object number once
  QPDFObjectHandle config;
  bool found = false;  // at least one layer
};

// One row of the layer list the page receives; every key is always written.
struct PDFLayerInfo {
  std::string id;    // empty for a header row
  std::string name;  // display name, "레이어 <id>" when empty; the label of a header row
  bool visible = false;
  bool locked = false;
  int depth = 0;
  bool header = false;

  bool operator==(const PDFLayerInfo&) const = default;
};
void to_json(nlohmann::json& j, const PDFLayerInfo& row);

// A visibility request from the page.
struct PDFLayerVisibility {
  std::string id;
  bool visible = false;
};
void from_json(const nlohmann::json& j, PDFLayerVisibility& request);

// Reads the layers of `doc`; found is false when it has none (no /OCProperties, no /D, no
// layer in /OCGs).
ViewLayers readViewLayers(QPDF& doc);

// The rows in display order: /D /Order walked, then every layer it did not list, at depth 0.
std::vector<PDFLayerInfo> orderViewLayers(const ViewLayers& layers);

// The row of one layer (header false).
PDFLayerInfo viewLayerInfo(const ViewLayer& layer, int depth);

// The object numbers of every other member of the /RBGroups groups holding `objectNumber`.
std::vector<int> radioGroupSiblings(QPDFObjectHandle config, int objectNumber);

// Applies the requests to `doc` in memory; answers whether anything changed (nothing is touched
// then). Errors: kNoLayers, kLayerNotFound, kLayerInfoNotWritten.
[[nodiscard]] Result<bool> applyPDFLayerVisibility(QPDF& doc,
                                                   const std::vector<PDFLayerVisibility>& requests);

// The rows of the PDF at `path` (trimmed); an empty list when it has no layers. Errors:
// kNoPdfFile for an empty path, else the reader's message.
[[nodiscard]] Result<std::vector<PDFLayerInfo>> listPDFLayers(std::string_view path);

}  // namespace tarvex::layers
