#include "pdf/merge_bookmarks.hpp"

#include <exception>
#include <utility>

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>

namespace tarvex::pdf {
namespace {

using OH = QPDFObjectHandle;

// Direct structures nested deeper than this in a bookmark are dropped: no real destination or
// action comes near it, and a hostile file must not exhaust the stack.
constexpr int kMaxCopyDepth = 64;

struct DestinationRenames {
  std::map<std::string, std::string> tree;     // UTF-8 names of /Names /Dests
  std::map<std::string, std::string> catalog;  // PDF names of the catalog's /Dests
};

// A scalar made anew: qpdf refuses to put a value parsed from one document into another.
OH freshScalar(OH value) {
  switch (value.getTypeCode()) {
    case ::ot_boolean:
      return OH::newBool(value.getBoolValue());
    case ::ot_integer:
      return OH::newInteger(value.getIntValue());
    case ::ot_real:
      return OH::newReal(value.getRealValue());
    case ::ot_name:
      return OH::newName(value.getName());
    case ::ot_string:
      return OH::newString(value.getStringValue());
    default:
      return OH::newNull();
  }
}

// Copies bookmark objects of one occurrence into the merged document. References to the
// occurrence's source pages become its merged pages; other pages, page-tree nodes and the
// catalog become null, so that no bookmark drags a second copy of a document along.
class OccurrenceCopier {
 public:
  OccurrenceCopier(QPDF& merged, QPDF& source, std::map<QPDFObjGen, OH> pages,
                   const DestinationRenames& renames)
      : merged_(merged),
        sourceRoot_(source.getRoot().getObjGen()),
        pages_(std::move(pages)),
        renames_(renames) {}

  OH copy(OH value) { return copyAt(value, 0); }

  // A destination: a name or a string naming one (renamed when this occurrence's name was
  // taken), or an explicit destination array.
  OH copyDestination(OH dest) {
    if (dest.isName()) {
      auto it = renames_.catalog.find(dest.getName());
      return OH::newName(it == renames_.catalog.end() ? dest.getName() : it->second);
    }
    if (dest.isString()) {
      auto it = renames_.tree.find(dest.getUTF8Value());
      return it == renames_.tree.end() ? OH::newString(dest.getStringValue())
                                       : OH::newUnicodeString(it->second);
    }
    return copy(dest);
  }

  // An action dictionary; the destination of a go-to action and the actions chained by /Next
  // are carried like the bookmark's own destination.
  OH copyAction(OH action) { return actionAt(action, 0); }

 private:
  OH copyAt(OH value, int depth) {
    if (depth > kMaxCopyDepth) return OH::newNull();
    if (value.isIndirect()) {
      const QPDFObjGen og = value.getObjGen();
      if (auto it = pages_.find(og); it != pages_.end()) return it->second;
      if (auto it = copied_.find(og); it != copied_.end()) return it->second;
      if (og == sourceRoot_ || value.isPageObject() || value.isPagesObject()) return OH::newNull();
      if (value.isStream()) return copied_[og] = merged_.copyForeignObject(value);
      if (value.isArray() || value.isDictionary()) {
        // Registered before filling, so a cycle back to it ends here.
        OH target =
            merged_.makeIndirectObject(value.isArray() ? OH::newArray() : OH::newDictionary());
        copied_[og] = target;
        fill(target, value, depth);
        return target;
      }
      return freshScalar(value);
    }
    if (value.isArray() || value.isDictionary()) {
      OH target = value.isArray() ? OH::newArray() : OH::newDictionary();
      fill(target, value, depth);
      return target;
    }
    return freshScalar(value);
  }

  void fill(OH target, OH from, int depth) {
    if (from.isArray()) {
      for (OH item : from.aitems()) target.appendItem(copyAt(item, depth + 1));
      return;
    }
    for (auto [key, item] : from.ditems()) {
      OH copied = copyAt(item, depth + 1);
      if (!copied.isNull()) target.replaceKey(key, copied);
    }
  }

  OH actionAt(OH action, int depth) {
    if (depth > kMaxCopyDepth) return OH::newNull();
    if (!action.isDictionary()) return copyAt(action, depth);
    OH target;
    if (action.isIndirect()) {
      const QPDFObjGen og = action.getObjGen();
      if (auto it = actions_.find(og); it != actions_.end()) return it->second;
      target = merged_.makeIndirectObject(OH::newDictionary());
      actions_[og] = target;
    } else {
      target = OH::newDictionary();
    }
    const bool goTo = action.getKey("/S").isNameAndEquals("/GoTo");
    for (auto [key, item] : action.ditems()) {
      OH copied;
      if (goTo && key == "/D") {
        copied = copyDestination(item);
      } else if (key == "/Next" && item.isArray()) {
        copied = OH::newArray();
        for (OH next : item.aitems()) copied.appendItem(actionAt(next, depth + 1));
      } else if (key == "/Next") {
        copied = actionAt(item, depth + 1);
      } else {
        copied = copyAt(item, depth + 1);
      }
      if (!copied.isNull()) target.replaceKey(key, copied);
    }
    return target;
  }

