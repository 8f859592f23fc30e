/*
 * Turns a page item into a placeable PDF page with as little rewriting as the item allows.
 * preparePageImport tries its ways in a fixed order: blank page, box rewriting, direct use of the
 * source, flattening, and last materialising, with flattening after it where needed. Each way ends
 * in a path, a page number and a size in mm, naming either the source or a companion file in the
 * work folder. The order matters: direct use is right only after the box rewriting has looked for
 * a crop box stored in the file, which the item itself does not show.
 */
#include "pageimport/page_import.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/printf.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/page_number.hpp"
#include "base/rotation.hpp"
#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pdf/blank_pdf.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBadBlankSize = "빈 페이지 크기가 올바르지 않습니다";
constexpr const char* kCropNotApplied = "오려내기 영역을 적용하지 못했습니다";
constexpr const char* kNoPageSize = "페이지 크기 확인 실패";
constexpr const char* kBadPageNumber = "페이지 번호가 올바르지 않습니다";
// The %s in these formats takes the failing step's own message, so the caller learns both the step
// and its cause.
constexpr const char* kLiveWriteFormat = "메모리 페이지 쓰기 실패: %s";
constexpr const char* kExtractFormat = "페이지 추출 실패: %s";
constexpr const char* kRotateFormat = "회전 실패: %s";
constexpr const char* kNothingToImport = "가져올 페이지가 없습니다";

// A window edge this close to the page's edge is the page's edge.
constexpr double kRealWindowEdge = 1e-6;

std::string trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The name depends on folder, prefix and suffix alone, so two preparations that share a folder and
// a prefix would use the same files.
fs::path companion(const fs::path& tmpDir, std::string_view prefix, std::string_view suffix) {
  return tmpDir / (std::string(prefix) + std::string(suffix));
}

// Window edges are fractions of the page from 0 to 1. A right edge of 1.0000001 still counts as
// the page's edge, while 0.9 makes a real window.
bool realWindow(const CropWindow& w) {
  return w.left > kRealWindowEdge || w.bottom > kRealWindowEdge || w.right < 1 - kRealWindowEdge ||
         w.top < 1 - kRealWindowEdge;
}

bool scaledAtAll(const PageItem& item) {
  const Scale s = effectiveScale(item);
  return s.x != 1 || s.y != 1;
}

// Expects a normalised rotation: -90 must already have become 270, or the sides would not be
// swapped.
bool sideways(int rotation) {
  return rotation == 90 || rotation == 270;
}

// The page count of a file; nothing when it cannot be read.
std::optional<size_t> pageCountOf(const fs::path& path) {
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return std::nullopt;
  try {
    // qpdf reads the page tree only here and throws when it is damaged, so a file that opened well
    // can still end up without a count.
    return opened->pdf->getAllPages().size();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Adds `degrees` clockwise to every page's /Rotate of the file at `path`, replacing it.
Status rotateAllPages(const fs::path& path, int degrees) {
  auto opened = pdf::openPdf(path);
  if (!opened)
    return fail(opened.error().kind, fmt::sprintf(kRotateFormat, opened.error().message));
  try {
    // The flag true makes the turn relative: a page whose /Rotate is 90, turned by another 90,
    // ends at 180 and does not stay at 90.
    for (QPDFObjectHandle page : opened->pdf->getAllPages()) {
      QPDFPageObjectHelper(page).rotatePage(degrees, true);
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kRotateFormat, pdf::describeQpdfError(e)));
  }
  // The turns so far exist only in memory. A failure in the loop above therefore leaves the file
  // on disk as it was.
  if (auto st = writeContextReplacing(*opened->pdf, path); !st) {
    return fail(st.error().kind, fmt::sprintf(kRotateFormat, st.error().message));
  }
  return ok();
}

// The first page's size of `path` in mm.
Result<SizeMM> firstPageSizeMM(const fs::path& path) {
  auto dims = pdf::pdfPageDimsFile(path);
  if (!dims) return std::unexpected(dims.error());
  // Written as !(x > 0) so that a NaN side is refused too; x <= 0 would let it through.
  if (dims->empty() || !(dims->front().width > 0) || !(dims->front().height > 0)) {
    return fail(ErrorKind::damaged, kNoPageSize);
  }
  return SizeMM{units::ptToMM(dims->front().width), units::ptToMM(dims->front().height)};
}

// The page number is fixed at 1, so this fits only the one-page companions, not a page inside the
// user's file.
PageImportRef refTo(const fs::path& path, SizeMM size) {
  return PageImportRef{path.string(), 1, size.widthMM, size.heightMM};
}

}  // namespace

