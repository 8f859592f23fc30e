/*
 * Reads a document's optional-content properties into layers with their current view state, lists
 * them as rows, and applies visibility requests in memory. readViewLayers comes first on both
 * paths: it derives each state from /BaseState, /ON and /OFF, then lets the /AS entries override
 * it. For a listing, OrderWalk turns /Order into header and layer rows, and layers it did not
 * reach are added at the end. A visibility change works on the same layer records and writes to
 * the document only when some state differs. Layers are matched by object number inside the PDF
 * and by id text towards callers.
 */
#include "layers/layer_list.hpp"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/trim_text.hpp"
#include "core/json_fields.hpp"
#include "layers/layer_text.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::layers {
namespace {

// qpdf names keep their leading slash, so `name` must be given with it, as in "/OFF". The type is
// tested first because getName is meant for name objects only.
bool isName(QPDFObjectHandle obj, std::string_view name) {
  return obj.isName() && obj.getName() == name;
}

// The names of a /Category entry: one name or an array of names.
bool categoryHasView(QPDFObjectHandle category) {
  // pdfNames gives names without the slash, unlike isName above.
  for (const auto& name : pageimport::pdfNames(category)) {
    if (name == "View") return true;
  }
  return false;
}

// /D /AS: usage applications of the View event whose category holds View set each listed
// layer by its /Usage /View /ViewState; a later entry wins.
void applyAutoStates(QPDF& doc, QPDFObjectHandle config, std::vector<ViewLayer>& layers,
                     const std::map<int, size_t>& byObject) {
  // Runs on states already derived from the arrays and overrides them, for locked layers too.
  QPDFObjectHandle as = config.getKey("/AS");
  if (!as.isArray()) return;
  for (QPDFObjectHandle entry : as.getArrayAsVector()) {
    if (!entry.isDictionary()) continue;
    QPDFObjectHandle event = entry.getKey("/Event");
    // A missing event and an empty name both count as View; another event, such as Print, leaves
    // the view state alone.
    const bool viewEvent =
        event.isNull() || isName(event, "/View") || (event.isName() && event.getName() == "/");
    if (!viewEvent || !categoryHasView(entry.getKey("/Category"))) continue;
    for (const QPDFObjGen& og : pageimport::indirectRefs(entry.getKey("/OCGs"))) {
      auto it = byObject.find(og.getObj());
      // A reference to something /OCGs does not list has no record to change.
      if (it == byObject.end()) continue;
      ViewLayer& layer = layers[it->second];
      const std::string state =
          pageimport::ocgUsageState(doc.getObject(layer.ref), "/View", "/ViewState");
      // Any other state, including none, keeps what the layer had. If one entry says ON and a
      // later one OFF, the layer ends hidden.
      if (state == "ON") layer.visible = true;
      if (state == "OFF") layer.visible = false;
    }
  }
}

// Flattens the /Order tree into rows, listing each layer once. It keeps pointers into the given
// ViewLayers, which must outlive the walk and must not grow meanwhile.
class OrderWalk {
 public:
  explicit OrderWalk(const ViewLayers& layers) {
    for (const ViewLayer& layer : layers.layers) byId_.emplace(ocgLayerID(layer.ref), &layer);
  }

