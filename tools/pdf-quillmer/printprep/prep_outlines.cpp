/*
 * Turns the text of one content stream into path operators where its fonts allow it. Each operator
 * is handled together with the tokens before it, and a text object is built twice side by side: as
 * it was read, and as paths with its remaining operators. The choice falls at ET, because a single
 * show that cannot be drawn rules out the paths of the whole object. Text state is followed
 * outside text objects too, since it carries over between them. The position of each written font
 * selection is noted, so that those no remaining text needs can be cut out at the end.
 */
#include "printprep/prep_outlines.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "base/number_text.hpp"

namespace tarvex::printprep {
namespace {

// Deeper q nesting than this is not saved state by state; see the colour rewrite.
constexpr size_t kMaxTrackedNesting = 4096;

// The two quote operators also move to the next line, so they change the matrix before they draw.
bool isShow(std::string_view op) {
  return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}
// A converted object leaves these out, because the matrix they set is already worked into the path
// coordinates.
bool isPositioning(std::string_view op) {
  return op == "T*" || op == "TD" || op == "Td" || op == "Tm";
}
// Operators that set text state which outlives the text object.
bool isTextStateOp(std::string_view op) {
  return op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Tf" || op == "Tr" ||
         op == "Ts";
}
// What this rejects, such as a colour or a q inside BT, is copied into the replacement and sets
// other_.
bool isTextOp(std::string_view op) {
  return isShow(op) || isPositioning(op) || isTextStateOp(op) || op == "BT" || op == "ET";
}

bool isGap(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

// Applies the move in the matrix's own coordinates, so tx and ty are scaled and turned by it. With
// m = {2, 0, 0, 2, 100, 200} a move of 10, 5 ends at 120, 210.
void translate(std::array<double, 6>& m, double tx, double ty) {
  m[4] += tx * m[0] + ty * m[2];
  m[5] += tx * m[1] + ty * m[3];
}

// The non-whitespace operands.
std::vector<const pdfTok*> solidOperands(std::span<const pdfTok> operands) {
  std::vector<const pdfTok*> out;
  for (const pdfTok& tok : operands) {
    if (tok.kind != kTokSpace) out.push_back(&tok);
  }
  return out;
}

const pdfTok* lastOfKind(std::span<const pdfTok> operands, char kind) {
  for (size_t i = operands.size(); i-- > 0;) {
    if (operands[i].kind == kind) return &operands[i];
  }
  return nullptr;
}

// The last non-empty name operand.
const pdfTok* lastName(std::span<const pdfTok> operands) {
  for (size_t i = operands.size(); i-- > 0;) {
    if (operands[i].kind == kTokName && !operands[i].word().empty()) return &operands[i];
  }
  return nullptr;
}

bool finite(double v) {
  return std::isfinite(v);
}

// Counts from the start of the current line, not from the end of the last glyph: advances are kept
// in tm alone and are dropped here.
void lineMove(prepText& s, double tx, double ty) {
  translate(s.tlm, tx, ty);
  s.tm = s.tlm;
}

// One item of a show. With adjust set, num is a TJ shift and data is empty; otherwise data holds
// the string bytes and num is 0.
struct ShowChunk {
  bool adjust = false;
  double num = 0;
  std::string_view data;
};

// The chunks of a show operator; nullopt when it has no operand of its kind.
std::optional<std::vector<ShowChunk>> showChunks(std::span<const pdfTok> operands,
                                                 std::string_view op) {
  std::vector<ShowChunk> chunks;
  // [(A) -500 (B)] gives three chunks: a string, a shift and a string. Items of other kinds are
  // passed over, and an empty array gives an empty list, which still counts as a show that draws
  // nothing.
  if (op == "TJ") {
    const pdfTok* array = lastOfKind(operands, kTokArray);
    if (array == nullptr) return std::nullopt;
    for (const pdfTok& item : array->items()) {
      if (item.kind == kTokNumber) {
        chunks.push_back({true, item.num, {}});
      } else if (item.kind == kTokString) {
        chunks.push_back({false, 0, item.data()});
      }
    }
    return chunks;
  }
  const pdfTok* str = lastOfKind(operands, kTokString);
  if (str == nullptr) return std::nullopt;
  chunks.push_back({false, 0, str->data()});
  return chunks;
}

// ok means every code was worked through, drew that at least one of them left a path. A string of
// blanks ends with ok set and drew clear.
struct GlyphsResult {
  bool drew = false;
  bool ok = false;
  int codes = 0;
};

// The paths of one string's glyphs; advances the text matrix.
GlyphsResult appendGlyphs(outlineFont& font, std::string& buffer, std::string_view bytes,
                          prepText& s, glyphOutline& scratch) {
  GlyphsResult result;
  std::vector<uint32_t> codes;
  if (!font.codes(bytes, codes)) {
    font.skipReason = std::string(kReasonBadCodes);
    return result;
  }
  const double upem = font.unitsPerEm();
  for (uint32_t code : codes) {
    // A failure here leaves the paths of earlier codes in buffer and s.tm moved past them.
    // outlineShow clears the path, and the matrix no longer matters: the whole object then stays
    // text and the next BT resets it.
    const std::optional<uint32_t> gid = font.glyphID(code);
    if (!gid) {
      font.skipReason = std::string(kReasonNoGlyph);
      return result;
    }
    // Glyph 0 is not drawn but still advances by its width.
    if (*gid != 0) {
      scratch.clear();
      const glyphLoad load = font.outline(*gid, code, scratch);
      if (load == glyphLoad::failed) {
        font.skipReason = std::string(kReasonBadOutline);
        return result;
      }
      if (load == glyphLoad::ok && !scratch.empty() && writeGlyphPath(buffer, scratch, s, upem)) {
        result.drew = true;
      }
    }
    double w = font.width(code);
    // A NaN or infinite width would spread into the matrix and the coordinates after it, so the
    // advance falls back to one full font size.
    if (!(w == w) || !finite(w)) w = 1000;
    // Character and word spacing are scaled by Tz along with the width: width 500 at size 24 with
    // Tc 1 and Tz 50 advances (12 + 1) * 0.5 = 6.5.
    const double tx = (w / 1000 * s.tfs + s.tc + (code == 32 ? s.tw : 0)) * s.horiz();
    translate(s.tm, tx, 0);
    ++result.codes;
  }
  result.ok = true;
  return result;
}

// Where a written "Tf" lies in a buffer: from its font name to the end of the operator.
struct FontSpan {
  size_t begin = 0;
  size_t end = 0;
  std::string name;
};

// Writes a "Tf" operation like writeRawToks and notes its span in `spans`.
void writeFontOp(std::string& buffer, std::vector<FontSpan>& spans,
                 std::span<const pdfTok> operands, const pdfTok& op) {
  const pdfTok* name = lastName(operands);
  // The span starts at the name, so whitespace before it survives a cut. For " /F1 24 Tf" written
  // at offset 10 the span runs from 11 to 20.
  size_t begin = buffer.size();
  for (const pdfTok& tok : operands) {
    if (&tok == name) break;
    begin += tok.raw.size();
  }
  writeRawToks(buffer, operands, op);
  // Without a usable name there is nothing to compare with the used fonts, so no span is noted and
  // the operator stays in the output.
  if (name != nullptr) spans.push_back({begin, buffer.size(), std::string(name->word())});
}

// Writes `bytes` separated, moving their spans along into `into`.
void writeSeparatedSpans(std::string& buffer, std::vector<FontSpan>& into, std::string_view bytes,
                         std::vector<FontSpan>& spans) {
  if (bytes.empty()) return;
  ensureTokenGap(buffer);
  // Has to be taken after the gap, which may add a byte. With 50 bytes in the buffer by then, a
  // span of 3 to 13 becomes 53 to 63.
  const size_t shift = buffer.size();
  buffer += bytes;
  for (FontSpan& span : spans) into.push_back({span.begin + shift, span.end + shift, span.name});
  spans.clear();
}

// When converted is false, path is empty and the blame fields say what stopped the show. When it
// is true, path can still be empty, as for blanks or dropped invisible text.
struct ShowResult {
  std::string path;
  bool converted = false;
  std::string blameName;
  std::string blameReason;
  int codes = 0;
};

// Holds the state of one stream. run() may move out_ away at its end, so an object serves a single
// call, and the statistics are complete only after it.
class OutlineRewrite {
 public:
  OutlineRewrite(const prepFontLookup& fonts, const OutlineRules& rules)
      : fonts_(fonts), rules_(rules) {}

  std::string run(std::string_view content) {
    const std::vector<pdfTok> tokens = tokenizePrepContent(content);
    out_.reserve(content.size());
    size_t start = 0;
    // The tokens between two operators, whitespace included, are the operands of the second one.
    // Keeping the whitespace lets the raw bytes be written back as they stood.
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind != kTokOperator) continue;
      const std::span<const pdfTok> operands =
          std::span<const pdfTok>(tokens).subspan(start, i - start);
      if (inText_) {
        insideText(operands, tokens[i]);
      } else {
        outsideText(operands, tokens[i]);
      }
      start = i + 1;
    }
    // An unclosed text object ends the stream as it was read; its counts are not kept.
    if (inText_) {
      const size_t shift = out_.size();
      out_ += block_;
      for (FontSpan& span : blockSpans_)
        spans_.push_back({span.begin + shift, span.end + shift, span.name});
      used_.insert(pendingUsed_.begin(), pendingUsed_.end());
    }
    for (size_t i = start; i < tokens.size(); ++i) out_ += tokens[i].raw;
    return withoutUnusedFonts();
  }