// The rotation tested here is the item's own. A /Rotate stored in the file does not rule out
// direct use, because the page already shows turned by it.
bool canImportPageDirectly(const PageItem& item) {
  return !item.isBlank && !item.objectEditLive && !trimmed(item.filePath).empty() &&
         item.pageNo >= 1 && !needsVisibleFlatten(item) && !item.grayscale &&
         normalizedRotation(item) == 0;
}

// Scale applies to the unturned sides, so it comes before the swap: 100 x 50 mm with scale x 2 and
// a turn of 90 gives 200 x 50, then 50 x 200.
SizeMM blankDisplaySize(const PageItem& item) {
  const Scale s = effectiveScale(item);
  const SizeMM base = blankSizeMM(item);
  SizeMM size{s.x * base.widthMM, s.y * base.heightMM};
  if (sideways(normalizedRotation(item))) std::swap(size.widthMM, size.heightMM);
  return size;
}

Result<SizeMM> pageDisplaySizeMM(const fs::path& path, const PageItem& item) {
  // Both sides must be set. With only one of them above 0 the item's size is ignored and the file
  // is measured.
  if (item.widthMM > 0 && item.heightMM > 0) {
    SizeMM size{item.widthMM, item.heightMM};
    if (sideways(normalizedRotation(item))) std::swap(size.widthMM, size.heightMM);
    return size;
  }
  auto dims = pdf::pdfPageDimsFile(path);
  if (!dims) return std::unexpected(dims.error());
  if (dims->empty()) return fail(ErrorKind::damaged, kNoPageSize);
  size_t index = 0;
  // Page 3 of three reads index 2; page 7 of three, like 0 or a negative number, keeps index 0.
  // The lower bound comes first because a negative number cast to size_t would become huge.
  if (item.pageNo >= 2 && static_cast<size_t>(item.pageNo) <= dims->size()) {
    index = static_cast<size_t>(item.pageNo) - 1;
  }
  // The file's sizes already show the page as displayed (its /Rotate applied): no swap here.
  return SizeMM{units::ptToMM((*dims)[index].width), units::ptToMM((*dims)[index].height)};
}

Status materializePageItem(const fs::path& out, const PageItem& item,
                           const PageImportOptions& options) {
  const int rotation = normalizedRotation(item);
  if (item.isBlank) {
    const Scale s = effectiveScale(item);
    const SizeMM base = blankSizeMM(item);
    if (auto st = pdf::createBlankPDF(out, s.x * base.widthMM, s.y * base.heightMM); !st) {
      return st;
    }
    // The blank page is created at its unturned size and turned through /Rotate, which matches the
    // swapped sides that blankDisplaySize reports.
    if (rotation != 0) return rotateAllPages(out, rotation);
    return ok();
  }
  if (auto st = pdf::validatePDFPath(item.filePath); !st) return st;
  if (item.pageNo < 1) return std::unexpected(pageOutOfRange(kBadPageNumber));
  if (options.liveObjectEditBytes) {
    // The callback decides, not the item's objectEditLive flag. When it answers nothing, the page
    // is extracted from its file like any other.
    if (std::optional<std::string> live = options.liveObjectEditBytes(item)) {
      // The workspace's page already is what the user sees: no turn and no gray on top.
      if (auto st = replaceFileContents(out, *live); !st) {
        return fail(st.error().kind, fmt::sprintf(kLiveWriteFormat, st.error().message));
      }
      return ok();
    }
  }
  const std::string file = trimmed(item.filePath);
  const Status extracted =
      options.extractPage
          ? options.extractPage(file, static_cast<int>(item.pageNo), out)
          : trimFileKeepingLayers(file, out, std::array{static_cast<int>(item.pageNo)});
  if (!extracted)
    return fail(extracted.error().kind, fmt::sprintf(kExtractFormat, extracted.error().message));
  // Turn and gray come after the extraction because both rewrite `out` in place; by now it is a
  // copy, and the user's file stays as it is.
  if (rotation != 0) {
    if (auto st = rotateAllPages(out, rotation); !st) return st;
  }
  if (item.grayscale) {
    // A failed conversion restores the file's bytes: the page stays in colour, as the user's
    // other pages do when their conversion fails.
    (void)rendering::applyPageGrayscale(out);
  }
  return ok();
}

