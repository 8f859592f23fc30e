// Merging a drawn overlay onto an existing page at object level.
//
// An operation draws its addition (a rectangle with text, a number, a mask) alone as a one-page
// overlay PDF with the page writer; the merge appends the overlay's content as one more content
// stream of the target page and copies the overlay's resources into the target, renaming names
// that clash. The target's own content, fonts, images, annotations and layers stay untouched.
// The overlay is drawn in the page's initial graphics state: the target's content is wrapped in
// q ... Q when it nests cleanly, else the transformation it leaves behind is undone.
//
// Pages the merge refuses (turned, /UserUnit, a crop box of their own, a size other than the
// one shown) fail with a message; callers then redraw the page as a template with the overlay on
// top. Nothing is written before the final step, and every write goes beside its target first
// and is renamed over it, so a failure never leaves a damaged file at `out` or touches a source.
// Thread rules: targets, copiers and documents belong to one call on one task.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "base/temp_dir.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

// An opened target page; changes stay in memory until writeStampContext.
struct StampPageTarget {
  pdf::OpenedPdf ctx;                   // the whole one-page document, read into memory
  QPDFObjectHandle page;                // the target page, changed in place
  PdfRect media;                        // its MediaBox (own or inherited)
  QPDFObjectHandle inheritedResources;  // only when the page has no /Resources of its own
};

// Merges page 1 of `overlayPath` onto the target page and writes the one-page result into `out`,
// a result file its caller reserved (no reader has it, and a failure leaves only it to empty).
// An empty target path makes a copy of the overlay the result. `widthMM` x `heightMM` is the
// size the page shows in the interface.
[[nodiscard]] Status appendStampPDF(const std::filesystem::path& out, const PageImportRef& target,
                                    const std::filesystem::path& overlayPath,
                                    const std::filesystem::path& tmpDir, double widthMM,
                                    double heightMM);

[[nodiscard]] Result<StampPageTarget> openStampPage(const PageImportRef& target,
                                                    const std::filesystem::path& tmpDir,
                                                    double widthMM, double heightMM);

// The same checks on a one-page document already in memory (its first page is the target).
[[nodiscard]] Result<StampPageTarget> openStampDocument(pdf::OpenedPdf document, double widthMM,
                                                        double heightMM);

// A one-page file holding the target page: the target's own file when it has one page and the
// page is 1, else an extract under a unique "stamp-page-" name in `tmpDir`, owned by `owner`.
struct SinglePageFile {
  std::filesystem::path path;
  TempFile owner;
};
[[nodiscard]] Result<SinglePageFile> singlePageStampFile(const PageImportRef& target,
                                                         const std::filesystem::path& tmpDir);

// Writes `pdf` to `out` for the importer; a result under 32 bytes is refused.
[[nodiscard]] Status writeStampContext(QPDF& pdf, const std::filesystem::path& out);
// The same into a result file its caller reserved (see writeContextIntoReserved).
[[nodiscard]] Status writeStampContextIntoReserved(QPDF& pdf, const std::filesystem::path& out);

// The overlay content, made to draw in the page's initial graphics state (may add a "q"
// stream in front of the page's content).
[[nodiscard]] Result<std::string> isolateStampOverlay(StampPageTarget& target, std::string overlay);

// Copies the overlay page's resources into the target page (renaming clashes) and returns the
// overlay content with its names rewritten to match.
[[nodiscard]] Result<std::string> mergeStampResources(QPDF& target, QPDFObjectHandle targetPage,
                                                      QPDFObjectHandle inheritedResources,
                                                      QPDF& overlay, QPDFObjectHandle overlayPage,
                                                      std::string_view overlayContent);

// A direct copy of a resource dictionary (resolved); an empty one for anything else.
QPDFObjectHandle cloneResourceDict(QPDFObjectHandle value);
// `name` ("/F1") when `dict` has no such key, else the first free "/Ns2F1", "/Ns3F1", ...
// "/Ns999F1", else "/NsF1".
std::string uniqueStampResourceName(QPDFObjectHandle dict, const std::string& name);

}  // namespace tarvex::pageimport
