// Annotations of a one-page PDF edited by object number.
//
// The object select tool names an annotation by its object number, the last element of its
// index path (its index when the path is empty), as the listing hands it out. An edit action
// either deletes the named annotations with their pop-ups or maps their geometry through the
// action's matrix, in single precision as every edit route writes it; the document goes back to
// bytes in the importer's form.
//
// Thread rules: each call parses its own document and keeps nothing after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pageobjects/page_coords.hpp"
#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgNoAnnotMove = "주석 이동 정보가 없습니다";

// `refs` of another type than "annotation" are passed over: their numbers count objects of
// the content, not of the document. No positive target, or one that is not on the page:
// "주석을 찾지 못했습니다"; a move without a usable matrix: kMsgNoAnnotMove; and the errors of
// reading ("페이지 읽기 실패") and writing the page.
[[nodiscard]] Result<std::string> rewriteAnnotationRefs(std::string_view pdfBytes,
                                                        const std::vector<PageObjectRef>& refs,
                                                        const objectEditAction& action);

}  // namespace tarvex::pageobjects
