// The page-tree walk itself, written once over an object handle type: the walk over qpdf's
// objects (page_tree_walk.cpp: walkPageTreeGeometry, pdf::pageAt) and the lookup over the
// straight reader's objects (direct_handles.cpp: direct::pageAt) both run this, so the tree rules
// under which they answer, and the points where they refuse a tree, cannot drift apart: a page
// the one finds by its walk, the other finds the same.
//
// The rules (page_tree_walk.hpp tells why): every kid an indirect dictionary seen once, nodes
// typed /Pages with a /Kids array, pages without /Kids (untyped or typed /Page), at most
// kMaxPageTreeDepth levels below the root.
//
// The inheritance of a page's attributes through /Parent is here too, for the same reason.
//
// A handle type offers the calls of qpdf's object handle the walk makes (getKey, hasKey,
// isNull, isNameAndEquals, isArray, isDictionary, isIndirect, getArrayNItems, getArrayItem,
// isInteger, getIntValue) and a NodeIdentity that names an indirect object once.
//
// Internal to pdf/: the readers above include it in their sources only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf::tree_walk {

// `of(handle)`: what tells one indirect object from another, comparable for a std::set.
template <typename Handle>
struct NodeIdentity;

template <>
struct NodeIdentity<QPDFObjectHandle> {
  static QPDFObjGen of(QPDFObjectHandle node) { return node.getObjGen(); }
};

enum class NodeKind { pages, page, other };

// A node is what its /Type says, and only when /Kids agrees: qpdf's page list takes any
// dictionary with /Kids for a node, the user-unit walk any /Pages-typed one, and where the two
// readings could part the full read decides.
template <typename Handle>
NodeKind kindOf(Handle node) {
  Handle type = node.getKey("/Type");
  if (type.isNameAndEquals("/Pages")) {
    return node.getKey("/Kids").isArray() ? NodeKind::pages : NodeKind::other;
  }
  if ((type.isNull() || type.isNameAndEquals("/Page")) && !node.hasKey("/Kids")) {
    return NodeKind::page;
  }
  return NodeKind::other;
}

template <typename Handle>
struct Frame {
  Handle kids;
  int size = 0;
  int next = 0;
  int depth = 0;
  double unit = 1.0;  // the /UserUnit this node hands down
};

// What a visitor of the walk answers for a page.
enum class Step { next, stop, refuse };

enum class WalkEnd { ended, stopped, refused };

// Visits the pages below `root` (the catalog's /Pages, however the reader reaches it) in page
// order: `visit(page, unit)` gets each page dictionary with the /UserUnit its nodes hand down,
// `unitOf(node)` giving a node's own unit (0 when it sets none). `declaredCount` (optional)
// receives the root's /Count when it is a positive integer. Throws what the handles throw.
template <typename Handle, typename UnitOf, typename Visit>
WalkEnd walkPages(Handle root, UnitOf&& unitOf, Visit&& visit, int64_t* declaredCount = nullptr) {
  using Identity = NodeIdentity<Handle>;
  if (!root.isIndirect() || !root.isDictionary() || kindOf(root) != NodeKind::pages) {
    return WalkEnd::refused;
  }
  // Read only when asked: a lookup has no use for it, and the straight reader would fetch it.
  if (declaredCount != nullptr) {
    if (Handle count = root.getKey("/Count"); count.isInteger() && count.getIntValue() > 0) {
      *declaredCount = count.getIntValue();
    }
  }
  const auto frameOf = [&](Handle node, int depth, double inheritedUnit) {
    const double own = unitOf(node);
    Handle kids = node.getKey("/Kids");
    const int size = kids.getArrayNItems();
    return Frame<Handle>{std::move(kids), size, 0, depth, own > 0 ? own : inheritedUnit};
  };
  std::set<decltype(Identity::of(root))> visited{Identity::of(root)};
  std::vector<Frame<Handle>> stack{frameOf(root, 0, 1.0)};
  while (!stack.empty()) {
    if (stack.back().next >= stack.back().size) {
      stack.pop_back();
      continue;
    }
    Frame<Handle>& parent = stack.back();
    Handle kid = parent.kids.getArrayItem(parent.next++);
    const int depth = parent.depth + 1;
    const double inheritedUnit = parent.unit;
    if (depth > kMaxPageTreeDepth || !kid.isIndirect() || !kid.isDictionary() ||
        !visited.insert(Identity::of(kid)).second) {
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

// A page's attribute as its tree hands it down: the page's own, else that of the nearest node
// above it through /Parent (each node once, at most kMaxPageTreeDepth levels); `none` when no
// node sets it.
template <typename Handle>
Handle inheritedAttribute(Handle page, std::string_view key, Handle none) {
  using Identity = NodeIdentity<Handle>;
  const std::string k(key);
  std::set<decltype(Identity::of(page))> visited;
  Handle node = page;
  for (int depth = 0; node.isDictionary() && depth <= kMaxPageTreeDepth; ++depth) {
    if (node.isIndirect() && !visited.insert(Identity::of(node)).second) break;
    Handle value = node.getKey(k);
    if (!value.isNull()) return value;
    node = node.getKey("/Parent");
  }
  return none;
}

}  // namespace tarvex::pdf::tree_walk
