/*
 * Reads PDF content streams to learn what graphics state they leave behind, which fonts and
 * XObjects they draw with, and to rename the resources they refer to. Two readers are used:
 * scanStampGraphics and renamePDFContentNames feed qpdf's tokenizer into a token filter, while
 * usedFontAndXObjectNames walks the bytes itself with the skip and read helpers. Both filters
 * gather operands until an operator arrives, because in PDF the operands come first.
 * pageResourceDict and resourceCategory look up the dictionaries those names refer to.
 */
#include "pageimport/content_scan.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <set>
#include <unordered_set>
#include <vector>

#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {
namespace {

using Token = QPDFTokenizer::Token;

constexpr double kInverseDeterminantFloor = 1e-8;

// Locale-free: a process locale with a decimal comma must not change how "0.5" reads.
double contentNumber(std::string_view text) {
  // from_chars rejects a leading plus sign, which PDF numbers may carry.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partly numeric text counts as 0 rather than being dropped, so the operand keeps its place
  // and a six-number cm still has six.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool isIgnorable(const Token& t) {
  return t.getType() == QPDFTokenizer::tt_space || t.getType() == QPDFTokenizer::tt_comment;
}

int nestingChange(const Token& t) {
  switch (t.getType()) {
    case QPDFTokenizer::tt_array_open:
    case QPDFTokenizer::tt_dict_open:
      return 1;
    case QPDFTokenizer::tt_array_close:
    case QPDFTokenizer::tt_dict_close:
      return -1;
    default:
      return 0;
  }
}

void runTokenizer(std::string_view content, QPDFObjectHandle::TokenFilter& filter, Pipeline* next) {
  Pl_QPDFTokenizer tokenizer("content", &filter, next);
  tokenizer.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  // Ending the stream matters to NameRenamer, which writes its last held tokens when the tt_eof
  // token arrives.
  tokenizer.finish();
}

// Follows q, Q and cm only. depth_ may go below zero, and lowest_ remembers how far, which shows
// whether the content popped a state it had not saved itself.
class GraphicsScanner final : public QPDFObjectHandle::TokenFilter {
 public:
  void handleToken(const Token& t) override {
    const int change = nestingChange(t);
    if (change != 0) {
      // Clamped so that a stray closing bracket cannot push the level below zero and hide the
      // numbers after it.
      nesting_ = std::max(0, nesting_ + change);
      return;
    }
    switch (t.getType()) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real:
        // Numbers inside arrays and dictionaries are not operands of the next operator.
        if (nesting_ == 0) operands_.push_back(contentNumber(t.getValue()));
        return;
      case QPDFTokenizer::tt_word:
        applyOperator(t.getValue());
        operands_.clear();
        // An array left open before this operator would otherwise keep later operands from being
        // collected.
        nesting_ = 0;
        return;
      default:
        return;
    }
  }

  StampGraphicsScan result() const {
    StampGraphicsScan scan;
    // "q q Q" ends at depth 1 and never drops below 0, so it is isolatable with closeCount 2. "Q
    // q" also ends level, but its lowest depth is -1, so it is not.
    scan.isolatable = lowest_ >= 0;
    scan.closeCount = depth_ + 1;
    if (!scan.isolatable) {
      // Only content that cannot be isolated gets an inverse, and only when its final matrix
      // differs noticeably from identity and can be inverted.
      if (auto inverse = invertStampCTM(matrix_); inverse && !stampCTMIdentity(matrix_)) {
        scan.compensate = true;
        scan.inverse = *inverse;
      }
    }
    return scan;
  }

