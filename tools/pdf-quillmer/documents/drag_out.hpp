// Pages dragged out of the window into a folder: saved there as a new PDF under a free name.
//
// Where a drop landed is the desktop's business: this desktop tells a program nothing about the
// folder under the pointer or the keys held at a drop outside its window, so the queries answer
// "no folder" and "no Ctrl", and the page falls back to its save dialog. The folder save
// itself is complete and serves any caller that knows the folder. Thread rules: pure functions
// of their arguments and the file system, plus the save engine's own rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "documents/save_engine.hpp"

namespace tarvex::documents {

// `name` (trimmed; "선택페이지.pdf" when empty; ".pdf" added unless it already ends so in any
// letter case) in `folder` when free, else the first free "<stem> (n).pdf", n = 1..9999.
// Errors: "드롭 저장 파일 확인 실패: %s", "드롭 저장 파일명을 만들 수 없습니다".
[[nodiscard]] Result<std::string> nextAvailablePDFPath(std::string_view folder,
                                                       std::string_view name);

// The pages saved into the existing `folder` under a free name of the selected-pages default;
// not recorded as the last saved output. Errors: "저장할 선택 페이지가 없습니다", "드롭 대상 폴더를
// 확인할 수 없습니다", the name's and the save engine's.
[[nodiscard]] Result<SaveResult> saveDraggedPagesPDFToFolder(const SaveEnvironment& env,
                                                             std::vector<PageItem> items,
                                                             std::string_view folder);

}  // namespace tarvex::documents
