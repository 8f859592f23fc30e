// Annotation geometry: a page's annotations moved, turned and deleted where they are stored.
//
// Annotations live in the page's /Annots with their own coordinates in page space. The geometry
// keys are /Rect (a rectangle: its transformed corners' bounding box), the point lists
// /QuadPoints, /L, /Vertices, /CL and the strokes of /InkList. A viewer draws an appearance
// stream by fitting its transformed /BBox into /Rect, which for a turned or mirrored matrix would
// squeeze the unturned drawing into the turned box; so the turn is composed into the appearance's
// /Matrix as well (on copies, as appearances may be shared), and a widget's /MK /R follows
// quarter turns. Only annotations held by reference in /Annots are seen; direct entries are kept
// as they are. Every walk keeps a visited set (pop-ups listed twice move once).
// Thread rules: no shared state; the caller owns the document. The editing functions turn qpdf
// exceptions on damaged objects into errors.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"

namespace tarvex::pageimport {

inline constexpr const char* kAnnotNotFound = "주석을 찾지 못했습니다";
inline constexpr const char* kAnnotReadFailed = "주석 읽기 실패";

// Accessors.
std::vector<QPDFObjectHandle> pageAnnotRefs(QPDFObjectHandle page);  // references, object > 0
QPDFObjectHandle pageAnnotArray(QPDFObjectHandle dict, std::string_view key);  // array or null
QPDFObjectHandle inkStrokeArray(QPDFObjectHandle obj);                         // array or null
QPDFObjectHandle popupRef(QPDFObjectHandle annot);                             // ref or null
[[nodiscard]] Status requireAnnotTargets(const std::vector<QPDFObjectHandle>& refs,
                                         const std::set<int>& targets);
bool isAnnotGeomKey(std::string_view key);

// The bounding box [llx lly urx ury] of a rectangle's four corners after `m`.
std::array<double, 4> transformedRect(const PdfMatrix& m, double x1, double y1, double x2,
                                      double y2);
QPDFObjectHandle realNumber(double value);

// Composes a matrix's turn into the appearance streams of annotations.
class AppearanceTurner {
 public:
  enum class Streams {
    copyFirst,    // the annotation gets its own copies (in-place edits of shared documents)
    editInPlace,  // the streams are the annotation's own already (fresh clones)
  };
  AppearanceTurner(const PdfMatrix& m, Streams mode);

  // Nothing when `m` keeps the axes' directions: the viewer's fit into the new /Rect is then
  // already exact. A stream reached twice is composed once.
  void apply(QPDFObjectHandle annot);

 private:
  QPDFObjectHandle turned(QPDFObjectHandle stream);

  PdfMatrix linear_;
  bool active_ = false;
  Streams mode_;
  std::map<QPDFObjGen, QPDFObjectHandle> done_;
};

// Transforms the annotations `targets` (object numbers; all when absent) of `page` in place.
// A target that is not on the page: kAnnotNotFound; a target that is no dictionary:
// kAnnotReadFailed. Without targets, unreadable entries are passed over.
[[nodiscard]] Status transformPageAnnotations(QPDF& doc, QPDFObjectHandle page,
                                              const std::optional<std::set<int>>& targets,
                                              const PdfMatrix& m);
// Moves every annotation of the page by (dx, dy) pt; nothing for a null move.
[[nodiscard]] Status offsetAllPageAnnotations(QPDF& doc, QPDFObjectHandle page, double dx,
                                              double dy);
// Removes the targets and their pop-ups from /Annots (removed altogether when nothing is
// left) and their form fields from /AcroForm.
[[nodiscard]] Status deletePageAnnotations(QPDF& doc, QPDFObjectHandle page,
                                           const std::set<int>& targets);

}  // namespace tarvex::pageimport
