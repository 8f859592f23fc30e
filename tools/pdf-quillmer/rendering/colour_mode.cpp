/*
 * Gathers colour evidence from a parsed PDF into a few flags and turns these into one mode, label
 * and detail. A request first checks the path and looks for a stored answer; on a miss the
 * detection locks the document store, reads the output intents and then the requested pages. For a
 * page, the resource walker recurses through forms and patterns and hands the colour spaces it
 * meets to the colour-space walker, after which the decoded content is scanned for operators.
 * These steps share one set of flags and one visited set. The raw bytes of the file are searched
 * only when no colour family turned up.
 */
#include "rendering/colour_mode.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::rendering {
namespace {

bool isPdfWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "/N 4" and "/N4" both name four components; the scans read them as text.
int iccComponentsInText(std::string_view text) {
  // Four is tried first, so a text that holds both "/N 3" and "/N 4" answers 4. The result 0 means
  // that no count was found, which the content scan ignores and the raw scan takes as CMYK.
  if (contains(text, "/N 4") || contains(text, "/N4")) return 4;
  if (contains(text, "/N 3") || contains(text, "/N3")) return 3;
  if (contains(text, "/N 1") || contains(text, "/N1")) return 1;
  return 0;
}

// A count other than 1, 3 or 4 sets nothing, so callers may pass 0 or an odd value from a file
// without checking it.
void markComponents(int n, ColorFlags& flags) {
  if (n == 1) flags.gray = true;
  if (n == 3) flags.rgb = true;
  if (n == 4) flags.cmyk = true;
}

void scanColourSpaceNames(std::string_view text, ColorFlags& flags) {
  if (contains(text, "/DeviceRGB") || contains(text, "/CalRGB")) flags.rgb = true;
  if (contains(text, "/DeviceCMYK")) flags.cmyk = true;
  if (contains(text, "/DeviceGray") || contains(text, "/CalGray")) flags.gray = true;
}

// Records an indirect object's number; false when it was walked already. Direct objects carry
// no number and are walked each time they are met.
bool firstVisit(QPDFObjectHandle& object, VisitedObjects& visited) {
  // The number is recorded before the caller descends into the object. A form that names itself
  // therefore finds its own number on the second meeting and stops there.
  if (!object.isIndirect()) return true;
  return visited.insert(object.getObjectID()).second;
}

// Joins the decoded content of a page. A missing /Contents gives an empty string, and a part that
// cannot be decoded is left out while the others are still read.
std::string readPageContent(QPDFObjectHandle page) {
  std::string out;
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream()) {
    if (auto data = pdf::decodeStreamLimited(contents)) out = std::move(*data);
    return out;
  }
  if (!contents.isArray()) return out;
  for (int i = 0; i < contents.getArrayNItems(); ++i) {
    QPDFObjectHandle part = contents.getArrayItem(i);
    if (!part.isStream()) continue;
    auto data = pdf::decodeStreamLimited(part);
    if (!data) continue;
    out += *data;
    out += '\n';  // a content array is one stream split at token boundaries
  }
  return out;
}

void markICCBased(QPDFObjectHandle profile, ColorFlags& flags, VisitedObjects& visited) {
  if (!firstVisit(profile, visited) || !profile.isStream()) return;
  QPDFObjectHandle dict = profile.getDict();
  QPDFObjectHandle n = dict.getKey("/N");
  if (n.isInteger()) markComponents(static_cast<int>(n.getIntValue()), flags);
  // The depth starts again at 0 here. The recursion still ends, because a stream is an indirect
  // object and its number lets each profile through once per detection.
  if (dict.hasKey("/Alternate")) walkColorSpaceObject(dict.getKey("/Alternate"), flags, visited, 0);
}

