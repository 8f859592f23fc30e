/*
 * Reads the annotation dictionaries of a PDF page into display records and writes drafts back as
 * dictionaries, all through qpdf handles. Listing walks /Annots and turns each usable entry's
 * rectangle and points from PDF space into display space. Adding and updating share one geometry
 * step, shapeFromDraft, which converts display input to PDF space and rejects bad input before a
 * dictionary is changed. A new annotation is built as a direct dictionary and belongs to the
 * document only once addAnnotationToPage makes it indirect and links it. Afterwards it is found by
 * its /NM, or by object number when it has no name.
 */
#include "pageobjects/page_annotation_dict.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/utf8_text.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

// PDF colour components run from 0 to 1, the page's from 0 to 255; colorArray divides by this and
// pageAnnotationColorFromDict multiplies by it.
constexpr double kColorScale = 255;
constexpr double kCalloutTextGray = 0.1;
// Bit 3 of the annotation flags in /F; without it viewers show the annotation on screen but leave
// it off paper.
constexpr int kPrintFlag = 4;

QPDFObjectHandle name(std::string_view n) {
  return QPDFObjectHandle::newName(std::string(n));
}
QPDFObjectHandle real(double v) {
  return pageimport::realNumber(v);
}
// For text a person reads: the bytes go in already encoded by pdfTextString, because newString
// stores them as given. Plain ASCII values such as dates and /NM are passed to newString directly.
QPDFObjectHandle text(std::string_view utf8) {
  return QPDFObjectHandle::newString(pdfTextString(utf8));
}
QPDFObjectHandle numbers(const std::vector<double>& values) {
  QPDFObjectHandle a = QPDFObjectHandle::newArray();
  for (double v : values) a.appendItem(real(v));
  return a;
}
QPDFObjectHandle rectArray(const PdfRect& r) {
  return numbers({r.llx, r.lly, r.urx, r.ury});
}
QPDFObjectHandle colorArray(const PageAnnotationColor& c) {
  return numbers({static_cast<double>(c.r) / kColorScale, static_cast<double>(c.g) / kColorScale,
                  static_cast<double>(c.b) / kColorScale});
}
// A solid border, which is what the value /S under the key /S means, with its width in points.
QPDFObjectHandle borderStyle(int width) {
  QPDFObjectHandle bs = QPDFObjectHandle::newDictionary();
  bs.replaceKey("/Type", name("/Border"));
  bs.replaceKey("/W", QPDFObjectHandle::newInteger(width));
  bs.replaceKey("/S", name("/S"));
  return bs;
}

// Gives null for a missing key and for a handle that is not a dictionary, so the readers below
// need only test the type of what they get.
QPDFObjectHandle entry(QPDFObjectHandle dict, const char* key) {
  return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

std::string nameOf(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = entry(dict, key);
  return v.isName() ? v.getName() : std::string();
}

// Integer and real entries, in order; anything else is skipped.
std::vector<double> numbersOf(QPDFObjectHandle array) {
  std::vector<double> out;
  if (!array.isArray()) return out;
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    if (!item.isNumber()) continue;
    const double v = item.getNumericValue();
    if (std::isfinite(v)) out.push_back(v);
  }
  return out;
}

// Gives x1 y1 x2 y2 …, the layout shared by /L, /Vertices and /CL; displayPointsFromFlat undoes
// it.
std::vector<double> flat(const std::vector<PdfPoint>& points) {
  std::vector<double> out;
  for (const PdfPoint& p : points) {
    out.push_back(p.x);
    out.push_back(p.y);
  }
  return out;
}

// The entries that place an annotation and show its text, made from a draft.
struct ShapeEntries {
  std::string subtype;
  PdfRect rect;
  std::vector<double> line;         // /L of a two-point arrow
  std::vector<double> vertices;     // /Vertices of a longer arrow
  std::vector<double> calloutLine;  // /CL
  std::vector<double> quadPoints;   // /QuadPoints
  std::string text;
};

