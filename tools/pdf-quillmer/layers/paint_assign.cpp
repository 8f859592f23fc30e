/*
 * Runs once over the tokens of a content stream and copies them to an output string, putting a
 * layer sequence around paint whose colour matches. Operands collect in pending_ until their
 * operator arrives, and an unfinished path collects in held_, because only its painting operator
 * tells whether it must be wrapped. Colour operators, q and Q keep state_ in step with the stream,
 * and BDC, BMC and EMC do the same for frames_. Whatever is written next, held_ goes out before
 * pending_, which keeps the source order.
 */
#include "layers/paint_assign.hpp"

#include <vector>

#include "base/trim_text.hpp"

namespace tarvex::layers {
namespace {

using printprep::pdfTok;

// An open marked-content sequence: its layer property (empty unless "/OC /name BDC") and the
// bytes that opened it.
struct McFrame {
  std::string ocProp;
  std::string reopen;
};

bool isOneOf(std::string_view op, std::initializer_list<std::string_view> ops) {
  for (std::string_view o : ops) {
    if (op == o) return true;
  }
  return false;
}

// W and W* count as path parts because a clip takes effect only at the operator that ends the
// path, so they must stay with it in held_.
bool isPathConstruction(std::string_view op) {
  return isOneOf(op, {"m", "l", "c", "v", "y", "h", "re", "W", "W*"});
}

// "n" is missing on purpose of the walk: it ends a path without painting, so step() writes it out
// unwrapped.
bool isPathPainting(std::string_view op) {
  return isOneOf(op, {"f", "F", "f*", "S", "s", "B", "B*", "b", "b*"});
}

bool isTextShow(std::string_view op) {
  return isOneOf(op, {"Tj", "TJ", "'", "\""});
}

bool isColorOperator(std::string_view op) {
  return isOneOf(op, {"g", "G", "rg", "RG", "k", "K", "cs", "CS", "sc", "SC", "scn", "SCN"});
}

// Writes the colour as a device operator, so rgb 1, 0, 0 gives "1 0 0 rg" for fill and "1 0 0 RG"
// for stroke. Any other space, or a wrong number of components, writes nothing and the colour in
// force stays.
void writeOneColor(std::string& out, const PaintColor& color, bool stroke) {
  const auto component = [&](size_t i) { return formatComp(color.v[i]); };
  if (color.space == "rgb" && color.v.size() == 3) {
    out += component(0) + " " + component(1) + " " + component(2) + (stroke ? " RG\n" : " rg\n");
  } else if (color.space == "cmyk" && color.v.size() == 4) {
    out += component(0) + " " + component(1) + " " + component(2) + " " + component(3) +
           (stroke ? " K\n" : " k\n");
  } else if (color.space == "gray" && color.v.size() == 1) {
    out += component(0) + (stroke ? " G\n" : " g\n");
  }
}

// Good for a single run(), which moves the output away. The buffers hold pointers to the caller's
// tokens, and match and names are references, so all of them must outlive the walk.
class PaintWalk {
 public:
  PaintWalk(const ColorMatch& match, std::string_view name, const std::set<std::string>& names)
      : match_(match), name_(name), names_(names) {}

  PaintAssignment run(std::span<const pdfTok> tokens) {
    for (const pdfTok& tok : tokens) step(tok);
    // Operands or a path left without an operator at the end of the stream are still written.
    flush();
    return {std::move(out_), count_};
  }

