/*
 * Copies the annotations of one PDF page onto a page of another document and moves their geometry
 * through a matrix. `PdfCloner` walks the objects reachable from each annotation and remembers, by
 * source object number, what it has copied, so shared and circular references meet in one copy.
 * `appendSourceAnnotations` picks the annotations, leaves out links to other pages, attaches the
 * copies to the target page and then registers their form fields with the same cloner.
 * `transferAnnotationBytes` does this for documents held in memory, and the functions for files
 * and seeds build on it.
 */
#include "pageimport/annotation_carry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "pageimport/annotation_form.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kEmptyReference = "주석 참조가 비어 있습니다";
constexpr const char* kEmptyStream = "주석 스트림이 비어 있습니다";
constexpr const char* kNoResultPageRef = "결과 페이지 참조가 없습니다";
constexpr const char* kNoSourcePageRef = "원본 페이지 참조가 없습니다";
constexpr const char* kSaveFailedFormat = "페이지 저장 실패: %s";
// The most, in points, that one `/Rect` number may differ before `annotationGeomsEqual` says an
// annotation has changed.
constexpr double kSeedTolerancePt = 0.8;
// References nested deeper than this (a chain of /Next actions, say) are copied as null rather
// than exhausting the stack.
constexpr int kMaxCloneDepth = 256;
// Limits the walk down `/Kids` in `leadsToCopied`; a widget deeper than this counts as not found,
// and its branch is left out.
constexpr int kMaxFieldDepth = 64;
constexpr double kNumberNoise = 1e-9;  // 10.8 - 10 is a little above 0.8 in binary

// Entries that are not numbers are skipped, not replaced, so the result can be shorter than the
// input: `[10 null 30 40]` gives 10, 30, 40. Callers check the size before they rely on positions.
std::vector<double> numbersOf(const std::vector<QPDFObjectHandle>& items) {
  std::vector<double> out;
  for (auto item : items) {
    if (item.isNumber()) out.push_back(item.getNumericValue());
  }
  return out;
}

// Where an internal link of the source leads, seen from the page being copied.
enum class LinkReach { none, thisPage, otherPage };

// `resolvedNamed` stays uninitialized unless a name was looked up and gave an array;
// `appendSourceAnnotations` tests for that before it rewrites a link.
struct LinkTarget {
  LinkReach reach = LinkReach::none;
  // The explicit destination when the annotation names it through the name tree.
  QPDFObjectHandle resolvedNamed;
};

