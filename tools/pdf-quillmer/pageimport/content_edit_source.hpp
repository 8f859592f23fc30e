// The page an in-place content edit works on: a one-page copy in the operation's work folder
// whose quarter-turn /Rotate is baked into its content and size, so that edits that rewrite the
// content stream (shift, transform) follow the page's displayed axes.
//
// A page of a many-page file is cut from the parsed document that the document store keeps (the
// page geometry read it already), so a call on page 300 of a scan does not parse the whole file
// again; the store's lock is held only while the page is copied out. The source file is only
// read. Thread rules: no shared state; the stores guard themselves; each call writes only
// "content-edit.pdf" of its own work folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "core/preview_context_store.hpp"
#include "core/visible_info_store.hpp"
#include "pageimport/page_import_ref.hpp"

namespace tarvex::pageimport {

inline constexpr const char* kContentEditFileName = "content-edit.pdf";

// Whether `path` lies inside `folder`, judged lexically: an operation's own prepared files lie in
// its work folder, the document store's files outside it.
bool insideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Writes page `ref.pageNo` of `ref.path` alone as "content-edit.pdf" in `workDir` (a copy of
// the file when it is page 1 of a one-page file, else an extract keeping its annotations and
// layers; the page count comes from `geometry`) and bakes a /Rotate of 90, 180 or 270 into it.
// Returns that file, page 1, with the size of `ref`. Errors: "페이지 추출 실패: %s", or the
// baking step's "페이지 회전 반영 실패: %s".
[[nodiscard]] Result<PageImportRef> contentEditSource(VisibleInfoStore& geometry,
                                                      PreviewContextStore& documents,
                                                      const PageImportRef& ref,
                                                      const std::filesystem::path& workDir);

// Writes page `pageNo` of `file` alone at `out`: a copy of the file for page 1 of a one-page
// file, else the page cut from the document store's parse with its annotations and layers. The
// stores are borrowed for the life of the function returned.
// Page `pageNo` (1-based) of `path` alone as PDF bytes, cut from the document store's parse
// (parsed now when none is stored). Errors: the parse's, "%d페이지가 없습니다 (전체 %d페이지)".
[[nodiscard]] Result<std::string> extractStoredPageBytes(PreviewContextStore& documents,
                                                         const std::filesystem::path& path,
                                                         int pageNo);
// Pages `pages` (1-based, in that order) of `path` as one document in memory, cut from the
// document store's parse the same way, standing alone once returned. Same errors.
[[nodiscard]] Result<std::unique_ptr<QPDF>> extractStoredPagesDocument(
    PreviewContextStore& documents, const std::filesystem::path& path, std::span<const int> pages);
using PageExtractor = std::function<Status(const std::filesystem::path& file, int pageNo,
                                           const std::filesystem::path& out)>;
PageExtractor storedPageExtractor(VisibleInfoStore& geometry, PreviewContextStore& documents);

}  // namespace tarvex::pageimport
