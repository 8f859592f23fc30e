// Page import: a page item as the page list hands it over (a page of some file or a blank page,
// possibly cut by a crop window, scaled, turned by a quarter turn, marked gray or under object
// editing) turned into a placeable page: a PDF file, a page number in it and the size in mm at
// which that page shows. Writers then place it as a form, import it as a template or stamp onto
// it without knowing about windows, scale, turns, gray or live edits.
//
// The cheapest faithful result wins: the source page itself when nothing needs baking; a
// one-page extract whose boxes are rewritten when only a crop window or the file's own crop box
// must apply; a flattened copy when a window or a scale must be baked; a fully materialised copy
// (extracted, turned, gray) as the last resort.
//
// Files: the user's files are only read. Every intermediate file is named by the caller's prefix
// and a fixed suffix ("-blank.pdf", "-vis.pdf", "-vis-box.pdf", "-vis-rot.pdf", "-vis-crop.pdf",
// "-flat.pdf", "-src.pdf", "-one.pdf") inside the caller's work folder, which the caller owns and
// removes; only the ".object-edit.pdf" copy of a live page is removed at once.
// Thread rules: no state of its own; preparations may run beside each other on separate tasks as
// long as their folders or prefixes differ.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/visible_info_store.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageimport/visible_flatten.hpp"

namespace tarvex::pageimport {

struct PageImportOptions {
  // The live one-page PDF of an item under object editing (a copy taken under the workspace
  // lock), or nothing. Unset: no item has live bytes, and the page is read from its file.
  std::function<std::optional<std::string>(const PageItem&)> liveObjectEditBytes;
  // Writes page `pageNo` of `file` alone at `out` with its layers. Unset: the file is parsed for
  // the one page (`storedPageExtractor` cuts it from the document store's parse instead).
  std::function<Status(const std::filesystem::path& file, int pageNo,
                       const std::filesystem::path& out)>
      extractPage;
  // Passed to the flattening (its test seam).
  VisibleFlattenOptions flatten;
  // Whether page `pageNo` of `file` has a crop box of its own, for a caller that asks about many
  // pages of one file and keeps the answers. Unset: asked of the geometry store.
  std::function<bool(const std::string& file, int pageNo)> hasNativeCropBox;
};

// The decision chain; errors of the steps it calls come back unchanged, its own are
// "빈 페이지 크기가 올바르지 않습니다" and "오려내기 영역을 적용하지 못했습니다". Whether a page
// has a crop box of its own is read from `geometry`.
[[nodiscard]] Result<PageImportRef> preparePageImport(VisibleInfoStore& geometry,
                                                      const std::filesystem::path& tmpDir,
                                                      std::string_view prefix, const PageItem& item,
                                                      const PageImportOptions& options = {});

// The fast visible-area import: a real crop window and the file's own crop box applied by
// rewriting page boxes only. `ref` is set when it is done; `fatal` when its failure must not be
// covered by the later steps (the page has a crop box of its own).
struct FastVisibleImport {
  std::optional<PageImportRef> ref;
  bool fatal = false;
  std::optional<Error> error;  // why it failed, when it was applicable
};
[[nodiscard]] FastVisibleImport fastVisiblePageImport(VisibleInfoStore& geometry,
                                                      const std::filesystem::path& tmpDir,
                                                      std::string_view prefix, const PageItem& item,
                                                      const PageImportOptions& options = {});

// The page is usable as it is: a page of a file, no window, scale 1, not gray, not turned, not
// under object editing.
bool canImportPageDirectly(const PageItem& item);

// The size at which page `item.pageNo` of `path` shows: the item's own size (swapped for a
// quarter turn) when it has one, else the file's page size ("페이지 크기 확인 실패" without
// pages); page numbers out of range read the first page.
[[nodiscard]] Result<SizeMM> pageDisplaySizeMM(const std::filesystem::path& path,
                                               const PageItem& item);

// A blank item's size as it shows: scale times size (A4 for a side not above 0), swapped for a
// quarter turn.
SizeMM blankDisplaySize(const PageItem& item);

// Writes the item as a one-page PDF at `out`: a blank page, the live object-edit bytes as they
// are, or the extracted page turned by the item's rotation and made gray when it is marked so (a
// failed gray conversion leaves it in colour). Errors: "페이지 번호가 올바르지 않습니다",
// "메모리 페이지 쓰기 실패: %s", "페이지 추출 실패: %s", "회전 실패: %s", and those of the
// path check and the blank page.
[[nodiscard]] Status materializePageItem(const std::filesystem::path& out, const PageItem& item,
                                         const PageImportOptions& options = {});

// The item's window and scale baked into `out` by placement; a live item is materialised first.
[[nodiscard]] Result<SizeMM> flattenVisiblePageFromItem(const std::filesystem::path& out,
                                                        const PageItem& item,
                                                        const PageImportOptions& options = {});

// A reference to page 1 of a one-page file: `ref` itself when it already is one, else the page
// written alone to the "-one.pdf" file. Empty or invalid references: "가져올 페이지가 없습니다".
[[nodiscard]] Result<PageImportRef> ensureSinglePageImport(const PageImportRef& ref,
                                                           const std::filesystem::path& tmpDir,
                                                           std::string_view prefix);

}  // namespace tarvex::pageimport
