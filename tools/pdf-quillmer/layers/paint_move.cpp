#include "layers/paint_move.hpp"

#include <map>
#include <optional>
#include <utility>

#include <fmt/printf.h>

#include "base/page_number.hpp"
#include "core/json_fields.hpp"
#include "core/page_item.hpp"
#include "layers/paint_assign.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/layer_carry_properties.hpp"
#include "pageimport/page_content.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/prep_content.hpp"

namespace tarvex::layers {
namespace {

// One form XObject met while scanning.
struct FormPaintUse {
  QPDFObjGen ref;
  QPDFObjectHandle stream;
  QPDFObjectHandle resources;    // its own, or null
  QPDFObjectHandle paintedWith;  // the resources of the first content that painted it
  // Decoded once; nothing when it does not decode, or once an unselected page paints it.
  std::optional<std::string> content;
  std::vector<QPDFObjGen> children;  // forms its content paints, found once
  bool childrenKnown = false;
  std::set<int> pages;
  bool shared = false;
};

class FormUses {
 public:
  explicit FormUses(QPDF& doc) : doc_(doc) {}

  // The forms a page's content paints, and below them, get the page.
  void notePage(QPDFObjectHandle resources, std::string_view content, int page, bool selected) {
    std::set<QPDFObjGen> visited;  // per page: a form reached twice adds nothing new
    std::set<QPDFObjGen> walking;
    for (QPDFObjGen ref : formsPainted(resources, content)) {
      walk(ref, resources, page, selected, 1, visited, walking);
    }
  }

  std::map<QPDFObjGen, FormPaintUse>& forms() { return forms_; }

