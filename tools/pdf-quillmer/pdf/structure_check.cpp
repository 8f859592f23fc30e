#include "pdf/structure_check.hpp"

#include <exception>
#include <set>

#include "pdf/page_geometry.hpp"

namespace tarvex::pdf {
namespace {

// The pages below `node`, or -1 as soon as a /Count below it (or its own) disagrees. The open
// refused loops and trees deeper than kMaxPageTreeDepth; the visited set and the depth limit
// keep this walk safe on its own.
int64_t countedPages(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& visited) {
  if (depth > kMaxPageTreeDepth) return -1;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return 1;  // a page: no loop passes through it
  if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return -1;
  int64_t pages = 0;
  for (QPDFObjectHandle kid : kids.aitems()) {
    if (!kid.isDictionary()) continue;
    const int64_t below = countedPages(kid, depth + 1, visited);
    if (below < 0) return -1;
    pages += below;
  }
  QPDFObjectHandle count = node.getKey("/Count");
  if (!count.isInteger() || count.getIntValue() != pages) return -1;
  return pages;
}

}  // namespace

bool pageTreeNeedsRewrite(const OpenedPdf& opened) {
  if (!opened.pdf || !opened.warnings.empty()) return true;
  try {
    QPDF& pdf = *opened.pdf;
    std::set<QPDFObjGen> visited;
    const int64_t counted = countedPages(pdf.getRoot().getKey("/Pages"), 0, visited);
    if (counted != static_cast<int64_t>(pdf.getAllPages().size())) return true;
    // Reading the tree may have resolved damaged objects only now.
    return pdf.anyWarnings();
  } catch (const std::exception&) {
    return true;
  }
}

bool structureNeedsRewrite(const OpenedPdf& opened) {
  if (pageTreeNeedsRewrite(opened)) return true;
  try {
    for (const QPDFObjectHandle& page : opened.pdf->getAllPages()) {
      if (!pageHasMediaBox(page)) return true;
    }
    return opened.pdf->anyWarnings();
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace tarvex::pdf