// A name object is looked up in the catalog's `/Dests` dictionary, a string in the name tree under
// `/Names`. The result may be the destination array or a dictionary that holds it under `/D`,
// which the caller unwraps; null means not found.
QPDFObjectHandle resolveNamedDest(QPDF& source, QPDFObjectHandle name) {
  QPDFObjectHandle root = source.getRoot();
  if (name.isName()) {
    QPDFObjectHandle dests = root.getKey("/Dests");
    return dests.isDictionary() ? dests.getKey(name.getName()) : QPDFObjectHandle::newNull();
  }
  QPDFObjectHandle names = root.getKey("/Names");
  if (!names.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle tree = names.getKey("/Dests");
  if (!tree.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle found;
  QPDFNameTreeObjectHelper helper(tree, source);
  if (!helper.findObject(name.getUTF8Value(), found)) return QPDFObjectHandle::newNull();
  return found;
}

// `/Dest` is looked at first and the action only when it is absent. `none` covers annotations that
// are not links, actions other than `/GoTo` and malformed destinations; these are all copied, and
// only `otherPage` keeps an annotation out.
LinkTarget linkTarget(QPDF& source, QPDFObjectHandle annot, int sourcePageObject) {
  QPDFObjectHandle dest = annot.getKey("/Dest");
  if (dest.isNull()) {
    QPDFObjectHandle action = annot.getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/GoTo")) return {};
    dest = action.getKey("/D");
  }
  if (dest.isNull()) return {};
  LinkTarget out;
  if (dest.isName() || dest.isString()) {
    dest = resolveNamedDest(source, dest);
    if (dest.isDictionary()) dest = dest.getKey("/D");
    // A name the target cannot resolve leads nowhere, or to whatever the target calls so.
    if (!dest.isArray()) return {LinkReach::otherPage, {}};
    out.resolvedNamed = dest;
  }
  if (!dest.isArray() || dest.getArrayNItems() == 0) return {};
  QPDFObjectHandle page = dest.getArrayItem(0);
  if (page.isDictionary()) {
    // Pages are compared by object number, so the caller must pass the number of an indirect page
    // of this same source.
    out.reach = page.getObjectID() == sourcePageObject ? LinkReach::thisPage : LinkReach::otherPage;
  } else if (page.isInteger()) {
    out.reach = LinkReach::otherPage;  // a page index belongs in remote links only
  }
  return out;
}

}  // namespace

// The turner is handed only dictionaries that `cloneContents` has already built for the target, so
// its editing in place does not reach the source's streams.
PdfCloner::PdfCloner(QPDF& source, QPDF& target, std::set<int> annotationSet,
                     QPDFObjectHandle targetPage, int sourcePageObject, const PdfMatrix& m)
    : source_(source),
      target_(target),
      annotationSet_(std::move(annotationSet)),
      targetPage_(std::move(targetPage)),
      sourcePageObject_(sourcePageObject),
      matrix_(m),
      turner_(m, AppearanceTurner::Streams::editInPlace) {}

// Returns the target's counterpart of a source reference. The checks run from cheapest outcome to
// full copy: already copied, null, page, layer, too deep, stream, then anything else.
Result<QPDFObjectHandle> PdfCloner::cloneIndirect(QPDFObjectHandle ref) {
  const int id = ref.getObjectID();
  if (id <= 0) return fail(ErrorKind::damaged, kEmptyReference);
  // This lookup is what ends cycles, such as an annotation and its popup naming each other, or a
  // field and its kids.
  if (auto it = cloned_.find(id); it != cloned_.end()) return it->second;
  // A dangling or unreadable reference reads as null, as the PDF rules say it does.
  if (ref.isNull()) return QPDFObjectHandle::newNull();
  if (ref.isDictionary() && ref.getKey("/Type").isNameAndEquals("/Page")) {
    // Pages are never copied; only the copied page has a counterpart in the target.
    return id == sourcePageObject_ ? targetPage_ : QPDFObjectHandle::newNull();
  }
  if (ref.isDictionary() && ref.getKey("/Type").isNameAndEquals("/OCG")) {
    // A layer is qpdf's copy of it: when the target's content was copied from this source, that
    // is the layer the content is on, so the annotation stays on it and the layer configuration
    // of the target covers both.
    try {
      QPDFObjectHandle layer = target_.copyForeignObject(ref);
      cloned_.emplace(id, layer);
      return layer;
    } catch (const std::exception&) {
      // Not a foreign object of the target: copied like any other dictionary.
    }
  }
  // The cut-off leaves no entry in `cloned_`, so the same object can still be copied in full if a
  // shorter path reaches it later.
  if (depth_ >= kMaxCloneDepth) return QPDFObjectHandle::newNull();
  // Lowers the depth again on every way out, including early error returns and exceptions.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(++d) {}
    ~DepthGuard() { --depth; }
  } guard(depth_);
  if (ref.isStream()) return cloneStream(ref);
  // The placeholder is recorded before the contents are copied. A reference back to this object,
  // met while copying them, then resolves to the placeholder instead of starting a second copy.
  QPDFObjectHandle reserved = QPDFObjectHandle::newReserved(&target_);
  cloned_.emplace(id, reserved);
  auto value = cloneContents(ref, annotationSet_.contains(id));
  if (!value) return value;
  target_.replaceReserved(reserved, *value);
  return reserved;
}

// A direct value is never treated as an annotation: geometry is moved only for objects whose
// number is in `annotationSet_`, and those are reached through `cloneIndirect`.
Result<QPDFObjectHandle> PdfCloner::cloneValue(QPDFObjectHandle value) {
  if (value.isIndirect()) return cloneIndirect(value);
  return cloneContents(value, false);
}

