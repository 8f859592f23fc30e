#include "documents/save_engine_pages.hpp"

#include <functional>
#include <memory>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/page_number.hpp"
#include "base/rotation.hpp"
#include "base/trim_text.hpp"
#include "documents/save_verification.hpp"
#include "documents/structure_repair.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/visible_flatten.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::documents {
using pdf::describeQpdfError;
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

std::shared_ptr<pdf::OpenedPdf> heldInMemory(std::unique_ptr<QPDF> document) {
  auto held = std::make_shared<pdf::OpenedPdf>();
  held->pdf = std::move(document);
  held->builtInMemory = true;
  return held;
}

// Turns the document's one page clockwise by `degrees` on top of its own /Rotate.
Status turnPage(QPDF& document, int degrees, int64_t position) {
  if (degrees == 0) return ok();
  try {
    QPDFPageObjectHelper(document.getAllPages().front()).rotatePage(degrees, true);
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::sprintf(kRotateFormat, position, describeQpdfError(e)));
  }
}

// Writes a page held in memory into its work file, for a step that only works on files.
Status writePageFile(QPDF& document, const fs::path& file, const SaveSeams& seams) {
  if (auto written = pageimport::writeContextFile(document, file); !written) return written;
  if (seams.onPageFileWritten) seams.onPageFileWritten(file);
  return ok();
}

// Page `pageNo` of the file, standing alone once its parse here is let go.
Result<std::unique_ptr<QPDF>> cutPageFromFile(const fs::path& file, int pageNo) {
  auto opened = openPdfBlockRead(file);
  if (!opened) return std::unexpected(opened.error());
  return pageimport::extractPageDocument(*opened->pdf, pageNo);
}

// Page `pageNo` of `source` as a document of its own: cut from the one-pass parse when it holds
// the source (its streams still read from that parse, which the save keeps until the merge has
// written), else from a parse of its own (the one pass could not read the file), standing alone.
// A page for the merge in memory leaves its layers to the merge, which points them back at the
// source's own; a page written into a one-page file and read back later must carry its layers'
// configuration itself.
Result<std::unique_ptr<QPDF>> cutPage(const std::string& source, int64_t pageNo,
                                      const DirectSavePages& split, const SaveSeams& seams,
                                      pageimport::CutLayers layers) {
  const int page = static_cast<int>(pageNo);
  if (auto parsed = split.parsed.find(cleanedSourcePath(source)); parsed != split.parsed.end()) {
    if (auto cut =
            pageimport::cutPagesDocument(*parsed->second->pdf, std::span(&page, 1), layers)) {
      return cut;
    }
  }
  if (seams.onSourceParsed) seams.onSourceParsed(fs::path(source));
  return cutPageFromFile(source, page);
}

// A page that could not be read becomes a blank page of its shown size; its position and the
// reason go into the record. `abortMessage` builds the error when even that cannot be made.
template <class AbortMessage>
Result<PreparedSavePage> blankFallback(const PageItem& item, int64_t position,
                                       const fs::path& pageFile, const std::string& reason,
                                       SavePageRecord& record, AbortMessage abortMessage) {
  const SizeMM size = fallbackSizeMM(item);
  auto blank = pdf::blankPdfDocument(size.widthMM, size.heightMM);
  if (!blank) return fail(blank.error().kind, abortMessage(blank.error().message));
  record.blank.push_back(position);
  record.blankDetails.push_back(fmt::sprintf(kBlankDetailFormat, position, reason));
  record.blankSources.push_back(std::string(trimWhiteSpace(item.filePath)));
  return PreparedSavePage{.file = pageFile, .document = heldInMemory(std::move(*blank))};
}

// What the gray conversion left in colour, in the user's words; empty when all turned gray.
std::string colourLeftDetail(const rendering::GrayReport& report) {
  if (report.pagesLeftInColour.empty()) return {};
  rendering::ColourLeft left;
  for (const auto& page : report.pagesLeftInColour) left += page.left;
  return rendering::describeColourLeft(left);
}

// Gray conversion never stops a save: a page that stays (partly) in colour is saved as it is,
// and named in the result so the user is not told it went gray.
void convertFileToGray(const fs::path& file, int64_t position, SavePageRecord& record) {
  const rendering::GrayConversion gray = rendering::applyPageGrayscale(file);
  const std::string detail =
      gray.status ? colourLeftDetail(gray.report) : gray.status.error().message;
  if (!detail.empty()) recordLeftInColour(record, position, detail);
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
    return fail(pdf::qpdfError(e).kind, describeQpdfError(e));
  }
}