Result<SizeMM> flattenVisiblePageFromItem(const fs::path& out, const PageItem& item,
                                          const PageImportOptions& options) {
  if (!item.objectEditLive) {
    return flattenVisiblePageForJoinPage(trimmed(item.filePath), out, static_cast<int>(item.pageNo),
                                         item, options.flatten);
  }
  const fs::path live = out.string() + ".object-edit.pdf";
  TempFile liveOwner(live);  // removed on every way out
  if (auto st = materializePageItem(live, item, options); !st) return std::unexpected(st.error());
  // The copy keeps the item's window and scale but reads page 1 of the live file, which holds that
  // page alone. With the flag cleared it counts as an ordinary page of a file.
  PageItem copy = item;
  copy.filePath = live.string();
  copy.pageNo = 1;
  copy.objectEditLive = false;
  return flattenVisiblePageForJoinPage(live, out, 1, copy, options.flatten);
}

FastVisibleImport fastVisiblePageImport(VisibleInfoStore& geometry, const fs::path& tmpDir,
                                        std::string_view prefix, const PageItem& item,
                                        const PageImportOptions& options) {
  // An empty result, with neither `ref` nor `fatal`, means that this way does not apply, and the
  // caller goes on to the next one.
  FastVisibleImport result;
  const std::string file = trimmed(item.filePath);
  if (item.isBlank || item.objectEditLive || item.grayscale || file.empty() || item.pageNo < 1 ||
      normalizedRotation(item) != 0 || scaledAtAll(item)) {
    return result;
  }
  const CropWindow window = cropWindow(item);
  const bool windowed = realWindow(window);
  const int pageNo = static_cast<int>(item.pageNo);
  const bool native = options.hasNativeCropBox ? options.hasNativeCropBox(file, pageNo)
                                               : pageHasNativeCropBox(geometry, file, pageNo);
  if (!windowed && !native) return result;
  // A failed window alone is not fatal, since flattening can still bake it. With a crop box in the
  // file it is, because a later step could hand out the page as if nothing had gone wrong.
  auto failed = [&](Error error) {
    result.fatal = native;
    result.error = std::move(error);
    return result;
  };

  fs::path source = file;
  const std::optional<size_t> count = pageCountOf(file);
  // The box steps below work on a file of one page. A source that already has just one page is
  // read in place and saves the "-vis.pdf" copy; an unreadable count leads to the extraction,
  // whose error then tells why.
  if (!count || *count != 1 || item.pageNo > 1) {
    source = companion(tmpDir, prefix, "-vis.pdf");
    if (auto st = trimFileKeepingLayers(file, source, std::array{static_cast<int>(item.pageNo)});
        !st) {
      return failed(st.error());
    }
  }

  // /Rotate 45 reads as upright here as everywhere (base/rotation.hpp).
  const int r = normalizeRotation(pageRotateDegrees(source));
  // Nothing is marked as failed here. A window on a turned page refers to the page as it shows,
  // and flattening handles that.
  if (!native && r != 0) return result;  // the later steps bake the turn
  if (native) {
    const fs::path turned = companion(tmpDir, prefix, "-vis-rot.pdf");
    if (r != 0) {
      if (auto st = physicalizePageCropBox(source, turned); !st) return failed(st.error());
      source = turned;
    } else {
      const fs::path promoted = companion(tmpDir, prefix, "-vis-box.pdf");
      // Promoting the crop box is tried only on an upright page, and physicalising takes over when
      // it fails. A turned page went straight to physicalising above.
      if (promoteCropBoxToMediaBox(source, promoted)) {
        source = promoted;
      } else if (auto st = physicalizePageCropBox(source, turned); st) {
        source = turned;
      } else {
        return failed(st.error());
      }
    }
  }
  // The window comes after the file's crop box because its fractions refer to the visible page: a
  // 100 x 100 pt crop box with a window over the upper half leaves 100 x 50 pt.
  if (windowed) {
    const fs::path cut = companion(tmpDir, prefix, "-vis-crop.pdf");
    // Both croppers write to the same path, and the qpdf one runs only when the first reports
    // failure.
    if (!cropSinglePageByRatios(source, cut, window.left, window.bottom, window.right,
                                window.top)) {
      if (auto st = cropPageByRatiosQpdf(source, cut, window.left, window.bottom, window.right,
                                         window.top);
          !st) {
        return failed(st.error());
      }
    }
    source = cut;
  }
  // The size is measured on the finished file, so it includes whatever the box steps did.
  auto size = firstPageSizeMM(source);
  if (!size) return failed(size.error());
  result.ref = refTo(source, *size);
  return result;
}

