/*
 * Reads a page's content bytes in two passes: one cuts them into tokens, the other walks the
 * tokens and adds entries as operators finish paths, show text, or draw images and shadings. The
 * walk keeps its matrices, render mode, open path, open inline image and text blocks in local
 * variables, so nothing carries over between calls. An operator finds its operands by looking back
 * from its own token index. Text entries are completed after the walk, because later operators can
 * still change what is known about their block. The first error discards everything read so far.
 */
#include "pageobjects/content_stream_edit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace tarvex::pageobjects {
namespace {

constexpr size_t kInitialTokenRoom = 256;

// NUL is not in this set, so the tokenizer rejects it between tokens and the inline image scan has
// to test for it separately.
bool isSpace(unsigned char c) {
  return c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == ' ' || c == 0x85 ||
         c == 0xA0;
}

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for the bytes that cannot be part of a name. "/F1[" therefore gives the name "/F1" and
// leaves "[" for the next token.
bool endsName(unsigned char c) {
  switch (c) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return isSpace(c);
  }
}

// Inline image data may hold any byte; it ends before the whitespace that precedes an "EI"
// standing as a word of its own. One whitespace byte after "ID" belongs to the operator.
std::optional<size_t> inlineImageDataEnd(std::string_view s, size_t from) {
  if (from < s.size() && (isSpace(s[from]) || s[from] == 0)) ++from;
  for (size_t i = from; i + 1 < s.size(); ++i) {
    if (s[i] != 'E' || s[i + 1] != 'I') continue;
    if (i == 0 || !(isSpace(s[i - 1]) || s[i - 1] == 0)) continue;
    // A letter or digit right after "EI" means the two bytes are part of the data, so the search
    // goes on; the end of the content counts as the end of the word.
    if (i + 2 < s.size() && !isSpace(s[i + 2]) && !endsName(s[i + 2]) && s[i + 2] != 0) continue;
    // The offset is that of the white space, not of the "E", so the tokenizer resumes there and
    // reads "EI" as an ordinary operator. In "ID x EI" the "E" is at 5 and the result is 4.
    return i - 1;
  }
  return std::nullopt;
}

// Content errors share the damaged kind, so only the message tells the causes apart.
std::unexpected<Error> contentError(std::string_view message) {
  return fail(ErrorKind::damaged, std::string(message));
}

}  // namespace

std::string_view tokKindName(TokKind kind) {
  switch (kind) {
    case TokKind::num:
      return "num";
    case TokKind::name:
      return "name";
    case TokKind::str:
      return "str";
    case TokKind::hex:
      return "hex";
    case TokKind::mark:
      return "mark";
    case TokKind::op:
      return "op";
  }
  // Reached only by a value outside the enumeration; having no default case lets a compiler warn
  // when a new kind is not handled.
  return "op";
}

std::string_view contentObjKindName(ContentObjKind kind) {
  switch (kind) {
    case ContentObjKind::path:
      return "path";
    case ContentObjKind::text:
      return "text";
    case ContentObjKind::xobject:
      return "xobject";
    case ContentObjKind::shading:
      return "shading";
  }
  return "path";
}

bool isContentNumberStart(std::string_view data, size_t pos) {
  const auto c = static_cast<unsigned char>(data[pos]);
  if (isDigit(c)) return true;
  if (pos + 1 >= data.size()) return false;
  const auto next = static_cast<unsigned char>(data[pos + 1]);
  if (c == '+' || c == '-') return isDigit(next) || next == '.';
  if (c == '.') return isDigit(next);
  return false;
}

