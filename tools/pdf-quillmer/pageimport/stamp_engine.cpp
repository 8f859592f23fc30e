/*
 * Puts a drawn one-page overlay on top of an existing page by editing PDF objects in memory. The
 * target is cut down to one page, read whole and checked for shape and size. The overlay's
 * resources then move into it under names that do not clash, and its content is rewritten to
 * match, shifted to the page's corner, shielded from the graphics state the old content leaves
 * behind, and appended. The order matters, since each step works on the text the step before
 * returned. The output file is not written before the last step.
 */
#include "pageimport/stamp_engine.hpp"

#include <array>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "base/trim_text.hpp"
#include "base/units.hpp"
#include "pageimport/content_scan.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/object_copier.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;

// A page whose lower-left corner is no further than this from (0, 0) on both axes takes the
// overlay unshifted.
constexpr double kOriginTolerancePt = 0.5;
// Largest difference allowed per side between the page box and the size shown: against 300 pt,
// 301.5 passes and 302.5 is refused.
constexpr double kSizeTolerancePt = 2.0;
constexpr double kUserUnitTolerance = 0.001;
constexpr int kMaxRenameSuffix = 999;

bool blank(std::string_view s) {
  return trimWhiteSpace(s).empty();
}

// PDF lets a box name any two opposite corners, so they are put in order here: [300 300 0 0]
// becomes 0, 0, 300, 300. Later checks can then subtract the sides without a sign test. Anything
// other than four finite numbers counts as no box.
std::optional<PdfRect> readBox(QPDFObjectHandle value) {
  if (!value.isArray() || value.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = value.getArrayItem(i);
    // NaN compares false with everything, so it would slip through the size and tolerance checks
    // that use the box.
    if (!item.isNumber() || !std::isfinite(item.getNumericValue())) return std::nullopt;
    v[i] = item.getNumericValue();
  }
  return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                 std::max(v[1], v[3])};
}

Result<pdf::OpenedPdf> readIntoMemory(const fs::path& path) {
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return pdf::openPdfBytes(std::move(*bytes), path.string());
}

// The overlay is passed on byte for byte, without being parsed, so its page is not checked here.
Status copyOverlayAsResult(const fs::path& overlay, const fs::path& out) {
  auto bytes = pdf::readFileBytes(overlay);
  if (!bytes) return failWrapped("덧그림 읽기 실패", bytes.error());
  return writeBytesIntoReserved(out, *bytes);
}

// These three bodies may let qpdf exceptions out. The public functions call them inside a try
// block and turn what is thrown into an error, and they are declared ahead because those callers
// come first.
Result<StampPageTarget> openStampPageUnchecked(const PageImportRef& target, const fs::path& tmpDir,
                                               double widthMM, double heightMM);
Result<StampPageTarget> stampTargetUnchecked(pdf::OpenedPdf document, double widthMM,
                                             double heightMM);
Status appendStampUnchecked(const fs::path& out, const PageImportRef& target,
                            const fs::path& overlayPath, const fs::path& tmpDir, double widthMM,
                            double heightMM);

}  // namespace

Result<SinglePageFile> singlePageStampFile(const PageImportRef& target, const fs::path& tmpDir) {
  // A page number below 2, zero and negatives included, means page 1. If the file then has a
  // single page it is used as it is, with an empty owner so that nothing deletes the caller's
  // file. A file that fails to open falls through to the extraction, which reports the error.
  if (target.pageNo < 2) {
    auto opened = pdf::openPdf(target.path);
    if (opened && opened->pdf->getAllPages().size() < 2) return SinglePageFile{target.path, {}};
  }
  auto path = createUniqueFileIn(tmpDir, "stamp-page-", ".pdf");
  if (!path) return failWrapped("페이지 추출 실패", path.error());
  // The owner exists before the extract is filled, so a failed extraction also removes the
  // reserved file.
  SinglePageFile file{*path, TempFile(*path)};
  if (auto st =
          trimFileKeepingLayers(target.path, file.path, std::array{std::max(1, target.pageNo)});
      !st) {
    return failWrapped("페이지 추출 실패", st.error());
  }
  return file;
}

Result<StampPageTarget> openStampDocument(pdf::OpenedPdf document, double widthMM,
                                          double heightMM) {
  try {
    return stampTargetUnchecked(std::move(document), widthMM, heightMM);
  } catch (const std::exception& e) {
    return failWrapped("페이지 읽기 실패", pdf::qpdfError(e));
  }
}