Result<PreparedSavePage> prepareSavePage(const PageItem& item, int64_t position,
                                         const fs::path& workFolder, const DirectSavePages& split,
                                         const SaveSeams& seams, SavePageRecord& record) {
  const fs::path pageFile = workFile(workFolder, "page", position);
  const int rotation = normalizedRotation(item);

  if (item.isBlank) {
    const SizeMM size = blankSizeMM(item);
    const Scale scale = effectiveScale(item);
    auto blank = pdf::blankPdfDocument(size.widthMM * scale.x, size.heightMM * scale.y);
    if (!blank)
      return fail(blank.error().kind,
                  fmt::sprintf(kBlankItemFormat, position, blank.error().message));
    if (auto turned = turnPage(**blank, rotation, position); !turned) {
      return std::unexpected(turned.error());
    }
    return PreparedSavePage{.file = pageFile, .document = heldInMemory(std::move(*blank))};
  }

  Status check = validatePDFPath(item.filePath);
  if (check && item.pageNo < 1) check = std::unexpected(pageOutOfRange(kBadPageNumberMessage));
  if (!check) {
    const std::string& cause = check.error().message;
    return blankFallback(item, position, pageFile, cause, record, [&](const std::string& blank) {
      return fmt::sprintf(kBlankAfterCheckFormat, position, blank, cause);
    });
  }

  const std::string source(trimWhiteSpace(item.filePath));
  // How the page is cut again when a later step has to start over from the source's page.
  std::function<Result<std::unique_ptr<QPDF>>(pageimport::CutLayers)> recut =
      [&](pageimport::CutLayers layers) {
        return cutPage(source, item.pageNo, split, seams, layers);
      };
  const fs::path repairFile = workFile(workFolder, "repair", position);
  auto cut = recut(pageimport::CutLayers::leaveToMerge);
  if (!cut) {
    const std::string cause = cut.error().message;
    // A page some strict reader refused may come out of a copy whose structure was mended.
    if (seams.onSourceParsed) seams.onSourceParsed(fs::path(source));
    auto fixes = repairFixablePDFStructure(source, repairFile);
    std::string note;
    if (!fixes) {
      note = fmt::sprintf(kRepairNoteFormat, fixes.error().message);
    } else if (!fixes->empty()) {
      recut = [&repairFile, &item](pageimport::CutLayers) {
        return cutPageFromFile(repairFile, static_cast<int>(item.pageNo));
      };
      cut = recut(pageimport::CutLayers::leaveToMerge);
      if (!cut) note = fmt::sprintf(kRepairNoteFormat, cut.error().message);
    }
    if (!cut || !fixes || fixes->empty()) {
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

  // The page turned and baked to its crop window and scale in memory. Only a page that bake fails
  // on (content it cannot rewrite, say) goes through the file-based flattening, which can still
  // draw it whole as a form.
  auto bake = [&](std::unique_ptr<QPDF> page) -> Result<PreparedSavePage> {
    if (auto turned = turnPage(*page, rotation, position); !turned) {
      return std::unexpected(turned.error());
    }
    if (!needsVisibleFlatten(item)) {
      return PreparedSavePage{.file = pageFile, .document = heldInMemory(std::move(page))};
    }
    // The crop window is a fraction of the page as turned, so the turn above comes first.
    if (seams.bakeInMemory ? seams.bakeInMemory(*page, item)
                           : pageimport::flattenPageInDocument(*page, item).has_value()) {
      return PreparedSavePage{.file = pageFile, .document = heldInMemory(std::move(page))};
    }
    // The refused or failed bake may have changed the page: the file route starts afresh.
    auto fresh = recut(pageimport::CutLayers::configure);
    if (!fresh)
      return fail(fresh.error().kind,
                  fmt::sprintf(kFlattenFormat, position, fresh.error().message));
    if (auto turned = turnPage(**fresh, rotation, position); !turned) {
      return std::unexpected(turned.error());
    }
    if (auto written = writePageFile(**fresh, pageFile, seams); !written) {
      return fail(written.error().kind,
                  fmt::sprintf(kFlattenFormat, position, written.error().message));
    }
    const fs::path flat = workFile(workFolder, "flat", position);
    if (auto baked = pageimport::flattenVisiblePageRobust(pageFile, flat, item); !baked) {
      return fail(baked.error().kind,
                  fmt::sprintf(kFlattenFormat, position, baked.error().message));
    }
    if (seams.onPageFileWritten) seams.onPageFileWritten(flat);
    return PreparedSavePage{.file = flat, .document = nullptr};
  };

  auto prepared = bake(std::move(*cut));
  if (!prepared || !item.grayscale) return prepared;
  if (!prepared->document) {
    convertFileToGray(prepared->file, position, record);
    return prepared;
  }
  auto gray = rendering::convertDocumentToGray(*prepared->document->pdf);
  if (gray) {
    if (std::string left = colourLeftDetail(*gray); !left.empty()) {
      recordLeftInColour(record, position, left);
    }
    return prepared;
  }
  // A half-converted page is never saved: the page goes in colour, and says why.
  recordLeftInColour(record, position, gray.error().message);
  auto again = recut(pageimport::CutLayers::leaveToMerge);
  if (!again)
    return fail(again.error().kind, fmt::sprintf(kFlattenFormat, position, again.error().message));
  return bake(std::move(*again));
}

}  // namespace tarvex::documents