 private:
  // The forms `content` paints through `resources`: references with a positive object number
  // to streams of /Subtype /Form.
  std::vector<QPDFObjGen> formsPainted(QPDFObjectHandle resources, std::string_view content) {
    std::vector<QPDFObjGen> out;
    if (!resources.isDictionary()) return out;
    QPDFObjectHandle xobjects = pageimport::resourceCategory(resources, "/XObject");
    if (!xobjects.isDictionary()) return out;
    for (const std::string& name : pageimport::usedFontAndXObjectNames(content).xobjects) {
      QPDFObjectHandle entry = xobjects.getKey("/" + name);
      if (!entry.isIndirect() || entry.getObjectID() <= 0 || !entry.isStream()) continue;
      if (!entry.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
      out.push_back(entry.getObjGen());
    }
    return out;
  }

  void walk(QPDFObjGen ref, QPDFObjectHandle paintedWith, int page, bool selected, int depth,
            std::set<QPDFObjGen>& visited, std::set<QPDFObjGen>& walking) {
    if (walking.contains(ref)) return;  // a form that paints itself is not entered again
    auto [it, added] = forms_.try_emplace(ref);
    FormPaintUse& use = it->second;
    if (added) {
      use.ref = ref;
      use.stream = doc_.getObject(ref);
      QPDFObjectHandle own = use.stream.getDict().getKey("/Resources");
      use.resources = own.isDictionary() ? own : QPDFObjectHandle::newNull();
      use.paintedWith = paintedWith;
      if (auto decoded = pdf::decodeStreamLimited(use.stream)) use.content = std::move(*decoded);
    }
    use.pages.insert(page);
    if (!visited.insert(ref).second || depth > kMaxFormDepth) return;
    if (!use.childrenKnown && use.content) {
      use.children = formsPainted(use.resources, *use.content);
      use.childrenKnown = true;
    }
    // A form an unselected page paints is never rewritten: its bytes need not stay.
    if (!selected) use.content.reset();
    if (!use.childrenKnown) return;
    const std::vector<QPDFObjGen> children = use.children;  // forms_ may grow below
    const QPDFObjectHandle resources = use.resources;
    walking.insert(ref);
    for (QPDFObjGen child : children) {
      walk(child, resources, page, selected, depth + 1, visited, walking);
    }
    walking.erase(ref);
  }

  QPDF& doc_;
  std::map<QPDFObjGen, FormPaintUse> forms_;
};

// Whether the page's resources can name any form at all; pages that cannot are not decoded.
bool mayPaintForms(QPDFObjectHandle resources) {
  QPDFObjectHandle xobjects = pageimport::resourceCategory(resources, "/XObject");
  if (!xobjects.isDictionary()) return false;
  for (const std::string& key : xobjects.getKeys()) {
    QPDFObjectHandle entry = xobjects.getKey(key);
    if (entry.isStream() && entry.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
      return true;
    }
  }
  return false;
}

bool onlyWhiteSpace(std::string_view content) {
  return content.find_first_not_of(std::string_view("\0\t\n\f\r ", 6)) == std::string_view::npos;
}

}  // namespace

void from_json(const nlohmann::json& j, PDFLayerPaintMove& move) {
  FieldReader<nlohmann::json> reader(j, "PDFLayerPaintMove");
  reader.read("layerName", move.layerName);
  if (!j.is_object()) return;
  if (auto it = j.find("colors"); it != j.end() && !it->is_null()) {
    checkEntries(*it, "colors", kMaxMoveColors);
    move.colors = it->get<std::vector<std::string>>();
  }
  if (auto it = j.find("pageNos"); it != j.end() && !it->is_null()) {
    checkEntries(*it, "pageNos", kMaxPageListEntries);
    if (!it->is_array()) throw std::invalid_argument("pageNos: 목록이 아닙니다");
    for (const auto& entry : *it) {
      // Each page number read as a lone field, with the range and integer checks of one.
      int pageNo = 0;
      FieldReader<nlohmann::json>(nlohmann::json{{"pageNos", entry}}, "PDFLayerPaintMove")
          .read("pageNos", pageNo);
      move.pageNos.push_back(pageNo);
    }
  }
}

void to_json(nlohmann::json& j, const PDFLayerMoveResult& result) {
  j = nlohmann::json{
      {"filePath", result.filePath}, {"moved", result.moved}, {"unchanged", result.unchanged}};
}

QPDFObjectHandle propertiesDict(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle properties = resources.getKey("/Properties");
  return properties.isDictionary() ? properties : QPDFObjectHandle::newNull();
}

Result<LayerProperty> bindLayerProperty(QPDF& doc, QPDFObjectHandle resources, QPDFObjGen layer) {
  if (!resources.isDictionary()) return fail(ErrorKind::invalidArgument, kNoPageResources);
  QPDFObjectHandle properties = pageimport::ensurePropertiesDict(resources);
  LayerProperty out;
  for (const std::string& key : properties.getKeys()) {
    auto ref = pageimport::optionalContentGroupRef(properties.getKey(key));
    if (ref && ref->getObj() == layer.getObj()) out.names.insert(key.substr(1));
  }
  if (!out.names.empty()) {
    out.name = *out.names.begin();
    return out;
  }
  // Another object may hold the name already; the name grows until it is free.
  std::string name = std::string(kLayerPropertyPrefix) + std::to_string(layer.getObj());
  while (properties.hasKey("/" + name)) name += 'X';
  properties.replaceKey("/" + name, doc.getObject(layer));
  out.name = name;
  out.added = name;
  out.names.insert(name);
  return out;
}

Result<PaintRewrite> rewritePaintContent(QPDF& doc, QPDFObjectHandle resources,
                                         std::string_view content, QPDFObjGen layer,
                                         const ColorMatch& match) {
  if (onlyWhiteSpace(content)) return PaintRewrite{std::string(content), 0};
  const bool hadProperties = resources.isDictionary() && resources.hasKey("/Properties");
  auto bound = bindLayerProperty(doc, resources, layer);
  if (!bound) return std::unexpected(bound.error());
  const auto tokens = printprep::tokenizePrepContent(content);
  PaintAssignment assigned = assignPaintColor(tokens, match, bound->name, bound->names);
  if (assigned.count > 0) return PaintRewrite{std::move(assigned.content), assigned.count};
  if (!bound->added.empty()) {
    // Nothing moved: the resources are left as they were.
    QPDFObjectHandle properties = propertiesDict(resources);
    properties.removeKey("/" + bound->added);
    if (!hadProperties && properties.getKeys().empty()) resources.removeKey("/Properties");
  }
  return PaintRewrite{std::string(content), 0};
}

Result<int> movePaintColorsToLayer(QPDF& doc, std::string_view layerName,
                                   std::span<const std::string> colors,
                                   std::span<const int> pageNos) {
  auto name = cleanLayerName(layerName);
  if (!name) return std::unexpected(name.error());
  auto match = parseColorKeys(colors);
  if (!match) return std::unexpected(match.error());
  std::set<int> selected;
  for (int pageNo : pageNos) {
    if (pageNo > 0) selected.insert(pageNo);
  }
  if (selected.empty()) return fail(ErrorKind::invalidArgument, kNoPagesToApply);
  const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
  const int pageCount = static_cast<int>(pages.size());
  if (!isPageOf(*selected.rbegin(), pageCount)) {
    return std::unexpected(pageOutOfRange(fmt::sprintf(kPageRangeFormat, pageCount)));
  }

  QPDFObjGen layer;
  if (auto found = layerByName(doc, *name)) {
    layer = *found;
  } else {
    auto added = addPDFLayer(doc, *name);
    if (!added) return std::unexpected(added.error());
    layer = *added;
  }

  // One pass over the pages: each is decoded once, when it is selected or may paint a form. The
  // forms every page paints are noted, so a form an unselected page also paints stays as it
  // is; a selected page's own content is rewritten at once and dropped.
  FormUses uses(doc);
  int total = 0;
  for (int pageNo = 1; pageNo <= pageCount; ++pageNo) {
    QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
    const bool isSelected = selected.contains(pageNo);
    if (!page.isDictionary()) {
      if (isSelected) return fail(ErrorKind::damaged, fmt::sprintf(kPageUnreadableFormat, pageNo));
      continue;
    }
    QPDFObjectHandle scanned = pageimport::pageResourceDict(page);
    const bool forms = mayPaintForms(scanned);
    if (!isSelected && !forms) continue;
    auto content = pageimport::readPageContent(page);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;
    if (forms) uses.notePage(scanned, **content, pageNo, isSelected);
    if (!isSelected || (*content)->empty()) continue;
    QPDFObjectHandle resources = pageimport::ensurePageResourceDict(page);
    auto rewritten = rewritePaintContent(doc, resources, **content, layer, *match);
    if (!rewritten) return std::unexpected(rewritten.error());
    if (rewritten->count > 0 && rewritten->content != **content) {
      if (Status set = pageimport::setPageContentStream(doc, page, rewritten->content); !set) {
        return std::unexpected(set.error());
      }
      total += rewritten->count;
    }
  }

  for (auto& [ref, use] : uses.forms()) {
    if (use.shared || use.pages.empty()) continue;
    bool anySelected = false;
    bool allSelected = true;
    for (int page : use.pages) {
      if (selected.contains(page)) {
        anySelected = true;
      } else {
        allSelected = false;
      }
    }
    if (!anySelected) continue;
    if (!allSelected) {
      use.shared = true;
      continue;
    }
    if (!use.content) continue;
    // A form without resources of its own is painted with its painter's; the names it shows
    // must still resolve once it has a dictionary of its own.
    QPDFObjectHandle resources = use.resources;
    const bool ownResources = resources.isDictionary();
    if (!ownResources) {
      resources = use.paintedWith.isDictionary() ? use.paintedWith.shallowCopy()
                                                 : QPDFObjectHandle::newDictionary();
    }
    auto rewritten = rewritePaintContent(doc, resources, *use.content, layer, *match);
    if (!rewritten) return std::unexpected(rewritten.error());
    if (rewritten->count == 0 || rewritten->content == *use.content) continue;
    QPDFObjectHandle dict = use.stream.getDict();
    if (!ownResources && !dict.hasKey("/Resources")) dict.replaceKey("/Resources", resources);
    if (Status written = printprep::writeBackPrepStream(doc, ref, dict, rewritten->content);
        !written) {
      return std::unexpected(written.error());
    }
    total += rewritten->count;
  }
  return total;
}

Result<PDFLayerMoveResult> finishLayerMove(std::string_view path, const LayerMove& move,
                                           const LayerResultSink& sink) {
  int moved = 0;
  // Nothing moved: nothing is written, and a layer made for the move goes with the document.
  auto kept = finishLayerEdit(
      path,
      [&](QPDF& doc) -> Result<bool> {
        auto count = move(doc);
        if (!count) return std::unexpected(count.error());
        moved = *count;
        return moved != 0;
      },
      sink);
  if (!kept) return std::unexpected(kept.error());
  return PDFLayerMoveResult{std::move(*kept), moved, moved == 0};
}

Result<PDFLayerMoveResult> movePDFPaintToLayer(std::string_view path, const PDFLayerPaintMove& move,
                                               const LayerResultSink& sink) {
  return finishLayerMove(
      path,
      [&](QPDF& doc) {
        return movePaintColorsToLayer(doc, move.layerName, move.colors, move.pageNos);
      },
      sink);
}

}  // namespace tarvex::layers