// An object that is too deep is refused before its number is recorded, so a later and shallower
// reference to the same object can still be walked.
void walkXObject(QPDFObjectHandle object, ColorFlags& flags, VisitedObjects& visited, int depth) {
  if (depth > kMaxResourceDepth) return;
  if (!firstVisit(object, visited) || !object.isStream()) return;
  QPDFObjectHandle dict = object.getDict();
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (subtype.isName() && subtype.getName() == "/Form") {
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (resources.isDictionary()) walkResourceDict(resources, flags, visited, depth + 1);
    auto content = pdf::decodeStreamLimited(object);
    // The operators are read from the form's own content, since the page content only invokes the
    // form by name.
    if (content && !content->empty()) scanContentColorOps(*content, flags);
    return;
  }
  QPDFObjectHandle space = dict.getKey("/ColorSpace");
  // /CS is the short form of the key. An image with neither key, such as a stencil mask, adds
  // nothing.
  if (space.isNull()) space = dict.getKey("/CS");
  if (!space.isNull()) walkColorSpaceObject(space, flags, visited, depth + 1);
}

// Runs a walker step; a qpdf exception on a damaged object only means that object adds nothing.
template <class Fn>
void tolerant(Fn&& fn) {
  // Flags that the step set before it threw stay set. Steps are nested, so one bad entry costs
  // only itself and its siblings are still read.
  try {
    fn();
  } catch (const std::exception&) {
  }
}

}  // namespace

ColorModeInfo classifyColorFlags(const ColorFlags& f) {
  // An output intent alone means CMYK, but not once RGB was seen. The raw scan can set
  // outputIntent without cmyk: with rgb also set the answer is then "RGB", and without it "CMYK".
  // The structural walk sets both flags for a press intent, so RGB beside it gives "Mixed".
  const bool cmyk = f.cmyk || (f.outputIntent && !f.rgb);
  ColorModeInfo info{.hasRGB = f.rgb, .hasCMYK = cmyk, .hasGray = f.gray};
  if (f.rgb && cmyk) {
    info.mode = "Mixed";
    info.label = "RGB+CMYK";
    info.detail = "RGB와 CMYK가 함께 사용됨";
  } else if (f.rgb) {
    info.mode = info.label = "RGB";
    info.detail = f.gray ? "RGB (+Gray)" : "RGB 색공간";
  } else if (cmyk) {
    info.mode = info.label = "CMYK";
    // The intent takes precedence over gray in the detail text, so a CMYK file with both reads
    // "CMYK · OutputIntent".
    info.detail = f.outputIntent ? "CMYK · OutputIntent" : f.gray ? "CMYK (+Gray)" : "CMYK 색공간";
  } else if (f.gray) {
    info.mode = info.label = "Gray";
    info.detail = "회색조";
  } else {
    info.mode = "Unknown";
    info.label = "색상 ?";
    info.detail = "색공간 정보를 찾지 못함";
  }
  return info;
}

bool hasPDFColorOp(std::string_view text, std::string_view op) {
  // An empty operator would match at position 0 of any text, so it is refused up front.
  if (op.empty()) return false;
  // The search goes on one byte after a rejected hit. In "rgb rg" the hit at 0 fails because 'b'
  // follows it; the next hit, at 4, has a space before it and the end of the text after it, so the
  // answer is true.
  for (size_t at = text.find(op); at != std::string_view::npos; at = text.find(op, at + 1)) {
    const bool before = at == 0 || isPdfWhiteSpace(text[at - 1]);
    const size_t end = at + op.size();
    const bool after = end == text.size() || isPdfWhiteSpace(text[end]);
    if (before && after) return true;
  }
  return false;
}

void scanContentColorOps(std::string_view content, ColorFlags& flags) {
  if (content.empty()) return;
  // The lower-case operator sets the fill colour and the upper-case one the stroke colour; either
  // proves the family. Operators such as scn carry no family themselves, so those colours are
  // found through the resources.
  if (hasPDFColorOp(content, "rg") || hasPDFColorOp(content, "RG")) flags.rgb = true;
  if (hasPDFColorOp(content, "k") || hasPDFColorOp(content, "K")) flags.cmyk = true;
  if (hasPDFColorOp(content, "g") || hasPDFColorOp(content, "G")) flags.gray = true;
  scanColourSpaceNames(content, flags);
  if (contains(content, "/ICCBased")) markComponents(iccComponentsInText(content), flags);
}

