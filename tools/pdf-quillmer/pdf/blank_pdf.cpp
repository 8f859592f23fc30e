/*
 * Builds a PDF holding a single page with an empty content stream, either handed back in memory or
 * written to disk. Both public functions settle each side's length, convert it to points and pass
 * it to makeBlankDocument, whose qpdf exceptions they turn into returned errors. The disk version
 * writes a temporary file in the target's own folder and gives it the final name only once the
 * writing has succeeded.
 */
#include "pdf/blank_pdf.hpp"

#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/number_text.hpp"
#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

constexpr double kA4WidthMM = 210;
constexpr double kA4HeightMM = 297;
// Enough decimals that the media box converts back to the requested millimetres exactly.
constexpr int kBoxDecimals = 6;

// Each side is judged by itself: 100 x -1 becomes 100 x 297. The isfinite test is there for
// infinity, which would pass `mm > 0`.
double sideOrDefault(double mm, double fallback) {
  return std::isfinite(mm) && mm > 0 ? mm : fallback;
}

// Makes `pdf` a document of one empty page; qpdf throws on failure.
void makeBlankDocument(QPDF& pdf, double widthPt, double heightPt) {
  pdf.emptyPDF();
  auto box = QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
      QPDFObjectHandle::newReal(pdfNumber(widthPt, kBoxDecimals)),
      QPDFObjectHandle::newReal(pdfNumber(heightPt, kBoxDecimals))});
  auto page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", box);
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
  // The page is made indirect because page tree entries are references; `false` appends it instead
  // of putting it first.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

}  // namespace

Result<std::unique_ptr<QPDF>> blankPdfDocument(double widthMM, double heightMM) {
  auto pdf = std::make_unique<QPDF>();
  try {
    makeBlankDocument(*pdf, units::mmToPt(sideOrDefault(widthMM, kA4WidthMM)),
                      units::mmToPt(sideOrDefault(heightMM, kA4HeightMM)));
  } catch (const std::exception& e) {
    return std::unexpected(qpdfError(e));
  }
  return pdf;
}

Status createBlankPDF(const std::filesystem::path& path, double widthMM, double heightMM) {
  const double widthPt = units::mmToPt(sideOrDefault(widthMM, kA4WidthMM));
  const double heightPt = units::mmToPt(sideOrDefault(heightMM, kA4HeightMM));

  std::filesystem::path dir = path.parent_path();
  // A bare name such as blank.pdf has an empty parent. The temporary file must share the target's
  // folder, since a rename cannot cross file systems.
  if (dir.empty()) dir = ".";
  auto beside = createUniqueFileIn(dir, "." + path.filename().string() + ".", ".tmp");
  if (!beside) return std::unexpected(beside.error());
  TempFile partial(*beside);
  QPDF pdf;
  try {
    makeBlankDocument(pdf, widthPt, heightPt);
  } catch (const std::exception& e) {
    return fail(qpdfError(e).kind, describeQpdfError(e));
  }
  // Blank pages are read back by the page importer, so the file is written for it.
  if (auto written = writePdf(pdf, partial.path(), WriteOptions{.forImporter = true}); !written) {
    return written;
  }
  std::error_code ec;
  std::filesystem::rename(partial.path(), path, ec);
  if (ec) return fail(fileErrorKind(ec), fileErrorText(partial.path(), path, ec));
  // Only after a successful rename: on each earlier return `partial` still owns the temporary
  // file.
  partial.release();
  return ok();
}

}  // namespace tarvex::pdf
