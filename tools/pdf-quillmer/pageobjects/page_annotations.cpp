/*
 * Carries out the listing, adding, removing and changing of a page's annotations on a throwaway
 * copy. Each call makes the working copy, opens its first page and hands the dictionary work to
 * the helpers for annotations; the three edits then write the document to a new file and answer an
 * item for it. The copy's folder object lives in the calling function, so it has to stay in scope
 * until the result is written. Errors come back as Result values, mostly wrapped with the name of
 * the failed operation.
 */
#include "pageobjects/page_annotations.hpp"

#include <exception>

#include "base/temp_dir.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_annotation_dict.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListFolder = "pdf-annot-list-";
constexpr std::string_view kAddPrefix = "pdf-annot-add-";
constexpr std::string_view kRemovePrefix = "pdf-annot-del-";
constexpr std::string_view kUpdatePrefix = "pdf-annot-upd-";

// Owns the folder that `src` lies in: once this is destroyed the path leads nowhere. `size` is the
// page size that the result item will report.
struct WorkingCopy {
  TempDir dir;
  fs::path src;
  SizeMM size;
};

Result<WorkingCopy> makeWorkingCopy(std::string_view prefix, const PageItem& item,
                                    const AnnotationServices& services) {
  auto dir = TempDir::create(prefix);
  if (!dir) return failWrapped("임시 폴더 생성 실패", dir.error());
  // Worked out before the folder object is moved into the return value, since a moved-from one
  // should no longer be asked for its path.
  fs::path src = dir->path() / "src.pdf";
  auto size = preparePageForObjectEdit(src, item, services.extractPage, services.liveBytes);
  // Passed on without a prefix, so a refusal such as the one for a blank page reads the same in
  // every operation.
  if (!size) return std::unexpected(size.error());
  return WorkingCopy{std::move(*dir), std::move(src), *size};
}

// `page` is a handle into `doc`, so the two travel together and the document must outlive each use
// of the page.
struct WorkingPage {
  pdf::OpenedPdf doc;
  QPDFObjectHandle page;
  PageSpace space;  // the visible box, the frame of every position
};

Result<WorkingPage> openWorkingPage(const fs::path& path) {
  auto opened = pdf::openPdf(path);
  if (!opened) return failWrapped("주석 읽기 실패", opened.error());
  // qpdf reports damaged structure by throwing; catching here keeps exceptions out of the
  // Result-based callers.
  try {
    std::vector<QPDFObjectHandle> pages = opened->pdf->getAllPages();
    if (pages.empty())
      return failWrapped("페이지 읽기 실패", Error(ErrorKind::empty, "페이지가 없습니다"));
    QPDFObjectHandle page = pages.front();
    PageSpace space;
    // The origin is kept along with the size because a visible box may start away from 0,0;
    // positions would otherwise shift by that offset.
    if (auto box = pdf::visiblePageRect(pdf::readPageBoundaries(page)))
      space = {box->llx, box->lly, box->width(), box->height()};
    return WorkingPage{std::move(*opened), page, space};
  } catch (const std::exception& e) {
    return failWrapped("페이지 읽기 실패", pdf::qpdfError(e));
  }
}

PageItem resultItem(const PageItem& item, const fs::path& path, const SizeMM& size) {
  PageItem out;
  out.filePath = path.string();
  out.originalFilePath = item.originalFilePath;
  // The result file holds a single page, whatever page number the source item had. Fields not
  // copied here keep their PageItem defaults.
  out.pageNo = 1;
  out.widthMM = size.widthMM;
  out.heightMM = size.heightMM;
  out.cropLeft = item.cropLeft;
  out.cropBottom = item.cropBottom;
  out.cropRight = item.cropRight;
  out.cropTop = item.cropTop;
  out.grayscale = item.grayscale;
  out.scaleX = item.scaleX;
  out.scaleY = item.scaleY;
  return out;
}

// The edited document written into a new file of the private folder, then registered. The
// file is made exclusively and kept open to nobody else; every failure deletes it.
Result<PageItem> writeResult(QPDF& doc, std::string_view prefix, std::string_view failPrefix,
                             const PageItem& item, const SizeMM& size,
                             const AnnotationServices& services) {
  auto reserved = createUniqueFile(prefix, ".pdf");
  if (!reserved) return failWrapped("결과 파일 준비 실패", reserved.error());
  // Owns the reserved file from here on, so each early return below deletes it.
  TempFile result(*reserved);
  if (auto st = pageimport::writeContextFile(doc, result.path()); !st)
    return failWrapped(failPrefix, st.error());
  // Registered before ownership is released: if registration fails, the file is still deleted and
  // no unregistered result stays behind. Without a callback the step is skipped.
  if (services.trackResult) {
    if (auto st = services.trackResult(result.path().string()); !st)
      return std::unexpected(st.error());
  }
  // release() gives up the deletion and yields the path, which makes this the point where the
  // result becomes permanent.
  return resultItem(item, result.release(), size);
}

}  // namespace

