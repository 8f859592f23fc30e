/*
 * Finds the layer of selected page objects and moves them to another. Refs to content are index
 * paths through nested form XObjects; a locator turns them into a list of streams, page first,
 * which reading and moving both work on. Annotations are matched by object number and carry their
 * layer in /OC. A move has the render engine confirm the parsed objects, then rewrites streams
 * deepest first; a changed form is drawn as a copy and its painter's Do re-pointed, so other uses
 * keep the old form. The document-level functions work in memory, and the path-level ones open the
 * file around them.
 */
#include "layers/object_layer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/printf.h>

#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "core/json_fields.hpp"
#include "layers/layer_text.hpp"
#include "layers/object_layer_content.hpp"
#include "layers/object_paints.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/layer_carry_blocks.hpp"
#include "pageimport/layer_carry_properties.hpp"
#include "pageimport/page_content.hpp"
#include "pageobjects/content_object_check.hpp"
#include "pageobjects/object_engine.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::layers {
namespace {

using pageobjects::ContentObj;
using pageobjects::ContentObjKind;
using pageobjects::ContentTok;
using pageobjects::PageObjectRef;
using pageobjects::TokKind;

// The names this program gives the form copies it draws: "TarvexF<object number>", grown by "X"
// while taken.
constexpr std::string_view kFormCopyPrefix = "TarvexF";

// `page` and `resources` are handles into the document, so a change through them changes it;
// `content` is a separate string that must be written back.
struct PageContent {
  QPDFObjectHandle page;
  std::string content;
  QPDFObjectHandle resources;
};

// `pageNo` counts from 1. This may change the in-memory document even for a read, because the page
// is given its own resource dictionary.
Result<PageContent> pageContentForLayer(QPDF& doc, int pageNo) {
  const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
  const int count = static_cast<int>(pages.size());
  if (!isPageOf(pageNo, count)) {
    // For a document without pages the message names 1 as the upper bound, not 0.
    return std::unexpected(pageOutOfRange(fmt::sprintf(kPageRangeFormat, std::max(1, count))));
  }
  QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
  if (!page.isDictionary()) {
    return fail(ErrorKind::damaged, fmt::sprintf(kPageUnreadableFormat, pageNo));
  }
  auto content = pageimport::readPageContent(page);
  if (!content) return std::unexpected(content.error());
  // Names are only ever added to the page's own dictionary: inherited resources come down first.
  QPDFObjectHandle resources = pageimport::ensurePageResourceDict(page);
  // A page that yields no content counts as empty text and not as an error, so its annotations can
  // still be handled.
  return PageContent{page, content->value_or(std::string()), resources};
}

// One content stream holding selected objects, or on the way to them.
struct LayerStream {
  std::vector<int64_t> formPath;  // empty: the page
  std::string content;
  QPDFObjectHandle resources;
  QPDFObjectHandle form;  // the form XObject; unset for the page
  // An index into the locator's list and not a pointer, because that list grows while streams are
  // found; -1 for the page.
  int parent = -1;        // the stream that paints the form
  int doFrom = 0;         // the name token of that Do in the parent's content
  int doTo = 0;
  std::vector<int64_t> indices;          // selected objects, in the order the refs named them
  // Offsets refer to `content` as first read, so these edits must be applied before anything else
  // shifts the text.
  std::vector<ContentEdit> renames;      // Do names re-pointed at form copies
  std::vector<std::string> renamedFrom;  // the names those Do's painted before
  // Both lists are filled by segmentStream, and their offsets point into `content`.
  std::optional<std::vector<ContentTok>> tokens;
  std::optional<std::vector<ContentObj>> objects;
};

// Parses on first use and returns at once afterwards. `objects` is the mark of a finished parse,
// and both lists are set after both parses succeed, so a failure leaves neither. Call it before
// dereferencing either.
Status segmentStream(LayerStream& s) {
  if (s.objects) return ok();
  auto tokens = pageobjects::tokenizeContent(s.content);
  if (!tokens) return std::unexpected(tokens.error());
  auto objects = pageobjects::segmentContentObjects(s.content);
  if (!objects) return std::unexpected(objects.error());
  s.tokens = std::move(*tokens);
  s.objects = std::move(*objects);
  return ok();
}

// The decoded name serves the resource lookup; `from` and `to` span the token in the content,
// slash included, so it can be replaced in place.
struct DoName {
  std::string name;  // decoded
  int from = 0;
  int to = 0;
};

// The nearest name operand before the object's "Do".
std::optional<DoName> xobjectDoName(const LayerStream& s, const ContentObj& o) {
  const std::vector<ContentTok>& tokens = *s.tokens;
  // Scans backwards from the last token. In "/A Do /B Do", with an object wrapped at 6 to 11, the
  // second Do ends at 11 and is accepted, and the nearest name before it is /B at 6 to 8. For an
  // object wrapped at 0 to 5, the tokens ending at 8 and 11 are skipped and /A is found.
  for (size_t k = tokens.size(); k-- > 0;) {
    const ContentTok& t = tokens[k];
    if (t.end > o.wrapTo) continue;
    if (t.start < o.wrapFrom) return std::nullopt;
    if (t.kind != TokKind::op || t.op != "Do") continue;
    // The search for the operand stays inside the object's wrapper, so it cannot pick up a name
    // that belongs to the object before it.
    for (size_t n = k; n-- > 0 && tokens[n].start >= o.wrapFrom;) {
      if (tokens[n].kind == TokKind::name) {
        return DoName{decodedName(s.content, tokens[n]), tokens[n].start, tokens[n].end};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// `stream` is the form itself, `content` its decoded text, and `resources` the dictionary in which
// the names of that text resolve.
struct ResolvedForm {
  QPDFObjectHandle stream;
  std::string content;
  QPDFObjectHandle resources;
};

// Looks `name`, given without its slash, up in the painter's /XObject dictionary and decodes the
// form. Each way this can fail has its own error, so a missing group is told apart from a damaged
// one.
Result<ResolvedForm> resolveFormXObject(QPDFObjectHandle resources, const std::string& name) {
  QPDFObjectHandle xobjects = pageimport::resourceCategory(resources, "/XObject");
  if (!xobjects.isDictionary()) return fail(ErrorKind::notFound, kNoGroupResources);
  QPDFObjectHandle entry = xobjects.getKey("/" + name);
  // A missing key reads as null, so this covers an unknown name as well as an entry written
  // directly in the dictionary.
  if (entry.isNull() || !entry.isIndirect()) {
    return fail(ErrorKind::notFound, fmt::sprintf(kGroupNotFoundFormat, name));
  }
  if (!entry.isStream())
    return fail(ErrorKind::damaged, fmt::sprintf(kGroupUnreadableFormat, name));
  // Images are XObjects too, but they hold no page objects that a path could name.
  if (!entry.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
    return fail(ErrorKind::unsupported, kOnlyFormChildren);
  }
  auto decoded = pdf::decodeStreamLimited(entry);
  if (!decoded) return fail(ErrorKind::damaged, fmt::sprintf(kGroupUnreadableFormat, name));
  QPDFObjectHandle own = entry.getDict().getKey("/Resources");
  // A form without resources of its own is painted with its painter's: its names resolve there,
  // and its copy carries a copy of them.
  QPDFObjectHandle formResources = own.isDictionary()         ? own
                                   : resources.isDictionary() ? resources.shallowCopy()
                                                              : QPDFObjectHandle::newDictionary();
  return ResolvedForm{entry, std::move(*decoded), formResources};
}

// The streams the refs name, the page first, each once by its form path.
class StreamLocator {
 public:
  // The page sits at index 0 under the empty path, so a path of one entry finds its stream without
  // any parsing.
  explicit StreamLocator(const PageContent& page) {
    LayerStream s;
    s.content = page.content;
    s.resources = page.resources;
    streams_.push_back(std::move(s));
    byPath_.emplace(std::vector<int64_t>{}, 0);
  }

  // The last entry of a path is the object and those before it are the forms to enter. For {2, 0,
  // 5}, object 2 of the page is entered, then object 0 of that form, and 5 is added to the indices
  // of the stream at {2, 0}. A path of n entries thus enters n - 1 forms.
  Status locate(const std::vector<int64_t>& path) {
    if (path.empty() || path.front() < 0) return fail(ErrorKind::invalidArgument, kBadObjectIndex);
    // The object engine enters forms no deeper than this; a deeper object could not be checked.
    if (path.size() > static_cast<size_t>(kMaxFormDepth) + 1) {
      return fail(ErrorKind::notFound, kGroupObjectNotFound);
    }
    size_t current = 0;
    std::vector<int64_t> prefix;
    for (size_t k = 0; k + 1 < path.size(); ++k) {
      prefix.push_back(path[k]);
      // Streams are keyed by the path of uses and not by the form's object number. Two refs into
      // one use share a stream, while a form painted by two Do's gets two, so each use can be
      // changed alone.
      if (auto it = byPath_.find(prefix); it != byPath_.end()) {
        current = it->second;
        continue;
      }
      if (Status s = segmentStream(streams_[current]); !s) return s;
      // This reference must not be used after the push_back below, which may reallocate the list.
      const LayerStream& holder = streams_[current];
      const int64_t index = path[k];
      if (index < 0 || index >= static_cast<int64_t>(holder.objects->size()) ||
          (*holder.objects)[static_cast<size_t>(index)].kind != ContentObjKind::xobject) {
        return fail(ErrorKind::notFound, kGroupObjectNotFound);
      }
      auto name = xobjectDoName(holder, (*holder.objects)[static_cast<size_t>(index)]);
      if (!name) return fail(ErrorKind::notFound, kNoXObjectName);
      auto form = resolveFormXObject(holder.resources, name->name);
      if (!form) return std::unexpected(form.error());
      LayerStream child;
      child.formPath = prefix;
      child.content = std::move(form->content);
      child.resources = form->resources;
      child.form = form->stream;
      child.parent = static_cast<int>(current);
      child.doFrom = name->from;
      child.doTo = name->to;
      streams_.push_back(std::move(child));
      current = streams_.size() - 1;
      byPath_.emplace(prefix, current);
    }
    // The last index is not compared with the stream's object count here, as the stream may not be
    // parsed yet; layerNamesForContent makes that check for a read.
    streams_[current].indices.push_back(path.back());
    return ok();
  }

  // A stream comes after its parent in this list. Callers change the entries in place but must not
  // reorder them, since `parent` is a position.
  std::vector<LayerStream>& streams() { return streams_; }

 private:
  std::vector<LayerStream> streams_;
  std::map<std::vector<int64_t>, size_t> byPath_;
};

// A non-empty path wins over `index`; without one, `index` names an object of the page itself.
std::vector<int64_t> contentPath(const PageObjectRef& ref) {
  if (!ref.path.empty()) return ref.path;
  return {ref.index};
}

// Any other type, an empty one included, counts as page content.
bool isAnnotation(const PageObjectRef& ref) {
  return ref.type == "annotation";
}

// The object numbers of the annotation refs; those not above 0 name nothing.
std::set<int> wantedAnnots(const std::vector<PageObjectRef>& refs) {
  std::set<int> out;
  for (const PageObjectRef& ref : refs) {
    if (!isAnnotation(ref)) continue;
    // For an annotation the last path entry, or `index` without a path, is a PDF object number and
    // not a position on the page.
    const int64_t number = ref.path.empty() ? ref.index : ref.path.back();
    // The range test comes before the cast, so a number too large for int is dropped and not
    // turned into the number of some other object.
    if (number > 0 && std::in_range<int>(number)) out.insert(static_cast<int>(number));
  }
  return out;
}

// The first ref that cannot be resolved fails the whole selection. With annotations alone the
// result holds just the page stream, without indices.
Result<StreamLocator> locateLayerStreams(const PageContent& page,
                                         const std::vector<PageObjectRef>& refs) {
  StreamLocator locator(page);
  for (const PageObjectRef& ref : refs) {
    if (isAnnotation(ref)) continue;
    if (Status s = locator.locate(contentPath(ref)); !s) return std::unexpected(s.error());
  }
  return locator;
}

// The empty string stands for "no layer" here and in the functions that build on it.
std::string groupName(QPDF& doc, std::optional<QPDFObjGen> ref) {
  if (!ref) return {};
  return std::string(trimWhiteSpace(ocgDisplayName(doc.getObject(*ref))));
}

// Follows a marked range's property to its group: for `prop` MC0, the /MC0 entry of the stream's
// /Properties. Without that dictionary the name is empty.
std::string propertyLayerName(QPDF& doc, QPDFObjectHandle resources, const std::string& prop) {
  QPDFObjectHandle properties = propertiesDict(resources);
  if (properties.isNull()) return {};
  return groupName(doc, pageimport::optionalContentGroupRef(properties.getKey("/" + prop)));
}

std::string annotLayerName(QPDF& doc, QPDFObjectHandle annot) {
  return groupName(doc, pageimport::optionalContentGroupRef(annot.getKey("/OC")));
}

// Appends one name per selected object. Streams that are merely on the way to a selected object
// have no indices and are skipped. Just the marks in the object's own stream count, not a range
// around the Do that paints its form.
Status layerNamesForContent(QPDF& doc, std::vector<LayerStream>& streams,
                            std::vector<std::string>& names) {
  for (LayerStream& s : streams) {
    if (s.indices.empty()) continue;
    if (Status seg = segmentStream(s); !seg) return seg;
    const std::vector<MarkedRange> ranges = scanMarkedContent(*s.tokens, s.content);
    for (int64_t index : s.indices) {
      if (index < 0 || index >= static_cast<int64_t>(s.objects->size())) {
        return fail(ErrorKind::invalidArgument, kObjectMismatch);
      }
      const ObjectSpan span = objectSpan((*s.objects)[static_cast<size_t>(index)]);
      if (!span.valid()) return fail(ErrorKind::unsupported, kLayerUnreadable);
      const MarkedRange* range = holdingRange(ranges, span);
      // An object that no range holds still adds an empty name, so summarise can tell a partly
      // layered selection from a uniform one.
      names.push_back(range ? propertyLayerName(doc, s.resources, range->prop) : std::string());
    }
  }
  return ok();
}

// Calls `visit` for each wanted annotation of the page, each once; kAnnotsNotFound when one of
// them is not on the page.
template <class Visit>
Status forWantedAnnots(QPDFObjectHandle page, const std::set<int>& wanted, Visit&& visit) {
  std::set<int> found;
  for (QPDFObjectHandle annot : pageimport::pageAnnotRefs(page)) {
    const int number = annot.getObjectID();
    // The insert doubles as the duplicate test: an annotation that the page lists twice is visited
    // once.
    if (!wanted.contains(number) || !found.insert(number).second) continue;
    if (!annot.isDictionary()) return fail(ErrorKind::damaged, kAnnotUnreadable);
    visit(annot);
  }
  // Compared after the loop, so `visit` has already run for the annotations that were found when
  // this fails. An empty `wanted` passes without a visit.
  if (found.size() != wanted.size()) return fail(ErrorKind::notFound, kAnnotsNotFound);
  return ok();
}

// Names {"Cut", "Cut"} give Cut, not mixed. {"Cut", ""} gives an empty name and mixed, because
// being on no layer differs from being on Cut. An empty list gives the default value.
PDFObjectLayer summarise(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  for (const std::string& name : names) {
    if (name != names.front()) return PDFObjectLayer{"", true, true};
  }
  return PDFObjectLayer{names.front(), false, true};
}

// Every stream must list the kinds of objects the object engine finds there, in its order.
Status verifyLayerStreams(QPDFObjectHandle page, std::vector<LayerStream>& streams,
                          const EngineJobRunner& jobs) {
  // An index is meaningful only if both parsers number the objects alike; where they differ, a
  // move would mark some other object. The whole comparison runs in one engine job and changes
  // nothing.
  return jobs([&]() -> Status {
    for (LayerStream& s : streams) {
      if (Status seg = segmentStream(s); !seg) return seg;
    }
    auto walk = pageobjects::walkPageObjects(page);
    if (!walk) return fail(ErrorKind::failed, kPageObjectsUnchecked);
    for (const LayerStream& s : streams) {
      if (s.formPath.empty()) {
        if (!pageobjects::sameObjectSequence(*s.objects, *walk)) {
          return fail(ErrorKind::unsupported, kObjectNotMovable);
        }
        continue;
      }
      // These entries were checked against their streams' object counts by StreamLocator before
      // they are narrowed to int here.
      const std::vector<int> wanted(s.formPath.begin(), s.formPath.end());
      const auto form = std::find_if(
          walk->objects.begin(), walk->objects.end(), [&](const pageobjects::EngineObject& o) {
            return o.type == pageobjects::PageObjectType::form && o.indexPath == wanted;
          });
      if (form == walk->objects.end()) return fail(ErrorKind::failed, kGroupObjectsUnchecked);
      // The engine's objects name their parent by position in this same list, so the form's
      // position selects its direct children; objects of deeper forms have another parent and stay
      // out.
      const int parent = static_cast<int>(form - walk->objects.begin());
      std::vector<const pageobjects::EngineObject*> children;
      for (const pageobjects::EngineObject& o : walk->objects) {
        if (o.parent == parent) children.push_back(&o);
      }
      if (!pageobjects::sameObjectKinds(*s.objects, children)) {
        return fail(ErrorKind::unsupported, kObjectNotMovable);
      }
    }
    return ok();
  });
}

// An empty or reversed range gives an empty view; otherwise `from` must lie within the content, or
// substr throws.
std::string_view between(std::string_view content, int from, int to) {
  if (to <= from) return {};
  return content.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// A name for the copy of a form that `xobjects` does not hold yet.
std::string freshFormName(QPDFObjectHandle xobjects, int objectNumber) {
  std::string name = std::string(kFormCopyPrefix) + std::to_string(objectNumber);
  while (xobjects.hasKey("/" + name)) name += 'X';
  return name;
}

// These keys describe the stored bytes of the original stream. The copy holds decoded text, so a
// /Filter carried over would make a reader decode plain content.
bool isFilterKey(const std::string& key) {
  static const std::set<std::string> kKeys{"/Length", "/Filter",  "/DecodeParms", "/DL",
                                           "/F",      "/FFilter", "/FDecodeParms"};
  return kKeys.contains(key);
}

// The resources of `s` made its own, with an /XObject dictionary of its own: a name added or
// taken out there changes what this stream paints only, whoever else shared the dictionaries.
Status privateXObjects(LayerStream& s, QPDFObjectHandle page) {
  // A shallow copy still shares its nested dictionaries, so /XObject is copied in its own right;
  // categories such as /Font stay shared.
  QPDFObjectHandle resources = s.resources.shallowCopy();
  QPDFObjectHandle xobjects = pageimport::resourceCategory(resources, "/XObject");
  if (!xobjects.isDictionary()) return fail(ErrorKind::notFound, kNoGroupResources);
  resources.replaceKey("/XObject", xobjects.shallowCopy());
  s.resources = resources;
  // A form's new resources reach the document later, when drawFormCopy puts them into the copy.
  if (s.formPath.empty()) page.replaceKey("/Resources", resources);
  return ok();
}

// The form's copy with `content`, drawn instead of the form at the use that the stream's
// parent names; its Do is re-pointed at the copy by the parent's rewrite.
Status drawFormCopy(QPDF& doc, LayerStream& s, LayerStream& parent, QPDFObjectHandle page,
                    const std::string& content) {
  // The original form is left as it is, because other Do's may paint it.
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(&doc, content);
  QPDFObjectHandle dict = s.form.getDict();
  for (const std::string& key : dict.getKeys()) {
    if (!isFilterKey(key)) copy.getDict().replaceKey(key, dict.getKey(key));
  }
  // Set after the key loop, so that it replaces the original's /Resources. A form that had none
  // gets the copy made from its painter's.
  copy.getDict().replaceKey("/Resources", s.resources);
  copy = doc.makeIndirectObject(copy);
  // The first child copied under this parent makes the dictionaries private; later ones find
  // `renames` filled and add to the same dictionary.
  if (parent.renames.empty()) {
    if (Status own = privateXObjects(parent, page); !own) return own;
  }
  QPDFObjectHandle xobjects = pageimport::resourceCategory(parent.resources, "/XObject");
  const std::string name = freshFormName(xobjects, copy.getObjectID());
  xobjects.replaceKey("/" + name, copy);
  // Just queued here: the parent's content is edited when its own turn comes in
  // moveContentObjectsToLayer, so the parent must come later in that order.
  parent.renames.push_back({s.doFrom, s.doTo, encodedName(name)});
  // The + 1 steps over the slash. The name is decoded so that it can be compared with the painted
  // names in dropUnpaintedNames.
  parent.renamedFrom.push_back(
      pageimport::readPDFName(between(parent.content, s.doFrom + 1, s.doTo), 0).name);
  return ok();
}

// After the re-pointed Do's, a name the stream paints no more leaves its own /XObject
// dictionary, so a form only that Do painted is not written beside its copy.
void dropUnpaintedNames(LayerStream& s, std::string_view content) {
  // `content` must be the text after the renames. If a page paints /A twice and one use is
  // re-pointed, /A is still painted and stays; if both are, it goes. Removing keys here relies on
  // privateXObjects having run, which a queued rename implies.
  const auto painted = pageimport::usedFontAndXObjectNames(content).xobjects;
  QPDFObjectHandle xobjects = pageimport::resourceCategory(s.resources, "/XObject");
  for (const std::string& name : s.renamedFrom) {
    if (std::find(painted.begin(), painted.end(), name) == painted.end()) {
      xobjects.removeKey("/" + name);
    }
  }
}

// Returns the number of content objects moved; an unset `layer` leaves the property name empty.
// The engine check runs before the first change.
Result<int> moveContentObjectsToLayer(QPDF& doc, const PageContent& page,
                                      std::vector<LayerStream>& streams,
                                      std::optional<QPDFObjGen> layer,
                                      const EngineJobRunner& jobs) {
  if (Status verified = verifyLayerStreams(page.page, streams, jobs); !verified) {
    return std::unexpected(verified.error());
  }
  // Deepest first: a form's copy is named in its painter before the painter is rewritten.
  std::vector<size_t> order(streams.size());
  // Positions are sorted and not the streams, so `parent` stays valid. Paths {}, {2}, {2, 0} are
  // handled as {2, 0}, {2}, {}, which puts the page last.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return streams[a].formPath.size() > streams[b].formPath.size();
  });
  int total = 0;
  for (size_t i : order) {
    LayerStream& s = streams[i];
    std::string content = s.content;
    // Renames go first, since layer marks would shift their offsets. They replace name tokens
    // alone, so the selected indices still name the same objects.
    if (!s.renames.empty()) {
      auto renamed = applyContentEdits(content, s.renames);
      if (!renamed) return std::unexpected(renamed.error());
      content = std::move(*renamed);
      dropUnpaintedNames(s, content);
    }
    // The result for a stream with nothing to move itself: it may still have to be written for its
    // re-pointed Do's.
    LayerRewrite rewrite{content, 0};
    if (!s.indices.empty()) {
      std::string property;
      std::string added;
      // Noted before the binding, which may create /Properties, so that the undo below knows
      // whether the dictionary was there.
      const bool hadProperties = s.resources.isDictionary() && s.resources.hasKey("/Properties");
      if (layer) {
        auto bound = bindLayerProperty(doc, s.resources, *layer);
        if (!bound) return std::unexpected(bound.error());
        property = bound->name;
        added = bound->added;
      }
      auto rewritten = rewriteObjectsOntoLayer(content, s.indices, property);
      if (!rewritten) return std::unexpected(rewritten.error());
      if (rewritten->count > 0 && rewritten->content != content) {
        rewrite = std::move(*rewritten);
      } else if (!added.empty()) {
        // Nothing moved here: the resources stay as they were.
        QPDFObjectHandle properties = propertiesDict(s.resources);
        properties.removeKey("/" + added);
        if (!hadProperties && properties.getKeys().empty()) s.resources.removeKey("/Properties");
      }
    }
    // An unchanged stream is not written. For a form this also means no copy and no rename in its
    // parent, so the parent can stay unchanged too.
    if (rewrite.count == 0 && s.renames.empty()) continue;
    total += rewrite.count;
    if (s.formPath.empty()) {
      if (Status set = pageimport::setPageContentStream(doc, page.page, rewrite.content); !set) {
        return std::unexpected(set.error());
      }
      continue;
    }
    if (Status drawn = drawFormCopy(doc, s, streams[static_cast<size_t>(s.parent)], page.page,
                                    rewrite.content);
        !drawn) {
      return std::unexpected(drawn.error());
    }
  }
  return total;
}

// Counts the annotations whose /OC really changes; those already as asked are left alone and not
// counted.
Result<int> moveAnnotsToLayer(QPDFObjectHandle page, const std::set<int>& wanted,
                              std::optional<QPDFObjGen> layer, QPDF& doc) {
  int moved = 0;
  Status visited = forWantedAnnots(page, wanted, [&](QPDFObjectHandle annot) {
    QPDFObjectHandle oc = annot.getKey("/OC");
    if (!layer) {
      if (oc.isNull()) return;
      annot.removeKey("/OC");
      ++moved;
      return;
    }
    // Generation numbers are not compared: a viewer finds the group by its object number.
    const auto current = pageimport::optionalContentGroupRef(oc);
    if (current && current->getObj() == layer->getObj()) return;
    // getObject gives a reference to the group, so the annotation points at the shared layer
    // object and does not embed a copy of it.
    annot.replaceKey("/OC", doc.getObject(*layer));
    ++moved;
  });
  if (!visited) return std::unexpected(visited.error());
  return moved;
}

// An absent or null list leaves `out` as it was. The entry count is checked before the conversion,
// so a list over the limit is refused before its refs are built. Errors are thrown, as from_json
// has no result to return.
void readRefs(const nlohmann::json& j, std::vector<PageObjectRef>& out) {
  if (!j.is_object()) return;
  auto it = j.find("objects");
  if (it == j.end() || it->is_null()) return;
  checkEntries(*it, "objects", kMaxLayerObjectRefs);
  if (!it->is_array()) throw std::invalid_argument("objects: 목록이 아닙니다");
  out = it->get<std::vector<PageObjectRef>>();
}

}  // namespace

void from_json(const nlohmann::json& j, PDFObjectLayerQuery& query) {
  FieldReader<nlohmann::json> reader(j, "PDFObjectLayerQuery");
  reader.read("pageNo", query.pageNo);
  readRefs(j, query.objects);
}

void to_json(nlohmann::json& j, const PDFObjectLayer& layer) {
  j = nlohmann::json{{"name", layer.name}, {"mixed", layer.mixed}, {"known", layer.known}};
}

void from_json(const nlohmann::json& j, PDFLayerObjectMove& move) {
  FieldReader<nlohmann::json> reader(j, "PDFLayerObjectMove");
  reader.read("layerName", move.layerName);
  reader.read("pageNo", move.pageNo);
  readRefs(j, move.objects);
}

// Holds the render engine for the whole job. Moves take the runner as a parameter, so the caller
// decides how the engine is reached.
EngineJobRunner renderEngineJobs() {
  return [](const std::function<Status()>& job) {
    return rendering::withRenderEngine([&job](rendering::RenderSession&) { return job(); });
  };
}

// Content names and annotation names go into one list, so a selection of both is mixed when they
// differ. Unlike a move, a read does not ask the engine to confirm the parsed objects, and an
// empty selection is not refused.
Result<PDFObjectLayer> readObjectLayerIn(QPDF& doc, const PDFObjectLayerQuery& query) {
  auto page = pageContentForLayer(doc, query.pageNo);
  if (!page) return std::unexpected(page.error());
  auto located = locateLayerStreams(*page, query.objects);
  if (!located) return std::unexpected(located.error());
  std::vector<std::string> names;
  if (Status s = layerNamesForContent(doc, located->streams(), names); !s) {
    return std::unexpected(s.error());
  }
  const std::set<int> wanted = wantedAnnots(query.objects);
  Status annots = forWantedAnnots(page->page, wanted, [&](QPDFObjectHandle annot) {
    names.push_back(annotLayerName(doc, annot));
  });
  if (!annots) return std::unexpected(annots.error());
  return summarise(names);
}

// Returns content objects and annotations moved, as one count. It can fail after the document was
// changed, for instance with the layer added and a ref not found, so a caller must not save the
// document on an error.
Result<int> moveObjectsToLayerIn(QPDF& doc, const PDFLayerObjectMove& move,
                                 const EngineJobRunner& jobs) {
  // Checked here as well for callers that bring their own document.
  if (move.objects.empty()) return fail(ErrorKind::invalidArgument, kSelectObjects);
  auto page = pageContentForLayer(doc, move.pageNo);
  if (!page) return std::unexpected(page.error());
  std::optional<QPDFObjGen> layer;
  // A blank name leaves `layer` unset, which takes annotations off their layer by removing /OC.
  if (!trimWhiteSpace(move.layerName).empty()) {
    auto name = cleanLayerName(move.layerName);
    if (!name) return std::unexpected(name.error());
    layer = layerByName(doc, *name);
    // The group has to exist before the move, because property entries and /OC refer to its
    // object. An existing layer of that name is reused.
    if (!layer) {
      auto added = addPDFLayer(doc, *name);
      if (!added) return std::unexpected(added.error());
      layer = *added;
    }
  }
  auto located = locateLayerStreams(*page, move.objects);
  if (!located) return std::unexpected(located.error());
  int moved = 0;
  const bool anyContent = std::any_of(move.objects.begin(), move.objects.end(),
                                      [](const PageObjectRef& r) { return !isAnnotation(r); });
  // With annotations alone the engine job is skipped, so `jobs` is not called.
  if (anyContent) {
    auto content = moveContentObjectsToLayer(doc, *page, located->streams(), layer, jobs);
    if (!content) return std::unexpected(content.error());
    moved += *content;
  }
  const std::set<int> wanted = wantedAnnots(move.objects);
  auto annots = moveAnnotsToLayer(page->page, wanted, layer, doc);
  if (!annots) return std::unexpected(annots.error());
  return moved + *annots;
}

Result<PDFObjectLayer> readPageObjectLayer(std::string_view path,
                                           const PDFObjectLayerQuery& query) {
  const std::string trimmed(trimWhiteSpace(path));
  if (Status valid = pdf::validatePDFPath(trimmed); !valid) return std::unexpected(valid.error());
  auto opened = pdf::openPdfBlockRead(trimmed);
  if (!opened) return std::unexpected(opened.error());
  // qpdf reports damaged input by throwing; the exception is turned into an error result here.
  try {
    return readObjectLayerIn(*opened->pdf, query);
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

Result<PDFLayerMoveResult> movePageObjectsToLayer(std::string_view path,
                                                  const PDFLayerObjectMove& move,
                                                  const LayerResultSink& sink,
                                                  const EngineJobRunner& jobs) {
  // No selection is refused before the file is opened.
  if (move.objects.empty()) return fail(ErrorKind::invalidArgument, kSelectObjects);
  // The lambda borrows `move` and `jobs`, so it has to run before this call returns.
  return finishLayerMove(
      path, [&](QPDF& doc) { return moveObjectsToLayerIn(doc, move, jobs); }, sink);
}

}  // namespace tarvex::layers