// The dictionary is copied key by key and the bytes are taken still encoded, so filters and their
// parameters carry over unchanged. Only when the stored bytes cannot be read does it fall back to
// decoded data.
Result<QPDFObjectHandle> PdfCloner::cloneStream(QPDFObjectHandle stream) {
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(&target_);
  // Recorded while still empty, for the same reason as the placeholder in `cloneIndirect`: the
  // stream's own dictionary may lead back to it.
  cloned_.emplace(stream.getObjectID(), copy);
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
  for (const auto& key : dict.getKeys()) {
    if (key == "/Length") continue;  // written anew for the copied bytes
    auto value = cloneValue(dict.getKey(key));
    if (!value) return value;
    fresh.replaceKey(key, *value);
  }
  std::string data;
  bool encoded = true;
  try {
    // The stored bytes are bounded by the source file's size; no filter runs on them.
    auto raw = stream.getRawStreamData();
    if (raw) data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  } catch (const std::exception&) {
    auto decoded = pdf::decodeStreamLimited(stream);
    if (!decoded) return fail(ErrorKind::damaged, kEmptyStream);
    data = std::move(*decoded);
    encoded = false;
  }
  // The bytes are plain now, and a filter entry left behind would make readers decode them a
  // second time.
  if (!encoded) {
    fresh.removeKey("/Filter");
    fresh.removeKey("/DecodeParms");
  }
  // The dictionary goes in first because `replaceStreamData` then sets the filter entries and the
  // length on it; the other way round, the length would be lost.
  copy.replaceDict(fresh);
  copy.replaceStreamData(data, encoded ? fresh.getKey("/Filter") : QPDFObjectHandle::newNull(),
                         encoded ? fresh.getKey("/DecodeParms") : QPDFObjectHandle::newNull());
  return copy;
}

// `asAnnotation` is true only for numbered members of `annotationSet_`. It redirects `/P`, moves
// the geometry keys and turns the appearance; without it the copy is literal, apart from the
// filtering of `/Kids`.
Result<QPDFObjectHandle> PdfCloner::cloneContents(QPDFObjectHandle obj, bool asAnnotation) {
  if (obj.isArray()) {
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    for (auto item : obj.getArrayAsVector()) {
      auto value = cloneValue(item);
      if (!value) return value;
      out.appendItem(*value);
    }
    return out;
  }
  if (obj.isDictionary()) {
    QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
    // Any dictionary with `/Kids` that is not a page tree node is taken for a form field, so its
    // kids are filtered.
    const bool fieldNode = obj.hasKey("/Kids") && !obj.getKey("/Type").isNameAndEquals("/Pages");
    for (const auto& key : obj.getKeys()) {
      QPDFObjectHandle value = obj.getKey(key);
      Result<QPDFObjectHandle> copy;
      // The copy belongs to the target page, whatever page the source entry named.
      if (asAnnotation && key == "/P") {
        copy = targetPage_;
      } else if (asAnnotation && isAnnotGeomKey(key)) {
        copy = cloneGeomObject(key, value);
      } else if (fieldNode && key == "/Kids") {
        copy = cloneKids(value);
      } else {
        copy = cloneValue(value);
      }
      if (!copy) return copy;
      out.replaceKey(key, *copy);
    }
    // Runs after the loop so that it works on the copied and moved entries, not on half a
    // dictionary.
    if (asAnnotation) turner_.apply(out);
    return out;
  }
  if (obj.isNull()) return QPDFObjectHandle::newNull();
  // Only scalars get this far: streams are always indirect and `cloneIndirect` has diverted them.
  return obj.shallowCopy();
}

// `/InkList` is an array of strokes, each with its own coordinates, so it is taken apart one level
// further than the other keys. A value that is not an array has no coordinates to move and is
// copied as it is.
Result<QPDFObjectHandle> PdfCloner::cloneGeomObject(std::string_view key, QPDFObjectHandle value) {
  if (!value.isArray()) return cloneValue(value);
  auto items = value.getArrayAsVector();
  if (key != "/InkList") return cloneGeomLeaf(key, items);
  QPDFObjectHandle out = QPDFObjectHandle::newArray();
  for (auto stroke : items) {
    if (stroke.isArray()) {
      out.appendItem(cloneGeomLeaf("/InkList", stroke.getArrayAsVector()));
    } else if (!stroke.isIndirect()) {
      auto copy = cloneValue(stroke);
      if (!copy) return copy;
      out.appendItem(*copy);
    }
    // A stroke reference that does not read as an array is dropped: keeping the reference
    // would point at whatever object of the target has that number.
  }
  return out;
}