Result<StampPageTarget> openStampPage(const PageImportRef& target, const fs::path& tmpDir,
                                      double widthMM, double heightMM) {
  try {
    return openStampPageUnchecked(target, tmpDir, widthMM, heightMM);
  } catch (const std::exception& e) {
    return failWrapped("페이지 읽기 실패", pdf::qpdfError(e));
  }
}

namespace {

Result<StampPageTarget> openStampPageUnchecked(const PageImportRef& target, const fs::path& tmpDir,
                                               double widthMM, double heightMM) {
  auto single = singlePageStampFile(target, tmpDir);
  if (!single) return std::unexpected(single.error());
  // Read whole into memory: the extract is removed when `single` goes, and the result may be
  // written over the very file it was read from.
  auto opened = readIntoMemory(single->path);
  if (!opened) return failWrapped("페이지 읽기 실패", opened.error());
  return stampTargetUnchecked(std::move(*opened), widthMM, heightMM);
}

// The checks run from page and MediaBox through turn, UserUnit and crop to size, and the first
// that fails gives the message. A turned page of the wrong size is therefore reported as turned.
Result<StampPageTarget> stampTargetUnchecked(pdf::OpenedPdf opened, double widthMM,
                                             double heightMM) {
  StampPageTarget t;
  try {
    const auto& pages = opened.pdf->getAllPages();
    if (pages.empty()) return fail(ErrorKind::empty, "페이지가 없습니다");
    t.page = pages.front();
    if (!t.page.isDictionary())
      return fail(ErrorKind::damaged, "페이지 사전 읽기 실패: 페이지가 사전이 아닙니다");
  } catch (const std::exception& e) {
    return failWrapped("페이지 사전 읽기 실패", pdf::qpdfError(e));
  }
  // readBox has ordered the corners, so neither side can be negative; a box less than 1 pt wide or
  // high counts as missing.
  auto media = readBox(pdf::inheritedPageAttribute(t.page, "/MediaBox"));
  if (!media || media->urx - media->llx < 1 || media->ury - media->lly < 1) {
    return fail(ErrorKind::damaged, "MediaBox가 없습니다");
  }
  t.media = *media;

  QPDFObjectHandle rotate = pdf::inheritedPageAttribute(t.page, "/Rotate");
  // The remainder keeps the sign of the value: -90 gives -90 and becomes 270, while -360 gives 0
  // and passes as unturned.
  if (rotate.isNumber()) {
    long long r = std::llround(rotate.getNumericValue()) % 360;
    if (r < 0) r += 360;
    if (r != 0) return fail(ErrorKind::declined, "회전된 페이지는 덧붙일 수 없습니다");
  }
  // Read from the page alone, since /UserUnit is not an inheritable attribute. A value of 1.0005
  // is within the tolerance and passes.
  if (QPDFObjectHandle uu = t.page.getKey("/UserUnit");
      uu.isNumber() && uu.getNumericValue() > 0 &&
      std::abs(uu.getNumericValue() - 1) > kUserUnitTolerance) {
    return fail(ErrorKind::declined, "UserUnit 페이지는 덧붙일 수 없습니다");
  }
  // Each edge is compared on its own, so a crop box of the right size that is moved sideways is
  // refused too. A page without a readable crop box passes.
  if (auto crop = readBox(pdf::inheritedPageAttribute(t.page, "/CropBox"))) {
    const double tol = units::kCropMismatchTolerancePt;
    if (std::abs(crop->llx - media->llx) > tol || std::abs(crop->lly - media->lly) > tol ||
        std::abs(crop->urx - media->urx) > tol || std::abs(crop->ury - media->ury) > tol) {
      return fail(ErrorKind::declined, "CropBox가 남은 페이지는 덧붙일 수 없습니다");
    }
  }
  if (std::abs((media->urx - media->llx) - units::mmToPt(widthMM)) > kSizeTolerancePt ||
      std::abs((media->ury - media->lly) - units::mmToPt(heightMM)) > kSizeTolerancePt) {
    return fail(ErrorKind::declined, "페이지 크기가 화면과 다릅니다");
  }
  // Kept aside because mergeStampResources gives the page its own /Resources, which from then on
  // hides the inherited ones; the names the old content uses must be carried over.
  if (t.page.getKey("/Resources").isNull()) {
    t.inheritedResources = pdf::inheritedPageAttribute(t.page, "/Resources");
  }
  t.ctx = std::move(opened);
  return t;
}

}  // namespace

