// Moving chosen objects of one content stream onto a layer, or off every layer, by rewriting the
// optional-content sequences around them ("/OC /name BDC … EMC").
//
// Objects are numbered as the segmenter numbers them (pageobjects/content_stream_edit.hpp). A
// text object's bytes are its whole BT … ET block, so text moves block by block. A sequence that
// holds only chosen objects is relabelled (or unwrapped) as a whole; a sequence that also holds
// others is closed before each chosen object and opened again after it. Colour operators right
// before a chosen object inside a sequence move with it, so it keeps its colour in its new
// sequence. Edits never overlap: where one would reach into another, or a chosen object lies in
// a marked sequence nested inside its layer's (a split would close the wrong one), the rewrite
// is refused.
//
// Names are read with their #xx escapes decoded, as /Properties keys are, and written encoded:
// "/MC#200" names the property "MC 0" and a property "MC 0" is written "/MC#200".
// Thread rules: pure functions of their input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pageobjects/content_stream_edit.hpp"

namespace tarvex::layers {

inline constexpr const char* kObjectMismatch = "객체 정보가 페이지와 일치하지 않습니다";
inline constexpr const char* kObjectNotMovable = "이 개체는 레이어로 옮길 수 없습니다";
inline constexpr const char* kBadLayerMark = "레이어 표식이 올바르지 않습니다";
inline constexpr const char* kMarkNotChanged = "이 개체의 레이어 표식을 바꾸지 못했습니다";
inline constexpr const char* kBadContentPosition = "내용 스트림 위치가 올바르지 않습니다";
inline constexpr const char* kMarksOverlap = "레이어 표시가 겹쳐 옮기지 못했습니다";

// One marked-content sequence, as byte offsets into its stream.
struct MarkedRange {
  std::string prop;  // the property of "/OC /prop BDC", decoded; empty for any other opening
  int openFrom = 0;  // the opening, from its first operand to the end of BDC or BMC
  int openTo = 0;
  int nameFrom = 0;  // the property's name token; both 0 without one
  int nameTo = 0;
  int innerFrom = 0;  // between the opening and the EMC
  int innerTo = 0;
  int closeFrom = 0;  // the EMC
  int closeTo = 0;
};

// One replacement of the bytes [start, end) (an insertion when equal).
struct ContentEdit {
  int start = 0;
  int end = 0;
  std::string repl;
  // Among insertions at one position, the lower rank comes first: what closes the sequence of
  // one object comes before what opens the sequence of the next.
  int rank = 0;
};

// An object's bytes; `valid` when from < to and from >= 0.
struct ObjectSpan {
  int from = -1;
  int to = -1;
  bool valid() const { return from >= 0 && from < to; }
  bool operator==(const ObjectSpan&) const = default;
};

// A name token's text without its slash, #xx escapes decoded.
std::string decodedName(std::string_view content, const pageobjects::ContentTok& token);
// "/" and the name with every byte outside the regular printable ones written as #xx.
std::string encodedName(std::string_view name);

// The span of an object: a text object's BT … ET block, any other object's operators.
ObjectSpan objectSpan(const pageobjects::ContentObj& object);

// The sequences of the tokens, in the order they close (inner before outer). An EMC without an
// opening is ignored; openings never closed are dropped.
std::vector<MarkedRange> scanMarkedContent(std::span<const pageobjects::ContentTok> tokens,
                                           std::string_view content);

// The innermost sequence with a property that holds `span` (the later one on a tie), or null.
const MarkedRange* holdingRange(std::span<const MarkedRange> ranges, ObjectSpan span);

// The start of `span` moved back over the colour operators (g k G K cs CS rg RG sc SC scn SCN,
// with their operands) right before it, never before `limit`.
int extendSpanOverPaint(std::span<const pageobjects::ContentTok> tokens, int limit, int start);

// The edits applied from the end towards the start; the input is not changed. Errors:
// kBadContentPosition, kMarksOverlap.
[[nodiscard]] Result<std::string> applyContentEdits(std::string_view content,
                                                    std::vector<ContentEdit> edits);

struct LayerRewrite {
  std::string content;
  int count = 0;  // objects that changed layer
};

// Moves the objects `indices` of `content` onto the sequences of `property` (empty: off every
// layer, the sequences of enclosing layers included). Errors: kBadLayerMark (a property that cannot
// be written as a name), the segmenter's, kObjectMismatch, kObjectNotMovable, kMarkNotChanged, and
// applyContentEdits'.
[[nodiscard]] Result<LayerRewrite> rewriteObjectsOntoLayer(std::string_view content,
                                                           std::span<const int64_t> indices,
                                                           std::string_view property);

}  // namespace tarvex::layers