 private:
  void step(const pdfTok& tok) {
    if (tok.kind == printprep::kTokInlineImage) {
      flush();
      out_ += tok.raw;
      pathOpen_ = false;
      return;
    }
    if (tok.kind != printprep::kTokOperator) {
      pending_.push_back(&tok);
      return;
    }
    const std::string_view op = tok.word();
    if (isPathConstruction(op)) {
      pending_.push_back(&tok);
      moveToHeld();
      // Only "m" and "re" begin a path; a stray "l" or "c" is held as well but does not open one.
      if (op == "m" || op == "re") pathOpen_ = true;
      if (op == "W" || op == "W*") heldClips_ = true;
      return;
    }
    if (isPathPainting(op)) {
      pending_.push_back(&tok);
      if (paintOperatorMatches(op, match_, state_)) {
        // Held tokens came earlier in the stream than pending ones, so this order gives the
        // operation's own bytes.
        std::string operation = heldText() + pendingText();
        wrapPath(operation);
      } else {
        flush();
      }
      // Cleared only now, because wrapPath() still reads held_ and heldClips_ to repeat the clip.
      clearHeld();
      pending_.clear();
      pathOpen_ = false;
      return;
    }
    if (isTextShow(op)) {
      pending_.push_back(&tok);
      writeHeld();
      showText();
      pathOpen_ = false;
      return;
    }
    if (op == "BDC" || op == "BMC") {
      pending_.push_back(&tok);
      // Only the held path is written here: openFrame() needs the pending tokens as the bytes that
      // open the sequence.
      writeHeld();
      openFrame(op == "BDC");
      pathOpen_ = false;
      return;
    }
    if (op == "q" || op == "Q" || op == "BT" || op == "ET" || op == "EMC" || op == "n") {
      if (op == "BT") {
        beginText(tok);
      } else if (op == "ET") {
        pending_.push_back(&tok);
        // The ET must be in out_ before endText() runs, since that takes everything from the BT to
        // the end of the output.
        flush();
        endText();
      } else {
        pending_.push_back(&tok);
        flush();
      }
      if (op == "q") stack_.push_back(state_);
      // A Q without its q leaves the tracked colours as they are.
      if (op == "Q" && !stack_.empty()) {
        state_ = stack_.back();
        stack_.pop_back();
      }
      if (op == "EMC" && !frames_.empty()) frames_.pop_back();
      pathOpen_ = false;
      return;
    }
    // Only the tracked state changes here; the operator itself falls through and is written like
    // any other.
    if (isColorOperator(op)) {
      std::vector<PaintOperand> operands;
      for (const pdfTok* t : pending_) {
        if (t->kind == printprep::kTokSpace) continue;
        PaintOperand operand;
        if (t->kind == printprep::kTokNumber) {
          operand.kind = PaintOperand::Kind::number;
          operand.number = t->num;
        } else if (t->kind == printprep::kTokName) {
          operand.kind = PaintOperand::Kind::name;
          operand.name = t->word();
        }
        operands.push_back(operand);
      }
      applyColorOperator(op, operands, state_);
    }
    pending_.push_back(&tok);
    // Held tokens are written before anything after them: a path part without "m" or "re"
    // (damaged content) must not let later operators overtake it.
    if (pathOpen_ || !held_.empty()) {
      moveToHeld();
    } else {
      writePending();
    }
  }

  // Text objects -------------------------------------------------------------------------------

  void beginText(const pdfTok& bt) {
    flush();
    inText_ = true;
    textBlock_ = TextBlock{};
    // A sequence opened before the BT may not be closed inside the text object: its shows are
    // then judged together, and the whole object wrapped at its ET.
    textBlock_.whole = !frames_.empty() && !alreadyOnLayer();
    // Taken after the flush, so the offset is that of the BT and nothing before it is cut out
    // later.
    textBlock_.start = out_.size();
    textBlock_.frames = frames_.size();
    out_ += bt.raw;
  }

  // Wraps a text object that was judged as a whole. With 2 matching shows and none other, the
  // bytes from BT to ET are cut from out_, written back inside the layer's sequence, and count_
  // grows by 2; with 2 matching and 1 other, the output stays as it is.
  void endText() {
    const TextBlock block = textBlock_;
    inText_ = false;
    textBlock_ = TextBlock{};
    if (!block.whole || block.matched == 0 || block.unmatched > 0) return;
    if (frames_.size() != block.frames) return;  // marked content not nested inside the block
    std::string text = out_.substr(block.start);
    out_.resize(block.start);
    closeFrames();
    out_ += "/OC /" + std::string(name_) + " BDC\n";
    out_ += text;
    out_ += "\nEMC\n";
    reopenFrames();
    count_ += block.matched;
  }

  // Judges a text show by its fill colour. In a text object judged as a whole it only counts the
  // show and leaves the wrapping to endText().
  void showText() {
    const bool hit = inText_ && match_.hit(state_.fill.space, state_.fill.v);
    if (inText_ && textBlock_.whole) {
      if (!alreadyOnLayer()) ++(hit ? textBlock_.matched : textBlock_.unmatched);
      writePending();
      return;
    }
    if (!hit || alreadyOnLayer()) {
      writePending();
      return;
    }
    closeFrames();
    out_ += "/OC /" + std::string(name_) + " BDC\n";
    writeOneColor(out_, state_.fill, false);
    writeOneColor(out_, state_.stroke, true);
    out_ += pendingText();
    pending_.clear();
    out_ += "\nEMC\n";
    // Without q and Q around the text, the colours are written again after the EMC, so what
    // follows starts from the tracked ones.
    writeOneColor(out_, state_.fill, false);
    writeOneColor(out_, state_.stroke, true);
    reopenFrames();
    ++count_;
  }

