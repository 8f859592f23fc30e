/*
 * Reads written PDFs back with qpdf so that tests can check their structure. Each helper opens the
 * file anew and keeps nothing between calls.
 */
#include "imposition/imposition_test_support.hpp"

#include <set>

#include <qpdf/QPDF.hh>

namespace tarvex::imposition::testing {

size_t distinctPlacedForms(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  // Keyed by object number and generation, so a form used on several pages, or under several
  // names, counts once.
  std::set<QPDFObjGen> forms;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
    if (!xobjects.isDictionary()) continue;
    for (const std::string& key : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(key);
      if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
        forms.insert(x.getObjGen());
      }
    }
  }
  return forms.size();
}

bool hasLayerCatalog(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  return pdf.getRoot().getKey("/OCProperties").isDictionary();
}

size_t annotationCount(const std::filesystem::path& path, size_t pageIndex) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  // An index past the last page throws std::out_of_range.
  QPDFObjectHandle page = pdf.getAllPages().at(pageIndex);
  QPDFObjectHandle annots = page.getKey("/Annots");
  // A page without an annotation array counts as 0.
  return annots.isArray() ? static_cast<size_t>(annots.getArrayNItems()) : 0;
}

}  // namespace tarvex::imposition::testing
