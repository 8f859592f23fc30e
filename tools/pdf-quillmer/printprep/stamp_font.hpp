// Stamp fonts: the TrueType file a stamp writer (serial numbers, page numbers, rectangles with
// text) embeds, as the user chose it or, when none was chosen, the default stamp font.
//
// Only plain TrueType files take part: the name must end in ".ttf" and the file must start with
// a TrueType signature, so collections (.ttc) and fonts with CFF outlines (.otf) are refused
// before any page is written. The defaults are NanumGothic.ttf, then DejaVuSans.ttf, looked up
// in the system's and the user's font folders.
// Thread rules: reads the file system and the environment only; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::printprep {

// The font folders that exist, in this order: /usr/share/fonts, /usr/local/share/fonts,
// ~/.local/share/fonts, ~/.fonts.
std::vector<std::filesystem::path> systemFontDirs();

// The extension (after the last "." of the file name) is ".ttf" in any case and the file's first
// four bytes are 00 01 00 00, "true" or "typ1".
bool isUsableStampTTF(const std::filesystem::path& path);

// The trimmed path when it holds no "..", exists, is no folder and is a usable TrueType file;
// for an empty path the first default font found in `fontDirs`. Errors: "기본 글꼴을 찾지
// 못했습니다", "글꼴 경로가 올바르지 않습니다", "글꼴 파일을 찾을 수 없습니다", "TTF 글꼴만 사용할
// 수 있습니다".
[[nodiscard]] Result<std::filesystem::path> resolveStampFontPath(
    std::string_view path, const std::vector<std::filesystem::path>& fontDirs);
// The same over systemFontDirs().
[[nodiscard]] Result<std::filesystem::path> resolveStampFontPath(std::string_view path);

}  // namespace tarvex::printprep