// Numbers are read as x, y pairs and each point goes through the matrix: with a shift of (10, -5),
// `[0 0 20 30]` becomes `[10 -5 30 25]`. A leftover odd number is dropped. A `/Rect` with at least
// four numbers is moved as a rectangle from its first four, and a shorter one falls through to the
// pairs.
QPDFObjectHandle PdfCloner::cloneGeomLeaf(std::string_view key,
                                          const std::vector<QPDFObjectHandle>& items) {
  const std::vector<double> n = numbersOf(items);
  QPDFObjectHandle out = QPDFObjectHandle::newArray();
  if (key == "/Rect" && n.size() >= 4) {
    for (double v : transformedRect(matrix_, n[0], n[1], n[2], n[3])) out.appendItem(realNumber(v));
    return out;
  }
  for (size_t i = 0; i + 1 < n.size(); i += 2) {
    const PdfPoint p = matrix_.apply({n[i], n[i + 1]});
    out.appendItem(realNumber(p.x));
    out.appendItem(realNumber(p.y));
  }
  return out;
}

// For a radio group with three buttons of which one is on the copied page, the copied field lists
// that one kid.
Result<QPDFObjectHandle> PdfCloner::cloneKids(QPDFObjectHandle kids) {
  if (!kids.isArray()) return cloneValue(kids);
  // A field reached from a copied widget keeps only the kids that lead to copied widgets; its
  // other widgets sit on pages that are not copied.
  QPDFObjectHandle out = QPDFObjectHandle::newArray();
  for (auto kid : kids.getArrayAsVector()) {
    // A fresh set for each kid, so nodes walked for one sibling do not hide a path from the next.
    std::set<QPDFObjGen> visited;
    if (!leadsToCopied(kid, visited)) continue;
    auto copy = cloneValue(kid);
    if (!copy) return copy;
    out.appendItem(*copy);
  }
  return out;
}

// Searches depth first for a member of `annotationSet_` at or below `node`. Kids written directly
// have no object number to match and count as no; `visited` stops loops in a damaged tree.
bool PdfCloner::leadsToCopied(QPDFObjectHandle node, std::set<QPDFObjGen>& visited,
                              int depth) const {
  if (!node.isIndirect() || depth > kMaxFieldDepth) return false;
  const int id = node.getObjectID();
  if (annotationSet_.contains(id)) return true;
  if (!visited.insert(node.getObjGen()).second || !node.isDictionary()) return false;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return false;
  for (auto kid : kids.getArrayAsVector()) {
    if (leadsToCopied(kid, visited, depth + 1)) return true;
  }
  return false;
}

