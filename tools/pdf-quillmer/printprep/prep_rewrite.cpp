/*
 * Rewrites PDF content streams operation by operation, so that white paint stops overprinting and
 * computable spot settings become CMYK, then passes the result to the outline rewrite.
 * rewritePrepStream handles one stream; rewritePrepForms walks the XObject categories and applies
 * it to the forms found there. For the colours, run() cuts the tokens into operations, operation()
 * keeps a copy of the graphics state in step with them, and paint() decides from that state
 * whether to wrap. A "cs" may be held back until the next operator shows whether it is needed, so
 * held bytes have to go out before other output that depends on their place. The resource view is
 * shared and changes too: the first wrap adds dictionaries to it.
 */
#include "printprep/prep_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <optional>

#include "base/number_text.hpp"
#include "pageimport/content_scan.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/prep_font.hpp"
#include "printprep/prep_outlines.hpp"

namespace tarvex::printprep {
namespace {

// Deeper q nesting than this is not tracked state by state (a stream of a million "q" must
// not cost a million copies); the state then stays as it is until the nesting comes back.
constexpr size_t kMaxTrackedNesting = 4096;

// Follows the case of the operator: cs, sc and scn are fill, CS, SC and SCN are stroke. It selects
// the matching half of the tracked state and of the held bytes.
enum class Side { fill, stroke };

// The names of the four overprint dictionaries in one resource dictionary.
struct OverprintNames {
  // Stored without the leading slash, as the keys of the view's gs map are; paint() puts the slash
  // back when it writes them.
  std::string fillOff, strokeOff, fillOn, strokeOn;
};

// Points into the caller's tokens, so the result lives as long as they do. Null when there are no
// operands or just space tokens.
const pdfTok* lastOperand(std::span<const pdfTok> operands) {
  // The test compares before it decrements, so the unsigned index reaches 0 without wrapping: two
  // operands are visited as 1, then 0.
  for (size_t i = operands.size(); i-- > 0;) {
    if (operands[i].kind != kTokSpace) return &operands[i];
  }
  return nullptr;
}

// The space tokens are among the operands, so joining the raw pieces without separators gives back
// the input bytes.
std::string exactBytes(std::span<const pdfTok> operands, const pdfTok& op) {
  std::string out;
  for (const pdfTok& tok : operands) out += tok.raw;
  out += op.raw;
  return out;
}

// Selecting a space also resets the colour to that space's initial value, which is black for the
// device spaces. A white set earlier must therefore not survive a "cs".
prepPaint initialPaint(std::string_view space) {
  prepPaint paint;
  if (space == "DeviceGray") {
    paint.kind = std::string(kPaintGray);
  } else if (space == "DeviceRGB") {
    paint.kind = std::string(kPaintRGB);
  } else if (space == "DeviceCMYK") {
    // Black in CMYK is full K and no other ink, so the last component has to be set here.
    paint.kind = std::string(kPaintCMYK);
    paint.v = {0, 0, 0, 1};
  } else {
    paint.kind = std::string(kPaintOther);
  }
  return paint;
}

bool paintsFillOnly(std::string_view op) {
  return op == "f" || op == "F" || op == "f*";
}
bool paintsStrokeOnly(std::string_view op) {
  return op == "S" || op == "s";
}
// b and b* also close the path first, which makes no difference to the sides they paint.
bool paintsBoth(std::string_view op) {
  return op == "B" || op == "B*" || op == "b" || op == "b*";
}
// ' and " also move to the next line before showing; they are wrapped as one operation, so that
// move happens inside the wrap.
bool showsText(std::string_view op) {
  return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}
// "Do" and "sh" are not among these, so they pass through without a wrap.
bool isPaintOperator(std::string_view op) {
  return paintsFillOnly(op) || paintsStrokeOnly(op) || paintsBoth(op) || showsText(op);
}

// The one-entry dictionary {key: value} that an earlier stream of this resource dictionary
// added under `base` (or `base` and a number); else nothing. The file's own dictionaries are
// left to the file, whatever they hold.
std::optional<std::string> findSwitch(QPDFObjectHandle states, const char* key, bool value,
                                      std::string_view base) {
  const std::string prefix = "/" + std::string(base);
  for (auto& [name, entry] : states.ditems()) {
    if (!name.starts_with(prefix) || !entry.isDictionary()) continue;
    // The rest after the base must be digits or nothing: TvxFillOPOff and TvxFillOPOff2 qualify,
    // TvxFillOPOffX does not.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // A second key would change more than overprint when the dictionary is applied, so a
    // dictionary with other entries is not reused even under a matching name.
    const auto keys = entry.getKeys();
    if (keys.size() != 1 || *keys.begin() != key) continue;
    QPDFObjectHandle flag = entry.getKey(key);
    if (flag.isBool() && flag.getBoolValue() == value) return name.substr(1);
  }
  return std::nullopt;
}

// Reuses a matching switch or adds one under the first free name, counting from 2: with
// TvxFillOPOff taken by something else the new entry is TvxFillOPOff2. Existing entries are not
// overwritten.
std::string addSwitch(QPDFObjectHandle states, const char* key, bool value, std::string_view base) {
  if (auto found = findSwitch(states, key, value, base)) return *found;
  std::string name(base);
  for (int n = 2; states.hasKey("/" + name); ++n) name = std::string(base) + std::to_string(n);
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey(key, QPDFObjectHandle::newBool(value));
  states.replaceKey("/" + name, dict);
  return name;
}

// The four dictionaries in the ExtGState category of `view`'s dictionary (created when
// missing); the ones already there are reused, so every stream of one dictionary, and every
// later run, shares them. Nothing when the view has no dictionary.
std::optional<OverprintNames> overprintNamesIn(prepResources* view) {
  if (view == nullptr || !view->dict.isDictionary()) return std::nullopt;
  try {
    QPDFObjectHandle states = pageimport::resourceCategory(view->dict, "/ExtGState");
    if (states.isNull()) {
      states = QPDFObjectHandle::newDictionary();
      view->dict.replaceKey("/ExtGState", states);
      // Continue with what the resource dictionary now holds, so the four switches land in the
      // object the stream will look them up in.
      states = view->dict.getKey("/ExtGState");
    }
    OverprintNames names{addSwitch(states, "/op", false, "TvxFillOPOff"),
                         addSwitch(states, "/OP", false, "TvxStrokeOPOff"),
                         addSwitch(states, "/op", true, "TvxFillOPOn"),
                         addSwitch(states, "/OP", true, "TvxStrokeOPOn")};
    // Registered in the view as well, so that a later stream using it and already holding a wrap
    // is tracked correctly: the "off" clears the flag and the white paint gets no second wrap. The
    // has flags keep a fill switch from touching the stroke side, and the reverse.
    view->gs[names.fillOff] = prepGS{.op = false, .hasOp = true};
    view->gs[names.strokeOff] = prepGS{.OP = false, .hasOP = true};
    view->gs[names.fillOn] = prepGS{.op = true, .hasOp = true};
    view->gs[names.strokeOn] = prepGS{.OP = true, .hasOP = true};
    return names;
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged resource dictionary: no wrap rather than a broken one
  }
}

// The colour pass over a single stream. Construct it, call run() once, then read stats(); the
// tracked state, held bytes and output belong to that one run.
class ColorRewrite {
 public:
  // A null view is accepted: gs names are then not looked up, no space converts and no paint is
  // wrapped.
  ColorRewrite(prepResources* view, const PrepColorSwitches& switches)
      : view_(view), switches_(switches) {}

