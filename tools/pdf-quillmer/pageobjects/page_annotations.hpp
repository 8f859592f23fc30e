// Listing, adding, removing and changing the annotations of one page item.
//
// Every call works on a one-page working copy of the item (the page as it shows it, live
// object edits, turn and gray included, uncropped and unscaled) in a "pdf-annot-*" folder of the
// private work folder, removed when the call returns; the user's files are never changed. An
// edit writes a new one-page PDF, created exclusively in the private folder, registers it as a
// working file and answers an item of it that keeps the source item's crop window, scale and
// gray flag, so the page shows the same window at the same scale. Positions are display
// fractions of that window (page_annotation_geometry.hpp).
//
// Thread rules: each call has its own folder and document; only `trackResult` touches shared
// state, under the lock of whoever provides it.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "core/object_edit_service.hpp"
#include "core/page_item.hpp"
#include "pageimport/content_edit_source.hpp"
#include "pageobjects/page_annotation_records.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgRemoveWhich = "삭제할 주석을 지정하세요";
inline constexpr std::string_view kMsgUpdateWhich = "수정할 주석을 지정하세요";

// What the calls borrow of the application.
struct AnnotationServices {
  pageimport::PageExtractor extractPage;  // unset: the item's file is parsed for its page
  std::function<Status(std::string_view path)> trackResult;  // registers a result file
  LiveItemBytesCall liveBytes;  // the live bytes of an item under object editing; unset: none
};

// The annotations of page 1 of `pdfPath`, positioned for `item`'s window. Errors: "주석 읽기
// 실패: %s" when the file cannot be read, "페이지 읽기 실패: %s" without a page.
[[nodiscard]] Result<std::vector<PageAnnotationInfo>> listPageAnnotationsFromPDF(
    const std::filesystem::path& pdfPath, const PageItem& item);

[[nodiscard]] Result<ListPageAnnotationsResult> listPageAnnotations(
    const PageItem& item, const AnnotationServices& services);
[[nodiscard]] Result<PageItem> addPageAnnotation(const PageItem& item,
                                                 const AddPageAnnotationDraft& draft,
                                                 const AnnotationServices& services);
// Takes the annotation's pop-up with it.
[[nodiscard]] Result<PageItem> removePageAnnotation(const PageItem& item,
                                                    const RemovePageAnnotationRef& ref,
                                                    const AnnotationServices& services);
// Changes the annotation where it is stored (page_annotation_dict.hpp says what stays).
[[nodiscard]] Result<PageItem> updatePageAnnotation(const PageItem& item,
                                                    const UpdatePageAnnotationDraft& draft,
                                                    const AnnotationServices& services);

}  // namespace tarvex::pageobjects