Status writeStampContext(QPDF& pdf, const fs::path& out) {
  // Runs on the document in memory before anything is written, so an error here leaves `out` as it
  // was.
  if (auto changed = normalizeJoinIndirectContents(pdf); !changed) {
    return std::unexpected(changed.error());
  }
  // Beside `out` first, then renamed over it; a result under 32 bytes is refused.
  return writeContextReplacing(pdf, out);
}

Status writeStampContextIntoReserved(QPDF& pdf, const fs::path& out) {
  if (auto changed = normalizeJoinIndirectContents(pdf); !changed) {
    return std::unexpected(changed.error());
  }
  return writeContextIntoReserved(pdf, out);
}

Result<std::string> isolateStampOverlay(StampPageTarget& target, std::string overlay) {
  auto existing = readPageContent(target.page);
  // A page that draws nothing leaves no state behind, so the overlay needs no wrapping.
  if (!existing || !existing->has_value() || blank(**existing)) return overlay;
  const StampGraphicsScan scan = scanStampGraphics(**existing);
  // The q goes in front of the old content, and the returned text starts with the Q operators that
  // close it together with those the content left open. One unclosed q in the page gives two Q.
  // The page is already changed at this point, so the returned text has to be appended to it.
  if (scan.isolatable) {
    if (auto st = prependPageContentStream(*target.ctx.pdf, target.page, "q\n"); !st) {
      return std::unexpected(st.error());
    }
    std::string out;
    for (int i = 0; i < scan.closeCount; ++i) out += "Q\n";
    return out + overlay;
  }
  // Without clean nesting a q in front could be popped by a stray Q, so the leftover matrix is
  // multiplied away instead: a 2x scale left in force is answered by 0.5 0 0 0.5 0 0 cm.
  if (scan.compensate) {
    // Inverting produces negative zeros; "-0.000000" reads the same but is noise in a stream.
    auto n = [](double v) { return v == 0 ? 0.0 : v; };
    const PdfMatrix& m = scan.inverse;
    return fmt::format("q {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} cm\n", n(m.a), n(m.b), n(m.c),
                       n(m.d), n(m.e), n(m.f)) +
           overlay + "\nQ\n";
  }
  return overlay;
}

// The copy is shallow: its entries still refer to the same nested dictionaries, so a category has
// to be copied again before keys are added to it.
QPDFObjectHandle cloneResourceDict(QPDFObjectHandle value) {
  if (!value.isDictionary()) return QPDFObjectHandle::newDictionary();
  return value.shallowCopy();
}

std::string uniqueStampResourceName(QPDFObjectHandle dict, const std::string& name) {
  if (!dict.hasKey(name)) return name;
  // Drops the leading slash, so that "/F1" yields "/Ns2F1" and not "/Ns2/F1".
  const std::string bare = name.substr(1);
  for (int i = 2; i <= kMaxRenameSuffix; ++i) {
    std::string candidate = fmt::format("/Ns{}{}", i, bare);
    if (!dict.hasKey(candidate)) return candidate;
  }
  return "/Ns" + bare;
}

Result<std::string> mergeStampResources(QPDF& target, QPDFObjectHandle targetPage,
                                        QPDFObjectHandle inheritedResources, QPDF& overlay,
                                        QPDFObjectHandle overlayPage,
                                        std::string_view overlayContent) {
  try {
    QPDFObjectHandle own = targetPage.getKey("/Resources");
    // Works on a copy, which is set on the page only after all categories went through; an error
    // on the way leaves the page's /Resources as they were.
    QPDFObjectHandle merged = !own.isNull() ? cloneResourceDict(own)
                              : inheritedResources.isDictionary()
                                  ? cloneResourceDict(inheritedResources)
                                  : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle overlayResources = overlayPage.getKey("/Resources");
    if (!overlayResources.isDictionary()) return std::string(overlayContent);

    // One copier serves all categories, so an object the overlay reaches under two names is copied
    // once and both names point to that copy.
    PdfObjectCopier copier;
    ResourceRenames renames;
    for (std::string_view categoryView : kStampResourceCategories) {
      const std::string category(categoryView);
      QPDFObjectHandle source = overlayResources.getKey(category);
      if (!source.isDictionary()) continue;
      QPDFObjectHandle existing = merged.getKey(category);
      // The category may be an indirect object that other dictionaries use as well; the copy keeps
      // the new names out of them.
      QPDFObjectHandle dest =
          existing.isDictionary() ? existing.shallowCopy() : QPDFObjectHandle::newDictionary();
      for (const std::string& key : source.getKeys()) {
        // Checked against `dest`, which already holds the overlay names added so far. If the
        // overlay has both "/F1" and "/Ns2F1" and the target has "/F1", they become "/Ns2F1" and
        // "/Ns2Ns2F1".
        const std::string name = uniqueStampResourceName(dest, key);
        auto copied = copier.copyValue(target, overlay, source.getKey(key));
        if (!copied) return std::unexpected(copied.error());
        dest.replaceKey(name, *copied);
        // Recorded per category, because a font and an image may share a name while only one of
        // them clashes.
        if (name != key) renames[category][key] = name;
      }
      merged.replaceKey(category, dest);
    }
    targetPage.replaceKey("/Resources", merged);
    return renamePDFContentNames(overlayContent, renames);
  } catch (const std::exception& e) {
    return failWrapped("덧그림 객체를 옮기지 못했습니다", pdf::qpdfError(e));
  }
}

