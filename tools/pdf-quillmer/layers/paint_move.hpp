// Moving paint onto a layer: every path and every piece of text painted in the chosen colours,
// on the chosen pages, is put onto a named layer (created when no layer has that name) by
// wrapping it in an optional-content sequence (paint_assign.hpp).
//
// The pages' content streams are rewritten, each as one new stream; a form XObject painted only
// by selected pages has its own stream rewritten in place (once, however often it is painted);
// a form that an unselected page also paints is left as it is. The document is read once, every
// stream decoded once (at most 512 MiB) and tokenized once. Page resources inherited from the
// page tree are copied onto the page before a name is added, so the name never hides fonts or
// images; a form without resources of its own gets a copy of those it is painted with.
// Thread rules: no shared state; one document per call. Functions that take a document may throw
// qpdf's exceptions on damaged objects; movePDFPaintToLayer catches them.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "layers/layer_edit.hpp"
#include "layers/paint_color.hpp"

namespace tarvex::layers {

inline constexpr const char* kNoPagesToApply = "적용할 페이지가 없습니다";
inline constexpr const char* kPageRangeFormat = "페이지 번호는 1~%d 범위여야 합니다";
inline constexpr const char* kPageUnreadableFormat = "%d페이지를 읽지 못했습니다";
inline constexpr const char* kNoPageResources = "페이지 리소스가 없습니다";
// The /Properties names this program adds: "TarvexL<object number>", grown by "X" while taken.
inline constexpr std::string_view kLayerPropertyPrefix = "TarvexL";
// Forms painted inside forms are followed this deep.
inline constexpr int kMaxFormDepth = 8;
inline constexpr size_t kMaxMoveColors = 1'000;

// The request of the page.
struct PDFLayerPaintMove {
  std::string layerName;
  std::vector<std::string> colors;
  std::vector<int> pageNos;  // 1-based
};
void from_json(const nlohmann::json& j, PDFLayerPaintMove& move);

// The answer: the new file (or the trimmed input path when nothing moved).
struct PDFLayerMoveResult {
  std::string filePath;
  int moved = 0;
  bool unchanged = false;
};
void to_json(nlohmann::json& j, const PDFLayerMoveResult& result);

// The resources' /Properties as a dictionary, or null.
QPDFObjectHandle propertiesDict(QPDFObjectHandle resources);

// How content names the layer in one resource dictionary.
struct LayerProperty {
  std::string name;             // the name new sequences use
  std::string added;            // the name added to /Properties, or empty
  std::set<std::string> names;  // every name that points at the layer
};
// Finds or adds a /Properties name for `layer`. Error: kNoPageResources without resources.
[[nodiscard]] Result<LayerProperty> bindLayerProperty(QPDF& doc, QPDFObjectHandle resources,
                                                      QPDFObjGen layer);

struct PaintRewrite {
  std::string content;
  int count = 0;
};
// Rewrites one stream's decoded bytes; a name added for nothing is taken out again.
[[nodiscard]] Result<PaintRewrite> rewritePaintContent(QPDF& doc, QPDFObjectHandle resources,
                                                       std::string_view content, QPDFObjGen layer,
                                                       const ColorMatch& match);

// Moves the paint in memory; answers how many painting operations were wrapped.
[[nodiscard]] Result<int> movePaintColorsToLayer(QPDF& doc, std::string_view layerName,
                                                 std::span<const std::string> colors,
                                                 std::span<const int> pageNos);

// The frame of the bound moves, finishLayerEdit's: `move` answers how many things it moved; none
// moved writes nothing and answers the trimmed input path, marked unchanged.
using LayerMove = std::function<Result<int>(QPDF& doc)>;
[[nodiscard]] Result<PDFLayerMoveResult> finishLayerMove(std::string_view path,
                                                         const LayerMove& move,
                                                         const LayerResultSink& sink);

// The bound operation's work on the file at `path`.
[[nodiscard]] Result<PDFLayerMoveResult> movePDFPaintToLayer(std::string_view path,
                                                             const PDFLayerPaintMove& move,
                                                             const LayerResultSink& sink);

}  // namespace tarvex::layers
