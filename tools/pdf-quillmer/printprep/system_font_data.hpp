// The bytes of a system font for the page's stamp previews, and the rule that keeps that hand-over
// to the font folders: the page may name any path, and the answer is the file's whole content.
//
// Stamping itself may use a TrueType file anywhere (resolveStampFontPath); only the reading
// into the page is limited to fonts that lie inside one of the font folders.
// Thread rules: pure functions over the file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::printprep {

// Whether the path, made absolute and normalised, lies inside one of `fontDirs` (also made
// absolute); a path that cannot be made absolute is refused.
bool isAllowedSystemFontPath(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& fontDirs);

// The whole font file in standard base64: resolveStampFontPath's errors unchanged (an empty path
// reads the default stamp font), then "시스템 글꼴만 사용할 수 있습니다" outside the font folders
// and "글꼴 파일을 읽지 못했습니다: %s" when the read fails.
[[nodiscard]] Result<std::string> readSystemFontData(
    std::string_view path, const std::vector<std::filesystem::path>& fontDirs);

}  // namespace tarvex::printprep
