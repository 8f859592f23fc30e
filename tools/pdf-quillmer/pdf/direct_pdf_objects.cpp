#include "pdf/direct_pdf_objects.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/file_descriptor.hpp"
#include "pdf/predictor_limits.hpp"

namespace tarvex::pdf::direct {
namespace {

// Thrown by the parser at the end of its window: the caller reads a larger one.
struct RanOut {};

constexpr size_t kFirstObjectWindow = 4096;
constexpr size_t kFirstSectionWindow = 64 * 1024;
// A table row with its line end, as the format writes it.
constexpr size_t kTableRowBytes = 20;
constexpr size_t kMaxWindow = size_t{64} << 20;
constexpr size_t kMaxDecodedBytes = size_t{64} << 20;
constexpr int64_t kMaxObjectNumber = int64_t{8} << 20;
constexpr int kMaxNesting = 64;
constexpr size_t kKeptObjectStreams = 8;
constexpr size_t kTailBytes = 1024;

const Object& nullObject() {
  static const Object none;
  return none;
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
// Unreadable when the window reaches the end of its data (nothing more can be read).
class Parser {
 public:
  Parser(std::string_view data, bool dataEnds) : data_(data), dataEnds_(dataEnds) {}

  size_t pos() const { return pos_; }

  // Stops at the end of the data too: whatever wants a token there throws.
  void skipWhite() {
    while (has(pos_)) {
      const char c = data_[pos_];
      if (isWhite(c)) {
        ++pos_;
      } else if (c == '%') {
        while (has(pos_) && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  // The next token when it is the keyword `word`, which is then consumed.
  bool keyword(std::string_view word) {
    skipWhite();
    for (size_t i = 0; i < word.size(); ++i) {
      if (!has(pos_ + i) || data_[pos_ + i] != word[i]) return false;
    }
    if (has(pos_ + word.size()) && isRegular(data_[pos_ + word.size()])) return false;
    pos_ += word.size();
    return true;
  }

  void expect(std::string_view word) {
    if (!keyword(word)) throw Unreadable{};
  }

  // Ends the window (RanOut) unless `bytes` more of it are there: a reader that knows how much
  // it will take asks for the larger window before reading any of it.
  void lookAhead(size_t bytes) {
    if (bytes > 0) (void)has(pos_ + bytes - 1);
  }

  // A cross-reference table's row as the format lays it out: ten digits, a space, five digits,
  // a space, the type and white space. A table holds a row for every object of the file, so
  // such rows are read without making tokens; a row written any other way answers false with
  // nothing consumed, and is read token by token.
  bool tableRow(int64_t& offset, int64_t& generation, bool& inUse) {
    skipWhite();
    constexpr size_t kRowBytes = 18;  // up to the white space after the type
    if (!has(pos_ + kRowBytes)) return false;
    const char* row = data_.data() + pos_;
    const auto digits = [&](size_t from, size_t count, int64_t& out) {
      int64_t n = 0;
      for (size_t i = from; i < from + count; ++i) {
        if (row[i] < '0' || row[i] > '9') return false;
        n = n * 10 + (row[i] - '0');
      }
      out = n;
      return true;
    };
    int64_t first = 0;
    int64_t second = 0;
    if (!digits(0, 10, first) || row[10] != ' ' || !digits(11, 5, second) || row[16] != ' ') {
      return false;
    }
    if ((row[17] != 'n' && row[17] != 'f') || !isWhite(row[kRowBytes])) return false;
    offset = first;
    generation = second;
    inUse = row[17] == 'n';
    pos_ += kRowBytes;
    return true;
  }

  int64_t integer() {
    Object value = number();
    if (value.kind != Object::Kind::integer) throw Unreadable{};
    return value.integer;
  }

  Object value(int depth = 0) {
    if (depth > kMaxNesting) throw Unreadable{};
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
        if (peek() != '/') throw Unreadable{};
        std::string key = nameObject().name;
        Object item = value(depth + 1);
        // A later entry of a repeated key is not what every reader takes: left to qpdf.
        if (std::find(dict.keys.begin(), dict.keys.end(), key) != dict.keys.end())
          throw Unreadable{};
        dict.keys.push_back(std::move(key));
        dict.items.push_back(std::move(item));
      }
    }
    if (c == '<') return hexString();
    if (c == '(') return literalString();
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return numberOrRef();
    if (keyword("null")) return Object{};
    const bool truth = keyword("true");
    if (truth || keyword("false")) {
      Object flag;
      flag.kind = Object::Kind::boolean;
      flag.truth = truth;
      return flag;
    }
    throw Unreadable{};
  }

 private:
  char at(size_t i) const {
    if (i >= data_.size()) {
      if (dataEnds_) throw Unreadable{};
      throw RanOut{};
    }
    return data_[i];
  }
  char peek() const { return at(pos_); }
  // Whether there is a byte at `i`: false where the data ends (a token may end with it), RanOut
  // where only the window does.
  bool has(size_t i) const {
    if (i < data_.size()) return true;
    if (dataEnds_) return false;
    throw RanOut{};
  }
  // The token's bytes go on up to a delimiter, white space or the end of the data.
  bool inToken() const { return has(pos_) && isRegular(data_[pos_]); }

  Object nameObject() {
    ++pos_;  // the slash
    Object name;
    name.kind = Object::Kind::name;
    while (inToken()) {
      char c = data_[pos_++];
      if (c == '#') {
        const int high = hexValue(peek());
        const int low = high < 0 ? -1 : hexValue(at(pos_ + 1));
        if (low < 0) throw Unreadable{};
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
      if (!isWhite(peek()) && hexValue(peek()) < 0) throw Unreadable{};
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
    while (inToken()) ++pos_;
    const std::string_view token = data_.substr(start, pos_ - start);
    Object value;
    if (token.find('.') == std::string_view::npos) {
      int64_t n = 0;
      const char* first = token.data() + (token.starts_with('+') ? 1 : 0);
      const char* last = token.data() + token.size();
      auto [end, error] = std::from_chars(first, last, n);
      if (error != std::errc() || end != last || first == last) throw Unreadable{};
      value.kind = Object::Kind::integer;
      value.integer = n;
      return value;
    }
    if (token.size() > 64) throw Unreadable{};
    const std::string text(token);
    char* end = nullptr;
    const double real = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(real)) throw Unreadable{};
    value.kind = Object::Kind::real;
    value.real = real;
    return value;
  }

  Object numberOrRef() {
    Object first = number();
    if (first.kind != Object::Kind::integer || first.integer < 0) return first;
    const size_t after = pos_;
    skipWhite();
    if (!has(pos_)) {
      pos_ = after;
      return first;
    }
    const char c = data_[pos_];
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
    if (offset < 0 || offset > size_) throw Unreadable{};
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_.get(), bytes.data() + done, count - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw Unreadable{};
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
        if (ends || window >= kMaxWindow) throw Unreadable{};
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
  if (inflateInit(&zs) != Z_OK) throw Unreadable{};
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
  if (status != Z_STREAM_END || out.size() > limit) throw Unreadable{};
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
  if (row == 0 || data.size() % (row + 1) != 0) throw Unreadable{};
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
          throw Unreadable{};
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
  if (value.kind != Object::Kind::integer || value.integer < 0) throw Unreadable{};
  return value.integer;
}

// The stream data decoded as its dictionary says: no filter or Flate, with or without a PNG
// predictor; anything else is left to qpdf.
std::string decodeStream(const Object& dict, std::string raw) {
  const Object* filter = &dict.get("Filter");
  const Object* parms = &dict.get("DecodeParms");
  if (filter->kind == Object::Kind::array) {
    if (filter->items.size() > 1) throw Unreadable{};
    filter = filter->items.empty() ? &nullObject() : &filter->items[0];
    if (parms->kind == Object::Kind::array) {
      if (parms->items.size() > 1) throw Unreadable{};
      parms = parms->items.empty() ? &nullObject() : &parms->items[0];
    }
  }
  if (filter->isNull()) {
    if (!parms->isNull()) throw Unreadable{};
    return raw;
  }
  if (!filter->isName("FlateDecode")) throw Unreadable{};
  std::string data = inflate(raw, kMaxDecodedBytes);
  if (parms->isNull()) return data;
  if (parms->kind != Object::Kind::dict) throw Unreadable{};
  const int64_t predictor = directInteger(*parms, "Predictor", 1);
  if (predictor == 1) return data;
  if (predictor < 10) throw Unreadable{};
  const int64_t columns = directInteger(*parms, "Columns", 1);
  const int64_t colors = directInteger(*parms, "Colors", 1);
  const int64_t bits = directInteger(*parms, "BitsPerComponent", 8);
  if (columns < 1 || colors < 1 || colors > 32 || (bits != 8 && bits != 16)) throw Unreadable{};
  const uint64_t row = static_cast<uint64_t>(columns) * static_cast<uint64_t>(colors) *
                       static_cast<uint64_t>(bits / 8);
  if (row > kMaxPredictorRowBytes) throw Unreadable{};
  return undoPng(data, static_cast<size_t>(row), static_cast<size_t>(colors * (bits / 8)));
}

struct Entry {
  enum class Type : uint8_t { unset, free, inFile, inStream };
  Type type = Type::unset;
  int64_t first = 0;   // offset, or the object stream's number
  int64_t second = 0;  // generation, or the index in the object stream
};

struct ObjectStream {
  std::string data;
  std::vector<std::pair<int64_t, size_t>> objects;  // number, offset in `data`
};

}  // namespace

const Object& Object::get(std::string_view key) const {
  if (kind != Kind::dict) return nullObject();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return items[i];
  }
  return nullObject();
}

class Document::Reader {
 public:
  explicit Reader(OpenedFile opened) : file_(std::move(opened)) {
    const std::string head = file_.read(0, 8);
    if (!head.starts_with("%PDF-")) throw Unreadable{};
    readCrossReference();
  }

  const Object& trailer() const { return trailer_; }

  // The object `ref` names. Anything but an object in use of that generation is left to qpdf.
  Read fetch(const Ref& ref) {
    const Entry entry = entryOf(ref.num);
    if (entry.type == Entry::Type::inFile) {
      if (entry.second != ref.gen) throw Unreadable{};
      return readAt(entry.first, ref);
    }
    if (entry.type == Entry::Type::inStream) {
      if (ref.gen != 0) throw Unreadable{};
      return Read{fromStream(entry.first, static_cast<size_t>(entry.second), ref.num)};
    }
    throw Unreadable{};
  }

  // `value`, or the object it refers to (a stream is left to qpdf).
  Object resolve(const Object& value) {
    if (value.kind != Object::Kind::ref) return value;
    Read read = fetch(value.ref);
    if (read.stream || read.object.kind == Object::Kind::ref) throw Unreadable{};
    return std::move(read.object);
  }

  std::string decodedData(const Read& read) {
    if (!read.stream) throw Unreadable{};
    return decodeStream(read.object, streamData(read));
  }

  std::string rawData(const Read& read) {
    if (!read.stream) throw Unreadable{};
    return streamData(read);
  }

  std::vector<Ref> objectStreams() const {
    std::set<int64_t> numbers;
    for (const auto& [num, entry] : entries_) {
      if (entry.type == Entry::Type::inStream) numbers.insert(entry.first);
    }
    std::vector<Ref> out;
    for (int64_t num : numbers) {
      const auto it = entries_.find(num);
      const bool inFile = it != entries_.end() && it->second.type == Entry::Type::inFile;
      out.push_back(Ref{num, inFile ? it->second.second : 0});
    }
    return out;
  }

 private:
  Read readAt(int64_t offset, const Ref& expected) {
    return file_.parseAt(offset, kFirstObjectWindow, [&](Parser& p) {
      if (p.integer() != expected.num || p.integer() != expected.gen) throw Unreadable{};
      p.expect("obj");
      Read read;
      read.object = p.value();
      if (p.keyword("endobj")) return read;
      if (read.object.kind != Object::Kind::dict || !p.keyword("stream")) throw Unreadable{};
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
      throw Unreadable{};
    }
    // "stream" is followed by CR LF or LF; a lone CR is a fault qpdf recovers from.
    const std::string eol = file_.read(read.dataOffset, 2);
    int64_t start = read.dataOffset;
    if (eol.starts_with("\r\n")) {
      start += 2;
    } else if (eol.starts_with("\n")) {
      start += 1;
    } else {
      throw Unreadable{};
    }
    const auto size = static_cast<size_t>(length.integer);
    std::string data = file_.read(start, size);
    if (data.size() != size) throw Unreadable{};
    file_.parseAt(start + length.integer, 64, [](Parser& p) {
      p.expect("endstream");
      return 0;
    });
    return data;
  }

  Object fromStream(int64_t streamNum, size_t index, int64_t num) {
    const ObjectStream& stream = objectStream(streamNum);
    if (index >= stream.objects.size() || stream.objects[index].first != num) throw Unreadable{};
    const size_t offset = stream.objects[index].second;
    if (offset >= stream.data.size()) throw Unreadable{};
    Parser p(std::string_view(stream.data).substr(offset), true);
    Object object = p.value();
    if (object.kind == Object::Kind::ref) throw Unreadable{};
    return object;
  }

  // The object stream `num`, decoded; the few used last are kept, the one used longest ago makes
  // way for a new one (page dictionaries of a tree spread over several streams are read in
  // turn, and the stream of the nodes above them is needed again and again).
  const ObjectStream& objectStream(int64_t num) {
    const auto kept = std::find_if(streams_.begin(), streams_.end(),
                                   [num](const auto& entry) { return entry.first == num; });
    if (kept != streams_.end()) {
      streams_.splice(streams_.begin(), streams_, kept);
      return *streams_.front().second;
    }
    const Entry entry = entryOf(num);
    if (entry.type != Entry::Type::inFile) throw Unreadable{};
    // A /Length inside the stream it measures would read it again without end.
    if (!loading_.insert(num).second) throw Unreadable{};
    struct Loaded {
      std::set<int64_t>& loading;
      int64_t num;
      ~Loaded() { loading.erase(num); }
    } loaded{loading_, num};
    Read read = readAt(entry.first, Ref{num, entry.second});
    if (!read.stream || !read.object.get("Type").isName("ObjStm")) throw Unreadable{};
    const int64_t count = directInteger(read.object, "N", -1);
    const int64_t first = directInteger(read.object, "First", -1);
    if (count < 0 || first < 0) throw Unreadable{};
    auto stream = std::make_unique<ObjectStream>();
    stream->data = decodeStream(read.object, streamData(read));
    if (static_cast<size_t>(first) > stream->data.size()) throw Unreadable{};
    Parser header(std::string_view(stream->data).substr(0, static_cast<size_t>(first)), true);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t objectNum = header.integer();
      const int64_t offset = header.integer();
      if (offset < 0) throw Unreadable{};
      stream->objects.emplace_back(objectNum,
                                   static_cast<size_t>(first) + static_cast<size_t>(offset));
    }
    if (streams_.size() >= kKeptObjectStreams) streams_.pop_back();
    streams_.emplace_front(num, std::move(stream));
    return *streams_.front().second;
  }

  // Kept by number, not in a list as long as the highest number: a table of one entry can name
  // object 8,000,000.
  Entry entryOf(int64_t num) const {
    if (num <= 0) throw Unreadable{};
    auto it = entries_.find(num);
    return it == entries_.end() ? Entry{} : it->second;
  }

  void set(int64_t num, const Entry& entry) {
    if (num < 0 || num >= kMaxObjectNumber) throw Unreadable{};
    entries_.try_emplace(num, entry);
  }

  // The sections from the last startxref on, newest first: an object's newest entry wins. A
  // table's own /XRefStm comes before its free entries (a hybrid file marks its compressed
  // objects free in the table).
  void readCrossReference() {
    const int64_t tailFrom = std::max<int64_t>(0, file_.size() - static_cast<int64_t>(kTailBytes));
    const std::string tail = file_.read(tailFrom, kTailBytes);
    const size_t at = tail.rfind("startxref");
    if (at == std::string::npos) throw Unreadable{};
    Parser p(std::string_view(tail).substr(at + 9), true);
    int64_t offset = p.integer();
    std::set<int64_t> seen;
    bool newest = true;
    while (offset != 0) {
      if (seen.size() >= static_cast<size_t>(kMaxCrossReferenceSections) ||
          !seen.insert(offset).second) {
        throw Unreadable{};
      }
      Object sectionTrailer = readSection(offset);
      if (newest) trailer_ = sectionTrailer;
      newest = false;
      const Object& prev = sectionTrailer.get("Prev");
      if (prev.isNull()) break;
      if (prev.kind != Object::Kind::integer || prev.integer <= 0) throw Unreadable{};
      offset = prev.integer;
    }
    if (trailer_.kind != Object::Kind::dict) throw Unreadable{};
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
        // Compared without adding: both come from the file and may be near the type's limit.
        if (start < 0 || count < 0 || count > kMaxObjectNumber - start) throw Unreadable{};
        // The rows' bytes, as the format writes them, are in the window before any is read.
        p.lookAhead(static_cast<size_t>(count) * kTableRowBytes);
        for (int64_t i = 0; i < count; ++i) {
          Entry entry{Entry::Type::inFile, 0, 0};
          bool inUse = true;
          if (!p.tableRow(entry.first, entry.second, inUse)) {
            entry.first = p.integer();
            entry.second = p.integer();
            if (p.keyword("f")) {
              inUse = false;
            } else if (!p.keyword("n")) {
              throw Unreadable{};
            }
          }
          if (!inUse) entry.type = Entry::Type::free;
          t.entries.emplace_back(start + i, entry);
        }
      }
      t.trailer = p.value();
      if (t.trailer.kind != Object::Kind::dict) throw Unreadable{};
      return t;
    });
    if (!table.isTable) return readStreamSection(offset);
    for (const auto& [num, entry] : table.entries) {
      if (entry.type == Entry::Type::inFile) set(num, entry);
    }
    if (const Object& hybrid = table.trailer.get("XRefStm"); !hybrid.isNull()) {
      if (hybrid.kind != Object::Kind::integer || hybrid.integer <= 0) throw Unreadable{};
      readStreamSection(hybrid.integer);
    }
    for (const auto& [num, entry] : table.entries) {
      if (entry.type == Entry::Type::free) set(num, entry);
    }
    return std::move(table.trailer);
  }

  Object readStreamSection(int64_t offset) {
    Read read = file_.parseAt(offset, kFirstObjectWindow, [&](Parser& p) {
      if (p.integer() <= 0 || p.integer() < 0) throw Unreadable{};
      p.expect("obj");
      Read r;
      r.object = p.value();
      if (r.object.kind != Object::Kind::dict || !p.keyword("stream")) throw Unreadable{};
      r.stream = true;
      r.dataOffset = offset + static_cast<int64_t>(p.pos());
      return r;
    });
    const Object& dict = read.object;
    if (!dict.get("Type").isName("XRef")) throw Unreadable{};
    // The length of a cross-reference stream is always written directly.
    if (dict.get("Length").kind != Object::Kind::integer) throw Unreadable{};
    const Object& widths = dict.get("W");
    if (widths.kind != Object::Kind::array || widths.items.size() != 3) throw Unreadable{};
    std::array<size_t, 3> w{};
    for (size_t i = 0; i < 3; ++i) {
      const Object& item = widths.items[i];
      if (item.kind != Object::Kind::integer || item.integer < 0 || item.integer > 8) {
        throw Unreadable{};
      }
      w[i] = static_cast<size_t>(item.integer);
    }
    const int64_t size = directInteger(dict, "Size", -1);
    if (size < 0) throw Unreadable{};
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const Object& index = dict.get("Index"); index.isNull()) {
      ranges.emplace_back(0, size);
    } else {
      if (index.kind != Object::Kind::array || index.items.size() % 2 != 0) throw Unreadable{};
      for (size_t i = 0; i < index.items.size(); i += 2) {
        const Object& a = index.items[i];
        const Object& b = index.items[i + 1];
        if (a.kind != Object::Kind::integer || b.kind != Object::Kind::integer || a.integer < 0 ||
            b.integer < 0 || b.integer > kMaxObjectNumber - a.integer) {
          throw Unreadable{};
        }
        ranges.emplace_back(a.integer, b.integer);
      }
    }
    const std::string data = decodeStream(dict, streamData(read));
    const size_t rowBytes = w[0] + w[1] + w[2];
    if (rowBytes == 0) throw Unreadable{};
    size_t at = 0;
    auto field = [&](size_t width, int64_t fallback) {
      if (width == 0) return fallback;
      uint64_t value = 0;
      for (size_t i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at++]);
      }
      if (value > static_cast<uint64_t>(INT64_MAX)) throw Unreadable{};
      return static_cast<int64_t>(value);
    };
    for (const auto& [start, count] : ranges) {
      for (int64_t i = 0; i < count; ++i) {
        if (at + rowBytes > data.size()) throw Unreadable{};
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
            throw Unreadable{};
        }
      }
    }
    return std::move(read.object);
  }

  File file_;
  std::unordered_map<int64_t, Entry> entries_;
  std::set<int64_t> loading_;  // object streams being read
  Object trailer_;
  std::list<std::pair<int64_t, std::unique_ptr<ObjectStream>>> streams_;  // used last first
};

Document::Document(OpenedFile file) : reader_(std::make_unique<Reader>(std::move(file))) {}

Document::~Document() = default;

const Object& Document::trailer() const {
  return reader_->trailer();
}

Read Document::fetch(const Ref& ref) {
  return reader_->fetch(ref);
}

Object Document::resolve(const Object& value) {
  return reader_->resolve(value);
}

std::string Document::streamData(const Read& read) {
  return reader_->decodedData(read);
}

std::string Document::rawStreamData(const Read& read) {
  return reader_->rawData(read);
}

std::vector<Ref> Document::objectStreams() const {
  return reader_->objectStreams();
}

}  // namespace tarvex::pdf::direct