 private:
  void applyOperator(const std::string& op) {
    if (op == "q") {
      ++depth_;
      saved_.push_back(matrix_);
    } else if (op == "Q") {
      --depth_;
      lowest_ = std::min(lowest_, depth_);
      // A Q without a matching q lowers the depth but leaves the matrix as it is, since there is
      // no saved one to return to.
      if (!saved_.empty()) {
        matrix_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm" && operands_.size() >= 6) {
      // The last six operands count: "9 1 0 0 1 5 6 cm" uses 1 0 0 1 5 6. With fewer than six the
      // matrix is left alone.
      const double* m = operands_.data() + operands_.size() - 6;
      matrix_ = concatStampCTM(PdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, matrix_);
    }
  }

  std::vector<double> operands_;
  std::vector<PdfMatrix> saved_;
  PdfMatrix matrix_;
  int nesting_ = 0;
  int depth_ = 0;
  int lowest_ = 0;
};

// Which operand of an operator names a resource, and of which category.
struct NameUse {
  std::string_view category;
  bool firstOperand = false;  // else the last
};

std::optional<NameUse> nameUseOf(std::string_view op) {
  // Tf is written as name then size, so its name comes first. Categories carry the leading slash
  // because they are looked up as keys in the rename map.
  if (op == "Tf") return NameUse{"/Font", true};
  if (op == "gs") return NameUse{"/ExtGState"};
  if (op == "Do") return NameUse{"/XObject"};
  if (op == "cs" || op == "CS") return NameUse{"/ColorSpace"};
  if (op == "scn" || op == "SCN") return NameUse{"/Pattern"};
  if (op == "sh") return NameUse{"/Shading"};
  if (op == "BDC" || op == "DP") return NameUse{"/Properties"};
  return std::nullopt;
}

// Holds tokens back until their operator shows which category a name belongs to, then writes them
// in their original order. It keeps a reference to the rename map, which must outlive it.
class NameRenamer final : public QPDFObjectHandle::TokenFilter {
 public:
  explicit NameRenamer(const ResourceRenames& renames) : renames_(renames) {}

  void handleToken(const Token& t) override {
    if (t.getType() == QPDFTokenizer::tt_eof) {
      flush();
      return;
    }
    if (t.getType() != QPDFTokenizer::tt_word) {
      pending_.push_back(t);
      return;
    }
    const std::string& op = t.getValue();
    if (inInlineImageDict_) {
      if (op == "ID") {
        renameInlineImageColorSpace();
        inInlineImageDict_ = false;
        // The image data after ID is not a word token, so it waits in pending_ and is written
        // unchanged when the next operator comes.
        flush();
        writeToken(t);
      } else {
        pending_.push_back(t);
      }
      return;
    }
    if (op == "BI") {
      // Emptying pending_ here leaves only the image dictionary's tokens in it, so key and value
      // pairing starts at the first key.
      flush();
      writeToken(t);
      inInlineImageDict_ = true;
      return;
    }
    // The rename must come before the flush, which writes the held tokens out and forgets them.
    if (auto use = nameUseOf(op)) renameOperand(*use);
    flush();
    writeToken(t);
  }

 private:
  std::vector<size_t> topLevelOperands() const {
    std::vector<size_t> out;
    int depth = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
      const Token& t = pending_[i];
      if (isIgnorable(t)) continue;
      const int change = nestingChange(t);
      // A container counts once, at its opening token. "/Span << /MCID 0 >> BDC" yields two
      // operands, /Span and "<<"; the second is not a name, so renameAt leaves it alone.
      if (depth == 0 && change >= 0) out.push_back(i);
      depth = std::max(0, depth + change);
    }
    return out;
  }

  void renameAt(size_t index, std::string_view category) {
    Token& t = pending_[index];
    if (t.getType() != QPDFTokenizer::tt_name) return;
    auto cat = renames_.find(category);
    if (cat == renames_.end()) return;
    auto hit = cat->second.find(t.getValue());
    if (hit == cat->second.end()) return;
    // Each name is looked up once and its replacement is not looked up again, so a map that swaps
    // two names works.
    t = Token(QPDFTokenizer::tt_name, hit->second);
  }

  void renameOperand(const NameUse& use) {
    const std::vector<size_t> operands = topLevelOperands();
    if (operands.empty()) return;
    // BDC and DP take a tag first; only a second, named operand refers to /Properties.
    if (use.category == "/Properties" && operands.size() < 2) return;
    renameAt(use.firstOperand ? operands.front() : operands.back(), use.category);
  }

