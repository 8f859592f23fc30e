#include "pdf/direct_handles.hpp"

#include <utility>
#include <vector>

#include "pdf/page_tree_walk.hpp"

namespace tarvex::pdf::direct {
namespace {

const Object& noObject() {
  static const Object none;
  return none;
}

}  // namespace

Handle Handle::null() {
  Handle out;
  out.object_ = &noObject();
  return out;
}

bool Handle::isNull() const {
  return object_ != nullptr && !stream_ && object_->kind == Object::Kind::null;
}

std::string Handle::getStringValue() const {
  throw Unreadable{};
}

int Handle::getArrayNItems() const {
  return isArray() ? static_cast<int>(object_->items.size()) : 0;
}

Handle Handle::getArrayItem(int index) const {
  if (!isArray() || index < 0 || static_cast<size_t>(index) >= object_->items.size()) {
    return null();
  }
  return child(object_->items[static_cast<size_t>(index)]);
}

bool Handle::isRectangle() const {
  if (getArrayNItems() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (!getArrayItem(i).isNumber()) return false;
  }
  return true;
}

QPDFObjectHandle::Rectangle Handle::getArrayAsRectangle() const {
  if (!isRectangle()) return {};
  return {getArrayItem(0).getNumericValue(), getArrayItem(1).getNumericValue(),
          getArrayItem(2).getNumericValue(), getArrayItem(3).getNumericValue()};
}

Handle Handle::getDict() const {
  if (!stream_) throw Unreadable{};
  Handle dict = *this;
  dict.stream_ = false;
  dict.indirect_ = false;
  dict.ref_ = {};
  return dict;
}

Handle Handle::getKey(std::string_view key) const {
  // Every key qpdf keeps starts with its slash; anything else names no entry.
  if (!isDictionary() || !key.starts_with('/')) return null();
  return child(object_->get(key.substr(1)));
}

std::set<std::string> Handle::getKeys() const {
  std::set<std::string> keys;
  if (!isDictionary()) return keys;
  for (size_t i = 0; i < object_->keys.size(); ++i) {
    if (!child(object_->items[i]).isNull()) keys.insert("/" + object_->keys[i]);
  }
  return keys;
}

Handle Handle::child(const Object& value) const {
  if (value.kind == Object::Kind::ref) return objects_->object(value.ref);
  Handle out;
  out.objects_ = objects_;
  out.holder_ = holder_;
  out.object_ = &value;
  return out;
}

Objects::Objects(OpenedFile file)
    : document_(std::move(file)),
      trailer_(std::make_shared<const Read>(Read{document_.trailer(), false, 0})) {}

Handle Objects::trailer() {
  Handle out;
  out.objects_ = this;
  out.holder_ = trailer_;
  out.object_ = &trailer_->object;
  return out;
}

Handle Objects::object(const Ref& ref) {
  auto kept = fetched_.find(ref);
  if (kept == fetched_.end()) {
    Read read = document_.fetch(ref);
    // An object that is itself a reference is resolved by qpdf in ways of its own.
    if (read.object.kind == Object::Kind::ref) throw Unreadable{};
    kept = fetched_.emplace(ref, std::make_shared<const Read>(std::move(read))).first;
  }
  Handle out;
  out.objects_ = this;
  out.holder_ = kept->second;
  out.object_ = &kept->second->object;
  out.stream_ = kept->second->stream;
  out.indirect_ = true;
  out.ref_ = ref;
  return out;
}

std::string rawStreamData(const Handle& stream) {
  if (!stream.isStream()) throw Unreadable{};
  return stream.objects_->document().rawStreamData(*stream.holder_);
}

std::string streamData(const Handle& stream) {
  if (!stream.isStream()) throw Unreadable{};
  return stream.objects_->document().streamData(*stream.holder_);
}

namespace {

enum class NodeKind { pages, page, other };

// As page_tree_walk.cpp judges a node.
NodeKind kindOf(const Handle& node) {
  const Handle type = node.getKey("/Type");
  if (type.isNameAndEquals("/Pages")) {
    return node.getKey("/Kids").isArray() ? NodeKind::pages : NodeKind::other;
  }
  if ((type.isNull() || type.isNameAndEquals("/Page")) && !node.hasKey("/Kids")) {
    return NodeKind::page;
  }
  return NodeKind::other;
}

struct Frame {
  Handle kids;
  int size = 0;
  int next = 0;
  int depth = 0;
};

}  // namespace

// The walk of page_tree_walk.cpp step by step: where it refuses the tree, or ends before the
// page, pdf::pageAt turns to qpdf's page list, which this reader leaves to qpdf.
std::optional<Handle> pageAt(Objects& objects, int64_t pageNo) {
  if (pageNo < 1 || pageNo > kWalkedPageLookup) return std::nullopt;
  const Handle catalog = objects.trailer().getKey("/Root");
  if (!catalog.isDictionary()) return std::nullopt;
  const Handle root = catalog.getKey("/Pages");
  if (!root.isIndirect() || !root.isDictionary() || kindOf(root) != NodeKind::pages) {
    return std::nullopt;
  }
  std::set<Ref> visited{root.ref()};
  const auto frameOf = [](const Handle& node, int depth) {
    Handle kids = node.getKey("/Kids");
    const int size = kids.getArrayNItems();
    return Frame{std::move(kids), size, 0, depth};
  };
  std::vector<Frame> stack{frameOf(root, 0)};
  int64_t seen = 0;
  while (!stack.empty()) {
    if (stack.back().next >= stack.back().size) {
      stack.pop_back();
      continue;
    }
    Frame& parent = stack.back();
    const Handle kid = parent.kids.getArrayItem(parent.next++);
    const int depth = parent.depth + 1;
    if (depth > kMaxPageTreeDepth || !kid.isIndirect() || !kid.isDictionary() ||
        !visited.insert(kid.ref()).second) {
      return std::nullopt;
    }
    switch (kindOf(kid)) {
      case NodeKind::pages:
        stack.push_back(frameOf(kid, depth));
        break;
      case NodeKind::page:
        if (++seen == pageNo) return kid;
        break;
      case NodeKind::other:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tarvex::pdf::direct

namespace tarvex::pdf {

Result<std::string> decodeStreamLimited(const direct::Handle& stream, size_t limit) {
  std::string data = direct::streamData(stream);
  // qpdf's decode stops with an error past the limit: that error is qpdf's to give.
  if (data.size() > limit) throw direct::Unreadable{};
  return data;
}

direct::Handle inheritedPageAttribute(const direct::Handle& page, std::string_view key) {
  std::set<direct::Ref> visited;
  direct::Handle node = page;
  for (int depth = 0; node.isDictionary() && depth <= kMaxPageTreeDepth; ++depth) {
    if (node.isIndirect() && !visited.insert(node.ref()).second) break;
    direct::Handle value = node.getKey(key);
    if (!value.isNull()) return value;
    node = node.getKey("/Parent");
  }
  return direct::Handle::null();
}

}  // namespace tarvex::pdf
