// Form fields of widget annotations that are copied onto or removed from a page.
//
// A widget is the visible part of a form field; the field is the widget itself when it carries
// /T, else the chain of its /Parent nodes, and the chain's top must be listed in the catalog's
// /AcroForm /Fields for viewers to treat the widget as a field at all. Copies register their
// field there; removals take the widget out of its field and drop fields left without widgets.
// Walks up /Parent chains keep a visited set. Thread rules: the caller owns the document.
#pragma once

#include <functional>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

bool isWidget(QPDFObjectHandle annot);
// The top of a widget's /Parent chain (the widget itself without a parent).
QPDFObjectHandle fieldRoot(QPDFObjectHandle widget);

// Lists the fields of the widgets among `annots` in `doc`'s /AcroForm /Fields (made when
// missing). `sourceForm` is the /AcroForm they came from (null when none): its /DA, /DR, /Q and
// /NeedAppearances are taken over, through `cloneValue`, when the target lacks them.
[[nodiscard]] Status registerCopiedWidgets(
    QPDF& doc, const std::vector<QPDFObjectHandle>& annots, QPDFObjectHandle sourceForm,
    const std::function<Result<QPDFObjectHandle>(QPDFObjectHandle)>& cloneValue);

// Takes removed widgets out of their fields and fields left without kids out of /Fields.
void unregisterWidgets(QPDF& doc, const std::vector<QPDFObjectHandle>& removed);

}  // namespace tarvex::pageimport