  prepStats& stats() { return stats_; }

 private:
  // The output without the "Tf" of fonts that no show left in it uses, as
  // dropUnusedFontOperators would give it, from the spans noted while writing: the output of a
  // page of outlined text is many times its input, and is not read again.
  std::string withoutUnusedFonts() {
    bool any = false;
    for (const FontSpan& span : spans_) any = any || !used_.contains(span.name);
    if (!any) return std::move(out_);
    std::string result;
    result.reserve(out_.size());
    size_t at = 0;
    bool gap = false;
    // Relies on spans_ being in ascending order without overlaps, as `at` only moves forward. That
    // holds because each span is added when its bytes are appended to out_.
    for (const FontSpan& span : spans_) {
      if (used_.contains(span.name)) continue;
      if (span.begin > at) {
        // A cut can bring two tokens together that the removed operator kept apart.
        if (gap) ensureTokenGap(result);
        result.append(out_, at, span.begin - at);
      }
      at = span.end;
      gap = true;
    }
    if (at < out_.size()) {
      if (gap) ensureTokenGap(result);
      result.append(out_, at, std::string::npos);
    }
    return result;
  }

  // `pending` is for shows inside an open text object, where only ET decides whether they stay
  // text and still need their font. Before the first named Tf there is nothing to mark.
  void markUsed(bool pending) {
    if (state_.fontName.empty()) return;
    (pending ? pendingUsed_ : used_).insert(state_.fontName);
  }

