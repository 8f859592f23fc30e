#include "pageimport/crop_boxes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "base/units.hpp"
#include "core/document_cache.hpp"
#include "core/visible_info_store.hpp"
#include "pageimport/annotation_carry.hpp"
#include "pageimport/annotation_matrix.hpp"
#include "pageimport/join_import.hpp"
#include "pageimport/layer_carry.hpp"
#include "pageimport/layer_carry_merge.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/page_writer.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/balanced_merge.hpp"
#include "pdf/file_copy.hpp"
#include "pdf/pdf_path_check.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
using pdf::PageBoundaries;

namespace {

constexpr const char* kOpenFailed = "PDF 열기 실패: %s";
constexpr const char* kBoxesFailed = "페이지 박스 확인 실패: %s";
constexpr const char* kReadFailed = "PDF 읽기 실패: %s";
constexpr const char* kPageDictFailed = "%d페이지 사전 읽기 실패: %s";
constexpr const char* kNothingToPromote = "승격할 CropBox가 없습니다";
constexpr const char* kPromoteSaveFailed = "CropBox 승격 저장 실패: %s";
constexpr const char* kCropCheckFailed = "CropBox 확인 실패: %s";
constexpr const char* kCropInvalid = "CropBox가 올바르지 않습니다";
constexpr const char* kNoCropTemplate = "CropBox 페이지를 가져오지 못했습니다";
constexpr const char* kCropFlattenAbort = "CropBox 평탄화 중 오류: %s";
constexpr const char* kBothFailed = "CropBox 평탄화·승격 모두 실패: %s";
constexpr const char* kPageCountFailed = "PDF 페이지 수 확인 실패: %s";
constexpr const char* kNoPages = "PDF 페이지가 없습니다";
constexpr const char* kWorkDirFailed = "오려내기 임시 폴더 생성 실패: %s";
constexpr const char* kExtractFailed = "%d페이지 추출 실패: %s";
constexpr const char* kPageBakeFailed = "%d페이지 오려내기 적용 실패: %s";
constexpr const char* kJoinFailed = "오려내기 적용 결과 결합 실패: %s";
constexpr const char* kResultFileFailed = "오려내기 적용 임시 파일 생성 실패: %s";
constexpr const char* kResultCheckFailed = "오려내기 적용 결과 확인 실패: %s";
constexpr const char* kAppliedMessage =
    "Acrobat 오려내기(CropBox) %d페이지를 실제 오려내기로 적용했습니다.";
constexpr std::string_view kResultPrefix = "pdf-merge-crop-bake-";

constexpr std::string_view kPagesWorkPrefix = "pdf-merge-crop-bake-pages-";
constexpr std::string_view kCompatWorkPrefix = "pdf-merge-crop-compat-";

QPDFObjectHandle rectArray(const PdfRect& r) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(r.llx, 5), QPDFObjectHandle::newReal(r.lly, 5),
      QPDFObjectHandle::newReal(r.urx, 5), QPDFObjectHandle::newReal(r.ury, 5)});
}

constexpr std::array<const char*, 3> kPrintBoxes = {"/TrimBox", "/BleedBox", "/ArtBox"};

std::optional<PdfRect> rectOf(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (!item.isNumber() || !std::isfinite(item.getNumericValue())) return std::nullopt;
    v[i] = item.getNumericValue();
  }
  return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                 std::max(v[1], v[3])};
}

std::optional<PdfRect> clipped(const PdfRect& box, const PdfRect& to) {
  const PdfRect r{std::max(box.llx, to.llx), std::max(box.lly, to.lly), std::min(box.urx, to.urx),
                  std::min(box.ury, to.ury)};
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return r;
}

// The rectangle covering `box` after `m` (a quarter turn keeps it a rectangle).
PdfRect mapped(const PdfRect& box, const PdfMatrix& m) {
  const PdfPoint corners[4] = {m.apply({box.llx, box.lly}), m.apply({box.urx, box.lly}),
                               m.apply({box.llx, box.ury}), m.apply({box.urx, box.ury})};
  PdfRect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PdfPoint& p : corners) {
    out.llx = std::min(out.llx, p.x);
    out.lly = std::min(out.lly, p.y);
    out.urx = std::max(out.urx, p.x);
    out.ury = std::max(out.ury, p.y);
  }
  return out;
}

