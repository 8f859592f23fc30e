// The bytes of a system font for the page's stamp previews, and the rules that keep that hand-over
// to the font folders: the page may name any path, and the answer is the file's whole content.
//
// Stamping itself may use a TrueType file anywhere (resolveStampFontPath); only the reading
// into the page is limited to fonts that lie inside one of the font folders, both as named and
// with every symbolic link resolved (a link in a font folder may point anywhere, "/" included),
// and to files of at most kMaxSystemFontBytes: the answer is the whole file in base64, and a
// sparse file of a gigabyte under a ".ttf" name would otherwise be read and sent whole. The
// catalogue lists no font the page could not read this way.
// Thread rules: pure functions over the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvex::printprep {

// The largest font file handed to the page (the biggest CJK fonts installed are about 20 MiB).
inline constexpr uint64_t kMaxSystemFontBytes = uint64_t{64} << 20;

// Whether `path` lies inside `folder`, both taken as given: component by component, so that
// "/a/fonts2" is not inside "/a/fonts". Callers compare canonical forms.
bool liesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The canonical forms of the existing folders among `fontDirs`, in their order.
std::vector<std::filesystem::path> canonicalFontFolders(
    const std::vector<std::filesystem::path>& fontDirs);

// Whether the path, made absolute and normalised, lies inside one of `fontDirs` (also made
// absolute), and its canonical form (the file it reaches through links) inside the canonical
// form of one of them; a path that cannot be made absolute or does not exist is refused.
bool isAllowedSystemFontPath(const std::filesystem::path& path,
                             const std::vector<std::filesystem::path>& fontDirs);

// The whole font file in standard base64: resolveStampFontPath's errors unchanged (an empty path
// reads the default stamp font), then "시스템 글꼴만 사용할 수 있습니다" outside the font folders,
// "글꼴 파일을 읽지 못했습니다: %s" when the read fails, with kind tooLarge past
// kMaxSystemFontBytes.
[[nodiscard]] Result<std::string> readSystemFontData(
    std::string_view path, const std::vector<std::filesystem::path>& fontDirs);

}  // namespace tarvex::printprep