  // An operation is the tokens since the previous operator plus the operator itself. In "1 g f", g
  // gets the number and its spaces, and f gets just the space before it.
  std::string run(std::string_view content) {
    const std::vector<pdfTok> tokens = tokenizePrepContent(content);
    out_.reserve(content.size() + content.size() / 8);
    size_t start = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind != kTokOperator) continue;
      operation(std::span<const pdfTok>(tokens).subspan(start, i - start), tokens[i]);
      start = i + 1;
    }
    // A "cs" at the very end is still held here. It goes out before the trailing tokens, which
    // belong to no operator.
    flushHeld();
    for (size_t i = start; i < tokens.size(); ++i) out_ += tokens[i].raw;
    // Moves the output away, which is why the object serves for one run.
    return std::move(out_);
  }

  const prepStats& stats() const { return stats_; }

 private:
  // The bytes of a "cs" or "CS" that is in the tracked state but not yet in the output.
  struct Held {
    std::string bytes;
    bool present = false;
  };

  // Fill goes first whichever came first in the input; the two set separate parameters, so their
  // order does not affect the result.
  void flushHeld() {
    for (Held* held : {&heldFill_, &heldStroke_}) {
      if (!held->present) continue;
      out_ += held->bytes;
      *held = {};
    }
  }

