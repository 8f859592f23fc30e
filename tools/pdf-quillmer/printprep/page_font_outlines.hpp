// The text of one page item outlined into a new working file (the bound operation
// OutlinePageFonts; the page does not call it, print preparation reaches the same work through
// its apply).
//
// Files: the work folder "pdf-merge-font-outline-*" of the private temporary folder is removed on
// every way out; the result "pdf-merge-font-outline-*.pdf" is created exclusively there, written
// and kept only once registered as a working file. Source files are only read.
// Thread rules: no shared state; one call owns its folder, its document and its result.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pageops/page_operation.hpp"
#include "printprep/font_outlines.hpp"

namespace tarvex::printprep {

struct FontOutlineResult {
  PageItem page;  // the new page item, or the given one when nothing changed
  int outlinedChars = 0;
  int removedObjects = 0;
  int skippedObjects = 0;
  bool unchanged = false;
  std::string message;
};
void to_json(nlohmann::ordered_json& j, const FontOutlineResult& result);
void to_json(nlohmann::json& j, const FontOutlineResult& result);

inline constexpr std::string_view kMsgNoText = "글자가 없습니다.";
inline constexpr std::string_view kMsgNothingOutlined =
    "글자를 곡선으로 바꾸지 못했습니다. 자르기용 글자이거나 글꼴 윤곽을 읽지 못한 글자는 그대로 "
    "두었습니다.";

// Errors: "임시 폴더 생성 실패: %s", "페이지 준비 실패: %s", "페이지 읽기 실패: %s", the
// outlining's, "결과 파일 준비 실패: %s", "결과 파일 쓰기 실패: %s", the registration's.
[[nodiscard]] Result<FontOutlineResult> outlinePageFonts(const pageops::PageOpContext& ctx,
                                                         const PageItem& item,
                                                         const RenderJobRunner& outlineJob = {});

}  // namespace tarvex::printprep
