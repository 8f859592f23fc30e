/*
 * Gets pages out of PDFs through the document store's parse and prepares the one-page file a
 * content edit rewrites. contentEditSource picks the route: a file already in the work folder is
 * trimmed directly, another goes through storedPageExtractor, which copies a one-page file whole
 * or cuts the page from the stored parse. Whichever route ran, rotation is baked last, into the
 * output file. The store's lock is held only inside extractStoredPagesDocument.
 */
#include "pageimport/content_edit_source.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>

#include "pageimport/layer_carry.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageimport/visible_flatten_rewrite.hpp"
#include "pdf/file_copy.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace fs = std::filesystem;
namespace {

// The page alone, cut from the stored parse of the file and written to `out`.
Status extractStoredPage(PreviewContextStore& documents, const fs::path& path, int pageNo,
                         const fs::path& out) {
  auto bytes = extractStoredPageBytes(documents, path, pageNo);
  if (!bytes) return std::unexpected(bytes.error());
  return replaceFileContents(out, *bytes);
}

}  // namespace

bool insideFolder(const fs::path& path, const fs::path& folder) {
  // The comparison is on path text, so symlinks are not resolved. With folder /w/op, /w/op/a.pdf
  // gives "a.pdf" and is inside, while /w/x/a.pdf gives "../x/a.pdf" and is not. An absolute path
  // against a relative folder gives an empty result, which counts as outside.
  const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

Result<std::unique_ptr<QPDF>> extractStoredPagesDocument(PreviewContextStore& documents,
                                                         const fs::path& path,
                                                         std::span<const int> pages) {
  auto lock = documents.lock();
  auto document = documents.previewPDFContextLocked(lock, path.string());
  if (!document) return std::unexpected(document.error());
  // Copied out under the lock: the stored document is not thread-safe. The extract holds its
  // own stream data, so it is used after the lock is let go.
  auto extract = extractPagesDocument(*(*document)->pdf, pages);
  if (extract) {
    // One note per requested page, repeats included, each with the file's total page count. This
    // must stay under the lock, and a failed extract notes nothing.
    const size_t count = (*document)->pdf->getAllPages().size();
    for (size_t i = 0; i < pages.size(); ++i)
      documents.notePageCopiedLocked(lock, *document, count);
  }
  return extract;
}

Result<std::string> extractStoredPageBytes(PreviewContextStore& documents, const fs::path& path,
                                           int pageNo) {
  // The span points at the by-value parameter, which is enough because the pages are copied before
  // the call returns.
  auto extract = extractStoredPagesDocument(documents, path, std::span<const int>(&pageNo, 1));
  if (!extract) return std::unexpected(extract.error());
  return writeContextBytes(**extract);
}

PageExtractor storedPageExtractor(VisibleInfoStore& geometry, PreviewContextStore& documents) {
  return [&geometry, &documents](const fs::path& file, int pageNo, const fs::path& out) -> Status {
    auto info = geometry.fileVisibleInfo(file.string());
    // Page 2 of a one-page file takes the extract route, so the missing page is reported there
    // instead of page 1 being copied. Failed geometry also falls through to the extract.
    const bool onePage = info && (*info)->dims.size() == 1 && pageNo == 1;
    return onePage ? pdf::copyFileContents(file, out)
                   : extractStoredPage(documents, file, pageNo, out);
  };
}

Result<PageImportRef> contentEditSource(VisibleInfoStore& geometry, PreviewContextStore& documents,
                                        const PageImportRef& ref, const fs::path& workDir) {
  const fs::path out = workDir / kContentEditFileName;
  const int pageNo = std::max(1, ref.pageNo);
  Status made = ok();
  if (insideFolder(ref.path, workDir)) {
    // The operation's own prepared file: one page, read once; not worth storing.
    made = trimFileKeepingLayers(ref.path, out, std::array{pageNo});
  } else {
    made = storedPageExtractor(geometry, documents)(ref.path, pageNo, out);
  }
  if (!made) return failWrapped("페이지 추출 실패", made.error());
  if (auto baked = bakeEmbeddedPageRotation(out); !baked) return std::unexpected(baked.error());
  // The page number restarts at 1 because the new file holds one page; the size is passed on from
  // `ref`, not measured again.
  return PageImportRef{out.string(), 1, ref.widthMM, ref.heightMM};
}

}  // namespace tarvex::pageimport
