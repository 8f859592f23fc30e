/*
 * Fills the /Thumb entry of PDF pages from a list of page items, matched by position: item 0
 * describes page 1. A picture held by the item wins; without one, a page shown unedited can take
 * over its source page's thumbnail, turned into JPEG if needed. One pass does this on an open
 * document and leaves the writing to its caller; a wrapper opens a file, runs that pass and
 * replaces the file through a temporary one.
 */
#include "rendering/saved_thumbnails.hpp"

#include <fmt/printf.h>

#include <map>
#include <memory>
#include <optional>

#include "base/base64_text.hpp"
#include "base/page_number.hpp"
#include "base/rotation.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/jpeg_codec.hpp"
#include "pdf/jpeg_header.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/verified_output.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_image_extract.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kOpenFailed = "썸네일 기록용 PDF 열기 실패";
constexpr const char* kListAttachFormat = "%d페이지 목록 썸네일 기록 실패: %s";
constexpr const char* kSourceAttachFormat = "%d페이지 기존 썸네일 유지 실패: %s";
constexpr const char* kTempFailed = "썸네일 임시 파일 생성 실패";
constexpr const char* kWriteFailed = "썸네일 포함 PDF 저장 실패";
constexpr size_t kMinThumbnailBytes = 3;
// A list thumbnail is a small picture; a bigger one is not what the page sends.
constexpr size_t kMaxThumbnailSampleBytes = size_t{64} << 20;

std::string trimmedText(std::string_view text) {
  const size_t start = text.find_first_not_of(kAsciiWhiteSpace);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kAsciiWhiteSpace);
  return std::string(text.substr(start, end - start + 1));
}

// The JPEG is one a PDF viewer can show through DCTDecode and that decodes to its end.
bool jpegUsable(std::string_view jpeg) {
  auto header = pdf::readJpegHeader(jpeg);
  if (!header || !pdf::jpegEmbeddableInPdf(*header)) return false;
  // The pixels are thrown away: only success matters, and the original bytes are what gets
  // embedded. The header test runs first, so a picture that cannot be embedded is not decoded.
  return pdf::decodeJpeg(jpeg, {}, kMaxThumbnailSampleBytes).has_value();
}