  void write(std::span<const pdfTok> operands, const pdfTok& op) {
    out_ += exactBytes(operands, op);
  }

  // Updates the tracked state and writes the operation. Apart from the cs and sc families, which
  // decide for themselves, each branch flushes the held bytes first. An operator such as "re"
  // between cs and scn thus puts the cs back and ends the chance to convert: "/Gold cs 0 0 9 9 re
  // 0.5 scn" stays as it is.
  void operation(std::span<const pdfTok> operands, const pdfTok& opTok) {
    const std::string_view op = opTok.word();
    const pdfTok* last = lastOperand(operands);
    if (op == "g" || op == "G" || op == "rg" || op == "RG" || op == "k" || op == "K") {
      // Flushed later, the held "cs" would land after this setting and reset the colour it has
      // just chosen.
      flushHeld();
      deviceColor(op, operands);
      return write(operands, opTok);
    }
    if (op == "q") {
      // The "cs" belongs outside the saved level; written after the "q" it would be undone by the
      // matching "Q".
      flushHeld();
      if (stack_.size() < kMaxTrackedNesting) {
        stack_.push_back(state_);
      } else {
        ++untrackedNesting_;
      }
      return write(operands, opTok);
    }
    if (op == "Q") {
      flushHeld();
      // The counted levels are the innermost, so they close first. With 5000 "q", 4096 are stored
      // and 904 counted, and the 905th "Q" is the first to restore a copy. A "Q" with nothing open
      // changes no state but is still written.
      if (untrackedNesting_ > 0) {
        --untrackedNesting_;
      } else if (!stack_.empty()) {
        state_ = stack_.back();
        stack_.pop_back();
      }
      return write(operands, opTok);
    }
    if (op == "gs") {
      flushHeld();
      if (last != nullptr && last->kind == kTokName && view_ != nullptr) {
        if (auto it = view_->gs.find(last->word()); it != view_->gs.end()) {
          // Copy just the flags the dictionary sets; one with only /op leaves stroke overprint as
          // it was.
          if (it->second.hasOp) state_.op = it->second.op;
          if (it->second.hasOP) state_.OP = it->second.OP;
        }
      }
      return write(operands, opTok);
    }
    if (op == "Tr") {
      flushHeld();
      // Range and finiteness are checked before the cast, since converting a double that does not
      // fit an int is undefined. Fractions are cut (2.7 gives 2), and a missing number keeps the
      // mode.
      if (auto n = numsTail(operands, 1); n && std::isfinite((*n)[0]) && std::abs((*n)[0]) < 1e6) {
        state_.tr = static_cast<int>(std::trunc((*n)[0]));
      }
      return write(operands, opTok);
    }
    if (op == "cs" || op == "CS")
      return colorSpace(op == "cs" ? Side::fill : Side::stroke, operands, opTok, last);
    if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
      return colorSetting(op == "sc" || op == "scn" ? Side::fill : Side::stroke, operands, opTok);
    }
    if (isPaintOperator(op)) {
      flushHeld();
      return paint(op, operands, opTok);
    }
    flushHeld();
    write(operands, opTok);
  }

  // Changes the tracked state only; operation() writes the bytes.
  void deviceColor(std::string_view op, std::span<const pdfTok> operands) {
    const bool fill = op == "g" || op == "rg" || op == "k";
    const size_t count = op == "g" || op == "G" ? 1 : op == "rg" || op == "RG" ? 3 : 4;
    auto values = numsTail(operands, count);
    // Too few numbers set no colour, so "1 g g" keeps the white of the first g.
    if (!values) return;
    prepPaint paint;
    paint.kind = std::string(count == 1 ? kPaintGray : count == 3 ? kPaintRGB : kPaintCMYK);
    std::copy(values->begin(), values->end(), paint.v.begin());
    if (fill) {
      state_.fill = paint;
      // The setting leaves the named space, so a later scn must not be converted on the strength
      // of an earlier one: in "/Gold cs 0.5 scn 0 g 0.3 scn" the last setting stays.
      state_.fillSpace.clear();
      state_.fillConverted = false;
    } else {
      state_.stroke = paint;
      state_.strokeSpace.clear();
      state_.strokeConverted = false;
    }
  }

  // Null without a view, for an unknown name and for a space that cannot be computed as CMYK. The
  // pointer refers into the view's own map.
  const prepSpace* convertibleSpace(std::string_view name) const {
    if (view_ == nullptr) return nullptr;
    auto it = view_->spaces.find(name);
    if (it == view_->spaces.end() || !it->second.convertible()) return nullptr;
    return &it->second;
  }

  void colorSpace(Side side, std::span<const pdfTok> operands, const pdfTok& opTok,
                  const pdfTok* last) {
    if (last == nullptr || last->kind != kTokName) {
      flushHeld();
      return write(operands, opTok);
    }
    // The tracked state follows the input at once, even when the bytes are held. The converted
    // flag falls because it spoke for the previous space.
    const bool fill = side == Side::fill;
    (fill ? state_.fillSpace : state_.strokeSpace) = last->word();
    (fill ? state_.fill : state_.stroke) = initialPaint(last->word());
    (fill ? state_.fillConverted : state_.strokeConverted) = false;
    if (switches_.spotToCMYK && convertibleSpace(last->word()) != nullptr) {
      // Held back in place of an earlier one of the same side, which it makes pointless.
      Held& held = fill ? heldFill_ : heldStroke_;
      held.bytes = opsRaw(operands);
      held.bytes += opTok.raw;
      held.present = true;
      return;
    }
    // An earlier held "cs" goes out first, so that this one stays the last word on the space.
    flushHeld();
    write(operands, opTok);
  }

  // Turns a setting into "k" or "K" when the output does not depend on the spot space: its "cs" is
  // still held, or an earlier setting in that space was converted. With C1 of 0 0.2 0.8 0.1, a
  // linear function and C0 all zero, tint 0.5 becomes "0 0.1 0.4 0.05 k".
  void colorSetting(Side side, std::span<const pdfTok> operands, const pdfTok& opTok) {
    const bool fill = side == Side::fill;
    const std::string& space = fill ? state_.fillSpace : state_.strokeSpace;
    Held& held = fill ? heldFill_ : heldStroke_;
    const bool converted = fill ? state_.fillConverted : state_.strokeConverted;
    const prepSpace* spot = switches_.spotToCMYK ? convertibleSpace(space) : nullptr;
    if (spot != nullptr && (held.present || converted)) {
      if (auto tint = numsTail(operands, 1)) {
        if (auto cmyk = spot->cmyk(*tint)) {
          // Drops this side's "cs", which the device setting replaces. One held for the other side
          // stays held.
          held = {};
          // The operands' own spacing is dropped with them, so the line break separates the new
          // numbers from the token before.
          out_ += '\n';
          out_ += pdfNumber(cmyk->c, 4) + ' ' + pdfNumber(cmyk->m, 4) + ' ' +
                  pdfNumber(cmyk->y, 4) + ' ' + pdfNumber(cmyk->k, 4) + (fill ? " k\n" : " K\n");
          // Tracking the converted colour lets paint() judge it: tint 0 can give 0 0 0 0, which is
          // white and still needs a wrap.
          prepPaint& paint = fill ? state_.fill : state_.stroke;
          paint.kind = std::string(kPaintCMYK);
          paint.v = {cmyk->c, cmyk->m, cmyk->y, cmyk->k};
          (fill ? state_.fillConverted : state_.strokeConverted) = true;
          ++stats_.spotFixes;
          return;
        }
      }
    }
    flushHeld();
    // A spot setting left in place still has to reach the tracked paint, or the white test would
    // use the colour before it.
    applyAltColor(fill ? state_.fill : state_.stroke, view_, space, operands);
    write(operands, opTok);
  }

  // Writes a paint operation, wrapped in gs switches for the sides that are white and
  // overprinting. The tracked state stays untouched, since the "on" restores what the "off" took
  // away.
  void paint(std::string_view op, std::span<const pdfTok> operands, const pdfTok& opTok) {
    const OverprintTargets targets =
        switches_.clearWhiteOverprint ? overprintTargets(op, state_) : OverprintTargets{};
    if (!targets.fill && !targets.stroke) return write(operands, opTok);
    // A failed lookup is remembered as well, so a dictionary that cannot take the switches is
    // tried once per stream.
    if (!names_) names_ = overprintNamesIn(view_);
    if (!*names_) return write(operands, opTok);
    const OverprintNames& names = **names_;
    out_ += '\n';
    // The switches go before the operands: "/TvxFillOPOff gs" between "(A)" and "Tj" would take
    // the string away from the show.
    if (targets.fill) out_ += "/" + names.fillOff + " gs\n";
    if (targets.stroke) out_ += "/" + names.strokeOff + " gs\n";
    write(operands, opTok);
    out_ += '\n';
    if (targets.fill) out_ += "/" + names.fillOn + " gs\n";
    if (targets.stroke) out_ += "/" + names.strokeOn + " gs\n";
    // Counted per operation, so a "B" with both sides wrapped adds one.
    ++stats_.overprintFixes;
  }

  // Not owned and possibly null; it must outlive the rewrite.
  prepResources* view_;
  PrepColorSwitches switches_;
  prepGfx state_;
  std::vector<prepGfx> stack_;
  // Nonzero only while stack_ is full, because a stored level is popped only once this count is
  // back at zero.
  size_t untrackedNesting_ = 0;
  Held heldFill_;
  Held heldStroke_;
  // Looked up at the first wrap: unset before, nullopt inside when the view cannot take them.
  std::optional<std::optional<OverprintNames>> names_;
  prepStats stats_;
  std::string out_;
};

