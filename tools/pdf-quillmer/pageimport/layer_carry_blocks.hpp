// Building blocks of layer (optional content) carry-over.
//
// A layer is a dictionary of /Type /OCG; its initial visibility, locking, automatic states,
// panel order and radio-button groups live in the catalog's /OCProperties /D. Rewrites that move
// pages into a new document carry the layer dictionaries along with the content that references
// them but drop the catalog entry. These blocks read what a source said of its layers, find the
// same layers in a rewritten target (by a canonical fingerprint of the dictionary, then by a
// looser key of name, intent and usage), and write a fresh /OCProperties for them.
//
// Every walk over arrays and references (/OCGs, /ON, /Order, nested /Order groups, fingerprints)
// keeps a visited set, so cyclic input ends instead of looping. "Nothing" results are empty
// values, never errors. Functions may throw qpdf exceptions on damaged objects; the entry points
// in layer_carry.hpp catch them. Thread rules: no shared state; one QPDF per call chain.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

inline constexpr int kMaxCanonicalDepth = 8;
inline constexpr int kMaxOrderDepth = 32;
inline constexpr const char* kNoDocumentForLayers = "레이어 상태를 기록할 문서가 없습니다";

// What is remembered of one layer.
struct OcgPolicy {
  bool initiallyOff = false;
  bool locked = false;
  // One key per automatic-state (/AS) entry listing the layer, sorted: the event name, a NUL and
  // the entry's category names sorted and joined by NUL.
  std::vector<std::string> asKeys;

  bool same(const OcgPolicy& other) const {
    return initiallyOff == other.initiallyOff && locked == other.locked && asKeys == other.asKeys;
  }
};

// One layer of a source document and its policy.
struct OcgSourceState {
  QPDFObjGen ref;
  OcgPolicy policy;
};

// One entry of a layer panel order (/D /Order): a layer, or a nested group whose optional label
// is the group array's leading text string.
struct LayerOrderNode {
  QPDFObjGen layer;  // a layer when its object number is above 0, else a group
  std::string label;
  std::vector<LayerOrderNode> kids;

  bool isGroup() const { return layer.getObj() <= 0; }
};

// What a document says about its layers. `ctx` is borrowed: the caller keeps the document.
struct LoadedOptionalContent {
  QPDF* ctx = nullptr;
  std::vector<OcgSourceState> states;
  std::string intent;  // /D /Intent name without the slash, or empty
  std::vector<LayerOrderNode> order;
  std::vector<std::vector<QPDFObjGen>> rbGroups;

  bool hasStates() const { return !states.empty(); }
};

// One source layer during matching.
struct OcgTag {
  OcgPolicy policy;
  std::string fp;
  std::string loose;
  size_t source = 0;  // index into the loaded sources
  QPDFObjGen ref;     // the layer in that source
};

// A target layer and what to write for it. `from` names the source layers (source index, object
// number) it stands for, so the sources' panel order can be carried over.
struct OcgPlacement {
  QPDFObjGen dest;
  OcgPolicy policy;
  std::vector<std::pair<size_t, int>> from;
};

// Panel order and radio-button groups expressed in target layers.
struct LayerLayout {
  std::vector<LayerOrderNode> order;
  std::vector<std::vector<QPDFObjGen>> rbGroups;
};

enum class MatchPass { strict, loose };

// Reading a source.
LoadedOptionalContent readOptionalContentStates(QPDF& doc);
QPDFObjectHandle optionalContentDict(QPDF& doc);  // the catalog's /OCProperties, or null

// Matching.
// The tags of one loaded source (index `source`), computed in its document; after this the
// document may be closed.
std::vector<OcgTag> tagOptionalContent(const LoadedOptionalContent& loaded, size_t source);
std::vector<OcgPlacement> matchOptionalContentTags(const std::vector<OcgTag>& tags,
                                                   const std::vector<QPDFObjGen>& targetRefs,
                                                   QPDF& target);
// Appends a placement for every target layer that matching left out, so no layer disappears
// from the panel: the state the target's own configuration gives it, else visible and unlocked.
void keepUnmatchedLayers(QPDF& target, const std::vector<QPDFObjGen>& targetRefs,
                         std::vector<OcgPlacement>& placements);
// The sources' panel orders and radio-button groups mapped onto the placed target layers, source
// after source; a source without a panel order lists its placed layers flat in its own place.
LayerLayout translateLayerLayout(const std::vector<LoadedOptionalContent>& loaded,
                                 const std::vector<OcgPlacement>& placements);
// The intent every loaded source shares, else empty.
std::string commonIntent(const std::vector<LoadedOptionalContent>& loaded);

// Writing: replaces the catalog's /OCProperties. Layers named in `layout.order` keep its nesting;
// every other placed layer follows flat. Fails with kNoDocumentForLayers without placements.
[[nodiscard]] Status attachOptionalContent(QPDF& doc, const std::vector<OcgPlacement>& placements,
                                           std::string_view intent, const LayerLayout& layout = {});
// Raises the catalog /Version to 1.5 when it (or the header) is lower.
void ensureOptionalContentVersion(QPDF& doc);

// Layers of a document and single lookups.
std::vector<QPDFObjGen> collectOCGRefs(QPDF& doc);
std::optional<QPDFObjGen> findMatchingOCG(QPDF& target, QPDF& source, QPDFObjGen sourceRef);
std::optional<QPDFObjGen> optionalContentGroupRef(QPDFObjectHandle obj);

// Object helpers.
std::vector<QPDFObjGen> indirectRefs(QPDFObjectHandle obj);
std::set<int> indirectObjectSet(QPDFObjectHandle obj);
std::vector<std::string> pdfNames(QPDFObjectHandle obj);  // name texts without the slash
std::string ocgUsageState(QPDFObjectHandle ocg, std::string_view usageKey,
                          std::string_view stateKey);
std::string ocgFingerprint(QPDF& doc, QPDFObjGen ref);
std::string ocgLooseKey(QPDF& doc, QPDFObjGen ref);

// Content and path helpers.
std::vector<std::string> optionalContentPropertyNames(std::string_view content);

}  // namespace tarvex::pageimport
