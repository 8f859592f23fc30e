/*
 * Pairs the objects found by segmenting page 1's content with those the object engine walks, and
 * hands them out only when both lists agree. contentObjectsMatchingEngine reads both from the same
 * page handle; the two comparison functions can also be used alone on lists the caller already
 * has.
 */
#include "pageobjects/content_object_check.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pageimport/page_content.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageobjects {
namespace {

bool sameKind(ContentObjKind segmented, PageObjectType walked) {
  switch (segmented) {
    case ContentObjKind::text:
      return walked == PageObjectType::text;
    case ContentObjKind::path:
      return walked == PageObjectType::path;
    case ContentObjKind::shading:
      return walked == PageObjectType::shading;
    // Images and forms are both drawn by Do, so the segmented kind fits either.
    case ContentObjKind::xobject:
      return walked == PageObjectType::image || walked == PageObjectType::form;
  }
  return false;
}

}  // namespace

Result<QPDFObjectHandle> firstPageDict(QPDF& pdf) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  if (pages.empty() || !pages.front().getObjectHandle().isDictionary())
    return fail(ErrorKind::damaged, std::string(kMsgNoPageDict));
  return pages.front().getObjectHandle();
}

bool sameObjectKinds(const std::vector<ContentObj>& objects,
                     const std::vector<const EngineObject*>& walked) {
  // The sizes are compared first because the loop indexes both lists with one counter.
  if (walked.size() != objects.size()) return false;
  for (size_t i = 0; i < walked.size(); ++i)
    if (!sameKind(objects[i].kind, walked[i]->type)) return false;
  return true;
}

bool sameObjectSequence(const std::vector<ContentObj>& objects, const PageObjectWalk& walk) {
  return walk.skippedOnPage == 0 && sameObjectKinds(objects, topLevelObjects(walk));
}

Result<MatchedContent> contentObjectsMatchingEngine(std::string_view pdfBytes) {
  auto opened = pdf::openPdfBytes(std::string(pdfBytes), "page");
  if (!opened) return std::unexpected(opened.error());
  try {
    auto found = firstPageDict(*opened->pdf);
    if (!found) return std::unexpected(found.error());
    QPDFObjectHandle page = *found;
    auto content = pageimport::readPageContent(page);
    if (!content) return std::unexpected(content.error());
    // A page without content is an error of its own kind, empty, and not a damaged page.
    if (!*content) return fail(ErrorKind::empty, std::string(kMsgNoContent));
    auto objects = segmentContentObjects(**content);
    if (!objects) return std::unexpected(objects.error());
    auto walk = walkPageObjects(page);
    if (!walk) return std::unexpected(walk.error());
    if (!sameObjectSequence(*objects, *walk))
      return fail(ErrorKind::unsupported, std::string(kMsgObjectCount));
    // The objects hold byte offsets into this content, so the two are returned together and must
    // stay paired.
    return MatchedContent{std::move(**content), std::move(*objects)};
  } catch (const std::exception& e) {
    // qpdf reports damage by throwing, and here that becomes an ordinary error result.
    return fail(ErrorKind::damaged, pdf::describeQpdfError(e));
  }
}

}  // namespace tarvex::pageobjects
