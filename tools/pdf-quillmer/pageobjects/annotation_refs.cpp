/*
 * Edits annotations of a one-page PDF in three stages: the refs become a set of object numbers,
 * the page is opened and those annotations are deleted or transformed, and the document is written
 * back to bytes. The first failure ends the call with its error, so a caller gets either a
 * complete new document or none.
 */
#include "pageobjects/annotation_refs.hpp"

#include <climits>
#include <cmath>
#include <exception>
#include <set>

#include "base/pdf_matrix.hpp"
#include "pageimport/annotation_edit.hpp"
#include "pageimport/single_page_context.hpp"

namespace tarvex::pageobjects {

Result<std::string> rewriteAnnotationRefs(std::string_view pdfBytes,
                                          const std::vector<PageObjectRef>& refs,
                                          const objectEditAction& action) {
  // A set, so an annotation named by several refs is edited once.
  std::set<int> targets;
  for (const PageObjectRef& ref : refs) {
    if (!ref.type.empty() && ref.type != "annotation") continue;
    const int64_t number = ref.path.empty() ? ref.index : ref.path.back();
    // The range is checked on the 64-bit number, before the cast to int could change its value.
    if (number > 0 && number <= INT_MAX) targets.insert(static_cast<int>(number));
  }
  if (targets.empty()) return fail(ErrorKind::notFound, pageimport::kAnnotNotFound);

  auto context = pageimport::readSinglePageContext(std::string(pdfBytes));
  if (!context) return std::unexpected(context.error());
  QPDF& doc = context->pdf();
  try {
    if (action.isDelete()) {
      if (auto done = pageimport::deletePageAnnotations(doc, context->page, targets); !done)
        return std::unexpected(done.error());
    } else {
      const EditMatrix single = action.matrix();
      bool usable = single.ok;
      for (float v : single.m) usable = usable && std::isfinite(v);
      // A matrix that overflowed single precision would write "inf" into the page.
      if (!usable) return fail(ErrorKind::invalidArgument, std::string(kMsgNoAnnotMove));
      const auto& m = single.m;
      const PdfMatrix wide{m[0], m[1], m[2], m[3], m[4], m[5]};
      if (auto done = pageimport::transformPageAnnotations(doc, context->page, targets, wide);
          !done)
        return std::unexpected(done.error());
    }
  } catch (const std::exception&) {
    // Whatever the edit throws is turned into an error result here, so callers see one kind of
    // failure.
    return fail(ErrorKind::damaged, pageimport::kAnnotReadFailed);
  }
  return pageimport::writeContextBytes(doc);
}

}  // namespace tarvex::pageobjects