void scanRawColorText(std::string_view text, ColorFlags& flags) {
  if (text.empty()) return;
  scanColourSpaceNames(text, flags);
  if (contains(text, "/ICCBased")) {
    const int n = iccComponentsInText(text);
    // Without a count the profile is taken as CMYK, as in "/ICCBased /Length 9". The content scan
    // called below also looks for /ICCBased, but a count of 0 sets nothing there, so the two rules
    // do not clash.
    markComponents(n == 0 ? 4 : n, flags);
  }
  if (contains(text, "/OutputIntents")) flags.outputIntent = true;
  scanContentColorOps(text, flags);
}

void markColorSpaceName(std::string_view name, ColorFlags& flags) {
  if (name == "Lab" || name == "CalRGB" || name == "DeviceRGB" || name == "DefaultRGB") {
    flags.rgb = true;
  } else if (name == "DeviceCMYK" || name == "DefaultCMYK") {
    flags.cmyk = true;
  } else if (name == "CalGray" || name == "DeviceGray" || name == "DefaultGray") {
    flags.gray = true;
  }
}

// The components of an output intent's destination profile; 0 when it has no readable one.
int outputIntentComponents(QPDFObjectHandle intent) {
  if (!intent.isDictionary()) return 0;
  QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
  if (!profile.isStream()) return 0;
  QPDFObjectHandle n = profile.getDict().getKey("/N");
  return n.isInteger() ? static_cast<int>(n.getIntValue()) : 0;
}

// A print file's intent names the CMYK press it was made for; the sRGB or gray intents that
// scanners write into archival files say the page is RGB or gray, not that it prints in CMYK.
// An intent without a readable profile is taken as the press kind, the usual one.
void inspectOutputIntents(QPDF& pdf, ColorFlags& flags) {
  tolerant([&] {
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    if (!intents.isArray()) return;
    for (int i = 0; i < intents.getArrayNItems(); ++i) {
      int n = 0;
      // If reading the intent throws, n keeps its 0 and the intent falls into the press branch
      // below, like one without a profile.
      tolerant([&] { n = outputIntentComponents(intents.getArrayItem(i)); });
      if (n == 3 || n == 1) {
        // Only the family is set, not outputIntent. A gray page with an sRGB intent thus gets rgb
        // and gray, which reads "RGB (+Gray)".
        markComponents(n, flags);
      } else {
        flags.cmyk = true;
        flags.outputIntent = true;
      }
    }
  });
}

void walkResourceDict(QPDFObjectHandle dict, ColorFlags& flags, VisitedObjects& visited,
                      int depth) {
  // Each form costs two levels, one for the XObject and one for its resources. The page's
  // dictionary is at 0 and nested forms have theirs at 2, 4, 6 and 8; an XObject named in the one
  // at 8 would be at 9 and is skipped.
  if (!dict.isDictionary() || depth > kMaxResourceDepth) return;
  const int d = depth + 1;
  // Each resource category runs as its own tolerant step, so a damaged /ColorSpace entry does not
  // keep the XObjects, shadings or patterns from being read.
  tolerant([&] {
    if (dict.hasKey("/ColorSpace")) {
      walkColorSpaceObject(dict.getKey("/ColorSpace"), flags, visited, d);
    }
  });
  tolerant([&] {
    QPDFObjectHandle xobjects = dict.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (auto& [key, value] : xobjects.ditems()) {
      tolerant([&] { walkXObject(value, flags, visited, d); });
    }
  });
  tolerant([&] {
    QPDFObjectHandle shadings = dict.getKey("/Shading");
    if (!shadings.isDictionary()) return;
    for (auto& [key, value] : shadings.ditems()) {
      tolerant([&] {
        // A shading may be a stream (types 4 to 7); its dictionary holds the colour space.
        QPDFObjectHandle shading = value.isStream() ? value.getDict() : value;
        if (!shading.isDictionary()) return;
        QPDFObjectHandle space = shading.getKey("/ColorSpace");
        if (space.isNull()) space = shading.getKey("/CS");
        // A shading with neither key passes a null object on, which the colour-space walker
        // ignores.
        walkColorSpaceObject(space, flags, visited, d);
      });
    }
  });
  tolerant([&] {
    QPDFObjectHandle patterns = dict.getKey("/Pattern");
    if (!patterns.isDictionary()) return;
    // Patterns are not entered in the visited set. One whose resources name itself is ended by the
    // depth limit alone, which is why d must be passed on here.
    for (auto& [key, value] : patterns.ditems()) {
      tolerant([&] {
        // Tiling patterns are streams; their resources sit in the stream dictionary.
        QPDFObjectHandle pattern = value.isStream() ? value.getDict() : value;
        if (!pattern.isDictionary()) return;
        QPDFObjectHandle resources = pattern.getKey("/Resources");
        if (resources.isDictionary()) walkResourceDict(resources, flags, visited, d);
      });
    }
  });
}

