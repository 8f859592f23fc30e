#include "documents/save_engine_pages.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/rotation.hpp"
#include "base/trim_text.hpp"
#include "documents/save_verification.hpp"
#include "documents/structure_repair.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/visible_flatten.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::documents {
using pdf::createBlankPDF;
using pdf::describeQpdfError;
using pdf::openPdf;
using pdf::openPdfBlockRead;
using pdf::validatePDFPath;
namespace fs = std::filesystem;
namespace {

constexpr const char* kBlankItemFormat = "%d번 빈 페이지 생성 실패: %s";
constexpr const char* kBadPageNumberMessage = "페이지 번호가 올바르지 않습니다";
constexpr const char* kRepairNoteFormat = " (자동 보정 실패: %s)";
constexpr const char* kRepairedDetailFormat = "%d번: %s";
constexpr const char* kBlankDetailFormat = "%d번: %s";
constexpr const char* kBlankAfterCheckFormat =
    "%d번 페이지 준비 실패 후 빈 페이지 생성도 실패: %s (준비 오류: %s)";
constexpr const char* kBlankAfterExtractFormat =
    "%d번 페이지 추출 실패 후 빈 페이지 생성도 실패 (%s, p.%d): %s (추출 오류: %s)";
constexpr const char* kRotateFormat = "%d번 페이지 회전 실패: %s";
constexpr const char* kFlattenFormat = "%d번 페이지 표시 영역 적용 실패: %s";
constexpr const char* kColourDetailFormat = "%d번: %s";

constexpr double kDefaultWidthMM = 210;
constexpr double kDefaultHeightMM = 297;

fs::path workFile(const fs::path& workFolder, const char* stem, int64_t position) {
  return workFolder / fmt::sprintf("%s-%06d.pdf", stem, position);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The size a page that could not be read takes: what the list shows of it.
SizeMM fallbackSizeMM(const PageItem& item) {
  if (auto shown = expectedSavedDisplayMM(item)) return *shown;
  SizeMM size{item.widthMM > 0 ? item.widthMM : kDefaultWidthMM,
              item.heightMM > 0 ? item.heightMM : kDefaultHeightMM};
  const int rotation = normalizedRotation(item);
  if (rotation == 90 || rotation == 270) std::swap(size.widthMM, size.heightMM);
  return size;
}

// Turns every page of `path` clockwise by `degrees` on top of its own /Rotate. The new file is
// written beside the old one and renamed over it: qpdf reads the old one lazily.
Status rotatePdfPagesInPlace(const fs::path& path, int degrees) {
  auto opened = openPdf(path);
  if (!opened) return std::unexpected(opened.error());
  try {
    for (QPDFObjectHandle page : opened->pdf->getAllPages()) {
      QPDFPageObjectHelper(page).rotatePage(degrees, true);
    }
    fs::path turned = path;
    turned += ".turned";
    if (auto written = pageimport::writeContextFile(*opened->pdf, turned); !written) {
      std::error_code ignored;
      fs::remove(turned, ignored);
      return written;
    }
    opened.value().pdf.reset();
    std::error_code ec;
    fs::rename(turned, path, ec);
    if (ec) {
      fs::remove(turned, ec);
      return fail("회전한 페이지를 저장하지 못했습니다");
    }
    return ok();
  } catch (const std::exception& e) {
    return fail(describeQpdfError(e));
  }
}

// The page extracted for the position: from the one-pass split when it holds the page, else on
// its own from the source (the split could not write it, or the source is not a PDF it read).
Status extractPage(const std::string& source, int64_t pageNo, const fs::path& out,
                   const DirectSavePages& split, const SaveSeams& seams) {
  if (auto bySource = split.pages.find(cleanedSourcePath(source)); bySource != split.pages.end()) {
    if (auto file = bySource->second.find(pageNo); file != bySource->second.end()) {
      std::error_code ec;
      fs::copy_file(file->second, out, fs::copy_options::overwrite_existing, ec);
      if (!ec) return ok();
    }
  }
  if (seams.onSourceParsed) seams.onSourceParsed(fs::path(source));
  return pageimport::trimFileKeepingLayers(source, out, std::to_string(pageNo));
}

// A page that could not be read becomes a blank page of its shown size; its position and the
// reason go into the record. `abortMessage` builds the error when even that cannot be written.
template <class AbortMessage>
Result<fs::path> blankFallback(const PageItem& item, int64_t position, const fs::path& pageFile,
                               const std::string& reason, SavePageRecord& record,
                               AbortMessage abortMessage) {
  const SizeMM size = fallbackSizeMM(item);
  if (auto blank = createBlankPDF(pageFile, size.widthMM, size.heightMM); !blank) {
    return fail(abortMessage(blank.error().message));
  }
  record.blank.push_back(position);
  record.blankDetails.push_back(fmt::sprintf(kBlankDetailFormat, position, reason));
  record.blankSources.push_back(std::string(trimWhiteSpace(item.filePath)));
  return pageFile;
}

// Gray conversion never stops a save: a page that stays (partly) in colour is saved as it is,
// and named in the result so the user is not told it went gray.
void convertToGray(const fs::path& file, int64_t position, SavePageRecord& record) {
  const rendering::GrayConversion gray = rendering::applyPageGrayscale(file);
  std::string detail;
  if (!gray.status) {
    detail = gray.status.error().message;
  } else if (!gray.report.pagesLeftInColour.empty()) {
    rendering::ColourLeft left;
    for (const auto& page : gray.report.pagesLeftInColour) left += page.left;
    detail = rendering::describeColourLeft(left);
  } else {
    return;
  }
  recordLeftInColour(record, position, detail);
}

Status rotateStep(const fs::path& pageFile, int rotation, int64_t position) {
  if (rotation == 0) return ok();
  if (auto turned = rotatePdfPagesInPlace(pageFile, rotation); !turned) {
    return fail(fmt::sprintf(kRotateFormat, position, turned.error().message));
  }
  return ok();
}

}  // namespace

void recordLeftInColour(SavePageRecord& record, int64_t position, const std::string& detail) {
  record.leftInColour.push_back(position);
  record.colourDetails.push_back(fmt::sprintf(kColourDetailFormat, position, detail));
}

std::string cleanedSourcePath(std::string_view path) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) return {};
  return fs::path(trimmed).lexically_normal().string();
}

