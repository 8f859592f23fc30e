#include "printprep/prep_content.hpp"

#include <charconv>
#include <cmath>
#include <exception>

#include "pageimport/content_scan.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {
namespace {

using pageimport::isPDFDelimiter;
using pageimport::isPDFWhitespace;

bool isWhite(std::string_view s, size_t pos) {
  return isPDFWhitespace(static_cast<unsigned char>(s[pos]));
}

// Whitespace, a delimiter or the end of the content at `pos`.
bool endsWord(std::string_view s, size_t pos) {
  return pos >= s.size() || isPDFWhitespace(static_cast<unsigned char>(s[pos])) ||
         isPDFDelimiter(static_cast<unsigned char>(s[pos]));
}

size_t commentEnd(std::string_view s, size_t pos) {
  const size_t eol = s.find_first_of("\r\n", pos);
  return eol == std::string_view::npos ? s.size() : eol;
}

// From the "<" to after the next ">", or the end.
size_t hexEnd(std::string_view s, size_t pos) {
  const size_t close = s.find('>', pos + 1);
  return close == std::string_view::npos ? s.size() : close + 1;
}

// Whether a closing "]" was found, and where the array ends.
struct ArraySpan {
  size_t end = 0;
  bool closed = false;
};

ArraySpan arrayEnd(std::string_view s, size_t pos) {
  int depth = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '%') {
      pos = commentEnd(s, pos);
    } else if (c == '(') {
      pos = pageimport::skipLiteralString(s, pos);
    } else if (c == '<') {
      pos = pos + 1 < s.size() && s[pos + 1] == '<' ? pos + 2 : hexEnd(s, pos);
    } else {
      ++pos;
      if (c == '[') ++depth;
      if (c == ']' && --depth == 0) return {pos, true};
    }
  }
  return {s.size(), false};
}

// After the "EI" that ends the inline image whose "BI" ends at `pos`, or the end: image data
// may hold any byte, so only an "EI" standing as a word of its own after whitespace ends it.
size_t inlineImageEnd(std::string_view s, size_t pos) {
  for (size_t i = s.find("EI", pos); i != std::string_view::npos; i = s.find("EI", i + 1)) {
    if (i > pos && isWhite(s, i - 1) && endsWord(s, i + 2)) return i + 2;
  }
  return s.size();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// Whether the literal string starting at `raw`'s "(" is closed by its last byte.
bool literalClosed(std::string_view raw) {
  int depth = 1;
  size_t pos = 1;
  while (depth > 0 && pos < raw.size()) {
    if (raw[pos] == '\\') {
      pos += 2;
      continue;
    }
    if (raw[pos] == '(') ++depth;
    if (raw[pos] == ')') --depth;
    ++pos;
  }
  return depth == 0;
}

// The bytes of a literal string token (its parentheses included, the closing one missing when
// the content cut it) with the escapes applied.
std::string decodeLiteral(std::string_view raw) {
  std::string_view body = raw.substr(1);
  if (literalClosed(raw)) body.remove_suffix(1);
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= body.size()) break;  // a backslash that ends the string is dropped
    const char e = body[i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case '\r':
        // A line continuation; CR LF is one line end.
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (isOctal(e)) {
          int value = 0;
          size_t digits = 0;
          while (digits < 3 && i < body.size() && isOctal(body[i])) {
            value = value * 8 + (body[i] - '0');
            ++i;
            ++digits;
          }
          --i;
          out.push_back(static_cast<char>(value % 256));
        } else {
          out.push_back(e);  // "(", ")", a backslash and any other byte stand for themselves
        }
    }
  }
  return out;
}

std::string decodeHex(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() / 2);
  int high = -1;
  for (const char c : raw) {
    const int digit = hexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high * 16));
  return out;
}

// The scanner only lets signs, digits and one point through, so only a leading "+" (which
// from_chars refuses) needs taking off; the value is read without the process locale.
double numberValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return value;
}

// Keeps decoded bytes that differ from the token's raw bytes.
void own(pdfTok& token, std::string bytes) {
  auto extra = std::make_shared<pdfTokExtra>();
  extra->decoded = std::move(bytes);
  token.extra = std::move(extra);
}