  QPDF& merged_;
  QPDFObjGen sourceRoot_;
  std::map<QPDFObjGen, OH> pages_;
  std::map<QPDFObjGen, OH> copied_;
  std::map<QPDFObjGen, OH> actions_;
  const DestinationRenames& renames_;
};

// The name itself when it is free, else "name-<position>" (then "-2", "-3" ... behind it).
std::string claimName(std::set<std::string>& taken, const std::string& name, size_t position) {
  if (taken.insert(name).second) return name;
  const std::string base = name + "-" + std::to_string(position);
  std::string candidate = base;
  for (int n = 2; !taken.insert(candidate).second; ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

// Entries of a name tree as far as it can be read.
std::vector<std::pair<std::string, OH>> readNameTree(QPDF& source, OH tree) {
  std::vector<std::pair<std::string, OH>> entries;
  if (!tree.isDictionary()) return entries;
  try {
    QPDFNameTreeObjectHelper helper(tree, source, false);
    for (auto& [name, value] : helper) entries.emplace_back(name, value);
  } catch (const std::exception&) {
    // A broken branch ends the walk; the names read so far are still carried.
  }
  return entries;
}

// Entries of the catalog's /Dests dictionary (the older form of named destinations).
std::vector<std::pair<std::string, OH>> readCatalogDests(OH dests) {
  std::vector<std::pair<std::string, OH>> entries;
  if (!dests.isDictionary()) return entries;
  for (auto [name, value] : dests.ditems()) entries.emplace_back(name, value);
  return entries;
}

// Gives `parent` its children in order; answers how many descendants show while it is open.
int linkOutlineChildren(OH parent, const std::vector<MergedBookmarks::OutlineEntry>& kids) {
  int visible = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    OH item = kids[i].dict;
    item.replaceKey("/Parent", parent);
    if (i > 0) item.replaceKey("/Prev", kids[i - 1].dict);
    if (i + 1 < kids.size()) item.replaceKey("/Next", kids[i + 1].dict);
    visible += 1 + (kids[i].open ? kids[i].visibleKids : 0);
  }
  if (!kids.empty()) {
    parent.replaceKey("/First", kids.front().dict);
    parent.replaceKey("/Last", kids.back().dict);
  }
  return visible;
}

bool isOutlineLink(const std::string& key) {
  return key == "/Parent" || key == "/Prev" || key == "/Next" || key == "/First" ||
         key == "/Last" || key == "/Count";
}

// qpdf's outline helper stops at 50 levels and at repeated items, so this recursion is bounded.
MergedBookmarks::OutlineEntry buildOutlineItem(QPDF& merged, QPDFOutlineObjectHelper& from,
                                               OccurrenceCopier& copier) {
  OH source = from.getObjectHandle();
  MergedBookmarks::OutlineEntry entry;
  entry.dict = merged.makeIndirectObject(OH::newDictionary());
  for (auto [key, value] : source.ditems()) {
    // /SE points into the structure tree, which a merge does not carry.
    if (isOutlineLink(key) || key == "/SE") continue;
    OH copied = key == "/Dest" ? copier.copyDestination(value)
                : key == "/A"  ? copier.copyAction(value)
                               : copier.copy(value);
    if (!copied.isNull()) entry.dict.replaceKey(key, copied);
  }
  std::vector<MergedBookmarks::OutlineEntry> kids;
  for (QPDFOutlineObjectHelper& kid : from.getKids()) {
    kids.push_back(buildOutlineItem(merged, kid, copier));
  }
  entry.open = from.getCount() > 0;
  entry.visibleKids = linkOutlineChildren(entry.dict, kids);
  if (!kids.empty()) {
    entry.dict.replaceKey("/Count",
                          OH::newInteger(entry.open ? entry.visibleKids : -entry.visibleKids));
  }
  return entry;
}

// Redoes the destinations of the links on one merged page from its source page. The merged
// page's /Annots holds its own copies in the source's order (see the page copy).
void carryLinkDestinations(OH sourcePage, OH mergedPage, OccurrenceCopier& copier) {
  OH sourceAnnots = sourcePage.getKey("/Annots");
  OH mergedAnnots = mergedPage.getKey("/Annots");
  if (!sourceAnnots.isArray() || !mergedAnnots.isArray()) return;
  const int count = sourceAnnots.getArrayNItems();
  if (count != mergedAnnots.getArrayNItems()) return;
  for (int i = 0; i < count; ++i) {
    OH from = sourceAnnots.getArrayItem(i);
    OH to = mergedAnnots.getArrayItem(i);
    if (!from.isDictionary() || !to.isDictionary()) continue;
    if (from.hasKey("/Dest")) to.replaceKey("/Dest", copier.copyDestination(from.getKey("/Dest")));
    OH action = from.getKey("/A");
    if (action.isDictionary() &&
        (action.getKey("/S").isNameAndEquals("/GoTo") || action.hasKey("/Next"))) {
      to.replaceKey("/A", copier.copyAction(action));
    }
  }
}

}  // namespace

void MergedBookmarks::carryOccurrence(QPDF& source, std::span<const QPDFObjectHandle> sourcePages,
                                      std::span<const QPDFObjectHandle> mergedPages,
                                      size_t position) {
  std::map<QPDFObjGen, OH> pages;
  for (size_t i = 0; i < sourcePages.size() && i < mergedPages.size(); ++i) {
    pages.emplace(sourcePages[i].getObjGen(), mergedPages[i]);
  }
  OH root = source.getRoot();

  // Names first: the outline and the links of this occurrence must know its renames.
  std::vector<std::pair<std::string, OH>> treeEntries;
  std::vector<std::pair<std::string, OH>> catalogEntries;
  try {
    OH names = root.getKey("/Names");
    if (names.isDictionary()) treeEntries = readNameTree(source, names.getKey("/Dests"));
    catalogEntries = readCatalogDests(root.getKey("/Dests"));
  } catch (const std::exception&) {
    // Unreadable name dictionaries carry no names.
  }
  DestinationRenames renames;
  auto claimAll = [&](std::vector<std::pair<std::string, OH>>& entries,
                      std::set<std::string>& taken, std::map<std::string, std::string>& renamed) {
    std::set<std::string> seen;  // a name listed twice in one file keeps its first value
    std::vector<std::pair<std::string, OH>> claimed;
    for (auto& [name, value] : entries) {
      if (!seen.insert(name).second) continue;
      std::string final = claimName(taken, name, position);
      if (final != name) renamed.emplace(name, final);
      claimed.emplace_back(std::move(final), value);
    }
    entries = std::move(claimed);
  };
  claimAll(treeEntries, treeNames_, renames.tree);
  claimAll(catalogEntries, catalogNames_, renames.catalog);

  OccurrenceCopier copier(merged_, source, std::move(pages), renames);
  for (auto& [name, value] : treeEntries) {
    try {
      treeDests_[name] = copier.copy(value);
    } catch (const std::exception&) {
      // An unreadable destination is left out; its name stays taken.
    }
  }
  for (auto& [name, value] : catalogEntries) {
    try {
      catalogDests_[name] = copier.copy(value);
    } catch (const std::exception&) {
    }
  }

  try {
    QPDFOutlineDocumentHelper outlines(source);
    for (QPDFOutlineObjectHelper& item : outlines.getTopLevelOutlines()) {
      topItems_.push_back(buildOutlineItem(merged_, item, copier));
    }
  } catch (const std::exception&) {
    // Items built before the damage stay.
  }

  for (size_t i = 0; i < sourcePages.size() && i < mergedPages.size(); ++i) {
    try {
      carryLinkDestinations(sourcePages[i], mergedPages[i], copier);
    } catch (const std::exception&) {
      // The page keeps the links as qpdf copied them.
    }
  }
}

void MergedBookmarks::install() {
  OH catalog = merged_.getRoot();
  if (!topItems_.empty()) {
    OH outlines = merged_.makeIndirectObject(OH::newDictionary());
    outlines.replaceKey("/Type", OH::newName("/Outlines"));
    outlines.replaceKey("/Count", OH::newInteger(linkOutlineChildren(outlines, topItems_)));
    catalog.replaceKey("/Outlines", outlines);
  }
  if (!treeDests_.empty()) {
    auto tree = QPDFNameTreeObjectHelper::newEmpty(merged_);
    for (auto& [name, value] : treeDests_) tree.insert(name, value);
    OH names = catalog.getKey("/Names");
    if (!names.isDictionary()) {
      names = merged_.makeIndirectObject(OH::newDictionary());
      catalog.replaceKey("/Names", names);
    }
    names.replaceKey("/Dests", tree.getObjectHandle());
  }
  if (!catalogDests_.empty()) {
    OH dests = merged_.makeIndirectObject(OH::newDictionary());
    for (auto& [name, value] : catalogDests_) dests.replaceKey(name, value);
    catalog.replaceKey("/Dests", dests);
  }
}

}  // namespace tarvex::pdf
