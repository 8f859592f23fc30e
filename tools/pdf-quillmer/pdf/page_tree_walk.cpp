#include "pdf/page_tree_walk.hpp"

#include <exception>
#include <set>
#include <vector>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

enum class NodeKind { pages, page, other };

// A node is what its /Type says, and only when /Kids agrees: qpdf's page list takes any
// dictionary with /Kids for a node, the user-unit walk any /Pages-typed one, and where the two
// readings could part the full read decides.
NodeKind kindOf(QPDFObjectHandle node) {
  QPDFObjectHandle type = node.getKey("/Type");
  if (type.isNameAndEquals("/Pages")) {
    return node.getKey("/Kids").isArray() ? NodeKind::pages : NodeKind::other;
  }
  if ((type.isNull() || type.isNameAndEquals("/Page")) && !node.hasKey("/Kids")) {
    return NodeKind::page;
  }
  return NodeKind::other;
}

struct Frame {
  QPDFObjectHandle kids;
  int size = 0;
  int next = 0;
  int depth = 0;
  double unit = 1.0;  // the /UserUnit this node hands down
};

Frame frameOf(QPDFObjectHandle node, int depth, double inheritedUnit) {
  const double own = dictPositiveNumber(node, "/UserUnit");
  QPDFObjectHandle kids = node.getKey("/Kids");
  return Frame{kids, kids.getArrayNItems(), 0, depth, own > 0 ? own : inheritedUnit};
}

// What a visitor of the walk answers for a page.
enum class Step { next, stop, refuse };

enum class WalkEnd { ended, stopped, refused };

// Visits the pages of a tree this walk reads, in page order: `visit(page, unit)` gets each page
// dictionary with the /UserUnit its nodes hand down. `declaredCount` (optional) receives the
// root's /Count when it is a positive integer. Throws what qpdf throws.
template <typename Visit>
WalkEnd walkPages(QPDF& pdf, Visit&& visit, int64_t* declaredCount = nullptr) {
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  if (!root.isIndirect() || !root.isDictionary() || kindOf(root) != NodeKind::pages) {
    return WalkEnd::refused;
  }
  if (QPDFObjectHandle count = root.getKey("/Count");
      declaredCount != nullptr && count.isInteger() && count.getIntValue() > 0) {
    *declaredCount = count.getIntValue();
  }
  std::set<QPDFObjGen> visited{root.getObjGen()};
  std::vector<Frame> stack{frameOf(root, 0, 1.0)};
  while (!stack.empty()) {
    if (stack.back().next >= stack.back().size) {
      stack.pop_back();
      continue;
    }
    Frame& parent = stack.back();
    QPDFObjectHandle kid = parent.kids.getArrayItem(parent.next++);
    const int depth = parent.depth + 1;
    const double inheritedUnit = parent.unit;
    if (depth > kMaxPageTreeDepth || !kid.isIndirect() || !kid.isDictionary() ||
        !visited.insert(kid.getObjGen()).second) {
      return WalkEnd::refused;
    }
    switch (kindOf(kid)) {
      case NodeKind::pages:
        stack.push_back(frameOf(kid, depth, inheritedUnit));
        break;
      case NodeKind::page:
        switch (visit(kid, inheritedUnit)) {
          case Step::next:
            break;
          case Step::stop:
            return WalkEnd::stopped;
          case Step::refuse:
            return WalkEnd::refused;
        }
        break;
      case NodeKind::other:
        return WalkEnd::refused;
    }
  }
  return WalkEnd::ended;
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
