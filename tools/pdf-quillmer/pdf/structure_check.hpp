// Whether a PDF that qpdf read is fit to be handed on byte for byte.
//
// qpdf reads files other programs refuse or misread: it rebuilds a damaged cross-reference table,
// walks the page tree whatever its /Count entries claim, and the program sizes a page without a
// media box as US Letter. A byte copy of such a file keeps the damage for every other reader (a
// print server, a viewer that trusts /Count), so a save rewrites it instead of copying it.
// Thread rules: pure functions over a document the calling task holds.
#pragma once

#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {

// True when qpdf had to recover the file (warnings while it was opened or read), when a /Count of
// the page tree differs from the pages below its node, or when a page has no usable media box.
// A document that cannot be examined counts as needing the rewrite.
bool structureNeedsRewrite(const OpenedPdf& opened);

// The same without the look at each page's media box, for a reader whose own pass over the pages
// has seen those already (readVisibleGeometry's needsRewrite).
bool pageTreeNeedsRewrite(const OpenedPdf& opened);

}  // namespace tarvex::pdf