// A form's own fonts are read with the library of the page's rewrite.
void shareFontLibrary(prepResources& parent, prepResources& form) {
  // The parent's library is made on first need and kept there, so sibling forms share it. The form
  // gets a cache of its own and takes over just the library.
  if (!parent.fontCache) parent.fontCache = std::make_shared<prepFontCache>();
  if (!parent.fontCache->library) parent.fontCache->library = makeFtLibrary();
  form.fontCache = std::make_shared<prepFontCache>();
  form.fontCache->library = parent.fontCache->library;
}

}  // namespace

void prepStats::add(const prepStats& other) {
  overprintFixes += other.overprintFixes;
  spotFixes += other.spotFixes;
  outlinedRuns += other.outlinedRuns;
  outlinedChars += other.outlinedChars;
  skippedInline += other.skippedInline;
  outlinedObjects += other.outlinedObjects;
  keptObjects += other.keptObjects;
  for (const auto& [font, reason] : other.skippedFonts) skippedFonts.try_emplace(font, reason);
}

std::vector<std::string> prepStats::skippedFontList() const {
  std::vector<std::string> out;
  out.reserve(skippedFonts.size());
  for (const auto& [font, reason] : skippedFonts) {
    out.push_back(reason.empty() ? font : font + " (" + reason + ")");
  }
  // Sorted again because the reason can change the map's order: "A" comes before "A #1", but "A
  // (x)" comes after it.
  std::sort(out.begin(), out.end());
  return out;
}

