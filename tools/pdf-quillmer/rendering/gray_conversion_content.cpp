/*
 * Rewrites the colour operators of a content stream by walking its tokens and collecting operands
 * until an operator arrives. The handler for that operator then ends in `keep`, which copies the
 * input bytes, or in `replace`, which writes gray text instead; both advance the copy position and
 * clear the operands, so each operator must reach exactly one of them. The tracked fill and stroke
 * spaces are those the input selected, not the gray ones written out, because later operands still
 * follow the input's spaces. Named resources are looked up through the scope, and what stays in
 * colour is added up in the result.
 */
#include "rendering/gray_conversion_content.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace tarvex::rendering {
namespace {

using Tokenizer = QPDFTokenizer;

// The offsets point into the input, so a token can be copied in its original spelling even though
// `value` is canonical.
struct Operand {
  Tokenizer::token_type_e type = Tokenizer::tt_bad;
  std::string value;  // names canonical, with their slash
  size_t begin = 0;
  size_t end = 0;
};

struct ColourState {
  ColourSpacePtr fill;
  ColourSpacePtr stroke;
};

std::optional<double> numberOf(const Operand& operand) {
  if (operand.type != Tokenizer::tt_integer && operand.type != Tokenizer::tt_real) {
    return std::nullopt;
  }
  std::string_view text = operand.value;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // from_chars takes no '+'
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up; a number that is only partly readable counts as no number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The gray operator text, four decimals; fmt ignores the locale, so the point stays a point.
std::string grayText(double gray, std::string_view op) {
  return fmt::format("{:.4f} {}", gray, op);
}

// Classified spaces have zero or more components, so -1 can't be confused with a space that was
// read and found unknown.
ColourSpacePtr inheritedSpace() {
  auto space = std::make_shared<ColourSpace>();
  space->family = SpaceFamily::other;
  space->components = -1;  // marks "whatever the painter had selected"
  return space;
}

bool isInherited(const ColourSpace& space) {
  return space.family == SpaceFamily::other && space.components < 0;
}

// Works once per object: `run` moves the result out. The content is not copied, so it must outlive
// the rewriter.
class ContentRewriter {
 public:
  ContentRewriter(std::string_view content, GrayContentScope& scope, ContentStart start)
      : in_(content),
        // qpdf reads the bytes in place; the tokenizer never writes through the pointer.
        buffer_(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(content.data())),
                content.size()),
        source_(std::make_shared<BufferInputSource>("content stream", &buffer_, false)),
        scope_(scope) {
    const ColourSpacePtr initial =
        start == ContentStart::page ? deviceColourSpace("/DeviceGray") : inheritedSpace();
    state_ = {initial, initial};
    // Without this qpdf treats the end of the input as an error rather than as the token that ends
    // the main loop.
    tokenizer_.allowEOF();
    // With white space and comments returned as tokens of their own, the position before a read is
    // the first byte of the token itself. Replacing from the first operand therefore leaves the
    // spacing before it alone.
    tokenizer_.includeIgnorable();
  }

  GrayContent run() {
    for (;;) {
      const auto begin = static_cast<size_t>(source_->tell());
      // The last argument lets bad tokens come back instead of throwing; they are collected as
      // operands and make number or count checks fail.
      const Tokenizer::Token token = tokenizer_.readToken(source_, "content stream", true);
      const auto end = static_cast<size_t>(source_->tell());
      const auto type = token.getType();
      if (type == Tokenizer::tt_eof) break;
      if (type == Tokenizer::tt_space || type == Tokenizer::tt_comment) continue;
      if (type == Tokenizer::tt_word) {
        handleOperator(token.getValue(), end);
        if (atEnd_) break;
        continue;
      }
      // Arrays and dictionaries arrive as separate tokens, brackets included, so an operand count
      // here is a token count.
      operands_.push_back({type, token.getValue(), begin, end});
    }
    // The tail holds whatever follows the last operator, such as operands without one, or
    // everything after an unfinished inline image.
    out_.bytes.append(in_.substr(segmentStart_));
    if (!out_.changed) out_.bytes.assign(in_);
    return std::move(out_);
  }

 private:
  // Branches that rewrite return through a helper that keeps or replaces; the others only update
  // state or ask the scope, then fall through to the `keep` at the end.
  void handleOperator(const std::string& op, size_t end) {
    if (op == "q") {
      stack_.push_back(state_);
    } else if (op == "Q") {
      // A Q without a matching q leaves the current spaces as they are.
      if (!stack_.empty()) {
        state_ = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cs" || op == "CS") {
      return selectSpace(op, op == "CS", end);
    } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
      return setColour(op, op == "SC" || op == "SCN", end);
    } else if (op == "rg" || op == "RG") {
      return setDeviceColour("/DeviceRGB", op == "RG", end);
    } else if (op == "k" || op == "K") {
      return setDeviceColour("/DeviceCMYK", op == "K", end);
    } else if (op == "g" || op == "G") {
      (op == "G" ? state_.stroke : state_.fill) = deviceColourSpace("/DeviceGray");
    } else if (op == "sh" && singleName()) {
      out_.left += scope_.paintShading(operands_[0].value);
    } else if (op == "Do" && singleName()) {
      out_.left += scope_.paintXObject(operands_[0].value);
    } else if (op == "Tf" && operands_.size() == 2 && operands_[0].type == Tokenizer::tt_name) {
      out_.left += scope_.useFont(operands_[0].value);
    } else if (op == "BI") {
      // Kept first so that the copy position stands after BI; the image bytes are then copied
      // along with the next operator or the tail.
      keep(end);
      return readInlineImage();
    }
    keep(end);
  }

  bool singleName() const {
    return operands_.size() == 1 && operands_[0].type == Tokenizer::tt_name;
  }

  // cs / CS: a convertible space becomes DeviceGray (with the gray of its first colour when that
  // is not black); an uncoloured pattern space over one becomes [/Pattern /DeviceGray].
  void selectSpace(const std::string& op, bool stroke, size_t end) {
    if (!singleName()) return keep(end);
    // The original space is recorded even when DeviceGray is written. After /DeviceRGB cs a later
    // sc still brings three operands and must be read as RGB.
    ColourSpacePtr space = spaceNamed(operands_[0].value);
    (stroke ? state_.stroke : state_.fill) = space;
    if (isConvertible(*space)) {
      std::string text = fmt::format("/DeviceGray {}", op);
      // DeviceGray starts at black, so only another start colour needs an operator. A palette
      // whose entry 0 is white gives "/DeviceGray cs 1.0000 g".
      if (auto first = initialGray(*space); first && *first != 0) {
        text += ' ';
        text += grayText(*first, stroke ? "G" : "g");
      }
      return replace(text, end);
    }
    // An uncoloured pattern over a base without a gray, such as DeviceN, is not counted here but
    // when a pattern is set with its components.
    if (space->family == SpaceFamily::pattern) {
      if (space->base && isConvertible(*space->base)) {
        if (auto name = scope_.grayPatternSpaceName()) {
          return replace(fmt::format("{} {}", *name, op), end);
        }
        ++out_.left.colourSettings;
      }
      return keep(end);  // coloured patterns are judged where they are painted
    }
    if (canShowColour(*space)) ++out_.left.colourSettings;
    keep(end);
  }

  // The pattern case comes first because its operands end in a name. Gray and /None spaces are
  // kept without a report; DeviceN colours, and operands that don't fit a convertible space, are
  // kept and counted.
  void setColour(const std::string& op, bool stroke, size_t end) {
    const ColourSpace& space = *(stroke ? state_.stroke : state_.fill);
    const char* grayOp = stroke ? "G" : "g";
    if (space.family == SpaceFamily::pattern) return setPatternColour(space, op, end);
    if (isInherited(space)) {
      // Read by count; one operand is gray or a tint whose space the painter already converted.
      ColourSpacePtr guess = operands_.size() == 3   ? deviceColourSpace("/DeviceRGB")
                             : operands_.size() == 4 ? deviceColourSpace("/DeviceCMYK")
                                                     : nullptr;
      if (!guess) return keep(end);
      if (auto gray = grayFor(*guess, 0, operands_.size())) {
        return replace(grayText(*gray, grayOp), end);
      }
      return keep(end);
    }
    if (!canShowColour(space)) return keep(end);
    if (isConvertible(space)) {
      if (auto gray = grayFor(space, 0, operands_.size())) {
        return replace(grayText(*gray, grayOp), end);
      }
    }
    ++out_.left.colourSettings;
    keep(end);
  }

  // scn / SCN in a pattern space: the pattern itself is converted by the scope; the components
  // of an uncoloured pattern turn gray with its space.
  void setPatternColour(const ColourSpace& space, const std::string& op, size_t end) {
    if (operands_.empty() || operands_.back().type != Tokenizer::tt_name) return keep(end);
    const Operand& name = operands_.back();
    // The pattern is handed to the scope whether or not colour components come with it, since its
    // own content may set colours.
    out_.left += scope_.paintPattern(name.value);
    const size_t components = operands_.size() - 1;
    if (components == 0 || !space.base || !canShowColour(*space.base)) {
      return keep(end);
    }
    if (isConvertible(*space.base)) {
      if (auto gray = grayFor(*space.base, 0, components)) {
        // Without a gray pattern space the selection was left in its old space, so its components
        // must stay as well. The two decisions have to agree.
        if (scope_.grayPatternSpaceName()) {
          // The name is written again because the replacement starts at the first operand: "1 0 0
          // /P2 scn" becomes "0.2990 /P2 scn".
          return replace(fmt::format("{:.4f} {} {}", *gray, rawOf(name), op), end);
        }
      }
    }
    ++out_.left.colourSettings;
    keep(end);
  }

  // rg RG k K: exactly three or four numbers, else the operator is left as it is.
  void setDeviceColour(std::string_view spaceName, bool stroke, size_t end) {
    // These operators also select the space, so in "1 0 0 rg 0 1 0 sc" the second colour is read
    // as RGB. This holds even if the operands turn out wrong.
    ColourSpacePtr space = deviceColourSpace(spaceName);
    (stroke ? state_.stroke : state_.fill) = space;
    if (auto gray = grayFor(*space, 0, operands_.size())) {
      return replace(grayText(*gray, stroke ? "G" : "g"), end);
    }
    ++out_.left.colourSettings;
    keep(end);
  }

  // One operand that is not a number voids the whole colour. The range must lie inside the
  // collected operands.
  std::optional<double> grayFor(const ColourSpace& space, size_t first, size_t count) const {
    std::vector<double> values;
    values.reserve(count);
    for (size_t i = first; i < first + count; ++i) {
      auto value = numberOf(operands_[i]);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    return grayOf(space, values);
  }

  // Device names are settled before the resources are asked. Other names go to the scope once per
  // stream and are then taken from the cache.
  ColourSpacePtr spaceNamed(const std::string& name) {
    if (auto device = deviceColourSpace(name)) return device;
    auto [it, inserted] = spaces_.try_emplace(name);
    if (inserted) it->second = scope_.colourSpace(name);
    return it->second;
  }

  // BI has been kept; reads the image dictionary, the data and stops before EI, which the main
  // loop keeps like any operator. Nothing of the image is rewritten.
  void readInlineImage() {
    std::string dictionary;
    for (;;) {
      const Tokenizer::Token token = tokenizer_.readToken(source_, "inline image", true);
      const auto type = token.getType();
      if (type == Tokenizer::tt_eof) {
        atEnd_ = true;
        return;
      }
      if (type == Tokenizer::tt_word && token.getValue() == "ID") break;
      if (type == Tokenizer::tt_bad) return;
      // Raw values include the white space tokens, so the joined text can be parsed as an ordinary
      // dictionary.
      dictionary += token.getRawValue();
    }
    // Must come directly before the data is read: it makes the tokenizer return everything up to
    // EI as one token, so bytes such as "1 0 0 rg" inside the data are not taken for operators.
    tokenizer_.expectInlineImage(source_);
    const Tokenizer::Token data = tokenizer_.readToken(source_, "inline image", true);
    // Without a proper end to the data there is no reliable place to resume, so the main loop
    // stops and the rest is copied unchanged.
    if (data.getType() != Tokenizer::tt_inline_image) atEnd_ = true;
    if (inlineImageShowsColour(dictionary)) ++out_.left.inlineImages;
  }

  bool inlineImageShowsColour(const std::string& dictionary) {
    QPDFObjectHandle dict;
    try {
      dict = QPDFObjectHandle::parse("<<" + dictionary + ">>", "inline image");
    } catch (const std::exception&) {
      return true;  // unreadable: it may well be in colour
    }
    if (!dict.isDictionary()) return true;
    // Inline images may use short or full keys; the short one wins if both are present.
    auto entry = [&](const char* shortKey, const char* longKey) {
      QPDFObjectHandle value = dict.getKey(shortKey);
      return value.isNull() ? dict.getKey(longKey) : value;
    };
    QPDFObjectHandle mask = entry("/IM", "/ImageMask");
    if (mask.isBool() && mask.getBoolValue()) return false;  // a stencil paints the fill colour
    QPDFObjectHandle space = entry("/CS", "/ColorSpace");
    if (space.isName()) {
      const std::string name = space.getName();
      if (name == "/G" || name == "/DeviceGray" || name == "/CalGray") return false;
      if (name == "/RGB" || name == "/CMYK" || name == "/I" || deviceColourSpace(name)) return true;
      // Any remaining name refers to a /ColorSpace resource.
      return canShowColour(*spaceNamed(name));
    }
    // Arrays are classified directly. An abbreviated base name such as /RGB is unknown to the
    // classifier, so an Indexed space over it becomes `other` and counts as colour.
    return space.isNull() ? false : canShowColour(*classifyColourSpace(space));
  }

  std::string_view rawOf(const Operand& operand) const {
    return in_.substr(operand.begin, operand.end - operand.begin);
  }

  void keep(size_t end) {
    out_.bytes.append(in_.substr(segmentStart_, end - segmentStart_));
    segmentStart_ = end;
    operands_.clear();
  }

  // Replaces the operands and the operator; white space and comments before them stay.
  void replace(std::string_view text, size_t end) {
    // Needs at least one operand; callers get here only after a name or a number was read. In "q 1
    // 0 0 rg", q has been copied up to offset 1 and the cut is at 2, so the space between them is
    // copied before the gray text.
    const size_t cut = operands_.front().begin;
    out_.bytes.append(in_.substr(segmentStart_, cut - segmentStart_));
    out_.bytes.append(text);
    segmentStart_ = end;
    operands_.clear();
    out_.changed = true;
  }

  std::string_view in_;
  // Must be declared before `source_`, which keeps its address: members are initialised in this
  // order and destroyed in reverse.
  Buffer buffer_;
  std::shared_ptr<InputSource> source_;
  Tokenizer tokenizer_;
  GrayContentScope& scope_;
  GrayContent out_;
  std::vector<Operand> operands_;
  // The first input byte not yet copied or replaced; it only moves forward.
  size_t segmentStart_ = 0;
  bool atEnd_ = false;
  ColourState state_;
  std::vector<ColourState> stack_;
  std::map<std::string, ColourSpacePtr> spaces_;
};

}  // namespace

GrayContent rewriteContentToGray(std::string_view content, GrayContentScope& scope,
                                 ContentStart start) {
  return ContentRewriter(content, scope, start).run();
}

}  // namespace tarvex::rendering