// The first byte of a token picks the branch, and each branch either moves i forward or returns an
// error, so the loop ends.
Result<std::vector<ContentTok>> tokenizeContent(std::string_view s) {
  std::vector<ContentTok> tokens;
  tokens.reserve(kInitialTokenRoom);
  const size_t n = s.size();
  size_t i = 0;
  auto push = [&](TokKind kind, std::string op, size_t start, size_t end, double num = 0) {
    tokens.push_back({kind, std::move(op), static_cast<int>(start), static_cast<int>(end), num});
  };
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (isSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '(') {
      const size_t start = i++;
      int depth = 1;
      // Parentheses nest: "(a(b)c)" is one token because depth is back at 0 only at the last ")".
      // If the content ends first, the string is accepted and runs to the end.
      while (i < n && depth > 0) {
        if (s[i] == '\\') {
          // A backslash hides the next byte from the depth count, so an escaped ")" does not close
          // the string. When no byte follows the backslash, the escape is incomplete and the read
          // fails.
          if (i + 2 > n) return contentError(kMsgStringCut);
          i += 2;
          continue;
        }
        if (s[i] == '(') ++depth;
        if (s[i] == ')') --depth;
        ++i;
      }
      push(TokKind::str, {}, start, std::min(i, n));
      i = std::min(i, n);
    } else if (c == '/') {
      const size_t start = i++;
      while (i < n && !endsName(static_cast<unsigned char>(s[i]))) ++i;
      push(TokKind::name, {}, start, i);
    } else if (c == '<') {
      if (i + 1 < n && s[i + 1] == '<') {
        push(TokKind::mark, "<<", i, i + 2);
        i += 2;
      } else {
        // Only the closing ">" is looked for; the digits before it are not checked.
        const size_t close = s.find('>', i + 1);
        if (close == std::string_view::npos) return contentError(kMsgHexCut);
        push(TokKind::hex, {}, i, close + 1);
        i = close + 1;
      }
    } else if (c == '>') {
      if (i + 1 >= n || s[i + 1] != '>') return contentError(kMsgBadMark);
      push(TokKind::mark, ">>", i, i + 2);
      i += 2;
    } else if (c == '[' || c == ']') {
      push(TokKind::mark, std::string(1, static_cast<char>(c)), i, i + 1);
      ++i;
    } else if (isContentNumberStart(s, i)) {
      const size_t start = i;
      // Takes the whole run of number-like bytes, and from_chars must then use all of it: in
      // "1.2.3" it stops at the second point, which is an error rather than two numbers.
      while (i < n && (isDigit(s[i]) || s[i] == '.' || s[i] == '+' || s[i] == '-' || s[i] == 'e' ||
                       s[i] == 'E'))
        ++i;
      double value = 0;
      // from_chars takes no leading "+"; a "+" before the digits is the same number.
      const char* first = s.data() + start + (s[start] == '+' ? 1 : 0);
      const auto [ptr, ec] = std::from_chars(first, s.data() + i, value);
      // A value too large for a double, such as 1e999, is reported through ec and ends here too.
      if (ec != std::errc() || ptr != s.data() + i || !std::isfinite(value))
        return contentError(kMsgBadNumber);
      push(TokKind::num, {}, start, i, value);
    } else if (c == '\'' || c == '"') {
      push(TokKind::op, std::string(1, static_cast<char>(c)), i, i + 1);
      ++i;
    } else if (isLetter(c)) {
      const size_t start = i;
      while (i < n && (isLetter(s[i]) || s[i] == '*')) ++i;
      std::string op(s.substr(start, i - start));
      if (op == "ID") {
        const auto dataEnd = inlineImageDataEnd(s, i);
        if (!dataEnd) return contentError(kMsgUnreadable);
        push(TokKind::op, std::move(op), start, *dataEnd);
        i = *dataEnd;
      } else {
        push(TokKind::op, std::move(op), start, i);
      }
    } else {
      return contentError(kMsgUnreadable);
    }
  }
  return tokens;
}

// Collects the values back to front and stops at n, so extra operands further left are ignored.
// After a false result, values may hold a partial list in reverse order and must not be used.
bool matrixBefore(std::span<const ContentTok> tokens, size_t j, size_t n,
                  std::vector<double>& values) {
  values.clear();
  for (size_t k = j; k-- > 0 && values.size() < n;) {
    if (tokens[k].kind == TokKind::op) break;
    if (tokens[k].kind != TokKind::num) return false;
    values.push_back(tokens[k].num);
  }
  if (values.size() < n) return false;
  std::reverse(values.begin(), values.end());
  return true;
}

