// Repair of /Properties names that a page rewrite dropped.
//
// Marked content "/OC /MC0 BDC" names its layer through the page's /Resources /Properties. Some
// rewrites keep the content but rebuild the resources without that dictionary, which leaves the
// content marked with a name nobody defines. The repair looks up each such name in the page of
// the document the rewrite started from and, when it named a layer there, enters the matching
// layer of the rewritten document. Pages that inherit their resources from the page tree get a
// copy of the inherited dictionary first, so adding a name never hides inherited resources.
// Thread rules: no shared state; may throw qpdf exceptions (callers catch).
#pragma once

#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

// The page's content streams decoded and joined, within the wrapper's decoding limit.
[[nodiscard]] Result<std::string> pageContentBytes(QPDFObjectHandle page);

// The /Properties dictionary of the page's resources (inherited ones included), or null.
QPDFObjectHandle pagePropertiesDict(QPDFObjectHandle page);
// The page's own /Resources; an inherited dictionary is copied onto the page first, a missing one
// made and attached. An unreadable /Resources entry gives a new dictionary left unattached.
QPDFObjectHandle ensurePageResourceDict(QPDFObjectHandle page);
// The resources' /Properties, made and attached when missing (unattached when the entry exists
// but is no dictionary).
QPDFObjectHandle ensurePropertiesDict(QPDFObjectHandle resources);

// Repairs page `pageIndex` (0-based) of `target` from the same page of `source`; returns how many
// names were entered.
int restoreMissingPageProperties(QPDF& target, QPDF& source, size_t pageIndex);
// Repairs every page both documents have.
int restoreMissingContentProperties(QPDF& target, QPDF& source);

}  // namespace tarvex::pageimport