  void walk(QPDFObjectHandle array, int depth) {
    // Depth counts labels, not nested arrays: [[10 0 R]] lists its layer at depth 0, while [(A) 10
    // 0 R] gives a header at 0 and the layer at 1. Layers in an array that is cut off here are
    // still listed, by orderViewLayers at depth 0.
    if (depth > kMaxOrderLabelDepth || !array.isArray()) return;
    // Each indirect array is walked once: an /Order that holds itself (directly or through
    // other arrays) ends, and one named twice would only repeat rows already taken.
    if (array.isIndirect() && !walked_.insert(array.getObjGen()).second) return;
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    if (items.empty()) return;
    size_t first = 0;
    // Only a direct first item can label the whole array; a reference there is treated as a layer
    // or a sub-array.
    if (!items.front().isIndirect()) {
      const std::string label = pdfDisplayString(items.front());
      if (!label.empty()) {
        rows_.push_back(headerRow(label, depth));
        ++depth;
        first = 1;
      }
    }
    for (size_t i = first; i < items.size(); ++i) {
      QPDFObjectHandle item = items[i];
      // Must come before the reference test: a sub-array is often indirect and would otherwise be
      // looked up as a layer and dropped.
      if (item.isArray()) {
        walk(item, depth);
      } else if (item.isIndirect()) {
        auto it = byId_.find(ocgLayerID(item.getObjGen()));
        // The first place in /Order wins, and a layer named again adds no row. The end test has to
        // come first because the insert reads the iterator.
        if (it != byId_.end() && taken_.insert(it->first).second) {
          rows_.push_back(viewLayerInfo(*it->second, depth));
        }
      } else if (std::string text = pdfDisplayString(item); !text.empty()) {
        // A text further inside the array becomes a header at the current depth and, unlike a
        // leading label, does not indent what follows.
        rows_.push_back(headerRow(std::move(text), depth));
      }
    }
  }

  bool taken(const std::string& id) const { return taken_.contains(id); }
  // Handed out by reference so that the caller can move the rows away; taken() still works
  // afterwards because it uses a separate set.
  std::vector<PDFLayerInfo>& rows() { return rows_; }

 private:
  // A header has an empty id, so no visibility request made from it can match a layer.
  static PDFLayerInfo headerRow(std::string label, int depth) {
    return PDFLayerInfo{{}, std::move(label), false, false, depth, true};
  }

  std::map<std::string, const ViewLayer*> byId_;
  // Ids of layers that already have a row.
  std::set<std::string> taken_;
  // Object numbers of the indirect arrays entered so far; direct arrays are not recorded.
  std::set<QPDFObjGen> walked_;
  std::vector<PDFLayerInfo> rows_;
};

// /Usage, /View or /Print: the child dictionary, made direct where missing or null.
QPDFObjectHandle ensureChildDict(QPDFObjectHandle parent, const std::string& key) {
  // A value of another type is returned as it is, so the caller must test for a dictionary before
  // writing. The handle shares its object with the parent, so keys set on it later appear in the
  // document.
  QPDFObjectHandle child = parent.getKey(key);
  if (child.isNull()) {
    child = QPDFObjectHandle::newDictionary();
    parent.replaceKey(key, child);
  }
  return child;
}

// Writes the state for both viewing and printing, so the two agree afterwards.
Status setLayerIntentState(QPDF& doc, QPDFObjGen ref, bool visible) {
  QPDFObjectHandle layer = doc.getObject(ref);
  if (!layer.isDictionary()) return fail(ErrorKind::notFound, kLayerNotFound);
  QPDFObjectHandle usage = ensureChildDict(layer, "/Usage");
  if (!usage.isDictionary()) return fail(ErrorKind::damaged, kLayerInfoNotWritten);
  QPDFObjectHandle view = ensureChildDict(usage, "/View");
  QPDFObjectHandle print = ensureChildDict(usage, "/Print");
  // Both are tested before either state is set, so a damaged /Print does not leave /View changed
  // alone.
  if (!view.isDictionary() || !print.isDictionary())
    return fail(ErrorKind::damaged, kLayerInfoNotWritten);
  const auto state = QPDFObjectHandle::newName(visible ? "/ON" : "/OFF");
  view.replaceKey("/ViewState", state);
  print.replaceKey("/PrintState", state);
  return ok();
}

// An empty array removes the key, so no stale list from before the change stays in the
// configuration.
void setOrRemove(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle array) {
  if (array.getArrayNItems() == 0) {
    dict.removeKey(key);
  } else {
    dict.replaceKey(key, array);
  }
}

}  // namespace

void to_json(nlohmann::json& j, const PDFLayerInfo& row) {
  j = nlohmann::json{{"id", row.id},         {"name", row.name},   {"visible", row.visible},
                     {"locked", row.locked}, {"depth", row.depth}, {"header", row.header}};
}

