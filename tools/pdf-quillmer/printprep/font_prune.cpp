#include "printprep/font_prune.hpp"

#include <exception>
#include <vector>

#include <fmt/printf.h>

#include "pageimport/content_scan.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/stamp_engine.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using pageimport::resourceCategory;

// Forms nest at most this deep below a page; deeper content keeps its fonts whole.
constexpr int kMaxFormDepth = 8;

class FontUseWalk {
 public:
  explicit FontUseWalk(FontUse& use) : use_(use) {}

  // `resources` are the stream's own; `fontResources` the nearest resources with a /Font
  // category on the way to it (its own when it has fonts), which it selects from.
  void collect(QPDFObjectHandle resources, QPDFObjectHandle fontResources,
               std::optional<std::string_view> content, QPDFObjectHandle page, int depth) {
    if (depth > kMaxFormDepth) {
      use_.note(fontResources, std::nullopt);
      return;
    }
    use_.note(fontResources, content);
    if (!resources.isDictionary()) return;
    for (const char* category : {"/XObject", "/Pattern"}) {
      QPDFObjectHandle entries = resourceCategory(resources, category);
      if (entries.isNull()) continue;
      for (auto& [name, value] : entries.ditems()) visit(value, fontResources, depth);
    }
    if (depth == 0 && page.isDictionary()) visitAnnotations(page, fontResources);
  }

 private:
  void visitAnnotations(QPDFObjectHandle page, QPDFObjectHandle fontResources) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (QPDFObjectHandle annot : annots.aitems()) {
      if (!annot.isDictionary()) continue;
      QPDFObjectHandle ap = annot.getKey("/AP");
      if (!ap.isDictionary()) continue;
      for (const char* key : {"/N", "/R", "/D"}) {
        QPDFObjectHandle entry = ap.getKey(key);
        if (entry.isStream()) {
          visit(entry, fontResources, 0);
        } else if (entry.isDictionary()) {
          // An appearance-state dictionary (/On, /Off, ...): each state is a stream of its own.
          for (auto& [state, stream] : entry.ditems()) visit(stream, fontResources, 0);
        }
      }
    }
  }

  void visit(QPDFObjectHandle object, QPDFObjectHandle fontResources, int depth) {
    if (!object.isStream()) return;
    QPDFObjectHandle dict = object.getDict();
    // Image data selects nothing; decoding it would only cost time.
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) return;
    QPDFObjectHandle own = dict.getKey("/Resources");
    if (!own.isDictionary()) own = QPDFObjectHandle::newNull();
    const bool ownFonts = !resourceCategory(own, "/Font").isNull();
    if (object.isIndirect() &&
        !use_.visited.emplace(object.getObjGen(), ownFonts ? "" : fontDictKey(fontResources))
             .second) {
      return;
    }
    // A form without fonts of its own is visited once per parent; it is decoded only once.
    std::optional<std::string>* content = nullptr;
    std::optional<std::string> direct = std::string();
    if (!ownFonts && resourceCategory(fontResources, "/Font").isNull()) {
      // No font dictionary to note against: the names do not matter, only what it reaches.
      content = &direct;
    } else if (object.isIndirect() && !ownFonts) {
      auto [it, fresh] = decoded_.try_emplace(object.getObjGen());
      content = &it->second;
      if (fresh) *content = decode(object);
    } else {
      direct = decode(object);
      content = &direct;
    }
    std::optional<std::string_view> view;
    if (*content) view = **content;
    collect(own, ownFonts ? own : fontResources, view, QPDFObjectHandle::newNull(), depth + 1);
  }

  static std::optional<std::string> decode(QPDFObjectHandle stream) {
    auto data = pdf::decodeStreamLimited(stream);
    if (!data) return std::nullopt;
    return std::move(*data);
  }

  FontUse& use_;
  std::map<QPDFObjGen, std::optional<std::string>> decoded_;
};

void pruneRecorded(FontUse& use, bool& removed) {
  for (auto& [key, dict] : use.fontDicts) {
    if (use.keptWhole.contains(key)) continue;
    const std::set<std::string>& used = use.usedNames[key];
    for (const std::string& name : dict.getKeys()) {
      if (!used.contains(name.substr(1))) {
        dict.removeKey(name);
        removed = true;
      }
    }
  }
}

}  // namespace

std::string fontDictKey(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return {};
  QPDFObjectHandle entry = resources.getKey("/Font");
  if (!entry.isDictionary()) return {};
  if (entry.isIndirect()) return std::to_string(entry.getObjectID());
  // A direct dictionary shared through shared resources is one object in memory.
  return fmt::sprintf("direct-%p", static_cast<const void*>(entry.getObjectPtr()));
}

void FontUse::note(QPDFObjectHandle resources, std::optional<std::string_view> content) {
  QPDFObjectHandle fonts = resourceCategory(resources, "/Font");
  if (fonts.isNull()) return;
  const std::string key = fontDictKey(resources);
  std::set<std::string>& used = usedNames[key];
  fontDicts.emplace(key, fonts);
  if (!content) {
    keptWhole.insert(key);
    return;
  }
  for (std::string& name : pageimport::usedFontAndXObjectNames(*content).fonts) {
    used.insert(std::move(name));
  }
}

void pruneUnreferencedFonts(QPDF&, QPDFObjectHandle page, QPDFObjectHandle resources,
                            std::string_view content) {
  if (!resources.isDictionary()) return;
  FontUse use;
  FontUseWalk(use).collect(resources, resources, content, page, 0);
  bool removed = false;
  pruneRecorded(use, removed);
}

bool pruneDocumentFontResources(QPDF& pdf) {
  FontUse use;
  FontUseWalk walk(use);
  try {
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    if (pages.empty()) return false;
    for (QPDFObjectHandle page : pages) {
      // Without the page its fonts' use is unknown: pruning the rest would remove them.
      if (!page.isDictionary()) return false;
      QPDFObjectHandle resources = pageimport::pageResourceDict(page);
      // Content is only read when it has fonts to select from; a clean page costs no decoding.
      std::optional<std::string> content = std::string();
      if (!resourceCategory(resources, "/Font").isNull()) {
        auto read = pageimport::readPageContent(page);
        content = read ? std::optional(read->value_or(std::string())) : std::nullopt;
      }
      std::optional<std::string_view> view;
      if (content) view = *content;
      walk.collect(resources, resources, view, page, 0);
    }
  } catch (const std::exception&) {
    // qpdf could not read part of the document: what it holds is unknown.
    return false;
  }
  bool removed = false;
  pruneRecorded(use, removed);
  return removed;
}

Status recordDocumentFonts(const fs::path& path, QPDF* verified, const FontPruneSeams& seams) {
  std::optional<pdf::OpenedPdf> opened;
  if (verified == nullptr) {
    auto read = pdf::openPdfBlockRead(path);
    if (!read) return std::unexpected(read.error());
    opened = std::move(*read);
    verified = opened->pdf.get();
  }
  if (!pruneDocumentFontResources(*verified)) return ok();
  // The document still reads its objects from `path`: the pruned file is written beside it and
  // renamed over it, so a failed write leaves the verified file as it was.
  return seams.write ? seams.write(*verified, path)
                     : pageimport::writeStampContext(*verified, path);
}

}  // namespace tarvex::printprep
