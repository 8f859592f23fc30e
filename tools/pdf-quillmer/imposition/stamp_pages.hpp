// What the stamping operations share (serial numbers, page numbers, rectangles with text): the
// colour and alignment readings, the one-page job from page item to registered result, the
// overlay-first writer with its template fallback, the closing step that carries annotations and
// layers over, and the batch that splits multi-page sources once and stamps four pages at a time.
//
// A stamp is drawn alone into a one-page PDF of the prepared page's size and merged onto the page
// at object level; when the merge refuses the page (turned, /UserUnit, its own crop box) the
// page is redrawn from an imported template with the stamp on top. Only the fallback's failure is
// reported. Results are created exclusively in the private temporary folder and kept once
// registered; every failure removes them.
// Thread rules: a job owns its work folder, result and page-writer documents; the batch's split
// files are only read by the jobs. Progress is reported without any lock held.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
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
#include "pageops/page_operation.hpp"

namespace tarvex::imposition {

inline constexpr double kPtPerMM = 72.0 / 25.4;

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

// closePageWithAnnotations: writes the document to `out`, copies the annotations of the source
// page (when there is one) through `annotationMatrix`, then restores the layers of every file
// the importer read. The first error is returned.
[[nodiscard]] Status closePageWithAnnotations(const pageimport::JoinImporter* importer,
                                              pageimport::PageWriter& doc,
                                              const std::filesystem::path& out,
                                              const std::string& sourcePath, int sourcePage,
                                              const PdfMatrix& annotationMatrix);

// The pre-extraction's two services, replaceable in tests.
struct StampSourceSeams {
  // The page count of a file, asked once per path; below 2 (or unreadable) is not multi-page.
  std::function<int(const std::string& path)> pageCount;
  std::function<Result<std::map<int, std::filesystem::path>>(const std::filesystem::path& src,
                                                             std::span<const int> pages,
                                                             const std::filesystem::path& outDir)>
      extract;
};

// The items with every page of a multi-page source pointed at a one-page file of that page in
// `splitDir`, each source split once; a source that fails to split keeps its items as they were.
std::vector<PageItem> prepareStampJobSources(const pageops::PageOpContext& ctx,
                                             std::vector<PageItem> items,
                                             const std::filesystem::path& splitDir,
                                             const StampSourceSeams& seams = {});

struct StampBatchSpec {
  std::string_view splitPrefix;  // "pdf-merge-numbering-src-"
  const char* progressFormat;    // "넘버링 중… (%d/%d)"
  const char* failedFormat;      // "%d페이지 넘버링 실패"
};

// Splits the sources, then runs `job(i, item)` on at most four workers over the prepared items;
// progress as phase "work". On a failure every result made is deleted and the first recorded
// failure comes back as "<failedFormat>: cause" with its 1-based position.
[[nodiscard]] Result<std::vector<PageItem>> runStampBatch(
    const pageops::PageOpContext& ctx, ProgressSink& progress, const std::vector<PageItem>& items,
    const StampBatchSpec& spec, const std::function<Result<PageItem>(size_t, const PageItem&)>& job,
    const StampSourceSeams& seams = {});

}  // namespace tarvex::imposition
