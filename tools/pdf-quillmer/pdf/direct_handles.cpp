#include "pdf/direct_handles.hpp"

#include <utility>

#include "pdf/page_tree_walk.hpp"
#include "pdf/page_tree_walk_nodes.hpp"

namespace tarvex::pdf::tree_walk {

template <>
struct NodeIdentity<direct::Handle> {
  static direct::Ref of(const direct::Handle& node) { return node.ref(); }
};

}  // namespace tarvex::pdf::tree_walk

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

// pdf::pageAt's walk (page_tree_walk_nodes.hpp) over this reader's objects: where it refuses the
// tree, or ends before the page, pdf::pageAt turns to qpdf's page list, which this reader leaves
// to qpdf. The lookup has no use for /UserUnit, so it reads none.
std::optional<Handle> pageAt(Objects& objects, int64_t pageNo) {
  if (pageNo < 1 || pageNo > kWalkedPageLookup) return std::nullopt;
  std::optional<Handle> found;
  int64_t seen = 0;
  tree_walk::walkPages(
      objects.trailer().getKey("/Root").getKey("/Pages"), [](const Handle&) { return 0.0; },
      [&](Handle page, double) {
        if (++seen < pageNo) return tree_walk::Step::next;
        found = std::move(page);
        return tree_walk::Step::stop;
      });
  return found;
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
  return tree_walk::inheritedAttribute(page, key, direct::Handle::null());
}

}  // namespace tarvex::pdf
