/*
 * Answers a request to open a PDF with a path whose pages carry no visible crop of their own. The
 * path is validated and cleaned, then the stored geometry decides: a file that needs nothing goes
 * back under its own path, and any other is baked into a new file in the private folder. That file
 * is registered with the app before its pages are counted.
 */
#include "pageimport/crop_boxes_operations.hpp"

#include <exception>
#include <filesystem>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "core/document_cache.hpp"
#include "core/visible_info_store.hpp"
#include "core/working_files.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPageCountFailed = "PDF 페이지 수 확인 실패: %s";
constexpr const char* kResultFileFailed = "오려내기 적용 임시 파일 생성 실패: %s";
constexpr const char* kResultCheckFailed = "오려내기 적용 결과 확인 실패: %s";
constexpr const char* kAppliedMessage =
    "Acrobat 오려내기(CropBox) %d페이지를 실제 오려내기로 적용했습니다.";
constexpr std::string_view kResultPrefix = "pdf-merge-crop-bake-";

// The page count from the stored geometry when it knows the file, else counted by qpdf.
Result<int> pageCountOf(const fs::path& path) {
  // An entry without page sizes says nothing about the count, so it falls through to qpdf as an
  // unknown file does.
  if (auto info = visibleInfoStore().fileVisibleInfo(path.string());
      info && !(*info)->dims.empty()) {
    return static_cast<int>((*info)->dims.size());
  }
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return std::unexpected(opened.error());
  try {
    return static_cast<int>(opened->pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return fail(pdf::describeQpdfError(e));
  }
}

}  // namespace

Result<SaveResult> EnsurePhysicalCropBoxes(App& app, std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const fs::path cleaned = fs::path(std::string(trimCachePath(path))).lexically_normal();

  auto needed = pdfNeedsPhysicalCropBake(cleaned);
  if (!needed) return std::unexpected(needed.error());
  if (!*needed) {
    auto count = pageCountOf(cleaned);
    if (!count) return fail(fmt::sprintf(kPageCountFailed, count.error().message));
    return SaveResult{true, cleaned.string(), *count, ""};
  }

  // The result is created exclusively in the private folder and written in place there: a name
  // reserved, deleted and reused later could be taken by someone else in between.
  auto created = createUniqueFile(kResultPrefix, ".pdf");
  if (!created) return fail(fmt::sprintf(kResultFileFailed, created.error().message));
  // The guard owns the file until release(), so a failed bake returns with nothing registered in
  // the app.
  TempFile result(*created);
  auto baked = bakePhysicalCropBoxes(cleaned, result.path());
  if (!baked) return std::unexpected(baked.error());
  const fs::path resultPath = result.release();
  registerEditResultPDF(app, resultPath.string());

  // Counting comes after the registration: if the result cannot be read back, the caller gets an
  // error, but the file is already listed for clean-up.
  auto count = pageCountOf(resultPath);
  if (!count) return fail(fmt::sprintf(kResultCheckFailed, count.error().message));
  return SaveResult{true, resultPath.string(), *count, fmt::sprintf(kAppliedMessage, *baked)};
}

void registerCropBoxOperations(OperationTable& table) {
  table.add("EnsurePhysicalCropBoxes", {"path"}, &EnsurePhysicalCropBoxes);
}

}  // namespace tarvex::pageimport