  void renameInlineImageColorSpace() {
    const std::vector<size_t> items = topLevelOperands();
    // Nested arrays and dictionaries take one slot, so keys stay at even positions. Only a colour
    // space given as a plain name is replaced.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      const Token& key = pending_[items[i]];
      if (key.getType() == QPDFTokenizer::tt_name &&
          (key.getValue() == "/CS" || key.getValue() == "/ColorSpace")) {
        renameAt(items[i + 1], "/ColorSpace");
      }
    }
  }

  void flush() {
    for (const Token& t : pending_) writeToken(t);
    pending_.clear();
  }

  const ResourceRenames& renames_;
  std::vector<Token> pending_;
  bool inInlineImageDict_ = false;
};

}  // namespace

bool isPDFWhitespace(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isPDFDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// `pos` is the opening parenthesis and the result is the index after its match: "(a(b)c)" from 0
// gives 7. An unclosed string runs to the end of the content.
size_t skipLiteralString(std::string_view content, size_t pos) {
  int depth = 1;
  ++pos;
  while (depth > 0 && pos < content.size()) {
    const char c = content[pos];
    if (c == '\\') {
      // Skipping the escaped byte keeps "\)" from closing the string. A final backslash moves past
      // the end, hence the clamp on return.
      pos += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    ++pos;
  }
  return std::min(pos, content.size());
}

namespace {

bool endsToken(std::string_view content, size_t pos) {
  return pos >= content.size() || isPDFWhitespace(static_cast<unsigned char>(content[pos])) ||
         isPDFDelimiter(static_cast<unsigned char>(content[pos]));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t skipWhitespace(std::string_view content, size_t pos) {
  while (pos < content.size() && isPDFWhitespace(static_cast<unsigned char>(content[pos]))) ++pos;
  return pos;
}

// `word` (two bytes) at `pos`, ended by whitespace, a delimiter or the end.
bool operatorAt(std::string_view content, size_t pos, std::string_view word) {
  // substr throws if pos is beyond the content; callers pass results of skipWhitespace, which stop
  // at its size.
  return content.substr(pos, word.size()) == word && endsToken(content, pos + word.size());
}

void addOnce(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
             std::string name) {
  // The list keeps the order of first use. insert copies the name, so it can still be moved
  // afterwards.
  if (seen.insert(name).second) list.push_back(std::move(name));
}

}  // namespace

// Strings and comments are skipped so that text such as "(/F1 12 Tf)" is not taken for a font use.
// The names returned have no leading slash, unlike the names NameRenamer compares.
ContentNames usedFontAndXObjectNames(std::string_view content) {
  ContentNames out;
  std::unordered_set<std::string> fonts;
  std::unordered_set<std::string> xobjects;
  size_t pos = 0;
  while (pos < content.size()) {
    const char c = content[pos];
    if (c == '%') {
      const size_t eol = content.find_first_of("\r\n", pos);
      pos = eol == std::string_view::npos ? content.size() : eol;
    } else if (c == '(') {
      pos = skipLiteralString(content, pos);
    } else if (c == '<') {
      if (pos + 1 < content.size() && content[pos + 1] == '<') {
        // Stepping over just the two brackets lets names inside a dictionary be scanned, whereas a
        // hex string is skipped whole.
        pos += 2;
      } else {
        const size_t close = content.find('>', pos + 1);
        pos = close == std::string_view::npos ? content.size() : close + 1;
      }
    } else if (c == '/') {
      PDFNameRead name = readPDFName(content, pos + 1);
      pos = name.end;
      if (name.name.empty()) continue;
      const size_t next = skipWhitespace(content, name.end);
      if (operatorAt(content, next, "Do")) {
        addOnce(out.xobjects, xobjects, std::move(name.name));
        // In "/F1 12 Tf" the name ends at 3, the number at 6, and Tf is found at 7. When no
        // operator matches, pos stays at the end of the name and scanning resumes there.
        pos = next + 2;
      } else if (auto number = skipPDFNumber(content, next)) {
        const size_t op = skipWhitespace(content, *number);
        if (operatorAt(content, op, "Tf")) {
          addOnce(out.fonts, fonts, std::move(name.name));
          pos = op + 2;
        }
      }
    } else {
      ++pos;
    }
  }
  return out;
}

// `start` is the byte after the slash. "A#42" reads as "AB"; a "#" without two hex digits after it
// is kept as an ordinary character.
PDFNameRead readPDFName(std::string_view content, size_t start) {
  PDFNameRead out;
  size_t pos = start;
  while (!endsToken(content, pos)) {
    if (content[pos] == '#' && pos + 2 < content.size()) {
      const int high = hexValue(content[pos + 1]);
      const int low = hexValue(content[pos + 2]);
      if (high >= 0 && low >= 0) {
        out.name.push_back(static_cast<char>(high * 16 + low));
        pos += 3;
        continue;
      }
    }
    out.name.push_back(content[pos]);
    ++pos;
  }
  out.end = pos;
  return out;
}

// Returns the index after the number. ".5", "4." and "-3" are accepted, while a lone sign or dot
// gives nullopt because a digit is required.
std::optional<size_t> skipPDFNumber(std::string_view content, size_t start) {
  if (start >= content.size()) return std::nullopt;
  auto isDigit = [&](size_t i) {
    return i < content.size() && content[i] >= '0' && content[i] <= '9';
  };
  size_t pos = start;
  if (content[pos] == '+' || content[pos] == '-') ++pos;
  bool digits = false;
  while (isDigit(pos)) {
    ++pos;
    digits = true;
  }
  if (pos < content.size() && content[pos] == '.') {
    ++pos;
    while (isDigit(pos)) {
      ++pos;
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  return pos;
}

// Resources are inherited in PDF, so the nearest dictionary on the way up through /Parent wins,
// even an empty one. The visited set and the depth limit stop the walk on a looping or overlong
// chain.
QPDFObjectHandle pageResourceDict(QPDFObjectHandle page) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = page;
  for (int depth = 0; node.isDictionary() && depth <= pdf::kMaxPageTreeDepth; ++depth) {
    // Direct objects share one empty object id, so only indirect nodes can be checked for repeats.
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    QPDFObjectHandle resources = node.getKey("/Resources");
    if (resources.isDictionary()) return resources;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle resourceCategory(QPDFObjectHandle resources, std::string_view category) {
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle value = resources.getKey(std::string(category));
  return value.isDictionary() ? value : QPDFObjectHandle::newNull();
}

// Shifts are judged more loosely than scale and skew: a shift of 0.4 still passes as identity, one
// of 0.6 does not.
bool stampCTMIdentity(const PdfMatrix& m) {
  return std::abs(m.a - 1) < 0.001 && std::abs(m.b) < 0.001 && std::abs(m.c) < 0.001 &&
         std::abs(m.d - 1) < 0.001 && std::abs(m.e) < 0.5 && std::abs(m.f) < 0.5;
}

PdfMatrix concatStampCTM(const PdfMatrix& m, const PdfMatrix& t) {
  return m * t;
}

std::optional<PdfMatrix> invertStampCTM(const PdfMatrix& m) {
  // A nearly flat matrix has no usable inverse. Scaling both axes by 0.00005 gives a determinant
  // of 2.5e-9, which is below the floor.
  if (std::abs(m.determinant()) < kInverseDeterminantFloor) return std::nullopt;
  return m.inverse();
}

StampGraphicsScan scanStampGraphics(std::string_view content) {
  GraphicsScanner scanner;
  try {
    // No pipeline follows, because the scan is run only for the state it collects.
    runTokenizer(content, scanner, nullptr);
  } catch (const std::exception&) {
    // The tokenizer reports damage as bad tokens; a throw leaves what was scanned so far.
  }
  return scanner.result();
}

Result<std::string> renamePDFContentNames(std::string_view content,
                                          const ResourceRenames& renames) {
  bool any = false;
  for (const auto& [category, names] : renames) any = any || !names.empty();
  // With nothing to rename, the content comes back as a plain copy and is not tokenized.
  if (!any || content.empty()) return std::string(content);
  std::string out;
  out.reserve(content.size() + 64);
  try {
    Pl_String sink("renamed content", nullptr, out);
    NameRenamer renamer(renames);
    runTokenizer(content, renamer, &sink);
  } catch (const std::exception& e) {
    // Text written to `out` before the throw is dropped, so callers get the whole renamed content
    // or an error.
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  return out;
}

}  // namespace tarvex::pageimport