// Reads only the two fields a request needs; the rest of a listed row plays no part in a change.
void from_json(const nlohmann::json& j, PDFLayerVisibility& request) {
  FieldReader<nlohmann::json> reader(j, "PDFLayerVisibility");
  reader.read("id", request.id);
  reader.read("visible", request.visible);
}

// Answers an empty result, with found false, when /OCProperties or /D is no dictionary.
ViewLayers readViewLayers(QPDF& doc) {
  ViewLayers out;
  QPDFObjectHandle properties = pageimport::optionalContentDict(doc);
  if (!properties.isDictionary()) return out;
  QPDFObjectHandle config = properties.getKey("/D");
  if (!config.isDictionary()) return out;
  // Set before the layers are read, so config can be present while found is false because /OCGs is
  // empty.
  out.config = config;

  // Only an explicit /OFF hides layers by default; a missing or different value counts as on.
  const bool baseOff = isName(config.getKey("/BaseState"), "/OFF");
  const std::set<int> on = pageimport::indirectObjectSet(config.getKey("/ON"));
  const std::set<int> off = pageimport::indirectObjectSet(config.getKey("/OFF"));
  const std::set<int> locked = pageimport::indirectObjectSet(config.getKey("/Locked"));

  std::map<int, size_t> byObject;
  for (const QPDFObjGen& og : pageimport::indirectRefs(properties.getKey("/OCGs"))) {
    const int number = og.getObj();
    // A layer listed twice in /OCGs keeps its first position and gets one record.
    if (number <= 0 || byObject.contains(number)) continue;
    // The size before the push is the index the new layer will have, so this line must stay ahead
    // of push_back.
    byObject.emplace(number, out.layers.size());
    ViewLayer layer;
    layer.ref = og;
    layer.name = ocgDisplayName(doc.getObject(og));
    // /OFF wins over /ON: a layer in both is hidden under either base state. With the base off, a
    // layer in neither list is hidden too; with the base on, it is visible.
    layer.visible = !off.contains(number) && (!baseOff || on.contains(number));
    layer.locked = locked.contains(number);
    out.layers.push_back(std::move(layer));
  }
  // Needs the finished list, since it finds layers by index and replaces the states just worked
  // out.
  applyAutoStates(doc, config, out.layers, byObject);
  out.found = !out.layers.empty();
  return out;
}

PDFLayerInfo viewLayerInfo(const ViewLayer& layer, int depth) {
  PDFLayerInfo row;
  row.id = ocgLayerID(layer.ref);
  row.name = std::string(trimWhiteSpace(layer.name));
  // A name that is blank after trimming would give an empty row, so the id is used to tell such
  // layers apart.
  if (row.name.empty()) row.name = std::string(kUnnamedLayerPrefix) + row.id;
  row.visible = layer.visible;
  row.locked = layer.locked;
  row.depth = depth;
  return row;
}

std::vector<PDFLayerInfo> orderViewLayers(const ViewLayers& layers) {
  OrderWalk walk(layers);
  if (QPDFObjectHandle config = layers.config; config.isDictionary()) {
    walk.walk(config.getKey("/Order"), 0);
  }
  std::vector<PDFLayerInfo> rows = std::move(walk.rows());
  // Layers that /Order leaves out follow in /OCGs order at depth 0, so each layer read has a row.
  for (const ViewLayer& layer : layers.layers) {
    if (!walk.taken(ocgLayerID(layer.ref))) rows.push_back(viewLayerInfo(layer, 0));
  }
  return rows;
}

// A layer may belong to several groups, and a sibling shared by two of them appears twice in the
// answer.
std::vector<int> radioGroupSiblings(QPDFObjectHandle config, int objectNumber) {
  std::vector<int> out;
  if (!config.isDictionary()) return out;
  QPDFObjectHandle groups = config.getKey("/RBGroups");
  if (!groups.isArray()) return out;
  for (QPDFObjectHandle group : groups.getArrayAsVector()) {
    const std::set<int> members = pageimport::indirectObjectSet(group);
    if (!members.contains(objectNumber)) continue;
    for (int member : members) {
      if (member != objectNumber) out.push_back(member);
    }
  }
  return out;
}

