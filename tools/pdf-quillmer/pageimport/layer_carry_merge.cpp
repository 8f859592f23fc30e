#include "pageimport/layer_carry_merge.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pageimport/layer_carry_blocks.hpp"

namespace tarvex::pageimport {
namespace {

using OH = QPDFObjectHandle;

// A document whose layer configuration takes part, and where it sits in the loaded list.
struct ConfiguredDocument {
  QPDF* doc = nullptr;
  size_t loaded = 0;
};

// The documents with a layer configuration, inputs and origins alike, each once in the order
// it is first met; a configuration that cannot be read counts as none.
class ConfiguredDocuments {
 public:
  // The document's entry, read on first use; nothing when it has no usable configuration.
  std::optional<ConfiguredDocument> of(QPDF* doc) {
    if (doc == nullptr) return std::nullopt;
    if (auto it = index_.find(doc); it != index_.end()) return it->second;
    std::optional<ConfiguredDocument> entry;
    try {
      LoadedOptionalContent states = readOptionalContentStates(*doc);
      if (states.hasStates()) {
        entry = ConfiguredDocument{doc, loaded_.size()};
        loaded_.push_back(std::move(states));
      }
    } catch (const std::exception&) {
      // Damaged configuration: its layers stay as the pages have them.
    }
    index_.emplace(doc, entry);
    return entry;
  }

  // The origin's layers with their dictionary texts, computed once per origin.
  const std::vector<OcgTag>& tagsOf(const ConfiguredDocument& origin) {
    auto [it, inserted] = tags_.try_emplace(origin.doc);
    if (inserted) it->second = tagOptionalContent(loaded_[origin.loaded], origin.loaded);
    return it->second;
  }

  const std::vector<LoadedOptionalContent>& loaded() const { return loaded_; }