// Converts the points first, so every length and position below is in PDF points and not in
// display fractions. Any kind other than note, arrow or callout takes the highlight branch, so
// callers check the kind beforehand. Of the line, vertices, calloutLine and quadPoints lists, only
// the one that fits the kind is filled; the writers use this to tell a two-point arrow from a
// longer one.
Result<ShapeEntries> shapeFromDraft(std::string_view kind, const PageAnnotationBounds& bounds,
                                    const std::vector<PageAnnotationPoint>& points,
                                    std::string_view contents, const AnnotationFrame& frame) {
  ShapeEntries s;
  s.text = std::string(trimWhiteSpace(contents));
  std::vector<PdfPoint> pdfPoints;
  for (const PageAnnotationPoint& p : points) pdfPoints.push_back(displayPointToPdf(frame, p));
  if (kind == "note") {
    auto rect = displayBoundsToPdfRect(frame, AnnotationShape::note, bounds);
    if (!rect) return std::unexpected(rect.error());
    s.subtype = "/Text";
    s.rect = *rect;
  } else if (kind == "arrow") {
    if (pdfPoints.size() < 2) return fail(ErrorKind::invalidArgument, std::string(kMsgArrowPoints));
    if (pdfPoints.size() == 2) {
      const double length =
          std::hypot(pdfPoints[1].x - pdfPoints[0].x, pdfPoints[1].y - pdfPoints[0].y);
      // Written as a negated >= so that a NaN length, for which each comparison is false, is
      // refused too.
      if (!(length >= kMinArrowLengthPt))
        return fail(ErrorKind::invalidArgument, std::string(kMsgArrowShort));
      s.subtype = "/Line";
      s.line = flat(pdfPoints);
    } else {
      s.subtype = "/PolyLine";
      s.vertices = flat(pdfPoints);
    }
    // The box is derived from the points; the draft's bounds play no part for an arrow. The
    // padding leaves room around the points for the stroke and the arrow head.
    s.rect = paddedPointsRect(pdfPoints, kArrowPaddingPt);
  } else if (kind == "callout") {
    if (pdfPoints.empty()) return fail(ErrorKind::invalidArgument, std::string(kMsgCalloutPoint));
    auto box = displayBoundsToPdfRect(frame, AnnotationShape::area, bounds);
    // Whatever made the box unusable, the user gets the callout's own message instead of the
    // converter's error.
    if (!box) return fail(ErrorKind::invalidArgument, std::string(kMsgCalloutSmall));
    s.subtype = "/FreeText";
    s.rect = *box;
    // A callout thus always has some text, so /Contents and /RC are written even for an empty
    // draft.
    if (s.text.empty()) s.text = " ";
    // The leader runs from the tip, the first point, to the box, and its last bend decides where
    // it meets the box. A lone tip gets a bend halfway: tip (0, 0) and attach point (100, 40) give
    // the line (0, 0), (50, 20), (100, 40). Read back, the attach point is dropped and two points
    // remain, so saving again adds no further bend.
    const PdfPoint attach = calloutAttachPoint(*box, pdfPoints.back());
    if (pdfPoints.size() == 1)
      pdfPoints.push_back({(pdfPoints[0].x + attach.x) / 2, (pdfPoints[0].y + attach.y) / 2});
    pdfPoints.push_back(attach);
    s.calloutLine = flat(pdfPoints);
  } else {
    auto rect = displayBoundsToPdfRect(frame, AnnotationShape::area, bounds);
    if (!rect) return std::unexpected(rect.error());
    s.subtype = "/Highlight";
    s.rect = *rect;
    // Corner order is top left, top right, bottom left, bottom right, as seen in PDF space where y
    // grows upwards.
    s.quadPoints = {rect->llx, rect->ury, rect->urx, rect->ury,
                    rect->llx, rect->lly, rect->urx, rect->lly};
  }
  return s;
}

