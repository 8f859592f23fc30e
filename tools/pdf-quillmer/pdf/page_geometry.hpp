// How large a PDF's pages are, read from the page dictionaries alone.
//
// The visible size of a page is what a viewer shows: the crop box clipped to the media box (the
// PDF rule: a crop box reaching outside the media box is reduced to their intersection), the
// media box when there is no usable crop, turned by the page's /Rotate and scaled by its
// /UserUnit. /MediaBox, /CropBox and /Rotate are inherited from /Pages ancestors by the PDF
// rules; /UserUnit is inherited the same way here, a page or a nearer node overriding it. A page
// without a usable media box (none on the page or its ancestors, or not four numbers) reads as
// US Letter, 612 x 792 pt, as viewers show it. No content stream is decoded, so a file of
// thousands of pages reads in milliseconds.
//
// Thread rules: pure readers. A QPDF passed in is used by the calling task alone (for a document
// of the preview store, under previewMu).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/geometry.hpp"

namespace tarvex::pdf {

// A page size in pt.
struct PageSizePt {
  double width = 0;
  double height = 0;
  bool operator==(const PageSizePt&) const = default;
};

// What viewers take for a page that has no usable media box: US Letter.
inline constexpr PdfRect kDefaultMediaBox{0, 0, 612, 792};

// The boxes of one page as the page tree resolves them (inherited values included).
struct PageBoundaries {
  std::optional<PdfRect> mediaBox;
  std::optional<PdfRect> cropBox;
  int rotation = 0;                // 0, 90, 180 or 270
  bool mediaBoxDefaulted = false;  // the page had no usable media box: kDefaultMediaBox stands in
};

// visibleFileInfo: the geometry of one file. The three lists have one entry per page.
struct visibleFileInfo {
  int64_t size = 0;              // the file's size in bytes when it was read
  int64_t mod = 0;               // its modification time then, nanoseconds since 1970-01-01 UTC
  std::vector<PageSizePt> dims;  // visible size after rotation and user unit
  std::vector<bool> nativeCrop;  // the page's crop box differs from its media box
  std::vector<int> rot;          // the page's rotation in degrees
  // A byte copy of the file would keep damage other readers trip over (structure_check.hpp):
  // readVisibleGeometry sets it for a page without a media box, whoever read the file adds the
  // page-tree check.
  bool needsRewrite = false;
};

inline constexpr double kMinVisibleSidePt = 1.0;

// The page's boxes; /Rotate normalised to a quarter turn. Boxes that are not four finite numbers
// read as absent, except the media box, which then reads as kDefaultMediaBox.
PageBoundaries readPageBoundaries(QPDFObjectHandle page);

// Whether the page has a usable media box of its own or from an ancestor.
bool pageHasMediaBox(QPDFObjectHandle page);

// Writes kDefaultMediaBox onto a page without a usable media box, so that every later reader
// sizes it as viewers do; true when it wrote one.
bool ensurePageMediaBox(QPDFObjectHandle page);

// The rectangle the page shows: crop box ∩ media box, or the media box when there is no crop box
// or the intersection is under 1 pt on a side. Empty without a media box.
std::optional<PdfRect> visiblePageRect(const PageBoundaries& boxes);

// pageBoundariesNeedCropBake: the page has a media box and its visible crop differs from the
// media box by more than 0.75 pt in some corner coordinate.
bool pageBoundariesNeedCropBake(const PageBoundaries& boxes);

// One page's entry of visibleFileInfo before its user unit is applied: the visible rectangle's
// size turned by the rotation, whether its crop differs from its media box, the rotation. Empty
// when the page has no visible rectangle (no media box).
struct PageVisibleEntry {
  PageSizePt size;
  bool nativeCrop = false;
  int rotation = 0;
  bool mediaBoxDefaulted = false;
};
std::optional<PageVisibleEntry> readPageVisibleEntry(QPDFObjectHandle page);
// The same entry of boxes already read.
std::optional<PageVisibleEntry> visibleEntryOf(const PageBoundaries& boxes);
// Appends one page's entry to `info`, its size scaled by its own /UserUnit (`ownUnit`, 0 when
// unset) or else the one it inherits.
void appendPageEntry(visibleFileInfo& info, PageVisibleEntry entry, double ownUnit,
                     double inheritedUnit);

// dictPositiveNumber: the entry `key` of `dict` when it resolves to a finite number above 0,
// else 0.
double dictPositiveNumber(QPDFObjectHandle dict, const char* key);

// collectPageUserUnits: one unit per page in page-tree order, 1 where none is set. Walks the tree
// from the root with a visited set; deeper than 64 levels fails ("페이지 트리가 너무 깊습니다").
[[nodiscard]] Result<std::vector<double>> collectPageUserUnits(QPDF& pdf);

// applyPageUserUnits: multiplies each size by its page's unit, in place. A tree whose units
// cannot be read leaves the sizes as they are.
void applyPageUserUnits(QPDF& pdf, std::vector<PageSizePt>& sizes);

// The media-box sizes of an opened document, swapped for quarter turns, user units applied.
[[nodiscard]] Result<std::vector<PageSizePt>> pageMediaDims(QPDF& pdf);

// The visible sizes of an opened document (crop box within the media box, turned, user units
// applied): what a viewer shows of each page. Fails as readVisibleGeometry does.
[[nodiscard]] Result<std::vector<PageSizePt>> pageVisibleDims(QPDF& pdf);

// The geometry of an opened document (size and mod left 0). Fails with the page message above,
// or with "PDF 페이지 크기 확인 실패: %s" when qpdf cannot read the page tree.
[[nodiscard]] Result<visibleFileInfo> readVisibleGeometry(QPDF& pdf);

// pdfPageDimsFile: parses `path` and answers `pageMediaDims`. Not cached.
[[nodiscard]] Result<std::vector<PageSizePt>> pdfPageDimsFile(const std::filesystem::path& path);

}  // namespace tarvex::pdf