void tokenizeInto(std::string_view s, std::vector<pdfTok>& out, int nesting, bool keepSpace) {
  size_t pos = 0;
  // Tokens are built in place: a content bomb is millions of them.
  auto push = [&](char kind, size_t start) -> pdfTok* {
    if (!keepSpace && kind == kTokSpace) return nullptr;
    pdfTok& tok = out.emplace_back();
    tok.kind = kind;
    tok.raw = s.substr(start, pos - start);
    return &tok;
  };
  while (pos < s.size()) {
    const size_t start = pos;
    const auto c = static_cast<unsigned char>(s[pos]);
    if (isPDFWhitespace(c)) {
      while (pos < s.size() && isWhite(s, pos)) ++pos;
      push(kTokSpace, start);
    } else if (c == '%') {
      pos = commentEnd(s, pos);
      push(kTokSpace, start);
    } else if (c == '(') {
      pos = pageimport::skipLiteralString(s, pos);
      pdfTok& tok = *push(kTokString, start);
      // Without escapes the bytes between the parentheses are the string (see data()).
      if (tok.raw.find('\\') != std::string_view::npos) own(tok, decodeLiteral(tok.raw));
    } else if (c == '/') {
      pageimport::PDFNameRead name = pageimport::readPDFName(s, pos + 1);
      pos = name.end;
      pdfTok& tok = *push(kTokName, start);
      if (name.name != tok.raw.substr(1)) own(tok, std::move(name.name));
    } else if (c == '<') {
      if (pos + 1 < s.size() && s[pos + 1] == '<') {
        pos += 2;
        push(kTokSpace, start);
      } else {
        pos = hexEnd(s, pos);
        pdfTok& tok = *push(kTokString, start);
        own(tok, decodeHex(tok.raw));
      }
    } else if (c == '[') {
      const ArraySpan span = arrayEnd(s, pos);
      pos = span.end;
      pdfTok& tok = *push(kTokArray, start);
      if (nesting < kMaxPrepArrayNesting) {
        // The bytes after "[" up to its "]"; an array cut by the end of the content keeps
        // every element it has.
        const size_t innerEnd = span.closed ? pos - 1 : pos;
        auto extra = std::make_shared<pdfTokExtra>();
        tokenizeInto(s.substr(start + 1, innerEnd - start - 1), extra->items, nesting + 1, false);
        tok.extra = std::move(extra);
      }
    } else if (c == ']') {
      ++pos;
      push(kTokSpace, start);
    } else if (auto number = pageimport::skipPDFNumber(s, pos)) {
      pos = *number;
      pdfTok& tok = *push(kTokNumber, start);
      tok.num = numberValue(tok.raw);
    } else if (isPDFWordByte(c)) {
      while (pos < s.size() && isPDFWordByte(static_cast<unsigned char>(s[pos]))) ++pos;
      const std::string_view word = s.substr(start, pos - start);
      if (word == "BI") {
        pos = inlineImageEnd(s, pos);
        push(kTokInlineImage, start);
      } else if (word == "true" || word == "false") {
        push(kTokBool, start)->num = word == "true" ? 1 : 0;
      } else {
        push(kTokOperator, start);
      }
    } else {
      ++pos;
      push(kTokSpace, start);
    }
  }
}

}  // namespace

std::vector<pdfTok> tokenizePrepContent(std::string_view content) {
  std::vector<pdfTok> out;
  out.reserve(content.size() / 4 + 1);
  tokenizeInto(content, out, 0, true);
  return out;
}

std::string_view pdfTok::word() const {
  if (kind == kTokOperator || kind == kTokBool) return raw;
  if (kind != kTokName) return {};
  return extra ? std::string_view(extra->decoded) : raw.substr(1);
}

std::string_view pdfTok::data() const {
  if (kind != kTokString) return {};
  if (extra) return extra->decoded;
  return raw.substr(1, raw.size() - (literalClosed(raw) ? 2 : 1));
}

std::span<const pdfTok> pdfTok::items() const {
  if (kind != kTokArray || !extra) return {};
  return extra->items;
}

std::optional<std::vector<double>> numsTail(std::span<const pdfTok> tokens, size_t n) {
  std::vector<double> values(n);
  size_t filled = 0;
  for (size_t i = tokens.size(); i-- > 0 && filled < n;) {
    if (tokens[i].kind == kTokSpace) continue;
    if (tokens[i].kind != kTokNumber) return std::nullopt;
    values[n - 1 - filled] = tokens[i].num;
    ++filled;
  }
  if (filled < n) return std::nullopt;
  return values;
}

std::string opsRaw(std::span<const pdfTok> tokens) {
  std::string out;
  for (const pdfTok& tok : tokens) out += tok.raw;
  if (!out.empty()) out.push_back(' ');
  return out;
}

bool isPDFWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '\'' || c == '"';
}

bool hasInlineImage(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '%') {
      pos = commentEnd(s, pos);
    } else if (c == '(') {
      pos = pageimport::skipLiteralString(s, pos);
    } else if (c == '<') {
      pos = pos + 1 < s.size() && s[pos + 1] == '<' ? pos + 2 : hexEnd(s, pos);
    } else if (c == 'B' && pos + 1 < s.size() && s[pos + 1] == 'I' && endsWord(s, pos + 2)) {
      return true;
    } else {
      ++pos;
    }
  }
  return false;
}

std::optional<double> pdfObjFloat(QPDFObjectHandle object) {
  try {
    if (!object.isNumber()) return std::nullopt;
    const double value = object.getNumericValue();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;  // an unresolvable reference
  }
}

std::vector<double> pdfFloatArray(QPDFObjectHandle object) {
  std::vector<double> out;
  try {
    if (!object.isArray()) return out;
    const int count = object.getArrayNItems();
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      auto value = pdfObjFloat(object.getArrayItem(i));
      if (!value) return {};
      out.push_back(*value);
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

Status writeBackPrepStream(QPDF& pdf, QPDFObjGen ref, QPDFObjectHandle streamDict,
                           std::string_view content) {
  if (ref.getObj() <= 0) return fail(ErrorKind::failed, std::string(kMsgWriteBackFailed));
  try {
    QPDFObjectHandle target = pdf.getObject(ref);
    if (!target.isStream()) return fail(ErrorKind::failed, std::string(kMsgWriteBackFailed));
    // The new dictionary is built before anything changes, so a refusal leaves the old stream.
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (streamDict.isDictionary()) {
      for (const std::string& key : streamDict.getKeys()) {
        if (key == "/F" || key == "/DL" || key == "/Filter" || key == "/Length" ||
            key == "/FFilter" || key == "/DecodeParms" || key == "/FDecodeParms") {
          continue;
        }
        dict.replaceKey(key, streamDict.getKey(key));
      }
    }
    target.replaceDict(dict);
    target.replaceStreamData(std::string(content), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  return ok();
}

}  // namespace tarvex::printprep
