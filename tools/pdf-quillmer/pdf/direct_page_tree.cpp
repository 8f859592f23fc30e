#include "pdf/direct_page_tree.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regular_file.hpp"
#include "base/rotation.hpp"
#include "pdf/direct_pdf_objects.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

using direct::Document;
using direct::Object;
using direct::Read;
using direct::Ref;
using direct::Unreadable;

// The rectangle of a box entry: four finite numbers (each may be a reference).
std::optional<PdfRect> rectOf(Document& doc, const Object& value) {
  const Object box = doc.resolve(value);
  if (box.kind != Object::Kind::array || box.items.size() != 4) return std::nullopt;
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    const Object item = doc.resolve(box.items[i]);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.number();
  }
  return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                 std::max(v[1], v[3])};
}

double positiveNumber(Document& doc, const Object& dict, std::string_view key) {
  const Object value = doc.resolve(dict.get(key));
  if (!value.isNumber()) return 0;
  const double number = value.number();
  return std::isfinite(number) && number > 0 ? number : 0;
}

enum class NodeKind { pages, page, other };

// As the qpdf walk judges a node: what its /Type says, and only when /Kids agrees.
NodeKind kindOf(Document& doc, const Object& node) {
  const Object type = doc.resolve(node.get("Type"));
  const Object& kids = node.get("Kids");
  if (type.isName("Pages")) {
    return doc.resolve(kids).kind == Object::Kind::array ? NodeKind::pages : NodeKind::other;
  }
  if ((type.isNull() || type.isName("Page")) && kids.isNull()) return NodeKind::page;
  return NodeKind::other;
}

class TreeReader {
 public:
  explicit TreeReader(Document& doc) : doc_(doc) {}

  // A page dictionary's attribute, its own or the nearest ancestor's through /Parent, as the
  // full read inherits it; null when none has it.
  Object inherited(const Object& page, std::string_view key) {
    const Object* node = &page;
    Object held;
    std::set<Ref> visited;
    for (int depth = 0; node->kind == Object::Kind::dict && depth <= kMaxPageTreeDepth; ++depth) {
      Object value = doc_.resolve(node->get(key));
      if (!value.isNull()) return value;
      const Object& parent = node->get("Parent");
      if (parent.kind != Object::Kind::ref) {
        if (parent.kind != Object::Kind::dict) break;
        held = Object(parent);
        node = &held;
        continue;
      }
      if (!visited.insert(parent.ref).second) break;
      node = &dictionary(parent.ref);
    }
    return Object{};
  }

  // A dictionary object (not a stream), kept: /Parent chains name the same few nodes.
  const Object& dictionary(const Ref& ref) {
    if (auto it = nodes_.find(ref); it != nodes_.end()) return it->second;
    return nodes_.emplace(ref, fetch(ref)).first->second;
  }

  // An object that is no stream, not kept (the pages: each is read once).
  Object fetch(const Ref& ref) {
    Read read = doc_.fetch(ref);
    if (read.stream) throw Unreadable{};
    return std::move(read.object);
  }

  void remember(const Ref& ref, const Object& node) { nodes_.emplace(ref, node); }

 private:
  Document& doc_;
  std::map<Ref, Object> nodes_;
};

struct Frame {
  Object kids;
  size_t next = 0;
  int depth = 0;
  double unit = 1.0;
  Object count;       // the node's /Count
  int64_t below = 0;  // pages found below it so far
};

