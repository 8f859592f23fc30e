// Annotation dictionaries of a page: read into records, built from drafts, edited in place.
//
// Annotations are written as the standard dictionaries other viewers open as the same kinds,
// without appearance streams (viewers draw them from the entries). Texts are UTF-16BE text
// strings with a byte-order mark; dates are PDF dates in local time with the UTC offset.
// Editing changes an annotation where it is stored, so its name, author, pop-up, replies
// (which point at its object) and creation date stay; only geometry, colour and text change,
// and an appearance stream that would show the old look is dropped.
//
// Thread rules: no shared state; the caller owns the document. qpdf exceptions on damaged
// objects are turned into errors or, while listing, into left-out entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pageobjects/page_annotation_records.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kAnnotationAuthor = "TarvexPDF";
inline constexpr char kMsgUnsupportedKind[] = "지원하지 않는 주석 종류입니다: %s";
inline constexpr std::string_view kMsgArrowPoints = "화살표는 시작점과 끝점이 필요합니다";
inline constexpr std::string_view kMsgArrowShort = "화살표가 너무 짧습니다";
inline constexpr std::string_view kMsgCalloutPoint = "말풍선은 지시점이 필요합니다";
inline constexpr std::string_view kMsgCalloutSmall = "말풍선 영역이 너무 작습니다";
inline constexpr std::string_view kMsgDuplicateName = "같은 이름(NM)의 주석이 이미 있습니다";

// Reading.
std::optional<std::string> pageAnnotationKindFromSubtype(QPDFObjectHandle annot);
PageAnnotationColor pageAnnotationColorFromDict(QPDFObjectHandle annot);
// A flat list of numbers taken in pairs; an odd last number is ignored.
std::vector<PageAnnotationPoint> displayPointsFromFlat(const std::vector<double>& flat,
                                                       const AnnotationFrame& frame);
std::vector<PageAnnotationPoint> pageAnnotationPointsFromDict(QPDFObjectHandle annot,
                                                              std::string_view kind,
                                                              const AnnotationFrame& frame);
// /Contents as the listing shows it: backspace, tab, line and form feeds and returns removed.
std::string listedAnnotationContents(QPDFObjectHandle annot);
// Nothing for subtypes that are not listed, a missing or flat /Rect, or one off the page.
std::optional<PageAnnotationInfo> pageAnnotationFromDict(QPDFObjectHandle annot, int objNr,
                                                         const PageSpace& space,
                                                         const PageItem& item);
// The listed annotations of `page` in /Annots order; unreadable entries are left out.
std::vector<PageAnnotationInfo> listAnnotationsOfPage(QPDFObjectHandle page, const PageSpace& space,
                                                      const PageItem& item);

// Writing.
std::string pdfTextString(std::string_view utf8);
std::string pdfDateString(std::time_t when);
// The draft's kind trimmed and lower-cased when it is one that is written.
[[nodiscard]] Result<std::string> checkedAnnotationKind(std::string_view kind);

struct AnnotationStamp {
  std::string date;   // a PDF date
  int64_t nanos = 0;  // for the unique name
};
AnnotationStamp annotationStampNow();

// A new annotation dictionary (direct) for an already checked kind.
[[nodiscard]] Result<QPDFObjectHandle> newPageAnnotationFromDraft(
    const AddPageAnnotationDraft& draft, const AnnotationFrame& frame,
    const AnnotationStamp& stamp);
// Makes `annot` indirect, sets its /P and appends it to /Annots (made when absent). A name
// already on the page: kMsgDuplicateName.
[[nodiscard]] Status addAnnotationToPage(QPDF& doc, QPDFObjectHandle page, QPDFObjectHandle annot);

// The object numbers of the page's annotations named `id` (its trimmed NM) or, with no id, the
// one numbered `objNr`.
std::set<int> findPageAnnotations(QPDFObjectHandle page, std::string_view id, int64_t objNr);
// Ids as the page sends them: trimmed, and the listing's "obj:" ids count as none.
std::string annotationIdOf(std::string_view id);

// Changes the annotation to the draft (kind already checked): its geometry, colour and text
// and /ModDate; the kind must be the stored one (kMsgUnsupportedKind with the stored kind). A
// text equal to the listed form of the stored /Contents keeps the stored text.
[[nodiscard]] Status updatePageAnnotationInPlace(QPDFObjectHandle annot,
                                                 const UpdatePageAnnotationDraft& draft,
                                                 std::string_view kind,
                                                 const AnnotationFrame& frame,
                                                 const AnnotationStamp& stamp);

}  // namespace tarvex::pageobjects