// Each print box of `page` moved by `m` and clipped to `media`; one with nothing left is dropped.
void carryPrintBoxes(QPDFObjectHandle page, const PdfMatrix& m, const PdfRect& media) {
  for (const char* key : kPrintBoxes) {
    const auto box = rectOf(page.getKey(key));
    page.removeKey(key);
    if (!box) continue;
    if (auto kept = clipped(mapped(*box, m), media)) page.replaceKey(key, rectArray(*kept));
  }
}

// The print boxes of page 1 of `src` onto page 1 of `out`, moved by `m` and clipped to `out`'s
// MediaBox; nothing is rewritten when `src` has none.
Status carryFirstPagePrintBoxes(const fs::path& src, const fs::path& out, const PdfMatrix& m) {
  auto source = pdf::openPdfBlockRead(src);
  if (!source) return std::unexpected(source.error());
  QPDFObjectHandle from = source->pdf->getAllPages().front();
  if (std::ranges::none_of(kPrintBoxes, [&](const char* key) { return from.hasKey(key); })) {
    return ok();
  }
  auto target = pdf::openPdf(out);
  if (!target) return std::unexpected(target.error());
  QPDFObjectHandle page = target->pdf->getAllPages().front();
  for (const char* key : kPrintBoxes) {
    if (from.hasKey(key)) page.replaceKey(key, from.getKey(key).shallowCopy());
  }
  const auto media = rectOf(page.getKey("/MediaBox"));
  if (!media) return ok();
  carryPrintBoxes(page, m, *media);
  return writeContextReplacing(*target->pdf, out);
}

std::string workName(const char* pattern, int page) {
  return fmt::sprintf(pattern, page);
}

// The page count from the stored geometry when it knows the file, else counted by qpdf.
Result<int> pageCountOf(VisibleInfoStore& geometry, const fs::path& path) {
  if (auto info = geometry.fileVisibleInfo(path.string()); info && !(*info)->dims.empty()) {
    return static_cast<int>((*info)->dims.size());
  }
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return std::unexpected(opened.error());
  try {
    return static_cast<int>(opened->pdf->getAllPages().size());
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

}  // namespace

bool rectApproxEqual(const std::optional<PdfRect>& a, const std::optional<PdfRect>& b,
                     double tolerance) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return std::abs(a->llx - b->llx) <= tolerance && std::abs(a->lly - b->lly) <= tolerance &&
         std::abs(a->urx - b->urx) <= tolerance && std::abs(a->ury - b->ury) <= tolerance;
}

Result<std::vector<PageBoundaries>> pageBoundariesFile(const fs::path& path) {
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return fail(opened.error().kind, fmt::sprintf(kOpenFailed, opened.error().message));
  try {
    std::vector<PageBoundaries> out;
    for (const QPDFObjectHandle& page : opened->pdf->getAllPages()) {
      out.push_back(pdf::readPageBoundaries(page));
    }
    return out;
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kBoxesFailed, pdf::describeQpdfError(e)));
  }
}

Result<bool> pdfNeedsPhysicalCropBake(VisibleInfoStore& geometry, const fs::path& path) {
  auto info = geometry.fileVisibleInfo(path.string());
  if (!info) return std::unexpected(info.error());
  for (bool crop : (*info)->nativeCrop) {
    if (crop) return true;
  }
  return false;
}

bool pageHasNativeCropBox(VisibleInfoStore& geometry, const fs::path& path, int pageNo) {
  auto info = geometry.fileVisibleInfo(path.string());
  if (!info || pageNo < 1 || static_cast<size_t>(pageNo) > (*info)->nativeCrop.size()) {
    return false;
  }
  return (*info)->nativeCrop[static_cast<size_t>(pageNo - 1)];
}

