// The check that lets a page be edited as text: the segmenter's objects are the object engine's.
//
// Object i of the segmenter's list is taken to be the engine's object i, so an edit can splice
// the bytes of exactly the object the user picked. Equal counts are not enough (an empty "TJ"
// the engine does not count and an inline image the segmenter does not read would cancel out and
// shift every later object), so the kinds must agree one by one: text with text, path with path,
// xobject with image or form, shading with shading. A walk that skipped anything refuses too.
//
// Thread rules: opens its own document from the bytes; runs on its caller's task (inside a
// rendering job when the caller holds one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "pageobjects/content_stream_edit.hpp"
#include "pageobjects/object_engine.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgNoPageDict = "페이지 사전 확인 실패";
inline constexpr std::string_view kMsgObjectCount = "페이지 객체 수가 맞지 않습니다";
inline constexpr std::string_view kMsgNoContent = "페이지 내용이 없습니다";

struct MatchedContent {
  std::string content;  // page 1's joined content
  std::vector<ContentObj> objects;
};

// The dictionary of page 1 of an opened document; kMsgNoPageDict when there is none. May throw
// qpdf's exceptions for a damaged page tree.
[[nodiscard]] Result<QPDFObjectHandle> firstPageDict(QPDF& pdf);

// True when the walk read all of the page's own content and its top-level objects match
// `objects` one by one in kind.
bool sameObjectSequence(const std::vector<ContentObj>& objects, const PageObjectWalk& walk);
// True when `walked` (the objects of one stream as the engine lists them, such as a form's
// children) match `objects` one by one in kind.
bool sameObjectKinds(const std::vector<ContentObj>& objects,
                     const std::vector<const EngineObject*>& walked);

// Reads page 1 of one-page PDF bytes, segments its content and compares with the object engine.
[[nodiscard]] Result<MatchedContent> contentObjectsMatchingEngine(std::string_view pdfBytes);

}  // namespace tarvex::pageobjects