std::optional<PageTreeGeometry> walk(const std::filesystem::path& path, size_t maxPages) {
  auto opened = openRegularFile(path);
  if (!opened) return std::nullopt;
  Document doc(std::move(*opened));
  if (!doc.trailer().get("Encrypt").isNull()) return std::nullopt;
  const Object& rootRef = doc.trailer().get("Root");
  if (rootRef.kind != Object::Kind::ref) return std::nullopt;
  TreeReader tree(doc);
  const Object catalog = tree.dictionary(rootRef.ref);
  const Object& pagesRef = catalog.get("Pages");
  if (pagesRef.kind != Object::Kind::ref) return std::nullopt;
  const Object root = tree.dictionary(pagesRef.ref);
  if (root.kind != Object::Kind::dict || kindOf(doc, root) != NodeKind::pages) return std::nullopt;

  PageTreeGeometry out;
  if (const Object count = doc.resolve(root.get("Count"));
      count.kind == Object::Kind::integer && count.integer > 0) {
    out.declaredCount = count.integer;
  }
  bool countsAgree = true;
  bool untyped = false;
  std::set<Ref> visited{pagesRef.ref};
  auto frameOf = [&](const Object& node, int depth, double inheritedUnit) {
    const double own = positiveNumber(doc, node, "UserUnit");
    return Frame{doc.resolve(node.get("Kids")),  0, depth, own > 0 ? own : inheritedUnit,
                 doc.resolve(node.get("Count")), 0};
  };
  std::vector<Frame> stack{frameOf(root, 0, 1.0)};
  while (!stack.empty()) {
    Frame& parent = stack.back();
    if (parent.next >= parent.kids.items.size()) {
      // The page-tree check of the full read: every /Count is the number of pages below it.
      if (parent.count.kind != Object::Kind::integer || parent.count.integer != parent.below) {
        countsAgree = false;
      }
      const int64_t below = parent.below;
      stack.pop_back();
      if (!stack.empty()) stack.back().below += below;
      continue;
    }
    const Object kidRef = parent.kids.items[parent.next++];
    const int depth = parent.depth + 1;
    const double inheritedUnit = parent.unit;
    if (depth > kMaxPageTreeDepth || kidRef.kind != Object::Kind::ref ||
        !visited.insert(kidRef.ref).second) {
      return std::nullopt;
    }
    const Object kid = tree.fetch(kidRef.ref);
    if (kid.kind != Object::Kind::dict) return std::nullopt;
    switch (kindOf(doc, kid)) {
      case NodeKind::pages:
        tree.remember(kidRef.ref, kid);
        stack.push_back(frameOf(kid, depth, inheritedUnit));
        break;
      case NodeKind::page: {
        // qpdf's page list gives an untyped page its /Type, with a warning: the full read's
        // check then wants the file rewritten, and so does this one.
        if (!doc.resolve(kid.get("Type")).isName("Page")) untyped = true;
        PageBoundaries boxes;
        boxes.mediaBox = rectOf(doc, tree.inherited(kid, "MediaBox"));
        // A page without its own size is the full read's to judge and to default.
        if (!boxes.mediaBox) return std::nullopt;
        boxes.cropBox = rectOf(doc, tree.inherited(kid, "CropBox"));
        if (const Object rotate = tree.inherited(kid, "Rotate");
            rotate.kind == Object::Kind::integer) {
          boxes.rotation = normalizeRotation(rotate.integer);
        } else if (rotate.kind == Object::Kind::real) {
          boxes.rotation = normalizeRotation(std::llround(rotate.real));
        }
        auto entry = visibleEntryOf(boxes);
        if (!entry) return std::nullopt;
        appendPageEntry(out.info, *entry, positiveNumber(doc, kid, "UserUnit"), inheritedUnit);
        stack.back().below += 1;
        if (maxPages > 0 && out.info.dims.size() >= maxPages) {
          if (out.info.dims.empty()) return std::nullopt;
          return out;
        }
        break;
      }
      case NodeKind::other:
        return std::nullopt;
    }
  }
  if (out.info.dims.empty()) return std::nullopt;
  out.wholeTree = true;
  out.info.needsRewrite = !countsAgree || untyped;
  return out;
}

}  // namespace

std::optional<PageTreeGeometry> readPageTreeDirect(const std::filesystem::path& path,
                                                   size_t maxPages) {
  try {
    return walk(path, maxPages);
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarvex::pdf