Status appendStampPDF(const fs::path& out, const PageImportRef& target, const fs::path& overlayPath,
                      const fs::path& tmpDir, double widthMM, double heightMM) {
  // A damaged object can make qpdf throw from any lookup; it becomes this merge's error.
  try {
    return appendStampUnchecked(out, target, overlayPath, tmpDir, widthMM, heightMM);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

namespace {

Status appendStampUnchecked(const fs::path& out, const PageImportRef& target,
                            const fs::path& overlayPath, const fs::path& tmpDir, double widthMM,
                            double heightMM) {
  if (blank(target.path)) return copyOverlayAsResult(overlayPath, out);
  auto opened = openStampPage(target, tmpDir, widthMM, heightMM);
  if (!opened) return std::unexpected(opened.error());
  StampPageTarget& t = *opened;

  auto overlay = readIntoMemory(overlayPath);
  if (!overlay) return failWrapped("덧그림 읽기 실패", overlay.error());
  QPDFObjectHandle overlayPage;
  try {
    const auto& pages = overlay->pdf->getAllPages();
    if (pages.empty()) return fail(ErrorKind::empty, "덧그림 페이지가 없습니다");
    overlayPage = pages.front();
    if (!overlayPage.isDictionary())
      return fail(ErrorKind::damaged, "덧그림 페이지 읽기 실패: 페이지가 사전이 아닙니다");
  } catch (const std::exception& e) {
    return failWrapped("덧그림 페이지 읽기 실패", pdf::qpdfError(e));
  }
  // The last check before the target is changed: an overlay with no content or only white space
  // ends the merge here.
  auto content = readPageContent(overlayPage);
  if (!content) return failWrapped("덧그림 내용 읽기 실패", content.error());
  if (!content->has_value() || blank(**content))
    return fail(ErrorKind::empty, "덧그림 내용이 없습니다");

  auto renamed = mergeStampResources(*t.ctx.pdf, t.page, t.inheritedResources, *overlay->pdf,
                                     overlayPage, **content);
  if (!renamed) return std::unexpected(renamed.error());
  std::string drawing = std::move(*renamed);
  if (std::abs(t.media.llx) > kOriginTolerancePt || std::abs(t.media.lly) > kOriginTolerancePt) {
    // The overlay was drawn from (0, 0); move it onto the page's lower-left corner.
    drawing =
        fmt::format("q 1 0 0 1 {:.5f} {:.5f} cm\n", t.media.llx, t.media.lly) + drawing + "\nQ\n";
  }
  // Has to follow the shift and precede the append. The shift then sits inside the isolation and
  // acts on the page's initial coordinates, and the scan sees the old content alone, without the
  // overlay.
  auto isolated = isolateStampOverlay(t, std::move(drawing));
  if (!isolated) return std::unexpected(isolated.error());
  if (auto st = appendPageContentStream(*t.ctx.pdf, t.page, *isolated); !st) return st;
  // A stored thumbnail would still show the page without the overlay.
  t.page.removeKey("/Thumb");
  // The overlay document stays alive until here: copied stream data is read while writing.
  return writeStampContextIntoReserved(*t.ctx.pdf, out);
}

}  // namespace

}  // namespace tarvex::pageimport
