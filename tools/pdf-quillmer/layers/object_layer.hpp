// Moving selected objects onto a layer: which layer the page objects and annotations selected on
// one page lie on, and putting exactly those objects on a named layer (made when no layer has
// the name) or taking them off every layer.
//
// Content objects are named by index paths: the first index counts the objects of the page's
// content as the segmenter numbers them, each further one the objects inside the form XObject
// that the previous one paints. Their sequences are rewritten in the stream that holds them
// (object_layer_content.hpp); annotations change their /OC entry. Before anything changes, the
// object engine walks the page of the document already read, inside one rendering job, and
// every stream the move touches must list the same kinds of objects in the same order as the
// segmenter, so an index means the same object to the page, to the engine and to the rewrite.
//
// A form on the way to a moved object is never rewritten in place: the rewritten content goes
// into a copy of the form drawn at that one use (its Do names the copy under a new name), so
// every other use of the form (another page, another Do, another form) keeps what it painted.
// A form without resources of its own gets those it is painted with; a page's inherited
// resources are copied onto the page before a name is added. The source file never changes; a
// move writes a new working file (layer_edit.hpp).
// Thread rules: no shared state; one document per call. Functions that take a document may throw
// qpdf's exceptions on damaged objects; the entry points that take a path catch them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "layers/layer_edit.hpp"
#include "layers/paint_move.hpp"
#include "pageobjects/page_coords.hpp"

namespace tarvex::layers {

inline constexpr const char* kBadObjectIndex = "객체 인덱스가 올바르지 않습니다";
inline constexpr const char* kGroupObjectNotFound = "그룹 안 개체를 찾지 못했습니다";
inline constexpr const char* kNoXObjectName = "그림 이름을 찾지 못했습니다";
inline constexpr const char* kNoGroupResources = "그룹 리소스가 없습니다";
inline constexpr const char* kGroupNotFoundFormat = "그룹 %s을 찾지 못했습니다";
inline constexpr const char* kGroupUnreadableFormat = "그룹 %s을 읽지 못했습니다";
inline constexpr const char* kOnlyFormChildren = "그룹 안 개체만 레이어로 옮길 수 있습니다";
inline constexpr const char* kLayerUnreadable = "이 개체의 레이어를 읽지 못했습니다";
inline constexpr const char* kAnnotUnreadable = "주석을 읽지 못했습니다";
inline constexpr const char* kAnnotsNotFound = "선택한 주석을 찾지 못했습니다";
inline constexpr const char* kPageObjectsUnchecked = "페이지 객체를 확인하지 못했습니다";
inline constexpr const char* kGroupObjectsUnchecked = "그룹 객체를 확인하지 못했습니다";
// A selection holds at most this many references.
inline constexpr size_t kMaxLayerObjectRefs = 100'000;

struct PDFObjectLayerQuery {
  int pageNo = 0;  // 1-based
  std::vector<pageobjects::PageObjectRef> objects;
};
void from_json(const nlohmann::json& j, PDFObjectLayerQuery& query);

struct PDFObjectLayer {
  std::string name;  // empty on no layer or on several
  bool mixed = false;
  bool known = false;  // at least one object's layer was read

  bool operator==(const PDFObjectLayer&) const = default;
};
void to_json(nlohmann::json& j, const PDFObjectLayer& layer);

struct PDFLayerObjectMove {
  std::string layerName;  // empty: off every layer
  int pageNo = 0;         // 1-based
  std::vector<pageobjects::PageObjectRef> objects;
};
void from_json(const nlohmann::json& j, PDFLayerObjectMove& move);

// Runs a check as one job of the rendering engine (rendering::withRenderEngine in the program).
using EngineJobRunner = std::function<Status(const std::function<Status()>& job)>;
EngineJobRunner renderEngineJobs();

// The layer of the objects on page `query.pageNo` of `doc`. Errors: the page's, the locating
// and reading messages above, kObjectMismatch.
[[nodiscard]] Result<PDFObjectLayer> readObjectLayerIn(QPDF& doc, const PDFObjectLayerQuery& query);

// Moves the objects in memory; answers how many changed layer.
[[nodiscard]] Result<int> moveObjectsToLayerIn(QPDF& doc, const PDFLayerObjectMove& move,
                                               const EngineJobRunner& jobs);

// The bound operations' work on the file at `path` (trimmed and checked).
[[nodiscard]] Result<PDFObjectLayer> readPageObjectLayer(std::string_view path,
                                                         const PDFObjectLayerQuery& query);
[[nodiscard]] Result<PDFLayerMoveResult> movePageObjectsToLayer(std::string_view path,
                                                                const PDFLayerObjectMove& move,
                                                                const LayerResultSink& sink,
                                                                const EngineJobRunner& jobs);

}  // namespace tarvex::layers
