// Content-stream tokens and the painted objects they make, for editing a page as text.
//
// Editing an object in place means finding its bytes: `tokenizeContent` cuts content bytes into
// tokens with byte offsets, `segmentContentObjects` walks them like a small interpreter and lists
// the painted objects in the order the object engine numbers them (object_engine.hpp), each with
// the bytes that make it up and the transformation in force. Anything the segmenter cannot read
// is an error: the caller then knows the page cannot be edited as text.
//
// Inline images are read as one unit: the bytes between "ID" and "EI" belong to the "ID" token,
// so image data is never taken for operators, and each BI … EI is one painted "xobject" object,
// as the object engine counts it.
//
// Thread rules: pure functions of their input; the content bytes are borrowed for the call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"

namespace tarvex::pageobjects {

enum class TokKind { num, name, str, hex, mark, op };
std::string_view tokKindName(TokKind kind);

struct ContentTok {
  TokKind kind = TokKind::op;
  // For op the operator's text ("cm", "T*", "'"); for mark "<<", ">>", "[" or "]"; else empty.
  std::string op;
  int start = 0;  // byte offsets into the content; end is exclusive
  int end = 0;
  double num = 0;  // the value of a num token
};

enum class ContentObjKind { path, text, xobject, shading };
std::string_view contentObjKindName(ContentObjKind kind);

struct ContentObj {
  ContentObjKind kind = ContentObjKind::path;
  // Text: the block (BT … ET) counted from 0, whether the block places every line explicitly (no
  // ' or " operator), and the block's bytes; btTo is -1 for a block without ET.
  int bt = 0;
  bool simple = false;
  int btFrom = 0;
  int btTo = 0;
  // Path, xobject, shading: from the first operand of the operator that began the object to the
  // end of the operator that painted it (exclusive).
  int wrapFrom = 0;
  int wrapTo = 0;
  PdfMatrix ctm;
  PdfMatrix tm;  // text only
  // Text: the render mode (Tr) when shown and at its block's BT; 4 to 7 add the text to the clip.
  int renderMode = 0;
  int btRenderMode = 0;
};

// Content text messages, shared by the tokenizer, the segmenter and their callers' tests.
inline constexpr std::string_view kMsgStringCut = "문자열이 끊겼습니다";
inline constexpr std::string_view kMsgHexCut = "16진 문자열이 끊겼습니다";
inline constexpr std::string_view kMsgBadMark = "내용 스트림 기호가 올바르지 않습니다";
inline constexpr std::string_view kMsgBadNumber = "숫자를 읽지 못했습니다";
inline constexpr std::string_view kMsgUnreadable = "내용 스트림을 읽지 못했습니다";
inline constexpr std::string_view kMsgUnbalancedQ = "그래픽 상태가 맞지 않습니다";
inline constexpr std::string_view kMsgBadCm = "변환 행렬을 읽지 못했습니다";
inline constexpr std::string_view kMsgBadTm = "글자 위치를 읽지 못했습니다";
inline constexpr std::string_view kMsgBadTd = "글자 이동을 읽지 못했습니다";
inline constexpr std::string_view kMsgTextOutsideBlock = "글자 표시 위치가 올바르지 않습니다";

// True when a number starts at `pos` (which must lie inside `data`): a digit; "+" or "-" before a
// digit or "."; "." before a digit.
bool isContentNumberStart(std::string_view data, size_t pos);

// The tokens of `content`; the first unreadable byte ends the call with its message.
[[nodiscard]] Result<std::vector<ContentTok>> tokenizeContent(std::string_view content);

// The painted objects of `content` in stream order; a tokenizer error is returned unchanged.
[[nodiscard]] Result<std::vector<ContentObj>> segmentContentObjects(std::string_view content);

// The values of the n num tokens right before token j, in stream order; false when an operator
// or the first token comes first, or a token of another kind stands in between.
[[nodiscard]] bool matrixBefore(std::span<const ContentTok> tokens, size_t j, size_t n,
                                std::vector<double>& values);

}  // namespace tarvex::pageobjects