// The two corners of /Rect may be stored in either order, so they are sorted here: [300 500 100
// 400] becomes llx 100, lly 400, urx 300, ury 500. Fewer than four usable numbers give nothing.
std::optional<PdfRect> rectOf(QPDFObjectHandle annot) {
  const std::vector<double> r = numbersOf(entry(annot, "/Rect"));
  if (r.size() < 4) return std::nullopt;
  return PdfRect{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                 std::max(r[1], r[3])};
}

// Sets `key` and tells whether its written form changed.
bool setEntry(QPDFObjectHandle dict, const char* key, QPDFObjectHandle value) {
  // Comparing the written forms avoids comparing doubles: a value that would be saved with the
  // same digits counts as unchanged. A missing entry counts as changed.
  QPDFObjectHandle old = dict.getKey(key);
  const bool changed = old.isNull() || old.unparseResolved() != value.unparseResolved();
  dict.replaceKey(key, value);
  return changed;
}
bool dropEntry(QPDFObjectHandle dict, const char* key) {
  if (!dict.hasKey(key)) return false;
  dict.removeKey(key);
  return true;
}

}  // namespace

// /FreeText covers two kinds, told apart by /IT. More kinds are recognised here than
// checkedAnnotationKind accepts, so an underline or a square can be listed though it cannot be
// asked for as a draft kind. Other subtypes give nothing, which keeps them out of the list.
std::optional<std::string> pageAnnotationKindFromSubtype(QPDFObjectHandle annot) {
  const std::string subtype = nameOf(annot, "/Subtype");
  if (subtype == "/Text") return "note";
  if (subtype == "/Line" || subtype == "/PolyLine") return "arrow";
  if (subtype == "/FreeText")
    return nameOf(annot, "/IT") == "/FreeTextCallout" ? "callout" : "freetext";
  if (subtype == "/Square") return "square";
  if (subtype == "/Highlight") return "highlight";
  if (subtype == "/Underline") return "underline";
  if (subtype == "/StrikeOut") return "strikeout";
  return std::nullopt;
}

// Falls back to the default colour when /C is missing, has fewer than three entries, or holds
// something that is not a usable number.
PageAnnotationColor pageAnnotationColorFromDict(QPDFObjectHandle annot) {
  QPDFObjectHandle c = entry(annot, "/C");
  if (!c.isArray() || c.getArrayNItems() < 3) return {};
  double v[3];
  for (int i = 0; i < 3; ++i) {
    QPDFObjectHandle item = c.getArrayItem(i);
    if (!item.isNumber()) return {};
    v[i] = item.getNumericValue();
    // The bound keeps the scaled value well inside int64_t, since casting an out-of-range or
    // non-finite double is undefined.
    if (!std::isfinite(v[i]) || std::abs(v[i]) > 1e6) return {};
  }
  // Adding 0.5 before the cast rounds to the nearest step, so a colour written by colorArray reads
  // back the same: 128 is stored as about 0.502, which scales to 128 again. A plain cast could
  // lose one step.
  auto component = [](double x) { return static_cast<int64_t>(x * kColorScale + 0.5); };
  return {component(v[0]), component(v[1]), component(v[2])};
}

std::vector<PageAnnotationPoint> displayPointsFromFlat(const std::vector<double>& flatValues,
                                                       const AnnotationFrame& frame) {
  std::vector<PageAnnotationPoint> out;
  // Takes the values in pairs; an odd one at the end is ignored, so five values give two points.
  for (size_t i = 0; i + 1 < flatValues.size(); i += 2)
    out.push_back(pdfPointToDisplayNormal(frame, flatValues[i], flatValues[i + 1]));
  return out;
}

