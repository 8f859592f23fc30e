/*
 * Builds input PDFs for the page-operation tests and reads facts back from the files the
 * operations write. The readers open the file afresh with qpdf on each call and return plain
 * values, so nothing they return depends on an open document. An unreadable file makes qpdf throw,
 * which ends the test.
 */
#include "pageops/pageops_test_support.hpp"

#include <qpdf/QPDF.hh>

#include "pageimport/page_content.hpp"

namespace tarvex::pageops::testing {

// Throws when the fixture can't be written, so a test never goes on with a missing source file.
fs::path OpsFixture::write(const std::string& name, const std::vector<fx::FixturePage>& pages,
                           const fx::FixtureOptions& options) const {
  const fs::path path = sources.file(name);
  if (!fx::writeFixturePdf(path, pages, options)) throw std::runtime_error("fixture " + name);
  return path;
}

// Reads `tracked` without taking `trackedMu`, so call it after a batch's workers have finished.
// Full paths are compared as text, but bare file names are returned.
std::set<std::string> OpsFixture::strayTempEntries() const {
  std::set<std::string> stray;
  const std::set<std::string> kept(tracked.begin(), tracked.end());
  for (const auto& entry : fs::directory_iterator(temp.root())) {
    if (!kept.contains(entry.path().string())) stray.insert(entry.path().filename().string());
  }
  return stray;
}

PageItem itemOf(const fs::path& path, int pageNo, double widthMM, double heightMM) {
  PageItem item;
  item.filePath = path.string();
  item.pageNo = pageNo;
  item.widthMM = widthMM;
  item.heightMM = heightMM;
  return item;
}

fx::FixturePage solidPage(double w, double h, const std::string& rgb) {
  fx::FixturePage page;
  page.mediaBox = {0, 0, w, h};
  // For 200 x 200 and "1 0 0" this gives "1 0 0 rg 0 0 200.000000 200.000000 re f".
  page.content = rgb + " rg 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f\n";
  return page;
}

namespace {

// The caller owns `pdf` and must keep it alive while using the returned handle, which refers to
// objects inside it. The file needs at least one page.
QPDFObjectHandle firstPage(QPDF& pdf, const fs::path& path) {
  pdf.processFile(path.c_str());
  return pdf.getAllPages().front();
}

}  // namespace

std::vector<std::vector<double>> annotationRects(const fs::path& path) {
  QPDF pdf;
  QPDFObjectHandle page = firstPage(pdf, path);
  std::vector<std::vector<double>> rects;
  QPDFObjectHandle annots = page.getKey("/Annots");
  // A page without /Annots gives a null object here, so the answer is an empty list.
  if (!annots.isArray()) return rects;
  for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
    std::vector<double> rect;
    for (QPDFObjectHandle v : annot.getKey("/Rect").getArrayAsVector()) {
      rect.push_back(v.getNumericValue());
    }
    rects.push_back(rect);
  }
  return rects;
}

std::string pageContent(const fs::path& path) {
  QPDF pdf;
  auto content = pageimport::readPageContent(firstPage(pdf, path));
  // A read failure and a page without content both come back as an empty string.
  return content && content->has_value() ? **content : std::string();
}

PdfRect mediaBoxOf(const fs::path& path) {
  QPDF pdf;
  QPDFObjectHandle page = firstPage(pdf, path);
  QPDFObjectHandle box = page.getKey("/MediaBox");
  return {box.getArrayItem(0).getNumericValue(), box.getArrayItem(1).getNumericValue(),
          box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue()};
}

bool pageHasKey(const fs::path& path, const std::string& key) {
  QPDF pdf;
  return firstPage(pdf, path).hasKey(key);
}

int pageCount(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  return static_cast<int>(pdf.getAllPages().size());
}

std::function<Status(std::string_view)> failRoutes(std::set<std::string_view> routes) {
  // The set holds views, so the route names must outlive the returned function; literals and
  // constants do.
  return [routes = std::move(routes)](std::string_view route) -> Status {
    if (routes.contains(route))
      return fail(ErrorKind::failed, std::string("주입된 실패: ") + std::string(route));
    return ok();
  };
}

}  // namespace tarvex::pageops::testing
