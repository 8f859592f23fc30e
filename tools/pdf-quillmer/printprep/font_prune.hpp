// Font pruning: removes from a document's font resource dictionaries every entry that no content
// using that dictionary selects with "Tf" (page content, forms, tiling patterns and annotation
// appearances, states included). Only entries of /Font dictionaries are removed; font objects,
// other resources and content are never touched.
//
// Missing evidence is never read as non-use: a page that cannot be found stops all pruning, a
// font dictionary reached by a stream that cannot be decoded (or nests past the depth bound)
// stays whole, and a form without fonts of its own notes its names in the dictionary of every
// parent it is reached from.
// Thread rules: each run owns its record; the document belongs to the caller's task.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::printprep {

// The record of one pruning run.
struct FontUse {
  // Per font dictionary key (fontDictKey): the names that content using it selects.
  std::map<std::string, std::set<std::string>> usedNames;
  std::map<std::string, QPDFObjectHandle> fontDicts;
  // Keys reached by content that could not be read: never pruned.
  std::set<std::string> keptWhole;
  // A stream once per font dictionary it is noted against (a form without fonts of its own
  // selects from each parent's).
  std::set<std::pair<QPDFObjGen, std::string>> visited;

  // Notes what `content` selects against the /Font category of `resources`; nullopt content
  // (undecodable) keeps that dictionary whole. Resources without fonts note nothing.
  void note(QPDFObjectHandle resources, std::optional<std::string_view> content);
};

// The key of the /Font entry of `resources`: the object number when it is a reference, else
// "direct-" and the dictionary's identity (one shared direct dictionary is one key). Empty when
// the resources have no /Font.
std::string fontDictKey(QPDFObjectHandle resources);

// One page a caller has opened: removes what the page (its content, forms, patterns and
// appearances) does not select from the font dictionaries it reaches.
void pruneUnreferencedFonts(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle resources,
                            std::string_view content);
// The whole document; true when at least one entry was removed. False for no pages or when a
// page cannot be found.
bool pruneDocumentFontResources(QPDF& pdf);

struct FontPruneSeams {
  // Writes the pruned document over `path` (beside, then renamed); unset: writeStampContext.
  std::function<Status(QPDF&, const std::filesystem::path&)> write;
};

// Prunes the PDF at `path` in place. `verified` is the caller's parse of that very file (the
// save's read-back) and is used, and changed, instead of a new parse; null: the file is parsed
// here. A file found clean is not rewritten. On any error the file is left as it was: parse
// errors and the write's error are returned unchanged.
[[nodiscard]] Status recordDocumentFonts(const std::filesystem::path& path, QPDF* verified,
                                         const FontPruneSeams& seams = {});

}  // namespace tarvex::printprep