// Returns how many annotations were added. Having nothing to copy, or a page number past the end,
// gives 0 and leaves the target untouched.
Result<int> appendSourceAnnotations(QPDF& target, QPDFObjectHandle targetPage, QPDF& source,
                                    int pageNo, const PdfMatrix& m) {
  if (!targetPage.isDictionary()) return 0;
  std::vector<QPDFObjectHandle> pages = source.getAllPages();
  // Page numbers start at 1; zero and negative ones are read as page 1.
  const size_t index = static_cast<size_t>(std::max(pageNo, 1)) - 1;
  if (index >= pages.size()) return 0;
  QPDFObjectHandle sourcePage = pages[index];
  if (!sourcePage.isIndirect()) return 0;
  auto refs = pageAnnotRefs(sourcePage);
  if (refs.empty()) return 0;

  // The set must be complete before the first clone, because an annotation can be reached early
  // through another one's references and has to be recognized then. Popups are added since they
  // have a rectangle of their own to move.
  std::set<int> annotationSet;
  for (auto ref : refs) {
    annotationSet.insert(ref.getObjectID());
    QPDFObjectHandle popup = popupRef(ref);
    if (popup.isDictionary()) annotationSet.insert(popup.getObjectID());
  }
  PdfCloner cloner(source, target, annotationSet, targetPage, sourcePage.getObjectID(), m);
  std::vector<QPDFObjectHandle> clones;
  for (auto ref : refs) {
    if (!ref.isDictionary()) continue;  // unreadable entries are passed over
    const LinkTarget link = linkTarget(source, ref, sourcePage.getObjectID());
    // The cloner turns references to other pages into null, so such a link would be left without a
    // destination.
    if (link.reach == LinkReach::otherPage) continue;
    auto clone = cloner.cloneIndirect(ref);
    if (!clone) return std::unexpected(clone.error());
    if (link.reach == LinkReach::thisPage && link.resolvedNamed.isInitialized()) {
      // The target has no name tree for it: write the destination out.
      auto dest = cloner.cloneValue(link.resolvedNamed);
      if (!dest) return std::unexpected(dest.error());
      // The format does not allow `/Dest` beside `/A`, so the action that held the name goes.
      // Cloning the destination has already replaced the source page with the target page.
      clone->removeKey("/A");
      clone->replaceKey("/Dest", *dest);
    }
    clones.push_back(*clone);
  }
  // Existing entries keep their place at the front and the copies follow, in source order. A page
  // that ends up with none is not given an empty array.
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  if (QPDFObjectHandle existing = targetPage.getKey("/Annots"); existing.isArray()) {
    for (auto item : existing.getArrayAsVector()) annots.appendItem(item);
  }
  for (auto clone : clones) annots.appendItem(clone);
  if (annots.getArrayNItems() > 0) targetPage.replaceKey("/Annots", annots);
  // The same cloner copies what the form needs, so objects that came over with the annotations are
  // reused instead of copied twice.
  auto registered =
      registerCopiedWidgets(target, clones, source.getRoot().getKey("/AcroForm"),
                            [&cloner](QPDFObjectHandle v) { return cloner.cloneValue(v); });
  if (!registered) return std::unexpected(registered.error());
  return static_cast<int>(clones.size());
}

