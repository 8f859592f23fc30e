// Physical crop boxes: pages whose CropBox shows only part of their MediaBox rewritten so that the
// MediaBox is the shown area.
//
// The display library and the user see a cropped page, while the sheet writer and the stamp
// engine refuse pages that keep a crop of their own and template imports cut by the MediaBox.
// Making the crop physical lets what the user sees and what operations work on agree. Two ways:
// when no cropped page is turned, the crop is promoted (the MediaBox becomes the crop, nothing
// else in the file changes); otherwise a cropped page is cut out and redrawn as a template cut to
// its crop with its /Rotate baked in (annotations following through the same matrix), the others
// are taken from the file as they are, and the pages are merged again. The file is parsed once
// for that: the merge takes the untouched pages from that parse, and the layers of the redrawn
// pages are pointed back at its layers, so a layered file keeps each layer once.
//
// The print boxes (/TrimBox, /BleedBox, /ArtBox) are what imposition works from: they are kept,
// moved with the page content onto the new page and clipped to the new MediaBox.
//
// The crop a page shows is its CropBox clipped to its MediaBox (the PDF rule), so every step here
// works on that intersection; a crop that does not overlap the MediaBox, or leaves less than 1 pt
// on a side, shows the whole MediaBox and needs nothing. /Rotate reads in quarter turns only
// (base/rotation.hpp): 45 reads as 0.
//
// Files: sources are only read. Companions (compatibility copies) live in private work folders
// (base/temp_dir.hpp), never beside a source. Thread rules: no shared state; the visible
// geometry comes from the store the caller hands in, which guards itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/visible_info_store.hpp"
#include "core/working_files.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::pageimport {

// rectApproxEqual: two missing rectangles are equal, one missing is not; otherwise equal when
// every coordinate differs by at most `tolerance`.
bool rectApproxEqual(const std::optional<PdfRect>& a, const std::optional<PdfRect>& b,
                     double tolerance);

// pageBoundariesFile: the boxes and rotation of every page. Errors: "PDF 열기 실패: %s",
// "페이지 박스 확인 실패: %s".
[[nodiscard]] Result<std::vector<pdf::PageBoundaries>> pageBoundariesFile(
    const std::filesystem::path& path);

// Some page needs a crop bake (from the visible-geometry store; its error is returned).
[[nodiscard]] Result<bool> pdfNeedsPhysicalCropBake(VisibleInfoStore& geometry,
                                                    const std::filesystem::path& path);

// Page `pageNo` (1-based) needs a crop bake; false when unreadable or out of range.
bool pageHasNativeCropBox(VisibleInfoStore& geometry, const std::filesystem::path& path,
                          int pageNo);

// Page 1's /Rotate (own or inherited) taken mod 360 into 0..359; 0 when unreadable. Callers that
// act on it accept only quarter turns.
int pageRotateDegrees(const std::filesystem::path& path);

// In memory: every page whose shown crop differs from its MediaBox by more than
// `tolerancePt` on some coordinate gets that crop as its own MediaBox, without CropBox; its
// TrimBox, BleedBox and ArtBox are clipped to it (one that falls outside is dropped). Returns the
// number of pages changed. Errors: "%d페이지 사전 읽기 실패: %s".
[[nodiscard]] Result<int> promoteCropBoxesInDocument(QPDF& pdf, double tolerancePt);

// promoteCropBoxToMediaBox: promotion of `src` into `out`, written for the importer. Errors:
// "PDF 읽기 실패: %s", the page error above, "승격할 CropBox가 없습니다", "CropBox 승격 저장 실패:
// %s".
[[nodiscard]] Status promoteCropBoxToMediaBox(const std::filesystem::path& src,
                                              const std::filesystem::path& out);

// flattenImportedCropBox: page 1 of `src` redrawn as a template cut to its shown crop, its
// rotation baked in, on a page of the shown size; annotations, layers and print boxes carried
// over.
[[nodiscard]] Status flattenImportedCropBox(const std::filesystem::path& src,
                                            const std::filesystem::path& out);

// physicalizePageCropBox: a one-page file `out` whose page is the crop area of the one-page
// `src`: the redraw, else the promotion ("CropBox 평탄화·승격 모두 실패: %s").
[[nodiscard]] Status physicalizePageCropBox(const std::filesystem::path& src,
                                            const std::filesystem::path& out);

// bakePhysicalCropBoxes: all of `src` into `out` with every crop physical; the number of pages
// that needed it. The stored geometry of `out` is forgotten.
[[nodiscard]] Result<int> bakePhysicalCropBoxes(VisibleInfoStore& geometry,
                                                const std::filesystem::path& src,
                                                const std::filesystem::path& out);

// What the page calls on every PDF it opens (the bound EnsurePhysicalCropBoxes): a file without
// own crops answers its own (cleaned) path; any other answers a new working file
// "pdf-merge-crop-bake-*.pdf", created exclusively in the private work folder and registered in
// `files` at once, so the clean-up removes it with the tab that used it. The user's file is only
// read. Answers {success, filePath, pageCount, message}.
[[nodiscard]] Result<SaveResult> ensurePhysicalCropBoxes(VisibleInfoStore& geometry,
                                                         WorkingFileList files, std::string path);

}  // namespace tarvex::pageimport