std::vector<PageAnnotationPoint> pageAnnotationPointsFromDict(QPDFObjectHandle annot,
                                                              std::string_view kind,
                                                              const AnnotationFrame& frame) {
  // /Vertices wins over /L when it holds at least two points. An update that turns a longer arrow
  // into a two-point one must therefore remove /Vertices, or the old shape would still be read.
  if (kind == "arrow") {
    std::vector<double> v = numbersOf(entry(annot, "/Vertices"));
    if (v.size() >= 4) return displayPointsFromFlat(v, frame);
    v = numbersOf(entry(annot, "/L"));
    if (v.size() >= 4) return displayPointsFromFlat({v[0], v[1], v[2], v[3]}, frame);
    return {};
  }
  if (kind == "callout") {
    std::vector<PageAnnotationPoint> points =
        displayPointsFromFlat(numbersOf(entry(annot, "/CL")), frame);
    // The last point is where the leader meets the box; the page places it itself.
    if (points.size() >= 2) points.pop_back();
    return points;
  }
  return {};
}

// Gives the text on one line by removing breaks and tabs without putting a space in their place,
// so "a\nb" becomes "ab". These are single ASCII bytes, so no multi-byte UTF-8 character is split.
// updatePageAnnotationInPlace compares against this same form to see whether the text was edited.
std::string listedAnnotationContents(QPDFObjectHandle annot) {
  try {
    QPDFObjectHandle c = entry(annot, "/Contents");
    if (!c.isString()) return {};
    std::string s = c.getUTF8Value();
    std::erase_if(s, [](char ch) {
      return ch == '\b' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
    });
    return s;
  } catch (const std::exception&) {
    return {};
  }
}

// Gives nothing when the kind is not recognised, /Rect is unusable or the bounds do not convert.
// Missing text, colour or points do not exclude an annotation; they are left empty or at their
// default.
std::optional<PageAnnotationInfo> pageAnnotationFromDict(QPDFObjectHandle annot, int objNr,
                                                         const PageSpace& space,
                                                         const PageItem& item) {
  if (!annot.isDictionary()) return std::nullopt;
  auto kind = pageAnnotationKindFromSubtype(annot);
  if (!kind) return std::nullopt;
  auto rect = rectOf(annot);
  if (!rect) return std::nullopt;
  auto bounds = pdfBoundsToDisplayNormal(rect->llx, rect->lly, rect->urx, rect->ury, space, item);
  if (!bounds) return std::nullopt;
  PageAnnotationInfo info;
  info.objNr = objNr;
  info.kind = *kind;
  info.contents = listedAnnotationContents(annot);
  info.bounds = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  info.color = pageAnnotationColorFromDict(annot);
  info.points = pageAnnotationPointsFromDict(annot, *kind, annotationFrame(space, item));
  QPDFObjectHandle nm = entry(annot, "/NM");
  if (nm.isString()) info.id = std::string(trimWhiteSpace(nm.getUTF8Value()));
  // A nameless annotation gets an id made of the prefix and its object number. annotationIdOf
  // recognises the prefix and returns an empty id, which makes findPageAnnotations search by
  // number instead.
  if (info.id.empty()) info.id = fmt::format("{}{}", kObjIdPrefix, objNr);
  return info;
}

std::vector<PageAnnotationInfo> listAnnotationsOfPage(QPDFObjectHandle page, const PageSpace& space,
                                                      const PageItem& item) {
  std::vector<PageAnnotationInfo> out;
  QPDFObjectHandle annots = entry(page, "/Annots");
  if (!annots.isArray()) return out;
  for (QPDFObjectHandle ref : annots.getArrayAsVector()) {
    // Direct dictionaries have no object number to name them by.
    if (!ref.isIndirect()) continue;
    try {
      if (auto info = pageAnnotationFromDict(ref, ref.getObjectID(), space, item))
        out.push_back(std::move(*info));
    } catch (const std::exception&) {
      // A damaged entry is left out of the list.
    }
  }
  return out;
}