// Replaces the destination page's referenced annotations with the source's. If the source has
// none, `dstBytes` comes back unchanged without being parsed, and its own annotations stay.
// Exceptions from qpdf are turned into failures here.
Result<std::string> transferAnnotationBytes(const std::string& srcBytes,
                                            const std::string& dstBytes, const PdfMatrix& m) {
  auto src = readSinglePageContext(srcBytes);
  if (!src) return std::unexpected(src.error());
  try {
    if (pageAnnotRefs(src->page).empty()) return dstBytes;
    if (!src->page.isIndirect()) return fail(ErrorKind::failed, kNoSourcePageRef);
    auto dst = readSinglePageContext(dstBytes);
    if (!dst) return std::unexpected(dst.error());
    if (!dst->page.isIndirect()) return fail(ErrorKind::failed, kNoResultPageRef);
    // The destination's own annotations give way; entries written directly stay.
    std::vector<QPDFObjectHandle> removed;
    if (QPDFObjectHandle annots = dst->page.getKey("/Annots"); annots.isArray()) {
      QPDFObjectHandle kept = QPDFObjectHandle::newArray();
      for (auto item : annots.getArrayAsVector()) {
        (item.isIndirect() ? removed.push_back(item) : kept.appendItem(item));
      }
      if (kept.getArrayNItems() > 0) {
        dst->page.replaceKey("/Annots", kept);
      } else {
        dst->page.removeKey("/Annots");
      }
    }
    // Done before the append, so the old widgets are dealt with before the new ones are
    // registered.
    unregisterWidgets(dst->pdf(), removed);
    auto appended = appendSourceAnnotations(dst->pdf(), dst->page, src->pdf(), 1, m);
    if (!appended) return std::unexpected(appended.error());
    return writeContextBytes(dst->pdf());
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

// A source without annotations, or one that cannot be parsed, is a success that leaves the
// destination file unread.
Status transplantShiftedAnnotations(const fs::path& srcPath, const fs::path& dstPath, double dx,
                                    double dy) {
  auto srcBytes = pdf::readFileBytes(srcPath);
  if (!srcBytes) return std::unexpected(srcBytes.error());
  if (!pdfHasPageAnnots(*srcBytes)) return ok();
  auto dstBytes = pdf::readFileBytes(dstPath);
  if (!dstBytes) return std::unexpected(dstBytes.error());
  auto moved = transferAnnotationBytes(*srcBytes, *dstBytes, PdfMatrix::translate(dx, dy));
  if (!moved) return std::unexpected(moved.error());
  // The new contents are complete in memory before this point, so a failed transfer leaves the
  // file as it was.
  if (auto written = replaceFileContents(dstPath, *moved); !written) {
    return fail(written.error().kind, fmt::sprintf(kSaveFailedFormat, written.error().message));
  }
  return ok();
}

// A document that cannot be read counts as having no annotations, so callers pass it over instead
// of failing.
bool pdfHasPageAnnots(const std::string& pdfBytes) {
  auto ctx = readSinglePageContext(pdfBytes);
  if (!ctx) return false;
  try {
    return !pageAnnotRefs(ctx->page).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// One entry per annotation, in page order. A missing `/Rect` gives an empty list, which keeps the
// positions of the others lined up, while an annotation that is not a dictionary fails the whole
// call.
Result<std::vector<std::vector<double>>> annotationRectList(const std::string& pdfBytes) {
  auto ctx = readSinglePageContext(pdfBytes);
  if (!ctx) return std::unexpected(ctx.error());
  try {
    std::vector<std::vector<double>> out;
    for (auto ref : pageAnnotRefs(ctx->page)) {
      if (!ref.isDictionary()) return fail(ErrorKind::damaged, kAnnotReadFailed);
      QPDFObjectHandle rect = ref.getKey("/Rect");
      out.push_back(rect.isArray() ? numbersOf(rect.getArrayAsVector()) : std::vector<double>{});
    }
    return out;
  } catch (const std::exception&) {
    return fail(ErrorKind::damaged, kAnnotReadFailed);
  }
}

// Compares rectangles by position, so a changed order counts as a difference, but a change to text
// or color is not seen. If either document cannot be read, the answer is false.
bool annotationGeomsEqual(const std::string& aBytes, const std::string& bBytes) {
  auto a = annotationRectList(aBytes);
  auto b = annotationRectList(bBytes);
  if (!a || !b || a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    const auto& ra = (*a)[i];
    const auto& rb = (*b)[i];
    if (ra.size() != rb.size()) return false;
    for (size_t k = 0; k < ra.size(); ++k) {
      // 10 against 10.8 still counts as equal, 10 against 10.9 does not.
      if (std::abs(ra[k] - rb[k]) > kSeedTolerancePt + kNumberNoise) return false;
    }
  }
  return true;
}

// Puts the seed's annotations back, at their old places, when an edit has moved, dropped or added
// any. The edited bytes are also the fallback: if the restore fails, they are returned as they
// are.
std::string keepSeedAnnotations(const std::string& seedBytes, const std::string& editedBytes) {
  if (!pdfHasPageAnnots(seedBytes) || annotationGeomsEqual(seedBytes, editedBytes)) {
    return editedBytes;
  }
  auto restored = transferAnnotationBytes(seedBytes, editedBytes, PdfMatrix::identity());
  return restored ? std::move(*restored) : editedBytes;
}

// Gives a null object for a page that is out of range or unreadable. Unlike
// `appendSourceAnnotations`, it does not read a number below 1 as page 1.
QPDFObjectHandle pageDictOrNil(QPDF& doc, int pageNo) {
  if (pageNo < 1) return QPDFObjectHandle::newNull();
  try {
    auto pages = doc.getAllPages();
    if (static_cast<size_t>(pageNo) > pages.size()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle page = pages[static_cast<size_t>(pageNo) - 1];
    return page.isDictionary() ? page : QPDFObjectHandle::newNull();
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

}  // namespace tarvex::pageimport
