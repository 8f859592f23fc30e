// The check of the file a delivery is asked to print: named, made absolute, there and no folder.
// Thread rules: a pure look at the file system, from any task.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::printing {

// The absolute path of the file at `path` (trimmed). Errors: "인쇄할 파일 경로가 없습니다",
// "인쇄 파일 경로 확인 실패: %s", "인쇄할 파일을 찾을 수 없습니다: %s" (the absolute path).
[[nodiscard]] Result<std::filesystem::path> checkPrintFile(std::string_view path);

}  // namespace tarvex::printing