int pageRotateDegrees(const fs::path& path) {
  auto opened = pdf::openPdfBlockRead(path);
  if (!opened) return 0;
  try {
    const auto& pages = opened->pdf->getAllPages();
    if (pages.empty()) return 0;
    QPDFObjectHandle rotate = pdf::inheritedPageAttribute(pages.front(), "/Rotate");
    if (!rotate.isNumber() || !std::isfinite(rotate.getNumericValue())) return 0;
    long long r = std::llround(rotate.getNumericValue()) % 360;
    if (r < 0) r += 360;
    return static_cast<int>(r);
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {

// The page's media box becomes the crop it shows (clipped to the media box), its own crop goes
// and its print boxes are clipped to the new media box; the content stays where it is. False,
// and nothing changed, when the page shows no crop of its own or one under a point on a side.
bool promotePageCropBox(QPDFObjectHandle page, const PageBoundaries& boxes, double tolerancePt) {
  if (!boxes.cropBox) return false;
  // The page shows its crop clipped to its media box; a crop reaching outside would otherwise
  // promote area that no viewer ever showed.
  const auto shown = pdf::visiblePageRect(boxes);
  if (!shown || shown->width() < pdf::kMinVisibleSidePt ||
      shown->height() < pdf::kMinVisibleSidePt) {
    return false;
  }
  if (boxes.mediaBox && rectApproxEqual(boxes.mediaBox, shown, tolerancePt)) return false;
  page.replaceKey("/MediaBox", rectArray(*shown));
  page.removeKey("/CropBox");
  carryPrintBoxes(page, PdfMatrix{}, *shown);
  return true;
}

}  // namespace

Result<int> promoteCropBoxesInDocument(QPDF& pdf, double tolerancePt) {
  std::vector<QPDFObjectHandle> pages;
  try {
    // A crop inherited from a /Pages node would survive the removal of the page's own keys.
    pdf.pushInheritedAttributesToPage();
    pages = pdf.getAllPages();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::sprintf(kPageDictFailed, 1, pdf::describeQpdfError(e)));
  }
  int promoted = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int pageNo = static_cast<int>(i) + 1;
    PageBoundaries boxes;
    try {
      boxes = pdf::readPageBoundaries(pages[i]);
    } catch (const std::exception& e) {
      return fail(pdf::qpdfError(e).kind,
                  fmt::sprintf(kPageDictFailed, pageNo, pdf::describeQpdfError(e)));
    }
    if (promotePageCropBox(pages[i], boxes, tolerancePt)) ++promoted;
  }
  return promoted;
}

Status promoteCropBoxToMediaBox(const fs::path& src, const fs::path& out) {
  auto opened = pdf::openPdf(src);
  if (!opened) return fail(opened.error().kind, fmt::sprintf(kReadFailed, opened.error().message));
  try {
    auto promoted = promoteCropBoxesInDocument(*opened->pdf, units::kOwnCropTolerancePt);
    if (!promoted) return std::unexpected(promoted.error());
    if (*promoted == 0) return fail(ErrorKind::empty, kNothingToPromote);
    if (auto direct = normalizeJoinIndirectContents(*opened->pdf); !direct) {
      return std::unexpected(direct.error());
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kReadFailed, pdf::describeQpdfError(e)));
  }
  pdf::WriteOptions options;
  options.forImporter = true;
  if (auto written = pdf::writePdf(*opened->pdf, out, options); !written) {
    return fail(written.error().kind, fmt::sprintf(kPromoteSaveFailed, written.error().message));
  }
  return ok();
}

