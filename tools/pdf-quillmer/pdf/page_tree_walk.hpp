// Page geometry read by walking the page tree, page by page, from its root.
//
// qpdf's page list resolves every page dictionary before the first page can be looked at, which
// on a file of 20,000 pages costs seconds and tens of megabytes. This walk visits the tree in
// page order (depth first, /Kids in order) and stops as soon as it has the pages it was asked
// for, so the first pages of any file cost a few page dictionaries and the file's
// cross-reference table. It reads each page exactly as `readVisibleGeometry` does (the same box
// readers, inherited attributes through /Parent, /UserUnit inherited down the tree, a page or a
// nearer node overriding it), so its answers are the full read's answers for those pages.
//
// It answers only for trees whose page order qpdf's page list would give the same way: every
// kid an indirect dictionary seen once, nodes typed /Pages with a /Kids array, pages without
// /Kids, at most 64 levels, every page with a media box. Anything else (a cycle, a repeated
// page, a direct kid, an untyped node, a page without a size, a damaged object) answers nothing,
// and the caller reads the file the full way, which repairs, refuses or reports it.
//
// Thread rules: uses the QPDF it is given from the calling task alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <qpdf/QPDF.hh>

#include "pdf/page_geometry.hpp"

namespace tarvex::pdf {

struct PageTreeGeometry {
  visibleFileInfo info;       // the pages found, in page order (size and mod left 0)
  bool wholeTree = false;     // the walk reached the end of the tree: info holds every page
  int64_t declaredCount = 0;  // the root's /Count when it is a positive integer, else 0
};

// The geometry of the first `maxPages` pages (every page when 0); nothing when the tree is not
// one this walk reads (see above) or has no page. Never throws.
std::optional<PageTreeGeometry> walkPageTreeGeometry(QPDF& pdf, size_t maxPages);

// Page numbers up to this are looked up by a walk; past it qpdf's page list, built once per
// document, costs less than a walk on every lookup.
inline constexpr int64_t kWalkedPageLookup = 64;

// Page `pageNo` (1-based) as qpdf's page list has it, or a null handle when there is none.
// A page among the first kWalkedPageLookup of a tree this walk reads is found by walking to it,
// so asking about a file's first pages resolves a few page dictionaries instead of all of them;
// any other is taken from qpdf's page list. Throws what qpdf throws.
QPDFObjectHandle pageAt(QPDF& pdf, int64_t pageNo);

// Whether pageAt finds page `pageNo` by the walk alone, without qpdf's page list: then a
// document whose page tree was never checked as a whole (`openPdfForPageWalk`) answers it as a
// checked one would. Never throws.
bool pageFoundByWalk(QPDF& pdf, int64_t pageNo);

}  // namespace tarvex::pdf