  void saveRestore(std::string_view op) {
    if (op == "q") {
      if (stack_.size() < kMaxTrackedNesting) {
        stack_.push_back(state_);
      } else {
        // Counted so that the matching Q does not pop the state of an outer q. After 4097 q the
        // first Q only lowers this count, and the second restores the state saved by the 4096th q.
        ++untracked_;
      }
    } else if (op == "Q") {
      if (untracked_ > 0) {
        --untracked_;
      } else if (!stack_.empty()) {
        state_ = stack_.back();
        stack_.pop_back();
      }
    }
  }

  void selectFont(std::span<const pdfTok> operands) {
    if (const pdfTok* name = lastName(operands)) {
      state_.font = fonts_(name->word());
      // The name is kept even when the lookup finds no font, because a show left as text must
      // still hold on to its Tf.
      state_.fontName = name->word();
    }
  }

  void outsideText(std::span<const pdfTok> operands, const pdfTok& op) {
    if (op.word() == "BT") {
      // Bytes before BT go straight to the output, as they stay the same whichever version of the
      // object is chosen.
      for (const pdfTok& tok : operands) out_ += tok.raw;
      block_.clear();
      replacement_.clear();
      // BT resets the two matrices only; font, spacing, rise and render mode carry on from earlier
      // operators.
      state_.tm = state_.tlm = {1, 0, 0, 1, 0, 0};
      block_ += op.raw;
      kept_ = other_ = false;
      runs_ = chars_ = 0;
      blockSpans_.clear();
      replacementSpans_.clear();
      pendingUsed_.clear();
      inText_ = true;
      return;
    }
    saveRestore(op.word());
    noteTextOp(state_, operands, op.word());
    if (op.word() == "Tf") {
      selectFont(operands);
      return writeFontOp(out_, spans_, operands, op);
    }
    if (isShow(op.word()) || op.word() == "Do") markUsed(false);
    writeRawToks(out_, operands, op);
  }

