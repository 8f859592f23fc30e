// Layer carry-over: keeping a document's layers (optional content) across page rewrites.
//
// Page extraction, template import, rewrites through another library and placing pages as form
// objects keep the layer dictionaries that the content references but lose the catalog's
// configuration: every layer would show as visible and unlocked, or not be listed. These entry
// points restore it from the documents a result was made from. Layers of the result that no
// source can account for stay listed and visible, so a restoration never makes a layer vanish.
//
// Restoration is best effort: unreadable sources or targets, no layers and no matches leave the
// target unchanged and report no error; only writing the rewritten target can fail. Files are
// replaced through rename(2) (single_page_context.hpp).
// Thread rules: no shared state; every call parses its own copies. Callers run it on their own
// task after the file it rewrites is complete and before anyone else reads it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

// Extracts pages `pages` of `src` (1-based, in order) into a new file `out`, written for the
// importer, then restores the source's layers in it. Extraction errors are returned; no page, or
// one below 1: "페이지 선택이 올바르지 않습니다: %s"; one past the end:
// "%d페이지가 없습니다 (전체 %d페이지)".
[[nodiscard]] Status trimFileKeepingLayers(const std::filesystem::path& src,
                                           const std::filesystem::path& out,
                                           std::span<const int> pages);
// The same from a document the caller has open (1-based page numbers), for a caller cutting
// several files from one parse. Inherited attributes are pushed onto the source's pages.
[[nodiscard]] Status trimDocumentKeepingLayers(QPDF& source, const std::filesystem::path& out,
                                               std::span<const int> pages);

// Writes each page of `pages` (1-based) of `src` alone into the file that `outFor(page)` names
// (a new file nobody reads yet: it is written in place, not replaced atomically), reading and
// validating the source once and restoring its layers in every extract. Pages
// outside the document are skipped without an error (and `outFor` is not asked). The first
// failure, `outFor`'s included, ends the call; extracts written before it stay.
[[nodiscard]] Status extractSinglePagesKeepingLayers(
    const std::filesystem::path& src, std::span<const int> pages,
    const std::function<Result<std::filesystem::path>(int page)>& outFor);

// Page `pageNo` (1-based) of an opened document alone, as a new document in memory: what it
// inherits copied onto it, its widgets' form fields and the source's layers kept, every stream's
// data copied, so it stands alone once the source is let go. The source is only read, never
// changed, so a parsed document that a store keeps under its lock can serve many extracts
// without being parsed again. Error: "%d페이지가 없습니다 (전체 %d페이지)", or qpdf's own.
[[nodiscard]] Result<std::unique_ptr<QPDF>> extractPageDocument(QPDF& source, int pageNo);
// The same for several pages at once, in the order given (a page named twice comes twice), so
// what they share (a font, an image) is copied once. Page n of the result is pages[n - 1].
[[nodiscard]] Result<std::unique_ptr<QPDF>> extractPagesDocument(QPDF& source,
                                                                 std::span<const int> pages);
// Where a cut's layers get their configuration: from the merge, which points them back at the
// source's own layers (attachMergedOptionalContent) and configures them once, or in the cut
// itself through qpdf's copies of the source's layers, so that a file written from the cut is
// configured on its own (two layers alike in every key are told apart only by that).
enum class CutLayers { leaveToMerge, configure };

// Pages `pages` of `source` as extractPagesDocument takes them, without taking the streams'
// data: the new document reads it from `source`, which must stay open and unchanged for as long
// as the new document is used (a save holds both until its one write), so a page cut for a
// change costs no copy of its images or content, whichever way its layers are configured.
[[nodiscard]] Result<std::unique_ptr<QPDF>> cutPagesDocument(
    QPDF& source, std::span<const int> pages, CutLayers layers = CutLayers::leaveToMerge);

// The same for documents in memory, with missing /Properties names repaired. Never fails: on
// any problem, or when an input is 7 bytes or shorter, the new bytes come back unchanged.
std::string keepOptionalContentState(std::string newBytes, std::string oldBytes);

}  // namespace tarvex::pageimport