Status flattenImportedCropBox(const fs::path& src, const fs::path& out) {
  auto boxes = pageBoundariesFile(src);
  if (!boxes)
    return fail(boxes.error().kind, fmt::sprintf(kCropCheckFailed, boxes.error().message));
  if (boxes->empty()) return fail(ErrorKind::empty, fmt::sprintf(kCropCheckFailed, kNoPages));
  const PageBoundaries& first = boxes->front();
  const auto box = pdf::visiblePageRect(first);
  if (!box || box->width() < pdf::kMinVisibleSidePt || box->height() < pdf::kMinVisibleSidePt) {
    return fail(ErrorKind::invalidArgument, kCropInvalid);
  }
  const int rotation = first.rotation;  // quarter turns, as the template folds them
  const bool sideways = rotation == 90 || rotation == 270;
  const double turnedW = sideways ? box->height() : box->width();
  const double turnedH = sideways ? box->width() : box->height();
  const bool ownCrop = !rectApproxEqual(first.mediaBox, box, 0);

  try {
    PageWriter writer(WriterUnit::pt);
    JoinImporter importer = newJoinImporter();
    auto tpl =
        importPageForJoin(importer, writer, src.string(), ownCrop ? "/CropBox" : "/MediaBox");
    if (!tpl) return std::unexpected(tpl.error());
    const auto size = writer.templateSize(*tpl);
    if (!size || size->widthPt <= 0 || size->heightPt <= 0)
      return fail(ErrorKind::failed, kNoCropTemplate);
    // The template carries the page's /UserUnit; keep the shown size unless it passes the
    // largest page a writer may produce, where the box's own size in points is used.
    double pageW = size->widthPt;
    double pageH = size->heightPt;
    if (pageW > units::kMaxPageSidePt || pageH > units::kMaxPageSidePt) {
      pageW = turnedW;
      pageH = turnedH;
    }
    writer.addPage(pageW, pageH);
    writer.useTemplate(*tpl, TopLeftRect{0, 0, pageW, pageH});
    // Annotations follow the content: crop corner to the origin, the page's turn, then the
    // stretch onto the new page. Turned pages keep theirs too.
    const PdfMatrix m = scaledPageAnnotationAffine(rotation, turnedW, turnedH, box->llx, box->lly,
                                                   pageW / turnedW, pageH / turnedH);
    const AnnotationCarry carry{.targetPage = 0, .sourcePath = src.string(), .m = m};
    if (auto kept = carryImportedAnnotations(importer, writer, {&carry, 1}); !kept) return kept;
    if (auto written = closeImportedPDF(importer, writer, out); !written) return written;
    return carryFirstPagePrintBoxes(src, out, m);
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, fmt::sprintf(kCropFlattenAbort, e.what()));
  }
}

Status physicalizePageCropBox(const fs::path& src, const fs::path& out) {
  // The compatibility copy lives in a work folder of its own, never beside the source.
  auto work = TempDir::create(kCompatWorkPrefix);
  if (!work) return std::unexpected(work.error());
  const fs::path compat = work->path() / (src.filename().string() + ".compat.pdf");
  if (auto prepared = preparePageForImporter(src, compat); !prepared) return prepared;
  if (flattenImportedCropBox(compat, out)) return ok();
  if (auto promoted = promoteCropBoxToMediaBox(compat, out); !promoted) {
    return fail(promoted.error().kind, fmt::sprintf(kBothFailed, promoted.error().message));
  }
  return ok();
}