  void insideText(std::span<const pdfTok> operands, const pdfTok& op) {
    if (op.word() == "Tf") {
      writeFontOp(block_, blockSpans_, operands, op);
    } else {
      writeRawToks(block_, operands, op);
    }
    const std::string_view word = op.word();
    if (isShow(word)) markUsed(true);
    // Do is written into both versions of the object, so its font is needed however the object
    // ends.
    if (word == "Do") markUsed(false);
    if (word == "ET") return endText();
    if (isShow(word)) {
      // Must come before the drawing: both quote operators move to the next line first, and the
      // double quote also sets the spacing its own string is shown with.
      noteTextOp(state_, operands, word);
      ShowResult show = outlineShow(operands, word);
      if (show.converted) {
        // The spacing a double quote sets stays set for the text after it.
        if (word == "\"") {
          ensureTokenGap(replacement_);
          replacement_ += pdfNumber(state_.tw, 4) + " Tw " + pdfNumber(state_.tc, 4) + " Tc\n";
        }
        ensureTokenGap(replacement_);
        replacement_ += show.path;
        ++runs_;
        chars_ += show.codes;
      } else {
        // try_emplace keeps the first reason noted under a name; later ones are ignored.
        stats_.skippedFonts.try_emplace(show.blameName, show.blameReason);
        writeRawToks(replacement_, operands, op);
        kept_ = true;
      }
      return;
    }
    if (isPositioning(word)) {
      noteTextOp(state_, operands, word);
      return;
    }
    saveRestore(word);
    noteTextOp(state_, operands, word);
    if (word == "Tf") selectFont(operands);
    if (word == "Tf") {
      writeFontOp(replacement_, replacementSpans_, operands, op);
    } else if (isTextStateOp(word)) {
      // Written outside BT in the text object's place when it is replaced.
      writeRawToks(replacement_, operands, op);
    } else if (!isTextOp(word)) {
      writeRawToks(replacement_, operands, op);
      other_ = true;
    }
  }

  void endText() {
    inText_ = false;
    if (!kept_ && runs_ > 0) {
      writeSeparatedSpans(out_, spans_, replacement_, replacementSpans_);
      stats_.outlinedRuns += runs_;
      stats_.outlinedChars += chars_;
      ++stats_.outlinedObjects;
    } else if (!kept_ && !other_) {
      // Only text state: its operators keep their effect outside BT, in its place.
      writeSeparatedSpans(out_, spans_, replacement_, replacementSpans_);
    } else {
      // Also reached without kept_ when an object converted no show but holds other operators,
      // such as a colour. It goes back as read and is not counted as kept.
      writeSeparatedSpans(out_, spans_, block_, blockSpans_);
      // The shows written back use their fonts.
      used_.insert(pendingUsed_.begin(), pendingUsed_.end());
      if (kept_) ++stats_.keptObjects;
    }
  }

