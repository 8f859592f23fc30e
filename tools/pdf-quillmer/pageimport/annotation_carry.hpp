// Annotation carry-over: the annotations of a source page deep-copied onto a page of another
// document through a matrix, after a rewrite that redrew the page without them.
//
// A copy takes everything an annotation references (pop-ups, appearance streams, actions,
// fonts), each shared object once, and never copies a page: the source page becomes the target
// page, any other page becomes null. Links whose destination is another page of the source are
// not copied at all, since the target has no such page and a link must never turn into a link
// to its own page. Copied widgets get their form fields listed in the target's /AcroForm.
// Geometry keys follow the matrix, and so do appearance streams (annotation_edit.hpp). A layer
// (/OCG) is copied through the target's foreign-object copy, so an annotation carried into a
// document whose pages were copied from the same source is on the same layer as the content.
// Stream bytes are copied while cloning, so the source may be closed before the target is
// written. Thread rules: no shared state; every call works on its own parsed documents.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "pageimport/annotation_edit.hpp"

namespace tarvex::pageimport {

// The state of one carry-over from `source` into `target`.
class PdfCloner {
 public:
  PdfCloner(QPDF& source, QPDF& target, std::set<int> annotationSet, QPDFObjectHandle targetPage,
            int sourcePageObject, const PdfMatrix& m);

  // The copy of an indirect object (made once per object number).
  [[nodiscard]] Result<QPDFObjectHandle> cloneIndirect(QPDFObjectHandle ref);
  // The copy of any value: references through cloneIndirect, direct values rebuilt.
  [[nodiscard]] Result<QPDFObjectHandle> cloneValue(QPDFObjectHandle value);

 private:
  Result<QPDFObjectHandle> cloneContents(QPDFObjectHandle obj, bool asAnnotation);
  Result<QPDFObjectHandle> cloneStream(QPDFObjectHandle stream);
  Result<QPDFObjectHandle> cloneGeomObject(std::string_view key, QPDFObjectHandle value);
  QPDFObjectHandle cloneGeomLeaf(std::string_view key, const std::vector<QPDFObjectHandle>& items);
  Result<QPDFObjectHandle> cloneKids(QPDFObjectHandle kids);
  bool leadsToCopied(QPDFObjectHandle node, std::set<QPDFObjGen>& visited, int depth = 0) const;

  QPDF& source_;
  QPDF& target_;
  std::set<int> annotationSet_;
  QPDFObjectHandle targetPage_;
  int sourcePageObject_;
  PdfMatrix matrix_;
  AppearanceTurner turner_;
  std::map<int, QPDFObjectHandle> cloned_;
  int depth_ = 0;  // nesting of cloneIndirect calls
};

// Appends the annotations of page `pageNo` (1-based; below 1 counts as 1) of `source` to
// `targetPage` of `target`; returns how many were appended (0 when there is nothing to copy).
[[nodiscard]] Result<int> appendSourceAnnotations(QPDF& target, QPDFObjectHandle targetPage,
                                                  QPDF& source, int pageNo, const PdfMatrix& m);

// The annotations of page `sourcePageNo` (1-based) of `sourcePath`, bound for page `targetPage`
// (0-based) of a document being written, through `m` (carryImportedAnnotations, join_import.hpp).
struct AnnotationCarry {
  size_t targetPage = 0;
  std::string sourcePath;
  int sourcePageNo = 1;
  PdfMatrix m;
};

// Page 1 of `dstBytes` with the annotations of page 1 of `srcBytes` through `m` in place of its
// own; `dstBytes` unchanged when the source has none.
[[nodiscard]] Result<std::string> transferAnnotationBytes(const std::string& srcBytes,
                                                          const std::string& dstBytes,
                                                          const PdfMatrix& m);
// The same between files for a pure shift by (dx, dy) pt; rewrites `dstPath`.
[[nodiscard]] Status transplantShiftedAnnotations(const std::filesystem::path& srcPath,
                                                  const std::filesystem::path& dstPath, double dx,
                                                  double dy);
// `editedBytes` with the annotations of `seedBytes` put back when their rectangles no longer
// agree (a move of more than 0.8 pt); `editedBytes` itself when they agree or on failure.
std::string keepSeedAnnotations(const std::string& seedBytes, const std::string& editedBytes);

bool pdfHasPageAnnots(const std::string& pdfBytes);
// For each annotation of page 1, the numbers of its /Rect. Unreadable annotation: "주석 읽기 실패".
[[nodiscard]] Result<std::vector<std::vector<double>>> annotationRectList(
    const std::string& pdfBytes);
bool annotationGeomsEqual(const std::string& aBytes, const std::string& bBytes);
QPDFObjectHandle pageDictOrNil(QPDF& doc, int pageNo);  // page `pageNo` (1-based) or null

}  // namespace tarvex::pageimport