// Requests take effect in order. If A and B share a radio group, turning on A and then B leaves
// only B on.
Result<bool> applyPDFLayerVisibility(QPDF& doc, const std::vector<PDFLayerVisibility>& requests) {
  ViewLayers read = readViewLayers(doc);
  if (!read.found || !read.config.isDictionary()) return fail(ErrorKind::notFound, kNoLayers);
  std::vector<ViewLayer>& layers = read.layers;
  std::map<std::string, size_t> byId;
  std::map<int, size_t> byObject;
  for (size_t i = 0; i < layers.size(); ++i) {
    byId.emplace(ocgLayerID(layers[i].ref), i);
    byObject.emplace(layers[i].ref.getObj(), i);
  }

  bool changed = false;
  for (const PDFLayerVisibility& request : requests) {
    auto it = byId.find(std::string(trimWhiteSpace(request.id)));
    // Unknown ids and locked layers are passed over without an error, so a stale request does not
    // stop the others.
    if (it == byId.end() || layers[it->second].locked) continue;
    ViewLayer& layer = layers[it->second];
    if (layer.visible != request.visible) changed = true;
    layer.visible = request.visible;
    // Turning a layer off leaves its group alone; a group may have no member on.
    if (!request.visible) continue;
    // Radio-button groups: one member on turns the others off.
    for (int sibling : radioGroupSiblings(read.config, layer.ref.getObj())) {
      auto other = byObject.find(sibling);
      // A locked sibling keeps its state, so it can stay visible beside the layer just turned on.
      if (other == byObject.end() || layers[other->second].locked) continue;
      if (layers[other->second].visible) changed = true;
      layers[other->second].visible = false;
    }
  }
  // Up to here only the records have changed, so the document is untouched when the answer is
  // false.
  if (!changed) return false;

  QPDFObjectHandle onArray = QPDFObjectHandle::newArray();
  QPDFObjectHandle offArray = QPDFObjectHandle::newArray();
  // The arrays are rebuilt from all layers, locked ones included. They replace the old lists and
  // the base state, so a layer left out would lose its state.
  for (const ViewLayer& layer : layers) {
    (layer.visible ? onArray : offArray).appendItem(doc.getObject(layer.ref));
    // /Usage has to follow the arrays, because an /AS entry would otherwise bring back the old
    // state on the next read. Locked layers keep their /Usage.
    if (!layer.locked) {
      // An error can come after earlier layers were already rewritten, so the caller must then
      // discard the document.
      if (Status set = setLayerIntentState(doc, layer.ref, layer.visible); !set) {
        return std::unexpected(set.error());
      }
    }
  }
  // With the base on, the two arrays alone decide: a layer is hidden exactly when /OFF names it.
  read.config.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
  setOrRemove(read.config, "/ON", onArray);
  setOrRemove(read.config, "/OFF", offArray);
  pageimport::ensureOptionalContentVersion(doc);
  return true;
}

Result<std::vector<PDFLayerInfo>> listPDFLayers(std::string_view path) {
  const std::string trimmed(trimWhiteSpace(path));
  if (trimmed.empty()) return fail(ErrorKind::invalidArgument, kNoPdfFile);
  auto opened = pdf::openPdfForPageWalk(trimmed);
  if (!opened) return std::unexpected(opened.error());
  try {
    ViewLayers layers = readViewLayers(*opened->pdf);
    // A file without layers lists as empty, whereas applyPDFLayerVisibility reports it as an
    // error.
    if (!layers.found) return std::vector<PDFLayerInfo>{};
    return orderViewLayers(layers);
  } catch (const std::exception& e) {
    // qpdf throws on objects it cannot read; callers get that as an ordinary error result.
    return std::unexpected(pdf::qpdfError(e));
  }
}

}  // namespace tarvex::layers
