#include "pdf/direct_page_tree.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_descriptor.hpp"
#include "base/regular_file.hpp"
#include "base/rotation.hpp"
#include "pdf/page_geometry.hpp"
#include "pdf/predictor_limits.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pdf {
namespace {

// Thrown inside the reader for anything it does not read; the call answers nothing.
struct GiveUp {};
// Thrown by the parser at the end of its window: the caller reads a larger one.
struct RanOut {};

constexpr size_t kFirstObjectWindow = 4096;
constexpr size_t kFirstSectionWindow = 64 * 1024;
constexpr size_t kMaxWindow = size_t{256} << 20;
constexpr size_t kMaxDecodedBytes = size_t{256} << 20;
constexpr int64_t kMaxObjectNumber = int64_t{8} << 20;
constexpr int kMaxNesting = 64;
constexpr size_t kKeptObjectStreams = 8;
constexpr size_t kTailBytes = 1024;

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
  std::string name;  // a name without its slash, #xx decoded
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

const Object& nullObject() {
  static const Object none;
  return none;
}

const Object& Object::get(std::string_view key) const {
  if (kind != Kind::dict) return nullObject();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return items[i];
  }
  return nullObject();
}

bool isWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

bool isRegular(char c) {
  return !isWhite(c) && !isDelimiter(c);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads PDF objects from a window of bytes. At the end of the window it throws RanOut, or
// GiveUp when the window reaches the end of its data (nothing more can be read).
class Parser {
 public:
  Parser(std::string_view data, bool dataEnds) : data_(data), dataEnds_(dataEnds) {}

  size_t pos() const { return pos_; }

  void skipWhite() {
    for (;;) {
      const char c = peek();
      if (isWhite(c)) {
        ++pos_;
      } else if (c == '%') {
        while (peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  // The next token when it is the keyword `word`, which is then consumed.
  bool keyword(std::string_view word) {
    skipWhite();
    for (size_t i = 0; i < word.size(); ++i) {
      if (at(pos_ + i) != word[i]) return false;
    }
    if (pos_ + word.size() < data_.size() || !dataEnds_) {
      if (isRegular(at(pos_ + word.size()))) return false;
    }
    pos_ += word.size();
    return true;
  }

  void expect(std::string_view word) {
    if (!keyword(word)) throw GiveUp{};
  }

  int64_t integer() {
    Object value = number();
    if (value.kind != Object::Kind::integer) throw GiveUp{};
    return value.integer;
  }

  Object value(int depth = 0) {
    if (depth > kMaxNesting) throw GiveUp{};
    skipWhite();
    const char c = peek();
    if (c == '/') return nameObject();
    if (c == '[') {
      ++pos_;
      Object array;
      array.kind = Object::Kind::array;
      for (;;) {
        skipWhite();
        if (peek() == ']') {
          ++pos_;
          return array;
        }
        array.items.push_back(value(depth + 1));
      }
    }
    if (c == '<' && at(pos_ + 1) == '<') {
      pos_ += 2;
      Object dict;
      dict.kind = Object::Kind::dict;
      for (;;) {
        skipWhite();
        if (peek() == '>' && at(pos_ + 1) == '>') {
          pos_ += 2;
          return dict;
        }
        if (peek() != '/') throw GiveUp{};
        std::string key = nameObject().name;
        Object item = value(depth + 1);
        // A later entry of a repeated key is not what every reader takes: left to qpdf.
        if (std::find(dict.keys.begin(), dict.keys.end(), key) != dict.keys.end()) throw GiveUp{};
        dict.keys.push_back(std::move(key));
        dict.items.push_back(std::move(item));
      }
    }
    if (c == '<') return hexString();
    if (c == '(') return literalString();
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return numberOrRef();
    if (keyword("null")) return Object{};
    if (keyword("true") || keyword("false")) {
      Object flag;
      flag.kind = Object::Kind::boolean;
      return flag;
    }
    throw GiveUp{};
  }

 private:
  char at(size_t i) const {
    if (i >= data_.size()) {
      if (dataEnds_) throw GiveUp{};
      throw RanOut{};
    }
    return data_[i];
  }
  char peek() const { return at(pos_); }

  Object nameObject() {
    ++pos_;  // the slash
    Object name;
    name.kind = Object::Kind::name;
    while (isRegular(peek())) {
      char c = data_[pos_++];
      if (c == '#') {
        const int high = hexValue(peek());
        const int low = high < 0 ? -1 : hexValue(at(pos_ + 1));
        if (low < 0) throw GiveUp{};
        c = static_cast<char>(high * 16 + low);
        pos_ += 2;
      }
      name.name.push_back(c);
    }
    return name;
  }

  Object hexString() {
    ++pos_;
    while (peek() != '>') {
      if (!isWhite(peek()) && hexValue(peek()) < 0) throw GiveUp{};
      ++pos_;
    }
    ++pos_;
    Object text;
    text.kind = Object::Kind::string;
    return text;
  }

  Object literalString() {
    ++pos_;
    int open = 1;
    while (open > 0) {
      const char c = peek();
      ++pos_;
      if (c == '\\') {
        peek();
        ++pos_;
      } else if (c == '(') {
        ++open;
      } else if (c == ')') {
        --open;
      }
    }
    Object text;
    text.kind = Object::Kind::string;
    return text;
  }

  Object number() {
    skipWhite();
    const size_t start = pos_;
    while (isRegular(peek())) ++pos_;
    const std::string_view token = data_.substr(start, pos_ - start);
    Object value;
    if (token.find('.') == std::string_view::npos) {
      int64_t n = 0;
      const char* first = token.data() + (token.starts_with('+') ? 1 : 0);
      const char* last = token.data() + token.size();
      auto [end, error] = std::from_chars(first, last, n);
      if (error != std::errc() || end != last || first == last) throw GiveUp{};
      value.kind = Object::Kind::integer;
      value.integer = n;
      return value;
    }
    if (token.size() > 64) throw GiveUp{};
    const std::string text(token);
    char* end = nullptr;
    const double real = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(real)) throw GiveUp{};
    value.kind = Object::Kind::real;
    value.real = real;
    return value;
  }

  Object numberOrRef() {
    Object first = number();
    if (first.kind != Object::Kind::integer || first.integer < 0) return first;
    const size_t after = pos_;
    skipWhite();
    const char c = peek();
    if (c >= '0' && c <= '9') {
      Object second = number();
      if (second.kind == Object::Kind::integer && keyword("R")) {
        Object ref;
        ref.kind = Object::Kind::ref;
        ref.ref = {first.integer, second.integer};
        return ref;
      }
    }
    pos_ = after;
    return first;
  }

  std::string_view data_;
  bool dataEnds_;
  size_t pos_ = 0;
};

// The file, read by positioned reads.
class File {
 public:
  explicit File(OpenedFile opened) : fd_(std::move(opened.fd)), size_(opened.identity.size) {}

  int64_t size() const { return size_; }

  // Up to `count` bytes from `offset` (fewer at the end of the file).
  std::string read(int64_t offset, size_t count) const {
    if (offset < 0 || offset > size_) throw GiveUp{};
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_.get(), bytes.data() + done, count - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw GiveUp{};
      done += static_cast<size_t>(got);
    }
    return bytes;
  }

  // Runs `parse` on a window of the file from `offset`, larger windows while it runs out.
  template <typename Parse>
  auto parseAt(int64_t offset, size_t window, Parse&& parse) const {
    for (;;) {
      const std::string bytes = read(offset, window);
      const bool ends = offset + static_cast<int64_t>(bytes.size()) >= size_;
      try {
        Parser parser(bytes, ends);
        return parse(parser);
      } catch (const RanOut&) {
        if (ends || window >= kMaxWindow) throw GiveUp{};
        window *= 8;
      }
    }
  }

 private:
  FileDescriptor fd_;
  int64_t size_ = 0;
};

// Flate data inflated; more than `limit` bytes out is refused.
std::string inflate(std::string_view data, size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw GiveUp{};
  std::string out;
  std::array<unsigned char, 65536> chunk{};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    status = ::inflate(&zs, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - zs.avail_out);
    if (out.size() > limit) break;
    if (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // the data ended early
  }
  inflateEnd(&zs);
  if (status != Z_STREAM_END || out.size() > limit) throw GiveUp{};
  return out;
}

unsigned char paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// PNG predictor rows of `row` bytes (`pixel` bytes a pixel) undone.
std::string undoPng(const std::string& data, size_t row, size_t pixel) {
  if (row == 0 || data.size() % (row + 1) != 0) throw GiveUp{};
  std::string out;
  out.reserve(data.size() / (row + 1) * row);
  std::vector<unsigned char> above(row, 0);
  std::vector<unsigned char> line(row, 0);
  for (size_t at = 0; at < data.size(); at += row + 1) {
    const auto type = static_cast<unsigned char>(data[at]);
    for (size_t i = 0; i < row; ++i) {
      const auto raw = static_cast<unsigned char>(data[at + 1 + i]);
      const int left = i >= pixel ? line[i - pixel] : 0;
      const int up = above[i];
      const int corner = i >= pixel ? above[i - pixel] : 0;
      switch (type) {
        case 0:
          line[i] = raw;
          break;
        case 1:
          line[i] = static_cast<unsigned char>(raw + left);
          break;
        case 2:
          line[i] = static_cast<unsigned char>(raw + up);
          break;
        case 3:
          line[i] = static_cast<unsigned char>(raw + (left + up) / 2);
          break;
        case 4:
          line[i] = static_cast<unsigned char>(raw + paeth(left, up, corner));
          break;
        default:
          throw GiveUp{};
      }
    }
    out.append(reinterpret_cast<const char*>(line.data()), row);
    above = line;
  }
  return out;
}

// A direct non-negative integer entry of `dict`, `fallback` when absent.
int64_t directInteger(const Object& dict, std::string_view key, int64_t fallback) {
  const Object& value = dict.get(key);
  if (value.isNull()) return fallback;
  if (value.kind != Object::Kind::integer || value.integer < 0) throw GiveUp{};
  return value.integer;
}

// The stream data decoded as its dictionary says: no filter or Flate, with or without a PNG
// predictor; anything else is left to qpdf.
std::string decodeStream(const Object& dict, std::string raw) {
  const Object* filter = &dict.get("Filter");
  const Object* parms = &dict.get("DecodeParms");
  if (filter->kind == Object::Kind::array) {
    if (filter->items.size() > 1) throw GiveUp{};
    filter = filter->items.empty() ? &nullObject() : &filter->items[0];
    if (parms->kind == Object::Kind::array) {
      if (parms->items.size() > 1) throw GiveUp{};
      parms = parms->items.empty() ? &nullObject() : &parms->items[0];
    }
  }
  if (filter->isNull()) {
    if (!parms->isNull()) throw GiveUp{};
    return raw;
  }
  if (!filter->isName("FlateDecode")) throw GiveUp{};
  std::string data = inflate(raw, kMaxDecodedBytes);
  if (parms->isNull()) return data;
  if (parms->kind != Object::Kind::dict) throw GiveUp{};
  const int64_t predictor = directInteger(*parms, "Predictor", 1);
  if (predictor == 1) return data;
  if (predictor < 10) throw GiveUp{};
  const int64_t columns = directInteger(*parms, "Columns", 1);
  const int64_t colors = directInteger(*parms, "Colors", 1);
  const int64_t bits = directInteger(*parms, "BitsPerComponent", 8);
  if (columns < 1 || colors < 1 || colors > 32 || (bits != 8 && bits != 16)) throw GiveUp{};
  const uint64_t row = static_cast<uint64_t>(columns) * static_cast<uint64_t>(colors) *
                       static_cast<uint64_t>(bits / 8);
  if (row > kMaxPredictorRowBytes) throw GiveUp{};
  return undoPng(data, static_cast<size_t>(row), static_cast<size_t>(colors * (bits / 8)));
}

struct Entry {
  enum class Type : uint8_t { unset, free, inFile, inStream };
  Type type = Type::unset;
  int64_t first = 0;   // offset, or the object stream's number
  int64_t second = 0;  // generation, or the index in the object stream
};

// An object as read: a stream's dictionary carries where its data starts.
struct Read {
  Object object;
  bool stream = false;
  int64_t dataOffset = 0;
};

struct ObjectStream {
  std::string data;
  std::vector<std::pair<int64_t, size_t>> objects;  // number, offset in `data`
};

class Document {
 public:
  explicit Document(OpenedFile opened) : file_(std::move(opened)) {
    const std::string head = file_.read(0, 8);
    if (!head.starts_with("%PDF-")) throw GiveUp{};
    readCrossReference();
  }

  const Object& trailer() const { return trailer_; }

  // The object `ref` names. Anything but an object in use of that generation is left to qpdf.
  Read fetch(const Ref& ref) {
    if (ref.num <= 0 || ref.num >= static_cast<int64_t>(entries_.size())) throw GiveUp{};
    const Entry& entry = entries_[static_cast<size_t>(ref.num)];
    if (entry.type == Entry::Type::inFile) {
      if (entry.second != ref.gen) throw GiveUp{};
      return readAt(entry.first, ref);
    }
    if (entry.type == Entry::Type::inStream) {
      if (ref.gen != 0) throw GiveUp{};
      return Read{fromStream(entry.first, static_cast<size_t>(entry.second), ref.num)};
    }
    throw GiveUp{};
  }

  // `value`, or the object it refers to (a stream is left to qpdf).
  Object resolve(const Object& value) {
    if (value.kind != Object::Kind::ref) return value;
    Read read = fetch(value.ref);
    if (read.stream || read.object.kind == Object::Kind::ref) throw GiveUp{};
    return std::move(read.object);
  }

 private:
  Read readAt(int64_t offset, const Ref& expected) {
    return file_.parseAt(offset, kFirstObjectWindow, [&](Parser& p) {
      if (p.integer() != expected.num || p.integer() != expected.gen) throw GiveUp{};
      p.expect("obj");
      Read read;
      read.object = p.value();
      if (p.keyword("endobj")) return read;
      if (read.object.kind != Object::Kind::dict || !p.keyword("stream")) throw GiveUp{};
      // The data starts after the line end that follows the keyword (see streamData).
      read.stream = true;
      read.dataOffset = offset + static_cast<int64_t>(p.pos());
      return read;
    });
  }

  // The raw data of the stream `read` (its /Length a direct or indirect integer), checked to end
  // where "endstream" follows.
  std::string streamData(const Read& read) {
    Object length = resolve(read.object.get("Length"));
    if (length.kind != Object::Kind::integer || length.integer < 0 ||
        static_cast<size_t>(length.integer) > kMaxDecodedBytes) {
      throw GiveUp{};
    }
    // "stream" is followed by CR LF or LF; a lone CR is a fault qpdf recovers from.
    const std::string eol = file_.read(read.dataOffset, 2);
    int64_t start = read.dataOffset;
    if (eol.starts_with("\r\n")) {
      start += 2;
    } else if (eol.starts_with("\n")) {
      start += 1;
    } else {
      throw GiveUp{};
    }
    const auto size = static_cast<size_t>(length.integer);
    std::string data = file_.read(start, size);
    if (data.size() != size) throw GiveUp{};
    file_.parseAt(start + length.integer, 64, [](Parser& p) {
      p.expect("endstream");
      return 0;
    });
    return data;
  }

  Object fromStream(int64_t streamNum, size_t index, int64_t num) {
    const ObjectStream& stream = objectStream(streamNum);
    if (index >= stream.objects.size() || stream.objects[index].first != num) throw GiveUp{};
    const size_t offset = stream.objects[index].second;
    if (offset >= stream.data.size()) throw GiveUp{};
    Parser p(std::string_view(stream.data).substr(offset), true);
    Object object = p.value();
    if (object.kind == Object::Kind::ref) throw GiveUp{};
    return object;
  }

  const ObjectStream& objectStream(int64_t num) {
    if (auto it = streams_.find(num); it != streams_.end()) return *it->second;
    if (num <= 0 || num >= static_cast<int64_t>(entries_.size())) throw GiveUp{};
    const Entry& entry = entries_[static_cast<size_t>(num)];
    if (entry.type != Entry::Type::inFile) throw GiveUp{};
    Read read = readAt(entry.first, Ref{num, entry.second});
    if (!read.stream || !read.object.get("Type").isName("ObjStm")) throw GiveUp{};
    const int64_t count = directInteger(read.object, "N", -1);
    const int64_t first = directInteger(read.object, "First", -1);
    if (count < 0 || first < 0) throw GiveUp{};
    auto stream = std::make_unique<ObjectStream>();
    stream->data = decodeStream(read.object, streamData(read));
    if (static_cast<size_t>(first) > stream->data.size()) throw GiveUp{};
    Parser header(std::string_view(stream->data).substr(0, static_cast<size_t>(first)), true);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t objectNum = header.integer();
      const int64_t offset = header.integer();
      if (offset < 0) throw GiveUp{};
      stream->objects.emplace_back(objectNum,
                                   static_cast<size_t>(first) + static_cast<size_t>(offset));
    }
    if (streams_.size() >= kKeptObjectStreams) streams_.erase(streams_.begin());
    return *streams_.emplace(num, std::move(stream)).first->second;
  }

  void set(int64_t num, const Entry& entry) {
    if (num < 0 || num >= kMaxObjectNumber) throw GiveUp{};
    if (static_cast<size_t>(num) >= entries_.size()) entries_.resize(static_cast<size_t>(num) + 1);
    Entry& slot = entries_[static_cast<size_t>(num)];
    if (slot.type == Entry::Type::unset) slot = entry;
  }

  // The sections from the last startxref on, newest first: an object's newest entry wins. A
  // table's own /XRefStm comes before its free entries (a hybrid file marks its compressed
  // objects free in the table).
  void readCrossReference() {
    const int64_t tailFrom = std::max<int64_t>(0, file_.size() - static_cast<int64_t>(kTailBytes));
    const std::string tail = file_.read(tailFrom, kTailBytes);
    const size_t at = tail.rfind("startxref");
    if (at == std::string::npos) throw GiveUp{};
    Parser p(std::string_view(tail).substr(at + 9), true);
    int64_t offset = p.integer();
    std::set<int64_t> seen;
    bool newest = true;
    while (offset != 0) {
      if (seen.size() >= static_cast<size_t>(kMaxCrossReferenceSections) ||
          !seen.insert(offset).second) {
        throw GiveUp{};
      }
      Object sectionTrailer = readSection(offset);
      if (newest) trailer_ = sectionTrailer;
      newest = false;
      const Object& prev = sectionTrailer.get("Prev");
      if (prev.isNull()) break;
      if (prev.kind != Object::Kind::integer || prev.integer <= 0) throw GiveUp{};
      offset = prev.integer;
    }
    if (trailer_.kind != Object::Kind::dict) throw GiveUp{};
  }

  // One section at `offset`; answers its trailer (a stream's dictionary).
  Object readSection(int64_t offset) {
    struct Table {
      std::vector<std::pair<int64_t, Entry>> entries;
      Object trailer;
      bool isTable = false;
    };
    Table table = file_.parseAt(offset, kFirstSectionWindow, [&](Parser& p) {
      Table t;
      if (!p.keyword("xref")) return t;
      t.isTable = true;
      while (!p.keyword("trailer")) {
        const int64_t start = p.integer();
        const int64_t count = p.integer();
        if (start < 0 || count < 0 || start + count > kMaxObjectNumber) throw GiveUp{};
        for (int64_t i = 0; i < count; ++i) {
          const int64_t first = p.integer();
          const int64_t second = p.integer();
          Entry entry{Entry::Type::inFile, first, second};
          if (p.keyword("f")) {
            entry.type = Entry::Type::free;
          } else if (!p.keyword("n")) {
            throw GiveUp{};
          }
          t.entries.emplace_back(start + i, entry);
        }
      }
      t.trailer = p.value();
      if (t.trailer.kind != Object::Kind::dict) throw GiveUp{};
      return t;
    });
    if (!table.isTable) return readStreamSection(offset);
    for (const auto& [num, entry] : table.entries) {
      if (entry.type == Entry::Type::inFile) set(num, entry);
    }
    if (const Object& hybrid = table.trailer.get("XRefStm"); !hybrid.isNull()) {
      if (hybrid.kind != Object::Kind::integer || hybrid.integer <= 0) throw GiveUp{};
      readStreamSection(hybrid.integer);
    }
    for (const auto& [num, entry] : table.entries) {
      if (entry.type == Entry::Type::free) set(num, entry);
    }
    return std::move(table.trailer);
  }

  Object readStreamSection(int64_t offset) {
    Read read = file_.parseAt(offset, kFirstObjectWindow, [&](Parser& p) {
      if (p.integer() <= 0 || p.integer() < 0) throw GiveUp{};
      p.expect("obj");
      Read r;
      r.object = p.value();
      if (r.object.kind != Object::Kind::dict || !p.keyword("stream")) throw GiveUp{};
      r.stream = true;
      r.dataOffset = offset + static_cast<int64_t>(p.pos());
      return r;
    });
    const Object& dict = read.object;
    if (!dict.get("Type").isName("XRef")) throw GiveUp{};
    // The length of a cross-reference stream is always written directly.
    if (dict.get("Length").kind != Object::Kind::integer) throw GiveUp{};
    const Object& widths = dict.get("W");
    if (widths.kind != Object::Kind::array || widths.items.size() != 3) throw GiveUp{};
    std::array<size_t, 3> w{};
    for (size_t i = 0; i < 3; ++i) {
      const Object& item = widths.items[i];
      if (item.kind != Object::Kind::integer || item.integer < 0 || item.integer > 8) {
        throw GiveUp{};
      }
      w[i] = static_cast<size_t>(item.integer);
    }
    const int64_t size = directInteger(dict, "Size", -1);
    if (size < 0) throw GiveUp{};
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const Object& index = dict.get("Index"); index.isNull()) {
      ranges.emplace_back(0, size);
    } else {
      if (index.kind != Object::Kind::array || index.items.size() % 2 != 0) throw GiveUp{};
      for (size_t i = 0; i < index.items.size(); i += 2) {
        const Object& a = index.items[i];
        const Object& b = index.items[i + 1];
        if (a.kind != Object::Kind::integer || b.kind != Object::Kind::integer || a.integer < 0 ||
            b.integer < 0 || a.integer + b.integer > kMaxObjectNumber) {
          throw GiveUp{};
        }
        ranges.emplace_back(a.integer, b.integer);
      }
    }
    const std::string data = decodeStream(dict, streamData(read));
    const size_t rowBytes = w[0] + w[1] + w[2];
    if (rowBytes == 0) throw GiveUp{};
    size_t at = 0;
    auto field = [&](size_t width, int64_t fallback) {
      if (width == 0) return fallback;
      uint64_t value = 0;
      for (size_t i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at++]);
      }
      if (value > static_cast<uint64_t>(INT64_MAX)) throw GiveUp{};
      return static_cast<int64_t>(value);
    };
    for (const auto& [start, count] : ranges) {
      for (int64_t i = 0; i < count; ++i) {
        if (at + rowBytes > data.size()) throw GiveUp{};
        const int64_t type = field(w[0], 1);
        const int64_t first = field(w[1], 0);
        const int64_t second = field(w[2], 0);
        switch (type) {
          case 0:
            set(start + i, Entry{Entry::Type::free, first, second});
            break;
          case 1:
            set(start + i, Entry{Entry::Type::inFile, first, second});
            break;
          case 2:
            set(start + i, Entry{Entry::Type::inStream, first, second});
            break;
          default:
            throw GiveUp{};
        }
      }
    }
    return std::move(read.object);
  }

  File file_;
  std::vector<Entry> entries_;
  Object trailer_;
  std::map<int64_t, std::unique_ptr<ObjectStream>> streams_;
};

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
    if (read.stream) throw GiveUp{};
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
        const double own = positiveNumber(doc, kid, "UserUnit");
        const double unit = own > 0 ? own : inheritedUnit;
        if (unit != 1.0) {
          entry->size.width *= unit;
          entry->size.height *= unit;
        }
        out.info.dims.push_back(entry->size);
        out.info.nativeCrop.push_back(entry->nativeCrop);
        out.info.rot.push_back(entry->rotation);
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
  } catch (const GiveUp&) {
    return std::nullopt;
  } catch (const RanOut&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarvex::pdf
