// The objects a Document reads straight from its file (direct_pdf_objects.hpp) behind the part of
// qpdf's object handle interface that the page readers use, so one reader written against that
// interface runs over either (the page-image recognition, page_main_image.hpp).
//
// A handle answers as qpdf's would for a file both read plainly: a reference is resolved when it
// is reached (getKey, getArrayItem), and the handle then says it is indirect; a dictionary's
// entries whose values are null count as absent (hasKey, getKeys), keys carry their slash;
// asking a dictionary for a key of something else, or an array for an item past its end,
// answers null. Where the straight reader cannot answer as qpdf would, it throws
// direct::Unreadable instead of guessing, and the caller asks qpdf: a reference to an object
// not in use, a string's value (strings are skipped, not decoded), stream data past the
// reader's filters, a reference to a reference.
//
// Thread rules: an Objects and its handles are used by one task at a time; handles must not
// outlive the Objects they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/regular_file.hpp"
#include "pdf/direct_pdf_objects.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf::direct {

class Objects;

class Handle {
 public:
  Handle() = default;  // not initialized, as a default qpdf handle
  // The null object.
  static Handle null();

  bool isInitialized() const { return object_ != nullptr; }
  bool isNull() const;
  bool isBool() const { return kind() == Object::Kind::boolean; }
  bool getBoolValue() const { return isBool() && object_->truth; }
  bool isInteger() const { return kind() == Object::Kind::integer; }
  long long getIntValue() const { return isInteger() ? object_->integer : 0; }
  bool isNumber() const { return isInteger() || kind() == Object::Kind::real; }
  double getNumericValue() const { return isNumber() ? object_->number() : 0; }
  bool isName() const { return kind() == Object::Kind::name; }
  // With its slash.
  std::string getName() const { return isName() ? "/" + object_->name : std::string(); }
  bool isNameAndEquals(std::string_view name) const { return isName() && getName() == name; }
  bool isString() const { return kind() == Object::Kind::string; }
  // Throws Unreadable: the straight reader skips strings.
  [[noreturn]] std::string getStringValue() const;
  bool isArray() const { return kind() == Object::Kind::array; }
  int getArrayNItems() const;
  Handle getArrayItem(int index) const;
  bool isRectangle() const;
  QPDFObjectHandle::Rectangle getArrayAsRectangle() const;
  bool isDictionary() const { return !stream_ && kind() == Object::Kind::dict; }
  bool isStream() const { return stream_; }
  // A stream's dictionary; throws Unreadable for anything else.
  Handle getDict() const;
  Handle getKey(std::string_view key) const;
  bool hasKey(std::string_view key) const { return !getKey(key).isNull(); }
  std::set<std::string> getKeys() const;
  bool isIndirect() const { return indirect_; }
  // The object's number and generation, when it is indirect.
  Ref ref() const { return ref_; }

 private:
  friend class Objects;
  friend std::string rawStreamData(const Handle& stream);
  friend std::string streamData(const Handle& stream);

  Object::Kind kind() const { return object_ ? object_->kind : Object::Kind::null; }
  // `value`, one of the objects `holder_` keeps, as a handle: resolved when it is a reference.
  Handle child(const Object& value) const;

  Objects* objects_ = nullptr;
  std::shared_ptr<const Read> holder_;  // keeps `object_` alive
  const Object* object_ = nullptr;
  bool stream_ = false;  // object_ is the dictionary of the stream `holder_` reads
  bool indirect_ = false;
  Ref ref_;
};

// The objects of one opened file, each read once and kept while the Objects lives.
class Objects {
 public:
  // Reads the cross-reference data (Document). Throws Unreadable.
  explicit Objects(OpenedFile file);
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  Document& document() { return document_; }
  // The newest trailer, as a direct dictionary.
  Handle trailer();
  // The object `ref` names, as an indirect handle. Throws Unreadable.
  Handle object(const Ref& ref);

 private:
  Document document_;
  std::shared_ptr<const Read> trailer_;
  std::map<Ref, std::shared_ptr<const Read>> fetched_;
};

// A stream's data as the file holds it. Throws Unreadable.
std::string rawStreamData(const Handle& stream);
// A stream's data decoded (no filter, or Flate with or without a PNG predictor). Throws
// Unreadable.
std::string streamData(const Handle& stream);

// Page `pageNo` (1-based) as pdf::pageAt finds it in a qpdf parse of the same file, when that
// finds it by its walk of the tree (pdf::pageFoundByWalk); nothing otherwise (a page past
// kWalkedPageLookup, a tree the walk does not read, a page the tree does not have), which the
// caller leaves to qpdf. Throws Unreadable.
std::optional<Handle> pageAt(Objects& objects, int64_t pageNo);

}  // namespace tarvex::pdf::direct

namespace tarvex::pdf {

// decodeStreamLimited and inheritedPageAttribute of qpdf_io.hpp over the straight reader's
// handles, with the same answers for what that reader reads; both throw direct::Unreadable for
// what it leaves to qpdf (data it cannot decode, or more than `limit` bytes of it).
[[nodiscard]] Result<std::string> decodeStreamLimited(const direct::Handle& stream,
                                                      size_t limit = kMaxDecodedStreamBytes);
direct::Handle inheritedPageAttribute(const direct::Handle& page, std::string_view key);

}  // namespace tarvex::pdf