Result<std::vector<PageAnnotationInfo>> listPageAnnotationsFromPDF(const fs::path& pdfPath,
                                                                   const PageItem& item) {
  auto page = openWorkingPage(pdfPath);
  if (!page) return std::unexpected(page.error());
  try {
    return listAnnotationsOfPage(page->page, page->space, item);
  } catch (const std::exception& e) {
    return failWrapped("주석 배열 읽기 실패", pdf::qpdfError(e));
  }
}

Result<ListPageAnnotationsResult> listPageAnnotations(const PageItem& item,
                                                      const AnnotationServices& services) {
  auto copy = makeWorkingCopy(kListFolder, item, services);
  if (!copy) return std::unexpected(copy.error());
  auto list = listPageAnnotationsFromPDF(copy->src, item);
  if (!list) return std::unexpected(list.error());
  // The message stays empty on success.
  return ListPageAnnotationsResult{std::move(*list), {}};
}

Result<PageItem> addPageAnnotation(const PageItem& item, const AddPageAnnotationDraft& draft,
                                   const AnnotationServices& services) {
  // Checked before any folder is made, so an unknown kind costs no file work. The draft's geometry
  // can only be judged later, once the page's box is known.
  auto kind = checkedAnnotationKind(draft.kind);
  if (!kind) return std::unexpected(kind.error());
  auto copy = makeWorkingCopy(kAddPrefix, item, services);
  if (!copy) return std::unexpected(copy.error());
  auto page = openWorkingPage(copy->src);
  if (!page) return std::unexpected(page.error());
  // The builder expects the checked spelling, so " Note " has to be replaced by "note" in a copy
  // of the draft.
  AddPageAnnotationDraft checked = draft;
  checked.kind = *kind;
  auto annot =
      newPageAnnotationFromDraft(checked, annotationFrame(page->space, item), annotationStampNow());
  if (!annot) return std::unexpected(annot.error());
  if (auto st = addAnnotationToPage(*page->doc.pdf, page->page, *annot); !st)
    return failWrapped("주석 추가 실패", st.error());
  return writeResult(*page->doc.pdf, kAddPrefix, "주석 추가 실패", item, copy->size, services);
}

Result<PageItem> removePageAnnotation(const PageItem& item, const RemovePageAnnotationRef& ref,
                                      const AnnotationServices& services) {
  const std::string id = annotationIdOf(ref.id);
  // A usable name is enough, and so is a positive object number; "obj:7" with number 0 offers
  // neither and is refused.
  if (id.empty() && ref.objNr <= 0)
    return fail(ErrorKind::invalidArgument, std::string(kMsgRemoveWhich));
  auto copy = makeWorkingCopy(kRemovePrefix, item, services);
  if (!copy) return std::unexpected(copy.error());
  auto page = openWorkingPage(copy->src);
  if (!page) return std::unexpected(page.error());
  // A name may match several annotations, and the whole set is passed on for deletion.
  const std::set<int> targets = findPageAnnotations(page->page, id, ref.objNr);
  if (targets.empty())
    return failWrapped("주석 삭제 실패", Error(ErrorKind::notFound, pageimport::kAnnotNotFound));
  if (auto st = pageimport::deletePageAnnotations(*page->doc.pdf, page->page, targets); !st)
    return failWrapped("주석 삭제 실패", st.error());
  return writeResult(*page->doc.pdf, kRemovePrefix, "주석 삭제 실패", item, copy->size, services);
}

Result<PageItem> updatePageAnnotation(const PageItem& item, const UpdatePageAnnotationDraft& draft,
                                      const AnnotationServices& services) {
  auto kind = checkedAnnotationKind(draft.kind);
  if (!kind) return std::unexpected(kind.error());
  const std::string id = annotationIdOf(draft.id);
  if (id.empty() && draft.objNr <= 0)
    return fail(ErrorKind::invalidArgument, std::string(kMsgUpdateWhich));
  auto copy = makeWorkingCopy(kUpdatePrefix, item, services);
  if (!copy) return std::unexpected(copy.error());
  auto page = openWorkingPage(copy->src);
  if (!page) return std::unexpected(page.error());
  const std::set<int> targets = findPageAnnotations(page->page, id, draft.objNr);
  if (targets.empty())
    return failWrapped("주석 수정 실패", Error(ErrorKind::notFound, pageimport::kAnnotNotFound));
  QPDFObjectHandle annot;
  // Finds the handle for the chosen number. The set is ordered, so when a name matches several
  // annotations the one with the lowest object number is changed, and only that one.
  for (QPDFObjectHandle ref : pageimport::pageAnnotRefs(page->page))
    if (ref.getObjectID() == *targets.begin()) annot = ref;
  // The checked kind is passed separately because `draft` still holds the caller's spelling.
  if (auto st = updatePageAnnotationInPlace(annot, draft, *kind, annotationFrame(page->space, item),
                                            annotationStampNow());
      !st) {
    // The draft's own faults (a short arrow, a thin box) read as they are; a stored kind that
    // cannot be edited or a damaged entry as a failed change.
    if (st.error().kind == ErrorKind::invalidArgument || st.error().kind == ErrorKind::unsupported)
      return std::unexpected(st.error());
    return failWrapped("주석 수정 실패", st.error());
  }
  return writeResult(*page->doc.pdf, kUpdatePrefix, "주석 수정 실패", item, copy->size, services);
}

}  // namespace tarvex::pageobjects
