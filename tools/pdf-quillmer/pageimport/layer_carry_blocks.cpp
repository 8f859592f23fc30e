/*
 * Reads each source document's layer configuration, matches its layers to those of a target
 * document by content, and writes a new configuration into the target's catalog. Data flows from
 * readOptionalContentStates to tagOptionalContent, then matchOptionalContentTags,
 * keepUnmatchedLayers, translateLayerLayout and finally attachOptionalContent. Object numbers
 * differ between documents, so matching compares text built from the layer dictionaries, and a
 * source layer is afterwards known by its source index plus object number. keepUnmatchedLayers has
 * to run before attachOptionalContent, because it reads the target configuration that the latter
 * replaces. No state is held between calls; everything passes through arguments and the QPDF
 * objects.
 */
#include "pageimport/layer_carry_blocks.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarvex::pageimport {
namespace {

// Together with white space, these characters end a name token in optionalContentPropertyNames.
constexpr std::string_view kPdfDelimiters = "[]<>(){}/%";

// PDF white space differs from std::isspace: NUL counts and vertical tab does not.
bool isPdfWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

// qpdf returns names with their leading slash; the policy, intent and state texts here are kept
// without it, and attachOptionalContent puts it back when it creates names.
std::string withoutSlash(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

// A name entry's text without the slash, or empty.
std::string nameText(QPDFObjectHandle obj) {
  return obj.isName() ? withoutSlash(obj.getName()) : std::string();
}

// Puts the separator between parts only, so an empty list gives an empty string. With NUL as
// separator it builds the category half of the /AS keys that attachOptionalContent splits again.
std::string join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Fingerprints from two documents are compared byte for byte, so a number must give the same text
// whatever the process locale is.
std::string realText(double value) {
  char buf[64];
  // Shortest text that reads back as the same double; std::to_chars ignores the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// Arrays nested deeper than this are damaged input; the walk stops there instead of exhausting
// the stack on a long chain of referenced arrays.
constexpr int kMaxArrayDepth = 64;

// Gathers references in reading order and keeps repeats. An indirect array is walked once per
// call, which also ends cycles between arrays, while direct arrays are bounded by the depth limit
// alone. Direct dictionaries are passed over because they have no object number to refer to.
void collectRefs(QPDFObjectHandle obj, std::vector<QPDFObjGen>& out, std::set<QPDFObjGen>& arrays,
                 int depth = 0) {
  if (depth > kMaxArrayDepth) return;
  if (obj.isIndirect()) {
    if (obj.isArray()) {
      if (!arrays.insert(obj.getObjGen()).second) return;
      for (auto item : obj.getArrayAsVector()) collectRefs(item, out, arrays, depth + 1);
      return;
    }
    // A dictionary, a dangling reference (qpdf reads it as null) or an unreadable object.
    if (obj.isDictionary() || obj.isNull()) out.push_back(obj.getObjGen());
    return;
  }
  if (obj.isArray()) {
    for (auto item : obj.getArrayAsVector()) collectRefs(item, out, arrays, depth + 1);
  }
}

// Accepts a single name or nested arrays of names. An indirect object is taken once, so two
// references to one name object give one entry, whereas a direct name written twice gives two.
void collectNames(QPDFObjectHandle obj, std::vector<std::string>& out, std::set<QPDFObjGen>& seen,
                  int depth = 0) {
  if (depth > kMaxArrayDepth) return;
  if (obj.isIndirect() && !seen.insert(obj.getObjGen()).second) return;
  if (obj.isName()) {
    out.push_back(withoutSlash(obj.getName()));
  } else if (obj.isArray()) {
    for (auto item : obj.getArrayAsVector()) collectNames(item, out, seen, depth + 1);
  }
}

// Declared ahead because the two functions call each other: canonicalValue follows references and
// canonicalDirect writes out the contents.
std::string canonicalDirect(QPDFObjectHandle obj, int depth, std::set<int>& visited);

// Expands a referenced object in place of its number, so a copy with other object numbers gives
// the same text. visited is never unwound: a second reference to an object gives "cycle" even when
// it is merely shared, which bounds the work on heavily shared data.
std::string canonicalValue(QPDFObjectHandle obj, int depth, std::set<int>& visited) {
  if (depth > kMaxCanonicalDepth) return {};
  if (obj.isIndirect()) {
    const int id = obj.getObjectID();
    if (visited.contains(id)) return "cycle";
    visited.insert(id);
    try {
      return canonicalDirect(obj, depth + 1, visited);
    } catch (const std::exception&) {
      // An object that cannot be read contributes a fixed word, so the rest of the layer can still
      // be fingerprinted.
      return "ref";
    }
  }
  return canonicalDirect(obj, depth, visited);
}

// Writes a value as comparable text; it is not meant to be parsed back. A dictionary with /Type
// /OCG and /Name (A) becomes {/Name:(A);/Type:/OCG;} whatever order its keys were written in, and
// the array [1 2] becomes [1,2,]. A stream contributes its dictionary but not its data.
std::string canonicalDirect(QPDFObjectHandle obj, int depth, std::set<int>& visited) {
  if (depth > kMaxCanonicalDepth) return {};
  if (obj.isName()) return obj.getName();
  if (obj.isString()) return "(" + obj.getStringValue() + ")";
  if (obj.isInteger()) return std::to_string(obj.getIntValue());
  if (obj.isBool()) return obj.getBoolValue() ? "true" : "false";
  if (obj.isReal()) return realText(obj.getNumericValue());
  if (obj.isArray()) {
    std::string out = "[";
    for (auto item : obj.getArrayAsVector()) {
      out += canonicalValue(item, depth + 1, visited);
      out += ",";
    }
    return out + "]";
  }
  if (obj.isDictionary() || obj.isStream()) {
    QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
    std::string out = obj.isStream() ? "stream{" : "{";
    for (const auto& key : dict.getKeys()) {  // std::set: ascending byte order
      out += key;
      out += ":";
      out += canonicalValue(dict.getKey(key), depth + 1, visited);
      out += ";";
    }
    return out + "}";
  }
  if (obj.isNull()) return {};
  return obj.unparse();
}

// /Order entries; nested arrays become groups. Indirect arrays are entered once.
std::vector<LayerOrderNode> readOrder(QPDFObjectHandle arr, int depth, std::set<QPDFObjGen>& seen) {
  std::vector<LayerOrderNode> out;
  // A value that is not an array gives no nodes, so a missing /Order ends up as an empty order,
  // which translateLayerLayout takes as its cue for a flat listing.
  if (!arr.isArray() || depth > kMaxOrderDepth) return out;
  auto items = arr.getArrayAsVector();
  for (size_t i = 0; i < items.size(); ++i) {
    QPDFObjectHandle item = items[i];
    if (item.isArray()) {
      if (item.isIndirect() && !seen.insert(item.getObjGen()).second) continue;
      LayerOrderNode group;
      auto groupItems = item.getArrayAsVector();
      if (!groupItems.empty() && groupItems.front().isString()) {
        // The label string stays in the array for the recursive call below, which ignores it
        // because it is neither an array nor a referenced dictionary.
        group.label = groupItems.front().getStringValue();
      }
      group.kids = readOrder(item, depth + 1, seen);
      out.push_back(std::move(group));
    } else if (item.isIndirect() && item.isDictionary()) {
      out.push_back(LayerOrderNode{item.getObjGen(), {}, {}});
    }
  }
  return out;
}

// Builds an array of references, not copies: getObject returns the indirect handle, so each item
// is written as a reference to the layer's own object.
QPDFObjectHandle refArray(const std::vector<QPDFObjGen>& refs, QPDF& doc) {
  QPDFObjectHandle arr = QPDFObjectHandle::newArray();
  for (const auto& og : refs) arr.appendItem(doc.getObject(og));
  return arr;
}

// Appends nodes to arr, which is a handle to shared data, so the caller sees the additions. A
// layer is written at its first position only, and only if it is in listed. The written set is
// shared through the recursion and tells attachOptionalContent which layers still need a place.
void writeOrder(const std::vector<LayerOrderNode>& nodes, QPDFObjectHandle arr, QPDF& doc,
                const std::set<QPDFObjGen>& listed, std::set<QPDFObjGen>& written) {
  for (const auto& node : nodes) {
    if (!node.isGroup()) {
      if (listed.contains(node.layer) && written.insert(node.layer).second) {
        arr.appendItem(doc.getObject(node.layer));
      }
      continue;
    }
    QPDFObjectHandle group = QPDFObjectHandle::newArray();
    if (!node.label.empty()) group.appendItem(QPDFObjectHandle::newString(node.label));
    // Counted after the label, so a group holding nothing but its label is dropped. With a label
    // the count is 1, and the group is kept only if it grows to 2 or more.
    const int before = group.getArrayNItems();
    writeOrder(node.kids, group, doc, listed, written);
    if (group.getArrayNItems() > before) arr.appendItem(group);
  }
}

// Rewrites one source's order in terms of target layers. Lookups use the pair of source index and
// object number, since object 5 of one source is unrelated to object 5 of another. Layers with no
// counterpart drop out, and so do groups left without kids.
std::vector<LayerOrderNode> mapOrder(const std::vector<LayerOrderNode>& nodes, size_t source,
                                     const std::map<std::pair<size_t, int>, QPDFObjGen>& dest) {
  std::vector<LayerOrderNode> out;
  for (const auto& node : nodes) {
    if (node.isGroup()) {
      LayerOrderNode group{QPDFObjGen(), node.label, mapOrder(node.kids, source, dest)};
      if (!group.kids.empty()) out.push_back(std::move(group));
    } else if (auto it = dest.find({source, node.layer.getObj()}); it != dest.end()) {
      out.push_back(LayerOrderNode{it->second, {}, {}});
    }
  }
  return out;
}

// Stands in for mapOrder when a source has no order: the mapped layers in the order of its states,
// without groups.
std::vector<LayerOrderNode> flatOrder(const std::vector<OcgSourceState>& states, size_t source,
                                      const std::map<std::pair<size_t, int>, QPDFObjGen>& dest) {
  std::vector<LayerOrderNode> out;
  for (const auto& state : states) {
    if (auto it = dest.find({source, state.ref.getObj()}); it != dest.end()) {
      out.push_back(LayerOrderNode{it->second, {}, {}});
    }
  }
  return out;
}

struct PdfVersion {
  int major = 0;
  int minor = 0;
  auto operator<=>(const PdfVersion&) const = default;
};

// Reads "1.7" as well as the name form "/1.7", giving {1, 7}. Text without a number on both sides
// of a dot gives nullopt, and anything after the minor number is ignored.
std::optional<PdfVersion> parseVersion(std::string_view text) {
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  PdfVersion v;
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, v.major);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, v.minor);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Returns a null object when the entry is missing or of another type, so callers need just one
// isDictionary test.
QPDFObjectHandle optionalContentDict(QPDF& doc) {
  QPDFObjectHandle ocp = doc.getRoot().getKey("/OCProperties");
  return ocp.isDictionary() ? ocp : QPDFObjectHandle::newNull();
}

// Collects a document's layers with their starting state, lock and /AS memberships, then the panel
// order and radio-button groups. Without an /OCProperties dictionary holding a /D dictionary the
// result has ctx set and no states, so tagging it gives no tags.
LoadedOptionalContent readOptionalContentStates(QPDF& doc) {
  LoadedOptionalContent loaded;
  loaded.ctx = &doc;
  QPDFObjectHandle ocp = optionalContentDict(doc);
  if (!ocp.isDictionary()) return loaded;
  QPDFObjectHandle d = ocp.getKey("/D");
  if (!d.isDictionary()) return loaded;

  const bool baseOff = nameText(d.getKey("/BaseState")) == "OFF";
  const std::set<int> on = indirectObjectSet(d.getKey("/ON"));
  const std::set<int> off = indirectObjectSet(d.getKey("/OFF"));
  const std::set<int> locked = indirectObjectSet(d.getKey("/Locked"));

  std::map<int, size_t> index;  // object number -> state
  // The first mention fixes a layer's position in states; later mentions are ignored. /OCGs is
  // read first, then /ON and /OFF, so a layer named only in those lists is still picked up, after
  // the registered ones.
  auto add = [&](QPDFObjGen og) {
    if (og.getObj() <= 0 || index.contains(og.getObj())) return;
    index[og.getObj()] = loaded.states.size();
    OcgSourceState state{og, {}};
    // /OFF wins over /ON. With /BaseState /OFF, /ON [5 6] and /OFF [6], layer 5 starts visible,
    // layer 6 starts off, and a layer 7 in neither list starts off because of the base state.
    state.policy.initiallyOff = (baseOff && !on.contains(og.getObj())) || off.contains(og.getObj());
    state.policy.locked = locked.contains(og.getObj());
    loaded.states.push_back(std::move(state));
  };
  for (const auto& og : indirectRefs(ocp.getKey("/OCGs"))) add(og);
  for (const auto& og : indirectRefs(d.getKey("/ON"))) add(og);
  for (const auto& og : indirectRefs(d.getKey("/OFF"))) add(og);

  QPDFObjectHandle as = d.getKey("/AS");
  if (as.isArray()) {
    // This runs after the layers are indexed, as an entry naming a layer that is not in index is
    // dropped for that layer.
    for (QPDFObjectHandle entry : as.getArrayAsVector()) {
      if (!entry.isDictionary()) continue;
      std::string event = nameText(entry.getKey("/Event"));
      if (event.empty()) event = "View";
      std::vector<std::string> categories = pdfNames(entry.getKey("/Category"));
      std::sort(categories.begin(), categories.end());
      // The event, a NUL, then the sorted categories joined by NUL: event Print with categories
      // Zoom and Print gives Print, NUL, Print, NUL, Zoom. Sorting gives entries that list the
      // same categories in another order the same key.
      const std::string key = event + '\0' + join(categories, '\0');
      for (const auto& og : indirectRefs(entry.getKey("/OCGs"))) {
        if (auto it = index.find(og.getObj()); it != index.end()) {
          loaded.states[it->second].policy.asKeys.push_back(key);
        }
      }
    }
  }
  // Sorted keys do not depend on the order of the /AS entries. Removing repeats also keeps
  // attachOptionalContent from listing a layer twice under one key.
  for (auto& state : loaded.states) {
    auto& keys = state.policy.asKeys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }

  loaded.intent = nameText(d.getKey("/Intent"));
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle order = d.getKey("/Order");
  // The top array is marked as entered before the walk, so an order that contains a reference to
  // itself is not walked again as a group.
  if (order.isIndirect()) seen.insert(order.getObjGen());
  loaded.order = readOrder(order, 0, seen);
  QPDFObjectHandle groups = d.getKey("/RBGroups");
  if (groups.isArray()) {
    for (auto group : groups.getArrayAsVector()) {
      if (!group.isArray()) continue;
      auto refs = indirectRefs(group);
      if (!refs.empty()) loaded.rbGroups.push_back(std::move(refs));
    }
  }
  return loaded;
}

namespace {

// The placements of one matching pass; a target layer claimed by an earlier pass is left alone.
std::vector<OcgPlacement> claimMatchingLayers(const std::vector<OcgTag>& tags,
                                              const std::vector<QPDFObjGen>& targetRefs,
                                              QPDF& target, std::set<int>& claimed,
                                              MatchPass pass) {
  // Tags from different sources with the same key are gathered, so one target layer can stand for
  // several source layers. Layer 5 of source 0 and layer 9 of source 1, alike and with the same
  // policy, give one placement whose from is (0,5) and (1,9).
  std::map<std::string, std::vector<size_t>> byKey;
  for (size_t i = 0; i < tags.size(); ++i) {
    const std::string& key = pass == MatchPass::strict ? tags[i].fp : tags[i].loose;
    if (!key.empty()) byKey[key].push_back(i);
  }
  std::vector<OcgPlacement> out;
  if (byKey.empty()) return out;
  // Claiming is by target layer, not by tag: two target layers with the same key both receive the
  // policy.
  for (auto ref : targetRefs) {
    if (claimed.contains(ref.getObj())) continue;
    const std::string key =
        pass == MatchPass::strict ? ocgFingerprint(target, ref) : ocgLooseKey(target, ref);
    auto it = byKey.find(key);
    if (key.empty() || it == byKey.end()) continue;
    const OcgPolicy& first = tags[it->second.front()].policy;
    const bool agree = std::all_of(it->second.begin(), it->second.end(),
                                   [&](size_t i) { return tags[i].policy.same(first); });
    // Sources that disagree about the same layer leave it to the next pass (or unconfigured).
    if (!agree) continue;
    OcgPlacement placement{ref, first, {}};
    for (size_t i : it->second) placement.from.emplace_back(tags[i].source, tags[i].ref.getObj());
    out.push_back(std::move(placement));
    claimed.insert(ref.getObj());
  }
  return out;
}

}  // namespace

// Computes both match keys while the source document is open. The source number must be this
// document's index in the vector later given to translateLayerLayout, which looks layers up by it.
std::vector<OcgTag> tagOptionalContent(const LoadedOptionalContent& loaded, size_t source) {
  std::vector<OcgTag> tags;
  if (loaded.ctx == nullptr) return tags;
  for (const auto& state : loaded.states) {
    tags.push_back(OcgTag{state.policy, ocgFingerprint(*loaded.ctx, state.ref),
                          ocgLooseKey(*loaded.ctx, state.ref), source, state.ref});
  }
  return tags;
}

// The strict pass covers all target layers before the loose one starts, so a layer that matches
// exactly is not settled by the weaker key. The shared claimed set limits the loose pass to what
// is left, and a target layer gets at most one placement.
std::vector<OcgPlacement> matchOptionalContentTags(const std::vector<OcgTag>& tags,
                                                   const std::vector<QPDFObjGen>& targetRefs,
                                                   QPDF& target) {
  if (tags.empty() || targetRefs.empty()) return {};
  std::set<int> claimed;
  auto placements = claimMatchingLayers(tags, targetRefs, target, claimed, MatchPass::strict);
  auto loose = claimMatchingLayers(tags, targetRefs, target, claimed, MatchPass::loose);
  placements.insert(placements.end(), std::make_move_iterator(loose.begin()),
                    std::make_move_iterator(loose.end()));
  return placements;
}

// Gives each remaining target layer a placement with the policy the target's own configuration has
// for it, or the default policy if it has none. Their from list is empty, so translateLayerLayout
// finds no position for them and attachOptionalContent appends them at the end of the order.
void keepUnmatchedLayers(QPDF& target, const std::vector<QPDFObjGen>& targetRefs,
                         std::vector<OcgPlacement>& placements) {
  std::set<int> placed;
  for (const auto& p : placements) placed.insert(p.dest.getObj());
  std::map<int, OcgPolicy> own;
  for (auto& state : readOptionalContentStates(target).states) {
    own[state.ref.getObj()] = std::move(state.policy);
  }
  for (auto ref : targetRefs) {
    // Inserting into placed skips layers that already have a placement as well as repeats within
    // targetRefs.
    if (ref.getObj() <= 0 || !placed.insert(ref.getObj()).second) continue;
    auto it = own.find(ref.getObj());
    placements.push_back(OcgPlacement{ref, it != own.end() ? it->second : OcgPolicy{}, {}});
  }
}

LayerLayout translateLayerLayout(const std::vector<LoadedOptionalContent>& loaded,
                                 const std::vector<OcgPlacement>& placements) {
  std::map<std::pair<size_t, int>, QPDFObjGen> dest;
  for (const auto& p : placements) {
    // emplace keeps the first entry: when two target layers match one source layer, the earlier
    // placement takes its position in the order and its groups.
    for (const auto& from : p.from) dest.emplace(from, p.dest);
  }
  LayerLayout layout;
  for (size_t s = 0; s < loaded.size(); ++s) {
    // A source without a panel order of its own still has its place among the sources: its
    // layers stand there flat, in the order it lists them, so a later source's order cannot
    // put its layers ahead of them.
    auto order = loaded[s].order.empty() ? flatOrder(loaded[s].states, s, dest)
                                         : mapOrder(loaded[s].order, s, dest);
    layout.order.insert(layout.order.end(), std::make_move_iterator(order.begin()),
                        std::make_move_iterator(order.end()));
    for (auto group : loaded[s].rbGroups) {
      std::vector<QPDFObjGen> mapped;
      for (const auto& og : group) {
        auto it = dest.find({s, og.getObj()});
        // Several source layers can map to one target layer, so a group could otherwise name the
        // same layer twice.
        if (it != dest.end() &&
            std::find(mapped.begin(), mapped.end(), it->second) == mapped.end()) {
          mapped.push_back(it->second);
        }
      }
      if (!mapped.empty()) layout.rbGroups.push_back(std::move(mapped));
    }
  }
  return layout;
}

// One /Intent has to serve the merged configuration, so it is carried over only when the sources
// agree. If one source says View and another has none, the result is empty and no /Intent is
// written.
std::string commonIntent(const std::vector<LoadedOptionalContent>& loaded) {
  if (loaded.empty()) return {};
  const std::string& first = loaded.front().intent;
  for (const auto& l : loaded) {
    if (l.intent != first) return {};
  }
  return first;
}

// Builds a complete /OCProperties from the placements and replaces whatever the catalog had, so a
// layer without a placement is no longer listed. For a repeated destination the first placement
// counts. The catalog is touched only at the end, after the dictionaries are built.
Status attachOptionalContent(QPDF& doc, const std::vector<OcgPlacement>& placements,
                             std::string_view intent, const LayerLayout& layout) {
  QPDFObjectHandle root = doc.getRoot();
  if (!root.isDictionary() || placements.empty())
    return fail(root.isDictionary() ? ErrorKind::invalidArgument : ErrorKind::damaged,
                kNoDocumentForLayers);

  std::vector<QPDFObjGen> all, onList, offList, lockedList;
  std::vector<std::string> keyOrder;
  std::map<std::string, std::vector<QPDFObjGen>> byKey;
  std::set<int> seen;
  for (const auto& p : placements) {
    if (p.dest.getObj() <= 0 || !seen.insert(p.dest.getObj()).second) continue;
    all.push_back(p.dest);
    (p.policy.initiallyOff ? offList : onList).push_back(p.dest);
    if (p.policy.locked) lockedList.push_back(p.dest);
    for (const auto& key : p.policy.asKeys) {
      // keyOrder remembers when each key first appeared, so the /AS entries follow the placements
      // and not the map's sorting.
      auto [it, inserted] = byKey.try_emplace(key);
      if (inserted) keyOrder.push_back(key);
      it->second.push_back(p.dest);
    }
  }
  if (all.empty()) return ok();

  const std::set<QPDFObjGen> listed(all.begin(), all.end());
  QPDFObjectHandle order = QPDFObjectHandle::newArray();
  std::set<QPDFObjGen> written;
  writeOrder(layout.order, order, doc, listed, written);
  // Layers that the layout did not place follow at the end, in placement order, so each configured
  // layer has an entry in the panel.
  for (const auto& og : all) {
    if (written.insert(og).second) order.appendItem(doc.getObject(og));
  }

  QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
  d.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
  if (!onList.empty()) d.replaceKey("/ON", refArray(onList, doc));
  if (!offList.empty()) d.replaceKey("/OFF", refArray(offList, doc));
  d.replaceKey("/Order", order);
  if (!lockedList.empty()) d.replaceKey("/Locked", refArray(lockedList, doc));
  if (!intent.empty())
    d.replaceKey("/Intent", QPDFObjectHandle::newName("/" + std::string(intent)));
  QPDFObjectHandle rb = QPDFObjectHandle::newArray();
  for (auto group : layout.rbGroups) {
    std::vector<QPDFObjGen> members;
    for (const auto& og : group) {
      // A layout may name layers that have no placement; leaving them out keeps the groups within
      // the /OCGs list.
      if (listed.contains(og)) members.push_back(og);
    }
    if (!members.empty()) rb.appendItem(refArray(members, doc));
  }
  if (rb.getArrayNItems() > 0) d.replaceKey("/RBGroups", rb);
  if (!keyOrder.empty()) {
    QPDFObjectHandle as = QPDFObjectHandle::newArray();
    for (const auto& key : keyOrder) {
      QPDFObjectHandle entry = QPDFObjectHandle::newDictionary();
      // The first NUL ends the event name. The rest holds the categories, and when it is empty no
      // /Category is written.
      const size_t nul = key.find('\0');
      std::string event = key.substr(0, nul);
      if (event.empty()) event = "View";
      entry.replaceKey("/Event", QPDFObjectHandle::newName("/" + event));
      if (nul != std::string::npos && nul + 1 < key.size()) {
        QPDFObjectHandle categories = QPDFObjectHandle::newArray();
        size_t start = nul + 1;
        while (start <= key.size()) {
          // At the last category find returns npos, which min turns into the key's length. For
          // "Print", "A" and "B" joined by NUL, 9 bytes long, start goes 6, 8, 10 and the loop
          // ends after taking A and B.
          const size_t next = std::min(key.find('\0', start), key.size());
          if (next > start) {
            categories.appendItem(QPDFObjectHandle::newName("/" + key.substr(start, next - start)));
          }
          start = next + 1;
        }
        if (categories.getArrayNItems() > 0) entry.replaceKey("/Category", categories);
      }
      entry.replaceKey("/OCGs", refArray(byKey[key], doc));
      as.appendItem(entry);
    }
    d.replaceKey("/AS", as);
  }

  QPDFObjectHandle ocp = QPDFObjectHandle::newDictionary();
  ocp.replaceKey("/OCGs", refArray(all, doc));
  ocp.replaceKey("/D", d);
  root.replaceKey("/OCProperties", ocp);
  ensureOptionalContentVersion(doc);
  return ok();
}

void ensureOptionalContentVersion(QPDF& doc) {
  static constexpr PdfVersion kLayersVersion{1, 5};
  QPDFObjectHandle root = doc.getRoot();
  std::optional<PdfVersion> version;
  if (QPDFObjectHandle v = root.getKey("/Version"); v.isName()) version = parseVersion(v.getName());
  if (!version) version = parseVersion(doc.getPDFVersion());
  if (version && *version >= kLayersVersion) return;
  // The header follows at write time (writeContextBytes raises it to the catalog's version).
  root.replaceKey("/Version", QPDFObjectHandle::newName("/1.5"));
}

// Looks through the document's objects instead of following pages, so a layer missing from
// /OCProperties is found as well. Sorting by object number makes the match order repeatable.
std::vector<QPDFObjGen> collectOCGRefs(QPDF& doc) {
  std::vector<QPDFObjGen> out;
  for (QPDFObjectHandle obj : doc.getAllObjects()) {
    if (obj.getObjectID() <= 0 || !obj.isDictionary()) continue;
    if (obj.getKey("/Type").isNameAndEquals("/OCG")) out.push_back(obj.getObjGen());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Tries the full fingerprint against every target layer before falling back to the loose key.
// Among equals the lowest object number wins. Policies are not compared here, unlike in
// matchOptionalContentTags.
std::optional<QPDFObjGen> findMatchingOCG(QPDF& target, QPDF& source, QPDFObjGen sourceRef) {
  const std::string fp = ocgFingerprint(source, sourceRef);
  const std::string loose = ocgLooseKey(source, sourceRef);
  const auto refs = collectOCGRefs(target);
  if (!fp.empty()) {
    for (auto ref : refs) {
      if (ocgFingerprint(target, ref) == fp) return ref;
    }
  }
  if (!loose.empty()) {
    for (auto ref : refs) {
      if (ocgLooseKey(target, ref) == loose) return ref;
    }
  }
  return std::nullopt;
}

// Accepts a layer itself, not a membership dictionary (/OCMD), and only as an indirect object,
// since a direct one has no reference to return.
std::optional<QPDFObjGen> optionalContentGroupRef(QPDFObjectHandle obj) {
  if (!obj.isIndirect() || !obj.isDictionary()) return std::nullopt;
  if (!obj.getKey("/Type").isNameAndEquals("/OCG")) return std::nullopt;
  return obj.getObjGen();
}

// Takes one reference or nested arrays of them. Repeats stay in the result, so callers that need
// unique layers filter them.
std::vector<QPDFObjGen> indirectRefs(QPDFObjectHandle obj) {
  std::vector<QPDFObjGen> out;
  std::set<QPDFObjGen> arrays;
  collectRefs(obj, out, arrays);
  return out;
}

// Drops generations and keeps bare object numbers, the same identity that
// readOptionalContentStates uses for its index.
std::set<int> indirectObjectSet(QPDFObjectHandle obj) {
  std::set<int> out;
  for (const auto& og : indirectRefs(obj)) {
    if (og.getObj() > 0) out.insert(og.getObj());
  }
  return out;
}

std::vector<std::string> pdfNames(QPDFObjectHandle obj) {
  std::vector<std::string> out;
  std::set<QPDFObjGen> seen;
  collectNames(obj, out, seen);
  return out;
}

// Reads a state two levels down, such as /Usage /View /ViewState, and gives an empty text as soon
// as a level is missing or of the wrong type.
std::string ocgUsageState(QPDFObjectHandle ocg, std::string_view usageKey,
                          std::string_view stateKey) {
  if (!ocg.isDictionary()) return {};
  QPDFObjectHandle usage = ocg.getKey("/Usage");
  if (!usage.isDictionary()) return {};
  QPDFObjectHandle entry = usage.getKey(std::string(usageKey));
  if (!entry.isDictionary()) return {};
  return nameText(entry.getKey(std::string(stateKey)));
}

// The strict match key: the layer's whole dictionary with references expanded. An empty result
// means it could not be read, and the matching code skips empty keys so that two unreadable layers
// do not count as equal.
std::string ocgFingerprint(QPDF& doc, QPDFObjGen ref) {
  try {
    QPDFObjectHandle ocg = doc.getObject(ref);
    if (!ocg.isDictionary()) return {};
    std::set<int> visited;
    return canonicalDirect(ocg, 0, visited);
  } catch (const std::exception&) {
    return {};
  }
}

// The weaker key keeps the name, intent and three usage states, so layers still match when other
// entries differ. A layer named A with ViewState ON gives A, NUL, NUL, ON, NUL, NUL. The
// separators are always there, so a readable layer without a name still has a non-empty key.
std::string ocgLooseKey(QPDF& doc, QPDFObjGen ref) {
  try {
    QPDFObjectHandle ocg = doc.getObject(ref);
    if (!ocg.isDictionary()) return {};
    QPDFObjectHandle name = ocg.getKey("/Name");
    std::string key = name.isString() ? name.getStringValue() : std::string();
    key += '\0';
    key += nameText(ocg.getKey("/Intent"));
    key += '\0';
    key += ocgUsageState(ocg, "/View", "/ViewState");
    key += '\0';
    key += ocgUsageState(ocg, "/Print", "/PrintState");
    key += '\0';
    key += ocgUsageState(ocg, "/Export", "/ExportState");
    return key;
  } catch (const std::exception&) {
    return {};
  }
}

// Finds the property names that follow the tag /OC in content, each once and in order of
// appearance. It scans text without parsing operators: "/OC /MC0 BDC" gives MC0, while "/OCG" is
// passed over because no slash follows the tag.
std::vector<std::string> optionalContentPropertyNames(std::string_view content) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  size_t pos = 0;
  while ((pos = content.find("/OC", pos)) != std::string_view::npos) {
    size_t i = pos + 3;
    // The next search resumes right after this tag and not after the name, so a second /OC
    // directly behind it is also examined.
    pos = i;
    while (i < content.size() && isPdfWhite(content[i])) ++i;
    if (i >= content.size() || content[i] != '/') continue;
    ++i;
    std::string name;
    while (i < content.size() && !isPdfWhite(content[i]) &&
           kPdfDelimiters.find(content[i]) == std::string_view::npos) {
      // Names may spell bytes as #hh; resource keys compare in their decoded form.
      if (content[i] == '#' && i + 2 < content.size() &&
          std::isxdigit(static_cast<unsigned char>(content[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(content[i + 2]))) {
        // Both digits were checked above, so stoi cannot throw. "A#20B" becomes "A B", while a #
        // without two hex digits is kept as it stands.
        name += static_cast<char>(std::stoi(std::string(content.substr(i + 1, 2)), nullptr, 16));
        i += 3;
        continue;
      }
      name += content[i++];
    }
    if (!name.empty() && seen.insert(name).second) out.push_back(name);
  }
  return out;
}

}  // namespace tarvex::pageimport
