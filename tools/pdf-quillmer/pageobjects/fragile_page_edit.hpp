// Deleting and transforming objects of fragile pages (transparency groups, patterns, shadings)
// by editing top-level q … Q blocks of the content, which keeps everything the rendering engine
// would flatten exactly as it was.
//
// Object i is taken to be the i-th top-level block only when the object engine shows that the
// block holds object i and no other top-level object; blocks are found on content tokens, so a
// "q" inside a string, a name or inline image data is no operator. Any other case refuses with
// the kind `declined` (no blocks, a nested object, a block that is not the object) and the
// pipeline runs the next route.
//
// Thread rules: pure functions of their input; each call parses its own document.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "pageobjects/page_coords.hpp"
#include "pageobjects/page_objects.hpp"

namespace tarvex::pageobjects {

inline constexpr std::string_view kMsgFragileEmpty = "작업 페이지가 비어 있습니다";
inline constexpr std::string_view kMsgNoBlocks = "편집할 페이지 내용을 찾지 못했습니다";
inline constexpr std::string_view kMsgNotDirect = "이 페이지는 객체를 직접 고칠 수 없습니다";
inline constexpr std::string_view kMsgBlockMismatch =
    "객체 정보가 페이지와 일치하지 않습니다. 다시 선택하세요";
inline constexpr std::string_view kMsgNoBlockQ = "객체 내용을 찾지 못했습니다";

// [start, end) of each block that a "q" opens at depth 0 and its "Q" closes, in content order;
// blocks left open are not listed. Content the tokenizer cannot read has no blocks.
std::vector<std::pair<int, int>> findTopLevelQBlocks(std::string_view content);

// The block with " a b c d e f cm" (five decimals each) right after its first "q" operator.
[[nodiscard]] Result<std::string> injectMatrixAfterOpeningQ(std::string_view block,
                                                            const std::array<float, 6>& m);

[[nodiscard]] Result<std::string> applyFragilePageObjectEdit(std::string_view pdfBytes,
                                                             const std::vector<wantedRef>& refs,
                                                             const objectEditAction& action);

}  // namespace tarvex::pageobjects
