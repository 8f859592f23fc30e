// Editing any object of a page, nested in forms or not, by splicing the bytes the object engine
// found for it: the route that runs when the cheaper ones refuse, and for every delete.
//
// Nothing is regenerated, so the page keeps its dictionary (boxes, /Group, /UserUnit), its
// resources and annotations, and every colour as written (CMYK and spot colours included):
// - a delete cuts the object's bytes; a path that also sets a clip keeps its construction and
//   "W n", a text show becomes a show of nothing that moves the text position as far
//   ("[-w] TJ"), an inline image goes from BI to EI;
// - a move, scale or turn wraps the object in "q <matrix> cm … Q"; a show inside a text block
//   closes the block, is shown on its own under the matrix with its text matrix restated, and
//   the block reopens where the show left the text position.
// An object inside a form is edited in a copy of each form on its path, drawn in place of the
// original only at that one use, so other uses of the form stay untouched and the form keeps its
// other children. The page-space matrix is carried into the form's space, so a child moves on
// the page as far as the user moved it whatever the form's own matrix.
//
// Thread rules: a pure function of its input; each call parses its own document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pageobjects/page_coords.hpp"
#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgOnlyEditable = "글자·도형·그림만 편집할 수 있습니다";
inline constexpr std::string_view kMsgNothingFound = "편집할 객체를 찾지 못했습니다";

// Errors: "PDF 열기 실패: %s", "페이지 열기 실패: %s", "객체 조회 실패: %s",
// "Form 안 객체 조회 실패: %s", kMsgOnlyEditable, the type mismatch
// "객체 정보가 페이지와 일치하지 않습니다. 다시 선택하세요", "객체 변환 정보가 없습니다",
// "이 글자 배치는 그대로 둘 수 없습니다" (a show that cannot be taken out of its line),
// kMsgNothingFound, and the errors of writing.
[[nodiscard]] Result<std::string> applyObjectSpliceEdit(std::string_view pdfBytes,
                                                        const std::vector<wantedRef>& refs,
                                                        const objectEditAction& action);

}  // namespace tarvex::pageobjects