// existingPageThumbJPEG: the source page's /Thumb as JPEG bytes, or nothing.
std::optional<std::string> existingPageThumbJPEG(QPDF& pdf, int64_t pageNo) {
  auto answer = extractEmbeddedPageThumbnail(pdf, pageNo);
  if (!answer || !answer->found) return std::nullopt;
  auto bytes = decodeBase64(answer->thumbnail.dataBase64);
  if (!bytes || bytes->empty()) return std::nullopt;
  const std::string& type = answer->thumbnail.mimeType;
  // JPEG bytes pass through unchanged, which costs no quality; other types are decoded and encoded
  // again because attachPageThumbImage accepts JPEG only.
  if (type.find("jpeg") != std::string::npos || type.find("jpg") != std::string::npos) {
    return jpegUsable(*bytes) ? std::optional(std::move(*bytes)) : std::nullopt;
  }
  auto pixels = decodeImageFile(*bytes);
  if (!pixels) return std::nullopt;
  auto jpeg = encodeJpegFile(*pixels, kSourceThumbnailJpegQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

bool pageDictHasThumb(QPDF& pdf, int64_t pageNo) {
  try {
    const auto& pages = pdf.getAllPages();
    if (!isPageOf(pageNo, pages.size())) return false;
    QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
    return page.hasKey("/Thumb");
  } catch (const std::exception&) {
    return false;
  }
}

Status writePDFContextFile(QPDF& pdf, const std::filesystem::path& path) {
  auto created = createUniqueFileCode(path.parent_path(), ".pdf-thumb-", ".pdf");
  if (!created)
    return failWrapped(kTempFailed, pdf::fileError(path.parent_path(), created.error()));
  TempFile tmp(*created);
  if (auto written = pdf::writePdf(pdf, tmp.path(), {.forImporter = true}); !written) {
    return failWrapped(kWriteFailed, written.error());
  }
  if (auto replaced = pdf::replaceVerifiedOutput(tmp.path(), path); !replaced) return replaced;
  // The guard gives up the file only after a successful replacement; on the earlier returns it
  // still owns it.
  tmp.release();
  return ok();
}

}  // namespace

// Each condition rules out a missing source or a changed look: a turn, gray conversion, object
// edit or content to be flattened would make the source's picture wrong.
bool existingPageThumbReusable(const PageItem& item) {
  return !item.isBlank && !trimmedText(item.filePath).empty() && item.pageNo > 0 &&
         normalizeRotation(item.rotation) == 0 && !item.grayscale && !item.objectEditLive &&
         item.objectEditRev == 0 && !needsVisibleFlatten(item);
}

// Answers yes on text that is merely not blank, without decoding it. Base64 of three bytes
// therefore gives true here and still attaches nothing from that text later.
bool savedPageThumbnailsNeeded(std::span<const PageItem> items) {
  for (const PageItem& item : items) {
    if (!trimmedText(item.thumbnailJpeg).empty() || existingPageThumbReusable(item)) return true;
  }
  return false;
}

// Bad base64 and too few bytes both come back empty, which the attach pass treats as no list
// picture, so it may still turn to the source. Text that decodes but is no JPEG is returned and
// gets counted as skipped there.
std::string decodeThumbnailJPEG(std::string_view text) {
  auto bytes = decodeBase64(trimmedText(text));
  if (!bytes || bytes->size() <= kMinThumbnailBytes) return {};
  return std::move(*bytes);
}

Status attachPageThumbImage(QPDF& pdf, int64_t pageNo, std::string_view jpeg) {
  auto header = pdf::readJpegHeader(jpeg);
  if (!header) return std::unexpected(header.error());
  if (!pdf::jpegEmbeddableInPdf(*header)) {
    return fail(ErrorKind::unsupported, "PDF에 넣을 수 없는 JPEG입니다");
  }
  try {
    const auto& pages = pdf.getAllPages();
    if (!isPageOf(pageNo, pages.size())) {
      return std::unexpected(pageOutOfRange("페이지 번호가 범위를 벗어났습니다"));
    }
    const char* space = header->components == 1   ? "/DeviceGray"
                        : header->components == 4 ? "/DeviceCMYK"
                                                  : "/DeviceRGB";
    // The inverted /Decode has four pairs, one for each CMYK component, and maps a stored 0 to 1
    // and the maximum to 0.
    std::string dict = fmt::sprintf(
        "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
        "/BitsPerComponent 8 /Filter /DCTDecode%s >>",
        header->width, header->height, space,
        pdf::jpegNeedsInvertedDecode(*header) ? " /Decode [1 0 1 0 1 0 1 0]" : "");
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, std::string(jpeg));
    stream.replaceDict(QPDFObjectHandle::parse(dict));
    QPDFObjectHandle page = pages[static_cast<size_t>(pageNo - 1)];
    // PDF requires streams to be indirect objects. Setting the key replaces an earlier /Thumb of
    // the page.
    page.replaceKey("/Thumb", pdf.makeIndirectObject(stream));
    return ok();
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
}

// Unreadable pictures and sources only pass over their page, but a failed attach ends the pass
// with an error and leaves earlier pages changed in memory.
Result<SavedThumbnailCount> attachSavedPageThumbnails(QPDF& pdf, std::span<const PageItem> items,
                                                      SavedPagesOrigin origin) {
  SavedThumbnailCount count;
  if (!savedPageThumbnailsNeeded(items)) return count;
  // Keeps each source open for the whole pass, so many pages from one file open it once; a failed
  // open is remembered too and not tried again.
  std::map<std::string, std::unique_ptr<pdf::OpenedPdf>> sources;  // null: unreadable
  for (size_t i = 0; i < items.size(); ++i) {
    const PageItem& item = items[i];
    const auto pageNo = static_cast<int64_t>(i + 1);
    std::string jpeg = decodeThumbnailJPEG(item.thumbnailJpeg);
    if (!jpeg.empty()) {
      // A picture the page drew but the codecs cannot read only costs this page its thumbnail.
      if (!jpegUsable(jpeg)) {
        // There is no fallback to the source here: the page keeps whatever /Thumb it already had.
        ++count.skipped;
        continue;
      }
      if (auto attached = attachPageThumbImage(pdf, pageNo, jpeg); !attached) {
        return fail(attached.error().kind,
                    fmt::sprintf(kListAttachFormat, pageNo, attached.error().message));
      }
      ++count.written;
      continue;
    }
    // A thumbnail already on the page stays and is not counted as written.
    if (!existingPageThumbReusable(item) || pageDictHasThumb(pdf, pageNo)) continue;
    // The page is its source's page as copied: without a thumbnail here, it has none there.
    if (origin == SavedPagesOrigin::copiedFromItems) continue;
    const std::string source = trimmedText(item.filePath);
    auto it = sources.find(source);
    if (it == sources.end()) {
      auto read = pdf::openPdf(source);
      it = sources
               .emplace(source, read ? std::make_unique<pdf::OpenedPdf>(std::move(*read)) : nullptr)
               .first;
    }
    if (!it->second) continue;
    auto kept = existingPageThumbJPEG(*it->second->pdf, item.pageNo);
    // A source page without a usable thumbnail counts neither as written nor as skipped.
    if (!kept || kept->empty()) continue;
    if (auto attached = attachPageThumbImage(pdf, pageNo, *kept); !attached) {
      return fail(attached.error().kind,
                  fmt::sprintf(kSourceAttachFormat, pageNo, attached.error().message));
    }
    ++count.written;
  }
  return count;
}

Result<SavedThumbnailCount> applySavedPageThumbnails(const std::filesystem::path& savedPath,
                                                     std::span<const PageItem> items) {
  if (!savedPageThumbnailsNeeded(items)) return SavedThumbnailCount{};
  auto opened = pdf::openPdf(savedPath);
  if (!opened) return failWrapped(kOpenFailed, opened.error());
  QPDF& pdf = *opened->pdf;
  auto count = attachSavedPageThumbnails(pdf, items);
  // Passes an error on, and with nothing attached returns before the write, so the file's bytes
  // stay as they were.
  if (!count || count->written == 0) return count;
  // qpdf can still be reading objects from savedPath while it writes, so the output must be a
  // different file until it is complete.
  if (auto written = writePDFContextFile(pdf, savedPath); !written) {
    return std::unexpected(written.error());
  }
  return count;
}

}  // namespace tarvex::rendering