Result<PageImportRef> preparePageImport(VisibleInfoStore& geometry, const fs::path& tmpDir,
                                        std::string_view prefix, const PageItem& item,
                                        const PageImportOptions& options) {
  if (item.isBlank) {
    const fs::path blank = companion(tmpDir, prefix, "-blank.pdf");
    if (auto st = materializePageItem(blank, item, options); !st)
      return std::unexpected(st.error());
    const SizeMM size = blankDisplaySize(item);
    // The finite check is needed besides the sign check, because infinity is greater than 0.
    if (!(size.widthMM > 0) || !(size.heightMM > 0) || !std::isfinite(size.widthMM) ||
        !std::isfinite(size.heightMM)) {
      return fail(ErrorKind::invalidArgument, kBadBlankSize);
    }
    return refTo(blank, size);
  }

  // Must run before the direct use below: a crop box in the file is not part of the item, so
  // canImportPageDirectly would accept such a page and its box would go unapplied.
  FastVisibleImport fast = fastVisiblePageImport(geometry, tmpDir, prefix, item, options);
  if (fast.ref) return *fast.ref;
  // The answer carries the fixed message; the step's own error stays behind in fast.error.
  if (fast.fatal) return fail(ErrorKind::failed, kCropNotApplied);

  if (canImportPageDirectly(item)) {
    const std::string file = trimmed(item.filePath);
    auto size = pageDisplaySizeMM(file, item);
    if (!size) return std::unexpected(size.error());
    return PageImportRef{file, static_cast<int>(item.pageNo), size->widthMM, size->heightMM};
  }

  const bool flatten = needsVisibleFlatten(item);
  const fs::path flat = companion(tmpDir, prefix, "-flat.pdf");
  // This shortcut flattens straight from the source, so it is open only to items without gray or
  // turn; those must be materialised first.
  if (!item.grayscale && normalizedRotation(item) == 0 && flatten) {
    // A failure here is no failure of the preparation: materialising below takes over.
    auto size = flattenVisiblePageFromItem(flat, item, options);
    if (size && size->widthMM > 0 && size->heightMM > 0) {
      return refTo(flat, SizeMM{size->widthMM, size->heightMM});
    }
  }

  const fs::path src = companion(tmpDir, prefix, "-src.pdf");
  if (auto st = materializePageItem(src, item, options); !st) return std::unexpected(st.error());
  if (flatten) {
    // Reads the materialised copy, in which turn and gray are already baked, and writes to the
    // same "-flat.pdf" that the shortcut above may have tried.
    auto size = flattenVisiblePageRobust(src, flat, item, options.flatten);
    if (!size) return std::unexpected(size.error());
    return refTo(flat, SizeMM{size->widthMM, size->heightMM});
  }
  // The copy has one page while item.pageNo may still be 3. pageDisplaySizeMM falls back to the
  // first page for such a number, which is the right one here.
  auto size = pageDisplaySizeMM(src, item);
  if (!size) return std::unexpected(size.error());
  return refTo(src, *size);
}

Result<PageImportRef> ensureSinglePageImport(const PageImportRef& ref, const fs::path& tmpDir,
                                             std::string_view prefix) {
  if (trimmed(ref.path).empty() || ref.pageNo < 1 || !(ref.widthMM > 0) || !(ref.heightMM > 0)) {
    return fail(ErrorKind::empty, kNothingToImport);
  }
  if (ref.pageNo == 1) {
    const std::optional<size_t> count = pageCountOf(ref.path);
    // An unreadable count does not end the call: the flattening below meets the same file and its
    // error is returned.
    if (count && *count < 2) return ref;
  }
  const fs::path one = companion(tmpDir, prefix, "-one.pdf");
  // Window, scale and turn keep their defaults, so the whole page is placed at the reference's
  // size.
  PageItem whole;
  whole.filePath = ref.path;
  whole.pageNo = ref.pageNo;
  whole.widthMM = ref.widthMM;
  whole.heightMM = ref.heightMM;
  auto size = flattenVisiblePageForJoinPage(ref.path, one, ref.pageNo, whole);
  if (!size) return std::unexpected(size.error());
  std::error_code ec;
  // Success of the flattening alone is not taken as proof of a file. When the check itself fails,
  // `ec` holds the reason; when the file is just absent, `ec` is empty and the standard message
  // stands in.
  if (!fs::exists(one, ec)) {
    return fail(
        ErrorKind::fileSystem,
        ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  return PageImportRef{one.string(), 1, size->widthMM, size->heightMM};
}

}  // namespace tarvex::pageimport