  // Paths --------------------------------------------------------------------------------------

  void wrapPath(const std::string& operation) {
    if (alreadyOnLayer()) {
      out_ += operation;
      return;
    }
    closeFrames();
    out_ += "/OC /" + std::string(name_) + " BDC\nq\n";
    writeOneColor(out_, state_.fill, false);
    writeOneColor(out_, state_.stroke, true);
    out_ += operation;
    out_ += "\nQ\nEMC\n";
    reopenFrames();
    // The clip the path set ended with the Q: set it again where it stood, so the content after
    // it stays clipped as before.
    if (heldClips_) out_ += heldText() + " n\n";
    ++count_;
  }

  // Marked content -----------------------------------------------------------------------------

  void openFrame(bool bdc) {
    McFrame frame;
    frame.reopen = pendingText();
    std::vector<std::string_view> names;
    for (const pdfTok* t : pending_) {
      if (t->kind == printprep::kTokName) names.push_back(t->word());
    }
    if (bdc && names.size() >= 2 && names[0] == "OC") frame.ocProp = std::string(names[1]);
    writePending();
    frames_.push_back(std::move(frame));
  }

  // Every open layer sequence names the layer (and at least one does).
  bool alreadyOnLayer() const {
    bool any = false;
    for (const McFrame& frame : frames_) {
      if (frame.ocProp.empty()) continue;
      if (!names_.contains(frame.ocProp)) return false;
      any = true;
    }
    return any;
  }

  // Writes one EMC per open sequence but keeps frames_, which reopenFrames() needs and the
  // content's own EMCs will pop.
  void closeFrames() {
    for (size_t i = 0; i < frames_.size(); ++i) out_ += "\nEMC\n";
  }

  // Goes from the outermost sequence inwards, so the nesting is as before; the newline keeps the
  // operator from running into the next token.
  void reopenFrames() {
    for (const McFrame& frame : frames_) {
      out_ += frame.reopen;
      if (frame.reopen.empty() || frame.reopen.back() != '\n') out_ += '\n';
    }
  }

  // Token buffers ------------------------------------------------------------------------------

  std::string pendingText() const {
    std::string text;
    for (const pdfTok* t : pending_) text += t->raw;
    return text;
  }
  std::string heldText() const {
    std::string text;
    for (const pdfTok* t : held_) text += t->raw;
    return text;
  }
  void moveToHeld() {
    held_.insert(held_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  void clearHeld() {
    held_.clear();
    heldClips_ = false;
  }
  void writeHeld() {
    out_ += heldText();
    clearHeld();
  }
  void writePending() {
    out_ += pendingText();
    pending_.clear();
  }
  void flush() {
    writeHeld();
    writePending();
  }

  // `start` is the offset of the BT in out_, `frames` the number of sequences open there; the two
  // counters are used only when `whole` is set.
  struct TextBlock {
    bool whole = false;
    size_t start = 0;
    size_t frames = 0;
    int matched = 0;
    int unmatched = 0;
  };

  const ColorMatch& match_;
  std::string_view name_;
  const std::set<std::string>& names_;
  std::vector<const pdfTok*> pending_;
  std::vector<const pdfTok*> held_;
  bool heldClips_ = false;
  // Set from "m" or "re" until the path ends; meanwhile other operators, such as a colour change,
  // are held along with the path.
  bool pathOpen_ = false;
  bool inText_ = false;
  TextBlock textBlock_;
  PaintGS state_;
  std::vector<PaintGS> stack_;
  std::vector<McFrame> frames_;
  std::string out_;
  int count_ = 0;
};

}  // namespace

PaintAssignment assignPaintColor(std::span<const pdfTok> tokens, const ColorMatch& match,
                                 std::string_view propertyName,
                                 const std::set<std::string>& layerNames) {
  return PaintWalk(match, propertyName, layerNames).run(tokens);
}

}  // namespace tarvex::layers