// The parts come in a fixed order, joined by ". " with a final full stop. Skipped fonts or a
// skipped inline image give a message even when changed() is false.
std::string prepStats::message() const {
  std::vector<std::string> parts;
  if (overprintFixes > 0)
    parts.push_back("흰색 오버프린트 " + std::to_string(overprintFixes) + "곳 해제");
  if (spotFixes > 0) parts.push_back("별색 " + std::to_string(spotFixes) + "곳 CMYK 변환");
  if (outlinedRuns > 0) parts.push_back("글자 " + std::to_string(outlinedRuns) + "곳 곡선 변환");
  if (!skippedFonts.empty()) {
    std::string list;
    for (const std::string& entry : skippedFontList()) list += (list.empty() ? "" : ", ") + entry;
    parts.push_back("곡선으로 바꾸지 않은 글꼴: " + list);
  }
  if (skippedInline > 0) parts.emplace_back("인라인 이미지가 있는 내용은 유지");
  if (parts.empty()) return std::string(kMsgNothingToChange);
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ". ") + part;
  return out + ".";
}

OverprintTargets overprintTargets(std::string_view op, const prepGfx& state) {
  bool fills = paintsFillOnly(op) || paintsBoth(op);
  bool strokes = paintsStrokeOnly(op) || paintsBoth(op);
  if (showsText(op)) {
    // Modes 4 to 7 also add the text to the clip, but paint as modes 0 to 3.
    const int mode = state.tr;
    // Modes 2 and 6 paint both sides, 1 and 5 the stroke, 3 and 7 nothing. Other values, including
    // those outside 0 to 7, count as fill.
    fills = !(mode == 1 || mode == 5 || mode == 3 || mode == 7);
    strokes = mode == 1 || mode == 5 || mode == 2 || mode == 6;
  }
  // The flags are tested per side, so a white stroke under fill overprint alone is no target.
  return {fills && state.op && state.fill.white(), strokes && state.OP && state.stroke.white()};
}