  ShowResult outlineShow(std::span<const pdfTok> operands, std::string_view op) {
    ShowResult r;
    // Dropped invisible text still runs through its glyphs below, so that the matrix advances for
    // the shows after it; only its path is thrown away.
    const bool hiddenDropped = rules_.dropInvisible && state_.tr == 3;
    if (state_.tr >= 3 && !hiddenDropped) {
      r.blameName = std::string(kBlameText);
      r.blameReason = std::string(kReasonClipHidden);
      return r;
    }
    outlineFont* font = state_.font;
    if (font == nullptr) {
      r.blameName = std::string(kBlameFont);
      r.blameReason = std::string(kReasonNoFont);
      return r;
    }
    r.blameName = font->name;
    if (!font->ready) {
      r.blameReason = font->skipReason;
      return r;
    }
    auto chunks = showChunks(operands, op);
    if (!chunks) {
      r.blameReason = font->skipReason;
      return r;
    }
    bool drew = false;
    for (const ShowChunk& chunk : *chunks) {
      if (chunk.adjust) {
        // Positive numbers move back: at size 24 and Tz 100, 500 moves 12 units back and -500
        // moves 12 units on.
        translate(state_.tm, -chunk.num / 1000 * state_.tfs * state_.horiz(), 0);
        continue;
      }
      GlyphsResult glyphs = appendGlyphs(*font, r.path, chunk.data, state_, scratch_);
      if (!glyphs.ok) {
        r.path.clear();
        r.blameReason = font->skipReason;
        return r;
      }
      drew = drew || glyphs.drew;
      r.codes += glyphs.codes;
    }
    r.converted = true;
    if (!drew || hiddenDropped) {
      r.path.clear();
      return r;
    }
    // One painting operator closes the whole show, so its glyphs are painted as a single path.
    r.path += state_.tr == 1 ? "S\n" : state_.tr == 2 ? "B\n" : "f\n";
    return r;
  }

  // Held by reference: the lookup must outlive this object.
  const prepFontLookup& fonts_;
  OutlineRules rules_;
  prepText state_;
  std::vector<prepText> stack_;
  size_t untracked_ = 0;
  std::string out_;
  std::string block_;
  std::string replacement_;
  bool inText_ = false;
  bool kept_ = false;
  // Set by an operator inside BT that has nothing to do with text. If no show was converted, it
  // makes endText write the block back.
  bool other_ = false;
  int runs_ = 0;
  int chars_ = 0;
  // Reused from glyph to glyph; appendGlyphs clears it before each load.
  glyphOutline scratch_;
  prepStats stats_;
  // The "Tf" written so far (in the output, the block and the replacement), and the fonts that
  // shows left as text and drawn forms use (those of the current block once it is kept).
  std::vector<FontSpan> spans_;
  std::vector<FontSpan> blockSpans_;
  std::vector<FontSpan> replacementSpans_;
  std::set<std::string> used_;
  std::set<std::string> pendingUsed_;
};

}  // namespace

// Adds a space only where the last operand does not end in one or in a line break, so "(x)Tj" is
// written as "(x) Tj".
void writeRawToks(std::string& buffer, std::span<const pdfTok> operands, const pdfTok& op) {
  for (const pdfTok& tok : operands) buffer += tok.raw;
  if (op.raw.empty()) return;
  if (!operands.empty()) {
    const std::string_view last = operands.back().raw;
    if (!last.empty() && last.back() != ' ' && last.back() != '\n' && last.back() != '\r') {
      buffer += ' ';
    }
  }
  buffer += op.raw;
}

// Adds nothing to an empty buffer or after whitespace, so calling it twice in a row adds one
// newline at most.
void ensureTokenGap(std::string& buffer) {
  if (!buffer.empty() && !isGap(buffer.back())) buffer += '\n';
}

void writeSeparated(std::string& buffer, std::string_view bytes) {
  if (bytes.empty()) return;
  ensureTokenGap(buffer);
  buffer += bytes;
}