void walkColorSpaceObject(QPDFObjectHandle object, ColorFlags& flags, VisitedObjects& visited,
                          int depth) {
  if (object.isNull() || depth > kMaxColourSpaceDepth) return;
  // This branch takes the /ColorSpace resource dictionary itself: its keys are local names such as
  // /CS0, so only the values are walked.
  if (object.isDictionary()) {
    for (auto& [key, value] : object.ditems()) {
      tolerant([&] { walkColorSpaceObject(value, flags, visited, depth + 1); });
    }
    return;
  }
  if (object.isName()) {
    // getName returns the name with its slash, which substr drops. The view points into a
    // temporary string that lives until this call ends, so it must not be kept in a variable.
    markColorSpaceName(std::string_view(object.getName()).substr(1), flags);
    return;
  }
  if (!object.isArray() || object.getArrayNItems() == 0) return;
  QPDFObjectHandle first = object.getArrayItem(0);
  if (!first.isName()) return;
  const std::string family = first.getName();
  const int n = object.getArrayNItems();
  if (family == "/Lab" || family == "/CalRGB" || family == "/DeviceRGB") {
    flags.rgb = true;
  } else if (family == "/CalGray" || family == "/DeviceGray") {
    flags.gray = true;
  } else if (family == "/DeviceCMYK") {
    flags.cmyk = true;
  } else if (family == "/Indexed" || family == "/Pattern") {
    // Element 1 is the base space of an indexed palette or the underlying space of an uncoloured
    // pattern. A /Pattern array without it sets nothing.
    if (n >= 2) walkColorSpaceObject(object.getArrayItem(1), flags, visited, depth + 1);
  } else if (family == "/ICCBased") {
    if (n >= 2) markICCBased(object.getArrayItem(1), flags, visited);
  } else if (family == "/Separation" || family == "/DeviceN") {
    // A spot colour prints as its own ink whatever its alternate: it counts as CMYK.
    if (n >= 3) walkColorSpaceObject(object.getArrayItem(2), flags, visited, depth + 1);
    // This is set in addition to what the alternate gave: [/Separation /Spot /DeviceRGB ...] ends
    // with both rgb and cmyk and is reported as "Mixed".
    flags.cmyk = true;
  }
}

Status inspectPageColorSpaces(QPDF& pdf, int pageNo, ColorFlags& flags, VisitedObjects& visited) {
  QPDFObjectHandle page;
  try {
    page = pdf::pageAt(pdf, pageNo);
    if (!page.isInitialized()) {
      return std::unexpected(pageOutOfRange(std::string(kPageOutOfRange)));
    }
    // The catch below takes this exception too, so a page that is no dictionary gets the same
    // wrapped message, with its page number, as one that qpdf cannot read.
    if (!page.isDictionary()) throw std::runtime_error("페이지 사전이 아닙니다");
  } catch (const std::exception& e) {
    return failWrapped(fmt::sprintf(std::string(kPageColourSpaceFailed), pageNo),
                       pdf::qpdfError(e));
  }
  tolerant([&] {
    // The page's own /Resources, else the nearest ancestor's: the dictionary its content sees.
    walkResourceDict(pdf::inheritedPageAttribute(page, "/Resources"), flags, visited, 0);
  });
  tolerant([&] {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      tolerant([&] {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) return;
        QPDFObjectHandle ap = annot.getKey("/AP");
        if (ap.isDictionary()) walkResourceDict(ap, flags, visited, 0);
      });
    }
  });
  // From the resource walk on, nothing can fail the page: content that cannot be read leaves the
  // flags as the resources set them.
  tolerant([&] { scanContentColorOps(readPageContent(page), flags); });
  return ok();
}