// Encodes as big-endian UTF-16 behind the byte order mark FE FF, which tells PDF readers that the
// string is not in PDFDocEncoding. Empty input gives the mark alone.
std::string pdfTextString(std::string_view utf8) {
  std::string out = "\xFE\xFF";
  auto unit = [&out](char32_t u) {
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  for (char32_t cp : pageimport::decodeUtf8(utf8)) {
    // Surrogates and values past the Unicode range have no valid UTF-16 form, so they become the
    // replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Splits a character above FFFF into a surrogate pair: 1F600 less 10000 is F600, whose upper
      // bits 3D give D83D and whose lower ten bits 200 give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string pdfDateString(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  long offset = local.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is taken before the absolute value, so hours and minutes print without one of their
  // own: -12600 seconds is 210 minutes and prints as -03'30', 32400 seconds as +09'00'.
  offset = std::labs(offset) / 60;
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}{}{:02}'{:02}'", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     sign, offset / 60, offset % 60);
}

// Returns the trimmed, lower-case form, so " Note " gives "note". Use the result from here on,
// since the later steps compare kinds exactly and treat an unknown one as a highlight. The error
// quotes the kind as it was given.
Result<std::string> checkedAnnotationKind(std::string_view kind) {
  const std::string k = lowerAscii(trimWhiteSpace(kind));
  if (k == "note" || k == "arrow" || k == "callout" || k == "highlight") return k;
  return fail(ErrorKind::unsupported, fmt::sprintf(kMsgUnsupportedKind, std::string(kind)));
}

// Reads the clock once, so the date and the nanosecond count describe the same moment.
AnnotationStamp annotationStampNow() {
  const auto now = std::chrono::system_clock::now();
  return {pdfDateString(std::chrono::system_clock::to_time_t(now)),
          std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()};
}

// Expects draft.kind in the form checkedAnnotationKind returns. The result is a direct dictionary
// with no owner and no /P; addAnnotationToPage supplies both.
Result<QPDFObjectHandle> newPageAnnotationFromDraft(const AddPageAnnotationDraft& draft,
                                                    const AnnotationFrame& frame,
                                                    const AnnotationStamp& stamp) {
  auto shape = shapeFromDraft(draft.kind, draft.bounds, draft.points, draft.contents, frame);
  if (!shape) return std::unexpected(shape.error());
  QPDFObjectHandle a = QPDFObjectHandle::newDictionary();
  a.replaceKey("/Type", name("/Annot"));
  a.replaceKey("/Subtype", name(shape->subtype));
  a.replaceKey("/Rect", rectArray(shape->rect));
  if (!shape->text.empty()) a.replaceKey("/Contents", text(shape->text));
  // The nanosecond count is what keeps names apart. Two drafts of one kind made with the same
  // stamp get the same name, and the second is refused on the same page.
  a.replaceKey("/NM",
               QPDFObjectHandle::newString(fmt::format("tarvex-{}-{}", draft.kind, stamp.nanos)));
  a.replaceKey("/ModDate", QPDFObjectHandle::newString(stamp.date));
  a.replaceKey("/CreationDate", QPDFObjectHandle::newString(stamp.date));
  a.replaceKey("/F", QPDFObjectHandle::newInteger(kPrintFlag));
  a.replaceKey("/C", colorArray(pageAnnotationSimpleColor(draft.kind, draft.color)));
  a.replaceKey("/T", text(kAnnotationAuthor));
  // One ending for each end of the line: nothing at the first point, the arrow head at the last.
  auto closedArrowEnds = [] {
    QPDFObjectHandle le = QPDFObjectHandle::newArray();
    le.appendItem(name("/None"));
    le.appendItem(name("/ClosedArrow"));
    return le;
  };
  if (draft.kind == "note") {
    a.replaceKey("/Subj", text("Sticky Note"));
    a.replaceKey("/Name", name("/Comment"));
    a.replaceKey("/Open", QPDFObjectHandle::newBool(false));
    a.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 1]"));
  } else if (draft.kind == "arrow") {
    a.replaceKey("/Subj", text("Arrow"));
    // A filled line means exactly two points. /IT and /Cap go with /Line only, and an update that
    // changes the subtype adds or removes them to match.
    if (!shape->line.empty()) {
      a.replaceKey("/L", numbers(shape->line));
      a.replaceKey("/IT", name("/LineArrow"));
      a.replaceKey("/Cap", QPDFObjectHandle::newBool(false));
    } else {
      a.replaceKey("/Vertices", numbers(shape->vertices));
    }
    a.replaceKey("/LE", closedArrowEnds());
    a.replaceKey("/BS", borderStyle(2));
  } else if (draft.kind == "callout") {
    a.replaceKey("/Subj", text("Callout"));
    a.replaceKey("/IT", name("/FreeTextCallout"));
    a.replaceKey("/CL", numbers(shape->calloutLine));
    // A callout takes a single name here, not a pair; it applies to the first point of /CL, the
    // tip.
    a.replaceKey("/LE", name("/ClosedArrow"));
    a.replaceKey("/DA",
                 QPDFObjectHandle::newString(fmt::sprintf(" %.2f %.2f %.2f rg", kCalloutTextGray,
                                                          kCalloutTextGray, kCalloutTextGray)));
    a.replaceKey("/Q", QPDFObjectHandle::newInteger(0));
    a.replaceKey("/RC", text(shape->text));
    a.replaceKey("/RD", QPDFObjectHandle::parse("[4 4 4 4]"));
    a.replaceKey("/BS", borderStyle(1));
  } else {
    a.replaceKey("/Subj", text("Highlight"));
    a.replaceKey("/QuadPoints", numbers(shape->quadPoints));
  }
  return a;
}

