// Source pages made into form XObjects of one output document, once each.
//
// A placer serves one writing run of the sheet writer. Each source file is parsed once, under its
// lexically cleaned path; each (source, page) becomes one form object of the output the first
// time a sheet places it, and every later placement of that page on any sheet draws the same
// object. All resources pass through one object copier, so an object that several pages of one
// source share (a font, an image, a layer) is copied once per run. Form content is the source
// page's content, decoded and compressed again with /FlateDecode; the form's space is the source
// page's own, its /BBox the page's MediaBox.
//
// Pages a form cannot stand for faithfully are refused with a short message, so the caller can
// fall back to template import: turned pages, a /UserUnit other than 1, a visible crop that is
// not the MediaBox, pages without size.
//
// The first sources of a run also read their pages' content straight from the file, as the
// direct reader reads plain files, so a parse of tens of thousands of pages does not keep
// every content stream it read; qpdf reads whatever the direct reader does not understand.
//
// Parsed sources live as long as the placer: the output reads copied stream data from them when
// it is written, so the placer must outlive that write. Thread rules: a placer, its output and
// its sources belong to one call on one task.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pageimport/object_copier.hpp"
#include "pageimport/streamed_pdf_writer.hpp"
#include "pdf/direct_pdf_objects.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

// One source page as a form object of the output.
struct cachedForm {
  std::string name;  // resource name sheets draw it under: "Nf1", "Nf2", ... in order made
  int object = 0;    // the form's number in the output file
  double llx = 0;    // the source page's MediaBox
  double lly = 0;
  double bw = 0;
  double bh = 0;
  bool annotated = false;  // the source page lists annotations
};

// `path` with repeated separators and "." and ".." elements resolved lexically; the file system
// is not consulted.
std::string cleanSourcePath(std::string_view path);

class formPlacer {
 public:
  // Resources are copied into `output`; forms are written to `file`.
  formPlacer(QPDF& output, StreamedPdfWriter& file);
  formPlacer(formPlacer&&) noexcept;
  formPlacer& operator=(formPlacer&&) = delete;
  formPlacer(const formPlacer&) = delete;
  formPlacer& operator=(const formPlacer&) = delete;
  ~formPlacer();

  // The form of page `pageNo` (1-based; below 1 means 1) of the file at `path`, made on first
  // use. The pointer stays valid for the placer's lifetime. Refusals: "페이지 번호가 없습니다",
  // "페이지 상자를 읽지 못했습니다", "회전된 페이지", "UserUnit", "CropBox",
  // "페이지 크기가 없습니다"; read, content, copy and encoding errors are returned as they are.
  [[nodiscard]] Result<const cachedForm*> ensure(const std::string& path, int pageNo);

  // The parsed source at `path`, read on first use.
  [[nodiscard]] Result<QPDF*> sourceContext(const std::string& path);

  // Makes `document` the source that places naming `path` read, instead of the file; a source
  // already read under that path stays. The document must stand alone (its streams' data its
  // own), as an extract of a stored parse does.
  void adoptSource(const std::string& path, std::unique_ptr<QPDF> document);

  // What the run already holds, without reading anything; null when absent.
  QPDF* cachedSource(const std::string& path) const;
  const cachedForm* cachedFormFor(const std::string& path, int pageNo) const;

  int formCount() const { return formCount_; }

  // Lists in the output's catalog the layers that the copied resources brought along, with the
  // visibility, locking, automatic states, panel order and radio groups their sources gave them.
  // Nothing when no copied layer is known to a source's configuration.
  [[nodiscard]] Status attachOptionalContent();

 private:
  struct Source {
    pdf::OpenedPdf doc;
    // The same file read directly, for page content (null when it cannot be read so):
    // content streams fetched through qpdf stay parsed in it for the run, a kilobyte each.
    std::unique_ptr<pdf::direct::Document> direct;
    bool hasLayers = false;              // the catalog has /OCProperties
    std::set<QPDFObjGen> walked;         // objects already searched for layers
    std::set<QPDFObjGen> reachedLayers;  // layers the copied resources reference
  };

  Result<Source*> source(const std::string& path);
  Result<cachedForm> makeForm(Source& src, int pageNo);
  void noteLayers(Source& src, QPDFObjectHandle resources);

  QPDF* output_;
  StreamedPdfWriter* file_;
  PdfObjectCopier copier_;
  // Keyed by cleaned path; the map's order is the order layers are re-attached in.
  std::map<std::string, std::unique_ptr<Source>> sources_;
  std::map<std::string, cachedForm> forms_;  // "cleaned path#page"
  int formCount_ = 0;
};

formPlacer newFormPlacer(QPDF& output, StreamedPdfWriter& file);

}  // namespace tarvex::pageimport