Result<ColorModeInfo> detectPDFColorMode(PreviewContextStore& store, std::string_view path,
                                         int pageNo) {
  const std::string trimmed(trimWhiteSpace(path));
  // The lock is declared before the document and kept to the return. The QPDF object belongs to
  // the shared store, so the reference taken below must not be used after the lock is gone.
  auto held = store.lock();
  // One page is looked at through pageAt alone (a page past the end answers out of range
  // there), so the first pages of a long file need no check of the whole tree.
  auto document = pageNo > 0 ? store.previewPDFPageContextLocked(held, trimmed, pageNo)
                             : store.previewPDFContextLocked(held, trimmed);
  if (!document) return failWrapped(kColourModeFailed, document.error());
  QPDF& pdf = *(*document)->pdf;
  ColorFlags flags;
  VisitedObjects visited;
  try {
    // Intents belong to the document, so they count for a single-page request too: a gray page in
    // a file with a press intent answers CMYK.
    inspectOutputIntents(pdf, flags);
    if (pageNo <= 0) {
      const int count = static_cast<int>(pdf.getAllPages().size());
      // Pages are numbered from 1; with 60 pages the loop ends after page 40. A page that fails
      // ends the whole detection with its error instead of giving an answer from part of the
      // pages.
      for (int p = 1; p <= std::min(count, kMaxColourPages); ++p) {
        if (auto st = inspectPageColorSpaces(pdf, p, flags, visited); !st) {
          return std::unexpected(st.error());
        }
      }
    } else if (auto st = inspectPageColorSpaces(pdf, pageNo, flags, visited); !st) {
      return std::unexpected(st.error());
    }
  } catch (const std::exception& e) {
    return failWrapped(kColourModeFailed, pdf::qpdfError(e));
  }
  if (!flags.anyFamily()) {
    // The prefix is the file's, not the page's, so a single-page request may be answered here from
    // colours named elsewhere in the file. If it cannot be read, the flags stay empty and the
    // answer is "Unknown", not an error.
    if (auto text = pdf::readFilePrefix(trimmed, kRawScanBytes)) scanRawColorText(*text, flags);
  }
  return classifyColorFlags(flags);
}

Result<ColorModeInfo> getPDFColorMode(AnswerStore<ColorModeInfo>& answers,
                                      PreviewContextStore& documents, std::string_view path,
                                      int pageNo) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  const std::string file(trimWhiteSpace(path));
  // The page goes in as requested, so 0 and -1 have separate entries although both mean the whole
  // document.
  std::string key = fmt::format("{}#{}", file, pageNo);
  // The stamp read before the detection goes with its answer: a file rewritten meanwhile no
  // longer matches it and is read afresh by the next request.
  auto stamp = readFileStamp(file);
  // Without a stamp the answer can be neither matched nor stored; the request is then detected
  // anew each time.
  if (stamp) {
    if (auto hit = answers.find(key, *stamp)) return *hit;
  }
  // Read before the detection, like the stamp, so that the store receives the generation in which
  // the work began, not the one in which it ended.
  const uint64_t noted = answers.generation();
  auto info = detectPDFColorMode(documents, file, pageNo);
  if (!info) return info;
  if (stamp) answers.store(std::move(key), file, noted, *stamp, *info);
  return info;
}

}  // namespace tarvex::rendering
