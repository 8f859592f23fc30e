/*
 * Walks from a page through what its content paints and turns the colours gray in place, adding up
 * what has to stay in colour. GrayWalk decodes a stream and hands it to the content rewriter with
 * a ResourceScope; the rewriter resolves names through that scope, which sends forms, patterns and
 * fonts back to the walk one level deeper. Results are kept per indirect object in `visited_`, so
 * shared objects are converted once and cycles end. The scope also knows whose resources it holds,
 * which decides whether a new colour space name may be added to them.
 */
#include "rendering/gray_conversion_walk.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion_image.hpp"
#include "rendering/gray_conversion_shading.hpp"
#include "rendering/gray_conversion_stream.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kGrayPatternName = "/TarvexGrayPattern";
// Names tried run from the plain one through the suffixes 1 to 99.
constexpr int kMaxGrayPatternNames = 100;
// The Hidden bit of an annotation's /F entry.
constexpr long long kAnnotationHiddenFlag = 2;

// Counts one content that was left as it is, because it could not be decoded or lies too deep.
ColourLeft unread() {
  ColourLeft left;
  left.unreadContents = 1;
  return left;
}

bool isName(QPDFObjectHandle object, std::string_view name) {
  return object.isName() && object.getName() == name;
}

bool isGrayPatternSpace(QPDFObjectHandle space) {
  return space.isArray() && space.getArrayNItems() == 2 &&
         isName(space.getArrayItem(0), "/Pattern") && isName(space.getArrayItem(1), "/DeviceGray");
}

// Annotations that draw an appearance of their own: the conversion leaves those as they are.
int annotationsWithAppearance(QPDFObjectHandle page) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return 0;
  int count = 0;
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle flags = annot.getKey("/F");
    // A value of 6 contains the bit and is skipped, while 4 is counted. Hidden annotations are not
    // displayed, so their colour does not matter.
    if (flags.isInteger() && (flags.getIntValue() & kAnnotationHiddenFlag) != 0) continue;
    if (annot.getKey("/AP").isDictionary()) ++count;
  }
  return count;
}

}  // namespace

// Serves both shadings painted directly and those inside shading patterns, so the two are reported
// alike.
ColourLeft convertShading(QPDF& pdf, QPDFObjectHandle shading) {
  ColourLeft left;
  if (convertShadingToGray(pdf, shading) == ShadingOutcome::leftInColour) left.shadings = 1;
  return left;
}

// --- ResourceScope ---

ResourceScope::ResourceScope(GrayWalk& walk, QPDFObjectHandle resources, int depth,
                             Ownership ownership, QPDFObjectHandle page)
    : walk_(walk),
      resources_(std::move(resources)),
      depth_(depth),
      ownership_(ownership),
      page_(std::move(page)) {}