void noteTextOp(prepText& s, std::span<const pdfTok> operands, std::string_view op) {
  auto last = [&](size_t n) { return numsTail(operands, n); };
  auto accept = [](const std::vector<double>& v) {
    for (double x : v) {
      if (!finite(x)) return false;
    }
    return true;
  };
  if (op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Ts" || op == "Tr") {
    auto v = last(1);
    if (!v || !accept(*v)) return;
    const double x = (*v)[0];
    if (op == "Tc") s.tc = x;
    if (op == "Tw") s.tw = x;
    if (op == "Tz") s.tz = x;
    if (op == "TL") s.tl = x;
    if (op == "Ts") s.ts = x;
    // The range check comes before the cast, because converting a double that does not fit into an
    // int is undefined.
    if (op == "Tr" && std::abs(x) < 1e6) s.tr = static_cast<int>(std::trunc(x));
    return;
  }
  if (op == "Tf") {
    const pdfTok* size = lastOfKind(operands, kTokNumber);
    if (operands.size() >= 2 && size != nullptr && lastName(operands) != nullptr &&
        finite(size->num)) {
      s.tfs = size->num;
    }
    return;
  }
  if (op == "Td" || op == "TD") {
    auto v = last(2);
    if (!v || !accept(*v)) return;
    // "0 -14 TD" sets the leading to 14, so a T* after it moves down by another 14.
    if (op == "TD") s.tl = -(*v)[1];
    lineMove(s, (*v)[0], (*v)[1]);
    return;
  }
  if (op == "Tm") {
    auto v = last(6);
    if (!v || !accept(*v)) return;
    std::copy(v->begin(), v->end(), s.tm.begin());
    // Tm replaces both matrices instead of adding to them, and the next Td counts from here.
    s.tlm = s.tm;
    return;
  }
  if (op == "T*" || op == "'") {
    lineMove(s, 0, -s.tl);
    return;
  }
  if (op == "\"") {
    const std::vector<const pdfTok*> solid = solidOperands(operands);
    // The operands are word spacing, character spacing and string, in that order: 2 1 (AB) sets tw
    // to 2 and tc to 1. If they do not fit, the spacing stays but the line still moves.
    if (solid.size() >= 3 && solid[solid.size() - 1]->kind == kTokString &&
        solid[solid.size() - 2]->kind == kTokNumber &&
        solid[solid.size() - 3]->kind == kTokNumber && finite(solid[solid.size() - 2]->num) &&
        finite(solid[solid.size() - 3]->num)) {
      s.tw = solid[solid.size() - 3]->num;
      s.tc = solid[solid.size() - 2]->num;
    }
    lineMove(s, 0, -s.tl);
  }
}

bool writeGlyphPath(std::string& buffer, const glyphOutline& outline, const prepText& s,
                    double unitsPerEm) {
  // The negated test also refuses NaN, along with zero and negative values, before anything is
  // divided by it.
  if (!(unitsPerEm > 0)) return false;
  const double th = s.horiz();
  auto point = [&](double X, double Y) {
    // Horizontal scaling touches x only, and the rise is added after sizing. The point 500, 700 of
    // 1000 units at size 20, Tz 50 and rise 3 becomes 5, 17 before the matrix is applied.
    const double x = X / unitsPerEm * s.tfs * th;
    const double y = Y / unitsPerEm * s.tfs + s.ts;
    return std::pair{s.tm[0] * x + s.tm[2] * y + s.tm[4], s.tm[1] * x + s.tm[3] * y + s.tm[5]};
  };
  auto put = [&](double X, double Y) {
    auto [x, y] = point(X, Y);
    buffer += pdfNumber(x, 4);
    buffer += ' ';
    buffer += pdfNumber(y, 4);
  };
  bool moved = false;
  // The current point in font units; a quadratic curve needs it because its first cubic control
  // depends on where the curve starts.
  double cx = 0, cy = 0;
  for (const glyphSeg& seg : outline) {
    const auto& p = seg.p;
    switch (seg.kind) {
      case glyphSeg::Kind::move:
        // Closes the contour before the next one begins. A fill would close it anyway, but a
        // stroke would lack the edge back to the start.
        if (moved) buffer += "h\n";
        moved = true;
        put(p[0], p[1]);
        buffer += " m\n";
        cx = p[0], cy = p[1];
        break;
      case glyphSeg::Kind::line:
        put(p[0], p[1]);
        buffer += " l\n";
        cx = p[0], cy = p[1];
        break;
      case glyphSeg::Kind::quad: {
        // Each cubic control lies two thirds of the way from an end point to the quadratic
        // control. From 0, 0 with control 300, 600 and end 600, 0 they are 200, 400 and 400, 400.
        const double x1 = cx + 2.0 / 3 * (p[0] - cx), y1 = cy + 2.0 / 3 * (p[1] - cy);
        const double x2 = p[2] + 2.0 / 3 * (p[0] - p[2]), y2 = p[3] + 2.0 / 3 * (p[1] - p[3]);
        put(x1, y1);
        buffer += ' ';
        put(x2, y2);
        buffer += ' ';
        put(p[2], p[3]);
        buffer += " c\n";
        cx = p[2], cy = p[3];
        break;
      }
      case glyphSeg::Kind::cubic:
        put(p[0], p[1]);
        buffer += ' ';
        put(p[2], p[3]);
        buffer += ' ';
        put(p[4], p[5]);
        buffer += " c\n";
        cx = p[4], cy = p[5];
        break;
    }
  }
  if (moved) buffer += "h\n";
  return moved;
}

