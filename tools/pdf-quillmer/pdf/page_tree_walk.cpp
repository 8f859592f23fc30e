#include "pdf/page_tree_walk.hpp"

#include <exception>
#include <utility>

#include "pdf/page_tree_walk_nodes.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

using tree_walk::Step;
using tree_walk::WalkEnd;

double ownUserUnit(QPDFObjectHandle node) {
  return dictPositiveNumber(node, "/UserUnit");
}

// The walk of page_tree_walk_nodes.hpp from the catalog's /Pages.
template <typename Visit>
WalkEnd walkPages(QPDF& pdf, Visit&& visit, int64_t* declaredCount = nullptr) {
  return tree_walk::walkPages(pdf.getRoot().getKey("/Pages"), ownUserUnit,
                              std::forward<Visit>(visit), declaredCount);
}

}  // namespace

std::optional<PageTreeGeometry> walkPageTreeGeometry(QPDF& pdf, size_t maxPages) {
  try {
    PageTreeGeometry out;
    const WalkEnd end = walkPages(
        pdf,
        [&](QPDFObjectHandle page, double inheritedUnit) {
          auto entry = readPageVisibleEntry(page);
          // A page without its own size is the full read's to judge and to default.
          if (!entry || entry->mediaBoxDefaulted) return Step::refuse;
          appendPageEntry(out.info, *entry, dictPositiveNumber(page, "/UserUnit"), inheritedUnit);
          return maxPages > 0 && out.info.dims.size() >= maxPages ? Step::stop : Step::next;
        },
        &out.declaredCount);
    if (end == WalkEnd::refused || out.info.dims.empty()) return std::nullopt;
    out.wholeTree = end == WalkEnd::ended;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The walk's answer for page `pageNo`: the page when the walk reached it, a null handle when it
// read the whole tree without reaching it, nothing when the tree is not one it reads.
std::optional<QPDFObjectHandle> walkToPage(QPDF& pdf, int64_t pageNo) {
  QPDFObjectHandle found;
  int64_t seen = 0;
  WalkEnd end = WalkEnd::refused;
  try {
    end = walkPages(pdf, [&](QPDFObjectHandle page, double) {
      if (++seen < pageNo) return Step::next;
      found = page;
      return Step::stop;
    });
  } catch (const std::exception&) {
    // qpdf's own page list reads, repairs or refuses what the walk could not.
  }
  if (end == WalkEnd::refused) return std::nullopt;
  return found;
}

}  // namespace

QPDFObjectHandle pageAt(QPDF& pdf, int64_t pageNo) {
  if (pageNo < 1) return QPDFObjectHandle();
  if (pageNo <= kWalkedPageLookup) {
    // A tree the walk read to its end has fewer pages.
    if (auto walked = walkToPage(pdf, pageNo)) return *walked;
  }
  const auto& pages = pdf.getAllPages();
  if (pageNo > static_cast<int64_t>(pages.size())) return QPDFObjectHandle();
  return pages[static_cast<size_t>(pageNo - 1)];
}

bool pageFoundByWalk(QPDF& pdf, int64_t pageNo) {
  if (pageNo < 1 || pageNo > kWalkedPageLookup) return false;
  auto walked = walkToPage(pdf, pageNo);
  return walked && walked->isInitialized();
}

}  // namespace tarvex::pdf