namespace {

// What is known about one block while the walk is still running; to stays -1 until an ET is met.
struct TextBlock {
  int from = 0;
  int to = -1;
  bool simple = true;
  int renderModeAtStart = 0;
};

// Reads six values unchecked, so call it only after matrixBefore has succeeded with n = 6.
PdfMatrix matrixOf(const std::vector<double>& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

Result<std::vector<ContentObj>> segmentContentObjects(std::string_view content) {
  auto tokens = tokenizeContent(content);
  if (!tokens) return std::unexpected(tokens.error());
  const std::vector<ContentTok>& t = *tokens;

  std::vector<ContentObj> objects;
  std::vector<PdfMatrix> saved;
  std::vector<int> savedRenderModes;  // the text render mode is graphics state: q saves it too
  std::vector<TextBlock> blocks;
  std::vector<double> nums;
  PdfMatrix ctm;
  PdfMatrix tm;
  // Matrix of the current line's start. Td, TD and T* move from here, and tm is then set equal to
  // it.
  PdfMatrix tlm;
  double leading = 0;
  int renderMode = 0;
  int pathStart = -1;
  int inlineStart = -1;
  bool pendingClip = false;
  bool inBlock = false;
  size_t operandsFrom = 0;  // index of the first token after the previous operator

  // Records the state at the moment the text is shown; bt is the index of the latest block. The
  // other block fields are filled in by the loop at the end.
  auto addText = [&](bool simple) {
    ContentObj o;
    o.kind = ContentObjKind::text;
    o.bt = static_cast<int>(blocks.size()) - 1;
    o.simple = simple;
    o.ctm = ctm;
    o.tm = tm;
    o.renderMode = renderMode;
    objects.push_back(o);
  };
  auto addWrapped = [&](ContentObjKind kind, int from, int to) {
    ContentObj o;
    o.kind = kind;
    o.wrapFrom = from;
    o.wrapTo = to;
    o.ctm = ctm;
    objects.push_back(o);
  };

  for (size_t j = 0; j < t.size(); ++j) {
    if (t[j].kind != TokKind::op) continue;
    const std::string& op = t[j].op;
    const int opStart = t[j].start;
    const int opEnd = t[j].end;
    // In "q 0 0 m 100 0 l S Q" the first operand of m is at byte 2, so the path starts there, and
    // S ends it at 17. An operator without operands starts at itself.
    const int argsStart = operandsFrom < j ? t[operandsFrom].start : opStart;
    operandsFrom = j + 1;

    if (op == "q") {
      saved.push_back(ctm);
      savedRenderModes.push_back(renderMode);
    } else if (op == "Q") {
      // The two stacks are pushed and popped together, so this one test covers both.
      if (saved.empty()) return contentError(kMsgUnbalancedQ);
      ctm = saved.back();
      saved.pop_back();
      renderMode = savedRenderModes.back();
      savedRenderModes.pop_back();
    } else if (op == "Tr") {
      if (j >= 1 && t[j - 1].kind == TokKind::num) renderMode = static_cast<int>(t[j - 1].num);
    } else if (op == "cm") {
      if (!matrixBefore(t, j, 6, nums)) return contentError(kMsgBadCm);
      // The new matrix stands on the left so that it applies first: after a shift by (5, 5), a
      // scale by 2 gives 2 0 0 2 5 5, while the other order would give 2 0 0 2 10 10.
      ctm = matrixOf(nums) * ctm;
    } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" ||
               op == "re") {
      // Only the first construction operator sets the start; later ones extend the same object.
      if (pathStart < 0) {
        pathStart = argsStart;
        pendingClip = false;
      }
    } else if (op == "W" || op == "W*") {
      pendingClip = true;
    } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" ||
               op == "B*" || op == "b" || op == "b*") {
      if (pathStart >= 0) addWrapped(ContentObjKind::path, pathStart, opEnd);
      pathStart = -1;
      pendingClip = false;
    } else if (op == "n") {
      // A path ended by n after W only changes the clip and is not listed. Without W it counts as
      // an object although nothing is drawn.
      if (pathStart >= 0 && !pendingClip) addWrapped(ContentObjKind::path, pathStart, opEnd);
      pathStart = -1;
      pendingClip = false;
    } else if (op == "BT") {
      blocks.push_back({opStart, -1, true, renderMode});
      tm = tlm = PdfMatrix::identity();
      inBlock = true;
    } else if (op == "ET") {
      if (!blocks.empty()) blocks.back().to = opEnd;
      inBlock = false;
    } else if (op == "Tm") {
      if (!matrixBefore(t, j, 6, nums)) return contentError(kMsgBadTm);
      tm = tlm = matrixOf(nums);
    } else if (op == "Td" || op == "TD") {
      if (j < 2 || t[j - 1].kind != TokKind::num || t[j - 2].kind != TokKind::num)
        return contentError(kMsgBadTd);
      const double tx = t[j - 2].num;
      const double ty = t[j - 1].num;
      tlm = PdfMatrix::translate(tx, ty) * tlm;
      tm = tlm;
      // "0 -14 TD" stores a leading of 14, so a following T* moves down by another 14.
      if (op == "TD") leading = -ty;
    } else if (op == "T*") {
      tlm = PdfMatrix::translate(0, -leading) * tlm;
      tm = tlm;
    } else if (op == "Tj" || op == "TJ") {
      // Testing blocks for emptiness would not do, since a closed block stays in the list after
      // ET. While inBlock is true, blocks.back() exists.
      if (!inBlock) return contentError(kMsgTextOutsideBlock);
      addText(blocks.back().simple);
    } else if (op == "'" || op == "\"") {
      if (!inBlock) return contentError(kMsgTextOutsideBlock);
      addText(false);
      // Marks the whole block, so that texts listed before this operator lose their simple flag as
      // well.
      blocks.back().simple = false;
    } else if (op == "Do") {
      addWrapped(ContentObjKind::xobject, argsStart, opEnd);
    } else if (op == "sh") {
      addWrapped(ContentObjKind::shading, argsStart, opEnd);
    } else if (op == "BI") {
      inlineStart = opStart;
    } else if (op == "EI") {
      if (inlineStart >= 0) addWrapped(ContentObjKind::xobject, inlineStart, opEnd);
      inlineStart = -1;
    }
  }

  // An ET, or a ' or " operator, may follow a text that is already listed, so the block's facts
  // are copied only now.
  for (ContentObj& o : objects) {
    if (o.kind != ContentObjKind::text) continue;
    const TextBlock& block = blocks[static_cast<size_t>(o.bt)];
    if (!block.simple) o.simple = false;
    o.btFrom = block.from;
    o.btTo = block.to;
    o.btRenderMode = block.renderModeAtStart;
  }
  return objects;
}

}  // namespace tarvex::pageobjects