std::string dropUnusedFontOperators(std::string_view content) {
  const std::vector<pdfTok> tokens = tokenizePrepContent(content);
  // Pass 1: the fonts some show (or a drawn form) uses.
  std::set<std::string, std::less<>> used;
  {
    // Empty until the first Tf, so a show before it uses no font. Use is recorded by name, which
    // means one show keeps every Tf of that font.
    std::optional<std::string> current;
    std::vector<std::optional<std::string>> stack;
    size_t start = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind != kTokOperator) continue;
      const auto operands = std::span<const pdfTok>(tokens).subspan(start, i - start);
      const std::string_view op = tokens[i].word();
      if (op == "Tf") {
        if (const pdfTok* name = lastName(operands)) current = name->word();
      } else if (op == "q") {
        if (stack.size() < kMaxTrackedNesting) stack.push_back(current);
      } else if (op == "Q") {
        if (!stack.empty()) {
          current = stack.back();
          stack.pop_back();
        }
      } else if ((isShow(op) || op == "Do") && current) {
        used.insert(*current);
      }
      start = i + 1;
    }
  }
  // Pass 2: the stream without the others' "Tf".
  std::string out;
  out.reserve(content.size());
  bool dropped = false;
  bool gapNeeded = false;
  size_t start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != kTokOperator) continue;
    const auto operands = std::span<const pdfTok>(tokens).subspan(start, i - start);
    start = i + 1;
    if (tokens[i].word() == "Tf") {
      const pdfTok* name = lastName(operands);
      if (name != nullptr && !used.contains(name->word())) {
        // Operands before the name (normally whitespace) stay.
        for (const pdfTok& tok : operands) {
          if (&tok == name) break;
          out += tok.raw;
        }
        dropped = true;
        gapNeeded = true;
        continue;
      }
    }
    // Done only when another operator follows, so a cut at the end of the stream adds no newline.
    if (gapNeeded) {
      ensureTokenGap(out);
      gapNeeded = false;
    }
    writeRawToks(out, operands, tokens[i]);
  }
  // Returns the input itself rather than `out`, since writeRawToks may have added spaces between
  // tokens.
  if (!dropped) return std::string(content);
  for (size_t i = start; i < tokens.size(); ++i) out += tokens[i].raw;
  return out;
}

std::pair<std::string, prepStats> rewritePrepOutlines(std::string_view content,
                                                      const prepFontLookup& fonts,
                                                      const OutlineRules& rules) {
  // Calling an empty std::function would throw, so a missing lookup ends here.
  if (content.empty() || !fonts) return {std::string(content), {}};
  OutlineRewrite rewrite(fonts, rules);
  std::string out = rewrite.run(content);
  // Nothing drawn: the stream stays as it was, down to its held-back text objects.
  if (rewrite.stats().outlinedRuns == 0) return {std::string(content), rewrite.stats()};
  return {std::move(out), rewrite.stats()};
}

}  // namespace tarvex::printprep