Result<int64_t> pdfFilePageCount(const fs::path& path) {
  // Positioned block reads: a walk over thousands of page dictionaries without a seek each.
  auto opened = openPdfBlockRead(path);
  if (!opened) return std::unexpected(opened.error());
  try {
    return static_cast<int64_t>(opened->pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return fail(describeQpdfError(e));
  }
}

Result<fs::path> prepareSavePage(const PageItem& item, int64_t position, const fs::path& workFolder,
                                 const DirectSavePages& split, const SaveSeams& seams,
                                 SavePageRecord& record) {
  const fs::path pageFile = workFile(workFolder, "page", position);
  const int rotation = normalizedRotation(item);

  if (item.isBlank) {
    const SizeMM size = blankSizeMM(item);
    const Scale scale = effectiveScale(item);
    if (auto blank = createBlankPDF(pageFile, size.widthMM * scale.x, size.heightMM * scale.y);
        !blank) {
      return fail(fmt::sprintf(kBlankItemFormat, position, blank.error().message));
    }
    if (auto turned = rotateStep(pageFile, rotation, position); !turned) {
      return std::unexpected(turned.error());
    }
    return pageFile;
  }

  Status check = validatePDFPath(item.filePath);
  if (check && item.pageNo < 1) check = fail(kBadPageNumberMessage);
  if (!check) {
    const std::string& cause = check.error().message;
    return blankFallback(item, position, pageFile, cause, record, [&](const std::string& blank) {
      return fmt::sprintf(kBlankAfterCheckFormat, position, blank, cause);
    });
  }

  const std::string source(trimWhiteSpace(item.filePath));
  if (auto extracted = extractPage(source, item.pageNo, pageFile, split, seams); !extracted) {
    const std::string cause = extracted.error().message;
    // A page some strict reader refused may come out of a copy whose structure was mended.
    const fs::path repairFile = workFile(workFolder, "repair", position);
    if (seams.onSourceParsed) seams.onSourceParsed(fs::path(source));
    auto fixes = repairFixablePDFStructure(source, repairFile);
    std::string note;
    bool repaired = false;
    if (!fixes) {
      note = fmt::sprintf(kRepairNoteFormat, fixes.error().message);
    } else if (!fixes->empty()) {
      auto again =
          pageimport::trimFileKeepingLayers(repairFile, pageFile, std::to_string(item.pageNo));
      if (again) {
        repaired = true;
      } else {
        note = fmt::sprintf(kRepairNoteFormat, again.error().message);
      }
    }
    if (!repaired) {
      return blankFallback(
          item, position, pageFile, cause + note, record, [&](const std::string& blank) {
            return fmt::sprintf(kBlankAfterExtractFormat, position,
                                fs::path(source).filename().string(), item.pageNo, blank, cause);
          });
    }
    record.repaired.push_back(position);
    record.repairDetails.push_back(
        fmt::sprintf(kRepairedDetailFormat, position, joined(*fixes, ", ")));
  }

  if (auto turned = rotateStep(pageFile, rotation, position); !turned) {
    return std::unexpected(turned.error());
  }
  fs::path file = pageFile;
  if (needsVisibleFlatten(item)) {
    // The crop window is a fraction of the page as turned, so the turn above comes first.
    const fs::path flat = workFile(workFolder, "flat", position);
    if (auto baked = pageimport::flattenVisiblePageRobust(pageFile, flat, item); !baked) {
      return fail(fmt::sprintf(kFlattenFormat, position, baked.error().message));
    }
    file = flat;
  }
  if (item.grayscale) convertToGray(file, position, record);
  return file;
}

}  // namespace tarvex::documents