 private:
  std::map<QPDF*, std::optional<ConfiguredDocument>> index_;
  std::vector<LoadedOptionalContent> loaded_;
  std::map<QPDF*, std::vector<OcgTag>> tags_;
};

// The merged copy of `layer` of `doc`. qpdf copies each foreign object once per target, so for a
// layer the merged pages reference this is the very copy they reference; for any other layer it
// is a new object nothing refers to, which the writer leaves out. Null for a damaged layer.
OH mergedCopy(QPDF& merged, QPDF& doc, QPDFObjGen layer) {
  try {
    OH object = doc.getObject(layer);
    if (!object.isDictionary()) return OH::newNull();
    return merged.copyForeignObject(object);
  } catch (const std::exception&) {
    return OH::newNull();
  }
}

// The copy of `layer` of `origin` that `cut` holds. For a document whose pages were copied from
// `origin` in memory this is the copy they reference; a layer they do not use gets a new copy
// that nothing references (the merge never writes `cut`). Null for a damaged layer.
OH copiedInto(QPDF& cut, QPDF& origin, QPDFObjGen layer) {
  try {
    OH object = origin.getObject(layer);
    if (!object.isDictionary()) return OH::newNull();
    return cut.copyForeignObject(object);
  } catch (const std::exception&) {
    return OH::newNull();
  }
}

// The layers of a cut-out file; none when it cannot be read.
std::vector<QPDFObjGen> layersOf(QPDF& doc) {
  try {
    return collectOCGRefs(doc);
  } catch (const std::exception&) {
    return {};
  }
}

// The one layer of the origin that `layer` of a file cut from it copies: the same dictionary,
// else the same name, intent and usage. Two candidates alike: none.
std::optional<QPDFObjGen> originalLayer(const std::vector<OcgTag>& originTags, QPDF& cut,
                                        QPDFObjGen layer) {
  for (MatchPass pass : {MatchPass::strict, MatchPass::loose}) {
    const std::string key =
        pass == MatchPass::strict ? ocgFingerprint(cut, layer) : ocgLooseKey(cut, layer);
    if (key.empty()) continue;
    std::optional<QPDFObjGen> found;
    int matches = 0;
    for (const OcgTag& tag : originTags) {
      if ((pass == MatchPass::strict ? tag.fp : tag.loose) != key) continue;
      found = tag.ref;
      ++matches;
    }
    if (matches == 1) return found;
    if (matches > 1) return std::nullopt;
  }
  return std::nullopt;
}

bool isPageNode(OH dict) {
  OH type = dict.getKey("/Type");
  return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

// Points every reference below `page` to a key of `redirect` at its value: the page's resources,
// form and image objects, annotations and their appearances, membership dictionaries. Other pages
// (an annotation's /P, a link's destination) and the page tree are not entered.
void redirectReferences(OH page, const std::map<QPDFObjGen, OH>& redirect,
                        std::set<QPDFObjGen>& visited) {
  auto replacement = [&](OH value) -> std::optional<OH> {
    if (!value.isIndirect()) return std::nullopt;
    auto it = redirect.find(value.getObjGen());
    if (it == redirect.end()) return std::nullopt;
    return it->second;
  };
  std::vector<OH> stack{page};
  bool top = true;
  while (!stack.empty()) {
    OH node = stack.back();
    stack.pop_back();
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) continue;
    if (node.isStream()) node = node.getDict();
    if (node.isArray()) {
      for (int i = 0; i < node.getArrayNItems(); ++i) {
        OH item = node.getArrayItem(i);
        if (auto to = replacement(item)) {
          node.setArrayItem(i, *to);
        } else if (item.isArray() || item.isDictionary() || item.isStream()) {
          stack.push_back(item);
        }
      }
    } else if (node.isDictionary()) {
      if (!top && isPageNode(node)) continue;
      for (const std::string& key : node.getKeys()) {
        if (top && key == "/Parent") continue;
        OH value = node.getKey(key);
        if (auto to = replacement(value)) {
          node.replaceKey(key, *to);
        } else if (value.isArray() || value.isDictionary() || value.isStream()) {
          stack.push_back(value);
        }
      }
    }
    top = false;
  }
}

}  // namespace

void attachMergedOptionalContent(QPDF& merged, std::span<const pdf::MergedInputDocument> inputs,
                                 const LayerOriginLookup& originOf) {
  try {
    ConfiguredDocuments configured;
    // Each input with the origin it was cut from; an origin is loaded just before its first
    // cut-out, so the panel order follows the list.
    std::vector<std::optional<ConfiguredDocument>> origins(inputs.size());
    bool anyConfigured = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
      QPDF* origin = originOf ? originOf(inputs[i]) : nullptr;
      if (origin == inputs[i].doc) origin = nullptr;
      origins[i] = configured.of(origin);
      const bool ownConfiguration = configured.of(inputs[i].doc).has_value();
      anyConfigured = anyConfigured || ownConfiguration || origins[i].has_value();
    }
    if (!anyConfigured) return;

    // Every layer the merged pages brought along, before this function copies anything.
    const std::vector<QPDFObjGen> broughtList = collectOCGRefs(merged);
    std::set<QPDFObjGen> used(broughtList.begin(), broughtList.end());

    // Copies a cut-out input brought of its origin's layers, each to the origin's own layer.
    std::map<QPDFObjGen, OH> redirect;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!origins[i] || inputs[i].doc == nullptr) continue;
      QPDF& cut = *inputs[i].doc;
      QPDF& origin = *origins[i]->doc;
      bool redirected = false;
      auto pointAtOrigin = [&](const OH& copy, QPDFObjGen original) {
        const OH own = mergedCopy(merged, origin, original);
        if (!own.isIndirect() || own.getObjGen() == copy.getObjGen()) return;
        redirect.emplace(copy.getObjGen(), own);
        redirected = true;
      };
      // A document cut in memory knows each copy's original: qpdf hands back the copy it made
      // of an object, so even layers alike in every key are told apart.
      std::set<QPDFObjGen> known;
      for (const OcgSourceState& state : configured.loaded()[origins[i]->loaded].states) {
        const OH inCut = copiedInto(cut, origin, state.ref);
        if (!inCut.isIndirect()) continue;
        const OH copy = mergedCopy(merged, cut, inCut.getObjGen());
        if (!copy.isIndirect() || !used.contains(copy.getObjGen())) continue;
        known.insert(inCut.getObjGen());
        pointAtOrigin(copy, state.ref);
      }
      // A file cut from the origin and read again keeps no such link: its layers are matched.
      const std::vector<OcgTag>& originTags = configured.tagsOf(*origins[i]);
      for (QPDFObjGen layer : layersOf(cut)) {
        if (known.contains(layer)) continue;
        const OH copy = mergedCopy(merged, cut, layer);
        if (!copy.isIndirect() || !used.contains(copy.getObjGen())) continue;
        if (const auto original = originalLayer(originTags, cut, layer)) {
          pointAtOrigin(copy, *original);
        }
      }
      if (!redirected) continue;
      std::set<QPDFObjGen> visited;
      for (const OH& page : inputs[i].mergedPages) redirectReferences(page, redirect, visited);
    }
    for (const auto& [from, to] : redirect) {
      used.erase(from);
      used.insert(to.getObjGen());
    }

    // One placement per layer the output uses, configured by the document it is a layer of.
    std::vector<OcgPlacement> placements;
    auto place = [&](const ConfiguredDocument& entry) {
      const LoadedOptionalContent& states = configured.loaded()[entry.loaded];
      for (const OcgSourceState& state : states.states) {
        const OH copy = mergedCopy(merged, *entry.doc, state.ref);
        if (!copy.isIndirect() || !used.contains(copy.getObjGen())) continue;
        placements.push_back(
            OcgPlacement{copy.getObjGen(), state.policy, {{entry.loaded, state.ref.getObj()}}});
      }
    };
    std::set<QPDF*> placed;
    for (size_t i = 0; i < inputs.size(); ++i) {
      for (QPDF* doc : {origins[i] ? origins[i]->doc : nullptr, inputs[i].doc}) {
        if (doc == nullptr || !placed.insert(doc).second) continue;
        if (auto entry = configured.of(doc)) place(*entry);
      }
    }
    if (placements.empty()) return;

    // Layers no configuration covers stay listed and visible.
    keepUnmatchedLayers(merged, {used.begin(), used.end()}, placements);
    const LayerLayout layout = translateLayerLayout(configured.loaded(), placements);
    (void)attachOptionalContent(merged, placements, commonIntent(configured.loaded()), layout);
  } catch (const std::exception&) {
    // Best effort: the pages stand with the layers they reference, listed or not.
  }
}

}  // namespace tarvex::pageimport