Result<int> bakePhysicalCropBoxes(VisibleInfoStore& geometry, const fs::path& src,
                                  const fs::path& out) {
  auto count = pageCountOf(geometry, src);
  if (!count)
    return fail(count.error().kind, fmt::sprintf(kPageCountFailed, count.error().message));
  if (*count == 0) return fail(ErrorKind::empty, kNoPages);

  // Fast way: nothing turned among the cropped pages, so promotion alone shows them as before.
  auto info = geometry.fileVisibleInfo(src.string());
  if (info && static_cast<int>((*info)->nativeCrop.size()) == *count &&
      (*info)->rot.size() == (*info)->nativeCrop.size()) {
    int needed = 0;
    bool turned = false;
    for (size_t i = 0; i < (*info)->nativeCrop.size(); ++i) {
      if (!(*info)->nativeCrop[i]) continue;
      ++needed;
      if ((*info)->rot[i] != 0) turned = true;
    }
    if (needed > 0 && !turned) {
      if (auto promoted = promoteCropBoxToMediaBox(src, out); !promoted) {
        return std::unexpected(promoted.error());
      }
      geometry.invalidateVisibleFileInfo(absoluteCachePath(out.string()));
      return needed;
    }
  }

  // The file is parsed once: untouched pages go to the merge from that parse, an unturned
  // cropped page is promoted in it (as the fast way above does, and as quickly), each turned
  // cropped page is cut from it and redrawn, and the merge points the redrawn pages' layers back
  // at the file's own, so each layer stays one layer.
  auto parsed = pdf::openPdfBlockRead(src);
  if (!parsed)
    return fail(parsed.error().kind, fmt::sprintf(kPageCountFailed, parsed.error().message));
  auto source = std::make_shared<pdf::OpenedPdf>(std::move(*parsed));
  auto work = TempDir::create(kPagesWorkPrefix);
  if (!work) return fail(work.error().kind, fmt::sprintf(kWorkDirFailed, work.error().message));
  std::vector<pdf::MergeInput> inputs;
  std::set<std::string> redrawn;
  int baked = 0;
  try {
    // A crop inherited from a /Pages node would survive the removal of a page's own keys.
    source->pdf->pushInheritedAttributesToPage();
    const std::vector<QPDFObjectHandle> pages = source->pdf->getAllPages();
    for (int i = 1; i <= static_cast<int>(pages.size()); ++i) {
      const PageBoundaries boxes = pdf::readPageBoundaries(pages[i - 1]);
      if (!pdf::pageBoundariesNeedCropBake(boxes)) {
        inputs.push_back(pdf::MergeInput{.file = src, .page = i});
        continue;
      }
      if (boxes.rotation == 0 &&
          promotePageCropBox(pages[i - 1], boxes, units::kOwnCropTolerancePt)) {
        ++baked;
        inputs.push_back(pdf::MergeInput{.file = src, .page = i});
        continue;
      }
      const fs::path extract = work->path() / workName("src-%06d.pdf", i);
      const fs::path pageOut = work->path() / workName("out-%06d.pdf", i);
      const int pageNo[] = {i};
      if (auto cut = trimDocumentKeepingLayers(*source->pdf, extract, pageNo); !cut) {
        return fail(cut.error().kind, fmt::sprintf(kExtractFailed, i, cut.error().message));
      }
      if (auto made = physicalizePageCropBox(extract, pageOut); !made) {
        return fail(made.error().kind, fmt::sprintf(kPageBakeFailed, i, made.error().message));
      }
      ++baked;
      redrawn.insert(pageOut.string());
      inputs.push_back(pdf::MergeInput{.file = pageOut});
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, fmt::sprintf(kPageCountFailed, pdf::describeQpdfError(e)));
  }
  if (inputs.size() == 1 && inputs.front().page == 0) {
    if (auto copied = pdf::copyFileContents(inputs.front().file, out); !copied) {
      return std::unexpected(copied.error());
    }
  } else {
    pdf::BalancedMergeOptions options;
    options.parsedInput = [&](const fs::path& file) -> std::shared_ptr<pdf::OpenedPdf> {
      return file == src ? source : nullptr;
    };
    options.layers.attachToMerged = [&](QPDF& merged,
                                        std::span<const pdf::MergedInputDocument> taken) {
      attachMergedOptionalContent(merged, taken, [&](const pdf::MergedInputDocument& input) {
        return redrawn.contains(input.file.string()) ? source->pdf.get() : nullptr;
      });
      return ok();
    };
    if (auto merged = pdf::mergePDFInputsBalancedProgress(inputs, out, options); !merged) {
      return fail(merged.error().kind, fmt::sprintf(kJoinFailed, merged.error().message));
    }
  }
  geometry.invalidateVisibleFileInfo(absoluteCachePath(out.string()));
  return baked;
}

Result<SaveResult> ensurePhysicalCropBoxes(VisibleInfoStore& geometry, WorkingFileList files,
                                           std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const fs::path cleaned = fs::path(std::string(trimCachePath(path))).lexically_normal();

  auto needed = pdfNeedsPhysicalCropBake(geometry, cleaned);
  if (!needed) return std::unexpected(needed.error());
  if (!*needed) {
    auto count = pageCountOf(geometry, cleaned);
    if (!count)
      return fail(count.error().kind, fmt::sprintf(kPageCountFailed, count.error().message));
    return SaveResult{true, cleaned.string(), *count, ""};
  }

  // The result is created exclusively in the private folder and written in place there: a name
  // reserved, deleted and reused later could be taken by someone else in between.
  auto created = createUniqueFile(kResultPrefix, ".pdf");
  if (!created)
    return fail(created.error().kind, fmt::sprintf(kResultFileFailed, created.error().message));
  TempFile result(*created);
  auto baked = bakePhysicalCropBoxes(geometry, cleaned, result.path());
  if (!baked) return std::unexpected(baked.error());
  const fs::path resultPath = result.release();
  registerEditResultPDF(files, resultPath.string());

  auto count = pageCountOf(geometry, resultPath);
  if (!count)
    return fail(count.error().kind, fmt::sprintf(kResultCheckFailed, count.error().message));
  return SaveResult{true, resultPath.string(), *count, fmt::sprintf(kAppliedMessage, *baked)};
}

}  // namespace tarvex::pageimport
