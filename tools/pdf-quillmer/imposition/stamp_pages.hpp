// What the stamping operations share (serial numbers, page numbers, rectangles with text): the
// colour and alignment readings, the one-page job from page item to registered result, the
// overlay-first writer with its template fallback, the closing step that carries annotations and
// layers over, and the batch of jobs that each name a font (pageops/page_batch.hpp splits the
// sources and runs four jobs at a time).
//
// A stamp is drawn alone into a one-page PDF of the prepared page's size and merged onto the page
// at object level; when the merge refuses the page (turned, /UserUnit, its own crop box) the
// page is redrawn from an imported template with the stamp on top. Only the fallback's failure is
// reported. Results are created exclusively in the private temporary folder and kept once
// registered; every failure removes them.
// Thread rules: a job owns its work folder, result and page-writer documents; a batch's fonts are
// read once and only read by its jobs.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "base/temp_dir.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageimport/page_writer.hpp"
#include "pageops/page_batch.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

struct Rgb255 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb255&) const = default;
};

// Six hexadecimal digits (either case) after trimming and one optional "#"; `std::nullopt` for
// anything else.
std::optional<Rgb255> parseHexRGB(std::string_view text);
// numberingHexRGB: parseHexRGB, black for anything that is not a colour. Never fails.
Rgb255 numberingHexRGB(std::string_view text);
pageimport::WriterColor writerColor(const Rgb255& c);

// "left", "center" or "right" after trimming and lower-casing, empty meaning "center";
// `std::nullopt` for anything else.
std::optional<std::string> normalizeStampAlign(std::string_view text);
// normalizePageNumberVAlign: "top" and "center" stay (trimmed, lower-cased), all else "bottom".
std::string normalizePageNumberVAlign(std::string_view text);

// A stamp font read once: the resolved file and its bytes, shared by the documents of a batch.
struct StampFont {
  std::filesystem::path path;
  std::shared_ptr<const std::string> bytes;
  // The subsets of `bytes` the batch's pages have cut, shared by them all.
  std::shared_ptr<pageimport::FontSubsets> subsets;
};
// Reads the resolved file. Error: "글꼴 파일을 읽지 못했습니다: %s".
[[nodiscard]] Result<StampFont> loadStampFont(const std::filesystem::path& resolved);

// Fonts a batch read once, by resolved path; a job whose font is not among them reads its own.
using StampFontCache = std::map<std::filesystem::path, StampFont>;
// Every font the paths resolve to, read once; paths that fail to resolve or read are left out
// (their jobs then fail with the reason, in job order).
StampFontCache loadBatchFonts(const std::vector<std::string>& fontPaths);
// The cached font, else the file read now.
[[nodiscard]] Result<StampFont> stampFontFor(const std::filesystem::path& resolved,
                                             const StampFontCache& fonts);

// Draws the stamp of one page into a page-writer document and writes it to `out`. Without a
// source the stamp is drawn alone; with one, the page is imported as a template under it.
using StampDraw =
    std::function<Status(const std::filesystem::path& out, const pageimport::PageImportRef* source,
                         const TempDir& work, double widthMM, double heightMM)>;

struct StampPageSpec {
  std::string_view workPrefix;     // "pdf-merge-numbering-": work folder and result name
  std::string_view preparePrefix;  // "numbering": the prepared files in the work folder
  std::string_view overlayName;    // "numbering-overlay.pdf"
  const char* faultFormat;         // "넘버링 적용 중 오류: %s"
  // Checks that need the prepared size (a bar that must fit), before anything is written.
  std::function<Status(double widthMM, double heightMM)> checkSize;
};

// The route names of the two writers (test seams name them).
inline constexpr std::string_view kStampOverlayRoute = "stamp-overlay";
inline constexpr std::string_view kStampTemplateRoute = "stamp-template";

// Work folder, prepared page ("페이지 준비 실패: %s", "페이지 크기가 올바르지 않습니다"), result
// reserved exclusively, overlay-first writer, registration; the one-page result item.
[[nodiscard]] Result<PageItem> stampPage(const pageops::PageOpContext& ctx, const PageItem& item,
                                         const StampPageSpec& spec, const StampDraw& draw);

// The source page as a template of `doc` drawn over the whole W x H pt page. Returns the matrix
// the source page's annotations follow. Errors: "페이지 가져오기 실패: %s", "페이지를 가져오지
// 못했습니다".
[[nodiscard]] Result<PdfMatrix> drawStampTemplate(pageimport::JoinImporter& importer,
                                                  pageimport::PageWriter& doc,
                                                  const pageimport::PageImportRef& source,
                                                  const TempDir& work, double widthMM,
                                                  double heightMM, std::string_view label);

// closePageWithAnnotations: copies the annotations of the source page (when there is one) through
// `annotationMatrix` onto the document's page, configures the layers of every file the importer
// read (the annotations' among them), then writes the document into `out`. The first error is
// returned. `out` is a stamp route's own file (the result its operation reserved, or an overlay
// in the page's private work folder): no reader has it yet, so it is written in place.
[[nodiscard]] Status closePageWithAnnotations(pageimport::JoinImporter* importer,
                                              pageimport::PageWriter& doc,
                                              const std::filesystem::path& out,
                                              const std::string& sourcePath, int sourcePage,
                                              const PdfMatrix& annotationMatrix);

// A stamp's page-writer document: one page of the prepared size and, with a source, the source
// page imported as a template under everything drawn later.
class StampCanvas {
 public:
  // Errors: those of the template import (drawStampTemplate).
  [[nodiscard]] static Result<StampCanvas> open(const pageimport::PageImportRef* source,
                                                const TempDir& work, double widthMM,
                                                double heightMM, std::string_view label);
  pageimport::PageWriter& doc() { return doc_; }
  double widthPt() const { return widthPt_; }
  double heightPt() const { return heightPt_; }
  // closePageWithAnnotations with the template's source and matrix.
  [[nodiscard]] Status close(const std::filesystem::path& out);

 private:
  StampCanvas() = default;
  pageimport::PageWriter doc_{pageimport::WriterUnit::pt};
  std::optional<pageimport::JoinImporter> importer_;
  PdfMatrix annotations_;
  std::string sourcePath_;
  int sourcePage_ = 1;
  double widthPt_ = 0;
  double heightPt_ = 0;
};

// The batch of a stamping operation over jobs {item, opts} whose options name a font: "noJobs"
// for none, each font read once for the whole batch, then pageops' page batch.
template <class Job, class StampOne>
[[nodiscard]] Result<std::vector<PageItem>> stampJobBatch(
    const pageops::PageOpContext& ctx, ProgressSink& progress, const std::vector<Job>& jobs,
    const char* noJobs, const pageops::PageBatchSpec& spec, const StampOne& stampOne,
    const pageops::PageBatchSeams& seams) {
  if (jobs.empty()) return fail(ErrorKind::invalidArgument, noJobs);
  std::vector<PageItem> items;
  std::vector<std::string> fontPaths;
  for (const Job& job : jobs) {
    items.push_back(job.item);
    fontPaths.push_back(job.opts.fontPath);
  }
  const StampFontCache fonts = loadBatchFonts(fontPaths);
  return pageops::runPageBatch(
      ctx, progress, items, spec,
      [&](size_t i, const PageItem& item) { return stampOne(item, jobs[i].opts, fonts); }, seams);
}

}  // namespace tarvex::imposition