std::pair<std::string, prepStats> rewritePrepStream(std::string_view content, prepResources* view,
                                                    const PrepColorSwitches& switches) {
  // any() covers the colour rewrites only, so outlining has to be asked about separately.
  if (content.empty() || (!switches.any() && !switches.outlineFonts)) {
    return {std::string(content), {}};
  }
  std::string out(content);
  prepStats stats;
  if (hasInlineImage(content)) {
    if (!switches.outlineFonts) {
      stats.skippedInline = 1;
      return {std::move(out), stats};
    }
  } else if (switches.any()) {
    ColorRewrite rewrite(view, switches);
    std::string colored = rewrite.run(content);
    // The coloured copy is taken only when something was fixed. Held "cs" bytes may come back
    // spaced differently, and the caller compares contents to decide whether to write a stream
    // back.
    if (rewrite.stats().changed()) {
      out = std::move(colored);
      stats = rewrite.stats();
    }
  }
  if (switches.outlineFonts && view != nullptr) {
    auto [outlined, textStats] = rewritePrepOutlines(out, prepFontLookupOf(view));
    if (outlined != out) out = std::move(outlined);
    stats.add(textStats);
  }
  return {std::move(out), stats};
}

Status rewritePrepForms(QPDF& pdf, prepResources& view, prepStats& stats,
                        std::set<QPDFObjGen>& visited, const PrepColorSwitches& switches) {
  // The walk keeps its own list instead of recursing: forms may nest as deep as a file likes.
  std::deque<prepResources> views;  // stable addresses for the forms' own views
  std::vector<prepResources*> pending{&view};
  try {
    while (!pending.empty()) {
      prepResources* parent = pending.back();
      pending.pop_back();
      QPDFObjectHandle xobjects = pageimport::resourceCategory(parent->dict, "/XObject");
      if (xobjects.isNull()) continue;
      for (auto& [name, form] : xobjects.ditems()) {
        if (!form.isIndirect()) continue;
        const QPDFObjGen ref = form.getObjGen();
        if (visited.contains(ref) || !form.isStream()) continue;
        QPDFObjectHandle dict = form.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) continue;
        // Marked before decoding, so a form that reaches itself ends the walk there and one that
        // cannot be decoded is not tried again.
        visited.insert(ref);
        auto content = pdf::decodeStreamLimited(form);
        if (!content) continue;
        QPDFObjectHandle own = dict.getKey("/Resources");
        // Without resources of its own a form uses those of the parent that reached it first, as
        // it is taken once.
        prepResources* formView = parent;
        if (own.isDictionary()) {
          views.push_back(prepResourcesFrom(&pdf, own));
          formView = &views.back();
          if (switches.outlineFonts) shareFontLibrary(*parent, *formView);
        }
        auto [rewritten, formStats] = rewritePrepStream(*content, formView, switches);
        stats.add(formStats);
        if (rewritten != *content) {
          // An error ends the walk; forms written back before it keep their new content.
          if (auto st = writeBackPrepStream(pdf, ref, dict, rewritten); !st) return st;
        }
        // A form drawing with its parent's resources reaches no XObject the parent's walk
        // does not already take.
        if (formView != parent) pending.push_back(formView);
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(pdf::qpdfError(e));
  }
  return ok();
}

}  // namespace tarvex::printprep
