// The objects of a PDF read straight from its file, for readers that need a few of them and
// none of qpdf's checks of the rest (direct_page_tree.hpp).
//
// The cross-reference data is read when the document is made: the sections from the last
// startxref, tables and streams, updates followed through /Prev (an object's newest entry wins;
// a table's /XRefStm comes before its free entries). An object is read when it is asked for, by
// one positioned read at its offset, or from its object stream (Flate, with or without a PNG
// predictor; the last few decoded streams are kept). Stream data is read only when asked for
// (streamData), and that of cross-reference and object streams.
//
// Everything is read strictly: a file that does not start with its header, a section that is
// not where startxref or /Prev says, an object whose header names another number or
// generation, a missing "endobj" or "endstream", a /Length that is not the data's, a repeated
// dictionary key, a reference to an object that is not in use, a filter other than Flate, a
// predictor row past kMaxPredictorRowBytes throw Unreadable: the caller then reads the file
// through qpdf, which repairs, refuses or reports it. Strings are skipped, not decoded.
//
// Thread rules: a Document is used by one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/regular_file.hpp"

namespace tarvex::pdf::direct {

// Thrown for anything not read plainly.
struct Unreadable {};

struct Ref {
  int64_t num = 0;
  int64_t gen = 0;
  auto operator<=>(const Ref&) const = default;
};

struct Object {
  enum class Kind { null, boolean, integer, real, name, string, array, dict, ref };
  Kind kind = Kind::null;
  int64_t integer = 0;
  double real = 0;
  bool truth = false;  // a boolean's value
  std::string name;    // a name without its slash, #xx decoded
  Ref ref;
  std::vector<Object> items;      // an array's items, or a dictionary's values
  std::vector<std::string> keys;  // a dictionary's keys, beside its values in `items`

  bool isNull() const { return kind == Kind::null; }
  bool isNumber() const { return kind == Kind::integer || kind == Kind::real; }
  double number() const { return kind == Kind::integer ? static_cast<double>(integer) : real; }
  bool isName(std::string_view n) const { return kind == Kind::name && name == n; }
  // A dictionary's entry, the null object when it has none.
  const Object& get(std::string_view key) const;
};

// An object as read: a stream's dictionary carries where its data starts (after "stream").
struct Read {
  Object object;
  bool stream = false;
  int64_t dataOffset = 0;
};

class Document {
 public:
  // Reads the cross-reference data of the opened file. Throws Unreadable.
  explicit Document(OpenedFile file);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The newest trailer (a cross-reference stream's dictionary when the file has no table).
  const Object& trailer() const;

  // The object `ref` names, when it is in use with that generation. Throws Unreadable.
  Read fetch(const Ref& ref);

  // `value`, or the object it refers to (not a stream). Throws Unreadable.
  Object resolve(const Object& value);

  // The data of the stream `read` (as fetch answered it) decoded: no filter, or Flate with or
  // without a PNG predictor, at most 64 MiB. Throws Unreadable.
  std::string streamData(const Read& read);
  // The same data as the file holds it, whatever its filters (at most 64 MiB). Throws Unreadable.
  std::string rawStreamData(const Read& read);

  // The object streams the cross-reference data names, each with the generation of its own entry
  // (0 when it has none, which fetch then refuses).
  std::vector<Ref> objectStreams() const;

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace tarvex::pdf::direct
