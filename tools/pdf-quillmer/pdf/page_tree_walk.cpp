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

}  // namespace

std::optional<PageTreeGeometry> walkPageTreeGeometry(QPDF& pdf, size_t maxPages) {
  try {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isIndirect() || !root.isDictionary() || kindOf(root) != NodeKind::pages) {
      return std::nullopt;
    }
    PageTreeGeometry out;
    if (QPDFObjectHandle count = root.getKey("/Count");
        count.isInteger() && count.getIntValue() > 0) {
      out.declaredCount = count.getIntValue();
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
        return std::nullopt;
      }
      switch (kindOf(kid)) {
        case NodeKind::pages:
          stack.push_back(frameOf(kid, depth, inheritedUnit));
          break;
        case NodeKind::page: {
          auto entry = readPageVisibleEntry(kid);
          // A page without its own size is the full read's to judge and to default.
          if (!entry || entry->mediaBoxDefaulted) return std::nullopt;
          const double own = dictPositiveNumber(kid, "/UserUnit");
          const double unit = own > 0 ? own : inheritedUnit;
          if (unit != 1.0) {
            entry->size.width *= unit;
            entry->size.height *= unit;
          }
          out.info.dims.push_back(entry->size);
          out.info.nativeCrop.push_back(entry->nativeCrop);
          out.info.rot.push_back(entry->rotation);
          if (maxPages > 0 && out.info.dims.size() >= maxPages) return out;
          break;
        }
        case NodeKind::other:
          return std::nullopt;
      }
    }
    if (out.info.dims.empty()) return std::nullopt;
    out.wholeTree = true;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarvex::pdf