// Yields null when the resources, the category or the name is missing, so a dangling name leads to
// no conversion and not to an error.
QPDFObjectHandle ResourceScope::entry(const char* category, const std::string& name) {
  if (!resources_.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dict = resources_.getKey(category);
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(name);
}

ColourSpacePtr ResourceScope::colourSpace(const std::string& name) {
  return classifyColourSpace(entry("/ColorSpace", name));
}

ColourLeft ResourceScope::paintXObject(const std::string& name) {
  // Passes this scope on as the caller, whose resources a form without its own will borrow. The
  // page's scope has depth 0, so what it paints is at depth 1.
  return walk_.paintXObject(entry("/XObject", name), *this, depth_ + 1);
}

ColourLeft ResourceScope::paintPattern(const std::string& name) {
  return walk_.paintPattern(entry("/Pattern", name), *this, depth_ + 1);
}

ColourLeft ResourceScope::paintShading(const std::string& name) {
  return convertShading(walk_.pdf(), entry("/Shading", name));
}

ColourLeft ResourceScope::useFont(const std::string& name) {
  return walk_.useFont(entry("/Font", name), *this, depth_ + 1);
}

// Finds or creates a name for [/Pattern /DeviceGray] in this scope's resources. The first call
// decides and later ones repeat its answer, including a failure, so one stream uses a single name
// throughout.
std::optional<std::string> ResourceScope::grayPatternSpaceName() {
  if (grayPatternTried_) return grayPatternName_;
  grayPatternTried_ = true;
  // Borrowed resources belong to the painter, so nothing is added to them from here.
  if (ownership_ == Ownership::borrowed) return std::nullopt;
  if (ownership_ == Ownership::page && !page_.getKey("/Resources").isDictionary()) {
    // Adding to inherited resources: first give every page its own /Resources, so no new
    // dictionary on this page hides what it inherits.
    walk_.pdf().pushInheritedAttributesToPage();
    // Read again because the handle held so far came from a parent node; additions must go to the
    // dictionary the page now has. If there is still none, nothing was inherited and an empty one
    // hides nothing.
    resources_ = page_.getKey("/Resources");
    if (!resources_.isDictionary()) {
      resources_ = QPDFObjectHandle::newDictionary();
      page_.replaceKey("/Resources", resources_);
    }
  }
  if (!resources_.isDictionary()) return std::nullopt;
  QPDFObjectHandle spaces = resources_.getKey("/ColorSpace");
  if (!spaces.isDictionary()) {
    spaces = QPDFObjectHandle::newDictionary();
    resources_.replaceKey("/ColorSpace", spaces);
  }
  // A name already bound to the same space is reused without a change. If it means something else,
  // the next is tried: /TarvexGrayPattern, then /TarvexGrayPattern1. When all 100 are taken the
  // result is empty.
  for (int i = 0; i < kMaxGrayPatternNames; ++i) {
    std::string name = i == 0 ? kGrayPatternName : fmt::format("{}{}", kGrayPatternName, i);
    QPDFObjectHandle existing = spaces.getKey(name);
    if (existing.isNull()) {
      spaces.replaceKey(name, QPDFObjectHandle::parse("[/Pattern /DeviceGray]"));
    } else if (!isGrayPatternSpace(existing)) {
      continue;
    }
    grayPatternName_ = std::move(name);
    break;
  }
  return grayPatternName_;
}

// --- GrayWalk ---

template <class Convert>
ColourLeft GrayWalk::once(QPDFObjectHandle object, Convert convert) {
  // A direct object has no number to remember it by, so it is converted wherever it is met.
  if (!object.isIndirect()) return convert();
  const QPDFObjGen key = object.getObjGen();
  // The stored result is returned again, so each page that uses an image left in colour reports
  // it, not just the first.
  if (auto it = visited_.find(key); it != visited_.end()) return it->second;
  visited_.emplace(key, ColourLeft{});  // a cycle back to this object adds nothing
  ColourLeft left = convert();
  // Looked up afresh by key, since convert() can come back here and add entries to the map.
  visited_[key] = left;
  return left;
}

ColourLeft GrayWalk::rewriteStream(QPDFObjectHandle stream, ResourceScope& scope,
                                   ContentStart start) {
  auto data = decodeLosslessStream(stream);
  if (!data) return unread();
  GrayContent rewritten = rewriteContentToGray(*data, scope, start);
  // Unchanged content is not stored, so it keeps its original bytes and filters.
  if (rewritten.changed) storeFlate(stream, rewritten.bytes);
  return rewritten.left;
}

// Having own resources also decides whether the scope may add names: a stream that borrows them
// gets no gray pattern name.
ColourLeft GrayWalk::convertNested(QPDFObjectHandle stream, const ResourceScope& caller, int depth,
                                   ContentStart start) {
  QPDFObjectHandle resources = stream.getDict().getKey("/Resources");
  // A stream without resources of its own names things in its painter's (older files do this).
  const bool own = resources.isDictionary();
  ResourceScope scope(*this, own ? resources : caller.resources(), depth,
                      own ? ResourceScope::Ownership::own : ResourceScope::Ownership::borrowed);
  return rewriteStream(stream, scope, start);
}

ColourLeft GrayWalk::paintXObject(QPDFObjectHandle object, const ResourceScope& caller, int depth) {
  if (!object.isStream()) return {};
  // Tested before once(), so the refusal is not remembered: the same object can still be converted
  // when it is reached by a shorter path.
  if (depth > kMaxGrayDepth) return unread();
  return once(object, [&]() -> ColourLeft {
    QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
    if (isName(subtype, "/Form")) {
      // A form starts with its painter's graphics state, so its content may rely on a colour set
      // outside it.
      return convertNested(object, caller, depth, ContentStart::inherited);
    }
    if (isName(subtype, "/Image")) {
      ColourLeft left;
      if (convertImageStreamToGray(pdf_, object) == ImageOutcome::leftInColour) left.images = 1;
      return left;
    }
    return {};
  });
}

ColourLeft GrayWalk::paintPattern(QPDFObjectHandle pattern, const ResourceScope& caller,
                                  int depth) {
  if (depth > kMaxGrayDepth) return unread();
  return once(pattern, [&]() -> ColourLeft {
    // Tiling patterns are streams painted from a fresh graphics state; shading patterns are
    // dictionaries whose shading turns gray as a painted one does.
    if (pattern.isStream()) return convertNested(pattern, caller, depth, ContentStart::page);
    if (pattern.isDictionary()) return convertShading(pdf_, pattern.getKey("/Shading"));
    return {};
  });
}

ColourLeft GrayWalk::useFont(QPDFObjectHandle font, const ResourceScope& caller, int depth) {
  // Type 3 glyphs are content streams that can set colours themselves. Other font types have no
  // such content to rewrite.
  if (!font.isDictionary() || !isName(font.getKey("/Subtype"), "/Type3")) return {};
  if (depth > kMaxGrayDepth) return unread();
  return once(font, [&]() -> ColourLeft {
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return {};
    QPDFObjectHandle resources = font.getKey("/Resources");
    const bool own = resources.isDictionary();
    // One scope serves the whole font, so its glyphs share one gray pattern name.
    ResourceScope scope(*this, own ? resources : caller.resources(), depth,
                        own ? ResourceScope::Ownership::own : ResourceScope::Ownership::borrowed);
    ColourLeft left;
    for (auto& [name, proc] : procs.ditems()) {
      if (!proc.isStream()) continue;
      // Glyphs paint in the colour of the text that shows them.
      left += once(proc, [&] { return rewriteStream(proc, scope, ContentStart::inherited); });
    }
    return left;
  });
}

Result<ColourLeft> GrayWalk::rewriteContentArray(QPDFObjectHandle page, QPDFObjectHandle contents,
                                                 ResourceScope& scope) {
  // Operands may end one stream and their operator begin the next: the parts are one content.
  std::string joined;
  for (QPDFObjectHandle part : contents.aitems()) {
    if (part.isNull()) continue;
    // A wrong type is an error that ends the page's conversion, unlike an undecodable part, which
    // is merely counted.
    if (!part.isStream())
      return fail(ErrorKind::damaged, "콘텐츠 배열에 스트림이 아닌 항목이 있습니다");
    auto data = decodeLosslessStream(part);
    // Checked before appending, so the joined text stays below the limit. One unreadable part
    // leaves the whole page content as it was, since the remaining parts cannot be interpreted
    // without it.
    if (!data || joined.size() + data->size() >= pdf::kMaxDecodedStreamBytes) {
      return unread();
    }
    joined += *data;
    // With "1 0 0" in one part and "rg" in the next, joining without a separator would produce
    // "0rg".
    joined += '\n';
  }
  GrayContent rewritten = rewriteContentToGray(joined, scope, ContentStart::page);
  if (rewritten.changed) {
    // The result goes into a new stream that replaces the array. The old parts are not modified,
    // as other pages may refer to them.
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_);
    storeFlate(stream, rewritten.bytes);
    page.replaceKey("/Contents", stream);
  }
  return rewritten.left;
}

// The scope starts with resources that may be inherited. It gets the page as well, so that
// grayPatternSpaceName can give the page its own dictionary when a name must be added.
Result<ColourLeft> GrayWalk::convertPage(QPDFObjectHandle page) {
  ResourceScope scope(*this, pdf::inheritedPageAttribute(page, "/Resources"), 0,
                      ResourceScope::Ownership::page, page);
  ColourLeft left;
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream()) {
    left += once(contents, [&] { return rewriteStream(contents, scope, ContentStart::page); });
  } else if (contents.isArray()) {
    auto rewritten = rewriteContentArray(page, contents, scope);
    if (!rewritten) return rewritten;
    // A missing /Contents is a blank page and passes; other types that are neither stream nor
    // array are errors.
    left += *rewritten;
  } else if (!contents.isNull()) {
    return fail(ErrorKind::damaged, "페이지 콘텐츠가 스트림이 아닙니다");
  }
  // Added outside once(), so an annotation count is taken afresh for the page even when its
  // content is shared.
  left.annotationAppearances += annotationsWithAppearance(page);
  return left;
}

}  // namespace tarvex::rendering