// The name check comes before any change, so a duplicate leaves the document as it was. The
// annotation must become indirect: listAnnotationsOfPage skips direct entries, and lookups return
// object numbers.
Status addAnnotationToPage(QPDF& doc, QPDFObjectHandle page, QPDFObjectHandle annot) {
  try {
    QPDFObjectHandle nm = annot.getKey("/NM");
    if (nm.isString()) {
      const std::string wanted(trimWhiteSpace(nm.getUTF8Value()));
      if (!findPageAnnotations(page, wanted, 0).empty())
        return fail(ErrorKind::invalidArgument, std::string(kMsgDuplicateName));
    }
    annot.replaceKey("/P", page);
    QPDFObjectHandle ref = doc.makeIndirectObject(annot);
    QPDFObjectHandle annots = page.getKey("/Annots");
    // An existing array is extended in place, keeping the other annotations and their order; a
    // missing /Annots, or one that is not an array, is replaced by a new list.
    if (annots.isArray()) {
      annots.appendItem(ref);
    } else {
      QPDFObjectHandle list = QPDFObjectHandle::newArray();
      list.appendItem(ref);
      page.replaceKey("/Annots", list);
    }
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

// A non-empty id decides alone and objNr is then ignored. The id must come in trimmed, because
// only the stored name is trimmed here. The result is a set because several annotations may carry
// one name, while an object listed twice counts once.
std::set<int> findPageAnnotations(QPDFObjectHandle page, std::string_view id, int64_t objNr) {
  std::set<int> out;
  for (QPDFObjectHandle ref : pageimport::pageAnnotRefs(page)) {
    try {
      if (!id.empty()) {
        QPDFObjectHandle nm = entry(ref, "/NM");
        if (nm.isString() && trimWhiteSpace(nm.getUTF8Value()) == id) out.insert(ref.getObjectID());
      } else if (ref.getObjectID() == objNr) {
        out.insert(ref.getObjectID());
      }
    } catch (const std::exception&) {
      // An entry that cannot be read is not the one asked for.
    }
  }
  return out;
}

std::string annotationIdOf(std::string_view id) {
  const std::string_view trimmed = trimWhiteSpace(id);
  if (trimmed.starts_with(kObjIdPrefix)) return {};
  return std::string(trimmed);
}

// Changes only the entries that follow from the draft and leaves the rest, such as author, name
// and creation date, as stored. The kind must match the stored one, and the shape is worked out
// before the first write, so a refused draft changes nothing.
Status updatePageAnnotationInPlace(QPDFObjectHandle annot, const UpdatePageAnnotationDraft& draft,
                                   std::string_view kind, const AnnotationFrame& frame,
                                   const AnnotationStamp& stamp) {
  try {
    const auto stored = pageAnnotationKindFromSubtype(annot);
    if (!stored) return fail(ErrorKind::unsupported, fmt::sprintf(kMsgUnsupportedKind, draft.kind));
    if (*stored != kind)
      return fail(ErrorKind::unsupported, fmt::sprintf(kMsgUnsupportedKind, *stored));
    auto shape = shapeFromDraft(kind, draft.bounds, draft.points, draft.contents, frame);
    if (!shape) return std::unexpected(shape.error());
    // Another program's note keeps its own icon size; only its place follows the draft.
    if (kind == "note") {
      if (auto old = rectOf(annot); old && old->urx - old->llx > 0 && old->ury - old->lly > 0) {
        const double w = old->urx - old->llx, h = old->ury - old->lly;
        // Anchors the old size at the draft's top left corner: a 20 by 20 icon moved to left 100,
        // top 700 gets [100 680 120 700], whatever size the draft had.
        shape->rect = {shape->rect.llx, shape->rect.ury - h, shape->rect.llx + w, shape->rect.ury};
      }
    }
    bool changed = setEntry(annot, "/Rect", rectArray(shape->rect));
    // The |= form evaluates its right side every time. A short-circuiting || would skip the
    // remaining writes once one entry had changed.
    changed |= setEntry(annot, "/C", colorArray(pageAnnotationSimpleColor(kind, draft.color)));
    // The page shows /Contents without its line breaks; sent back unchanged, the stored text
    // with its breaks stays.
    const bool sameText =
        trimWhiteSpace(draft.contents) == trimWhiteSpace(listedAnnotationContents(annot));
    if (!sameText) {
      changed = true;
      if (shape->text.empty()) {
        annot.removeKey("/Contents");
      } else {
        annot.replaceKey("/Contents", text(shape->text));
      }
      // /RC holds the same text as /Contents and is rewritten with it, so the two do not drift
      // apart.
      if (kind == "callout") annot.replaceKey("/RC", text(shape->text));
    }
    if (kind == "arrow") {
      // The number of points may have changed since the arrow was stored, so the subtype follows
      // the new shape. Only one of /L and /Vertices may stay, since reading prefers /Vertices.
      const std::string subtype = nameOf(annot, "/Subtype");
      if (!shape->line.empty()) {
        changed |= setEntry(annot, "/L", numbers(shape->line));
        changed |= dropEntry(annot, "/Vertices");
        if (subtype != "/Line") {
          annot.replaceKey("/Subtype", name("/Line"));
          annot.replaceKey("/IT", name("/LineArrow"));
          annot.replaceKey("/Cap", QPDFObjectHandle::newBool(false));
          changed = true;
        }
      } else {
        changed |= setEntry(annot, "/Vertices", numbers(shape->vertices));
        changed |= dropEntry(annot, "/L");
        if (subtype != "/PolyLine") {
          annot.replaceKey("/Subtype", name("/PolyLine"));
          annot.removeKey("/IT");
          annot.removeKey("/Cap");
          changed = true;
        }
      }
    } else if (kind == "callout") {
      changed |= setEntry(annot, "/CL", numbers(shape->calloutLine));
    } else if (kind == "highlight") {
      changed |= setEntry(annot, "/QuadPoints", numbers(shape->quadPoints));
    }
    // With nothing changed, the existing appearance and modification date stay, so saving an
    // untouched annotation does not alter how it looks.
    if (changed) {
      // An appearance stream would go on showing the old place, colour or text.
      annot.removeKey("/AP");
      annot.replaceKey("/ModDate", QPDFObjectHandle::newString(stamp.date));
    }
    return ok();
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, pdf::describeQpdfError(e));
  }
}

}  // namespace tarvex::pageobjects
