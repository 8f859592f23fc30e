// Where an archive entry lands under the install folder, and path identity.
//
// Names come from a downloaded archive, so they are untrusted: a name may only ever land inside
// the install folder. Windows-made archives separate folders with backslashes, so a backslash
// reads as "/" (a name such as "..\\x" is as dangerous here as on Windows). Thread rules: pure
// functions except sameFilePath, which may stat both paths.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kIllegalEmptyPath = "illegal path in zip: empty";
inline constexpr const char* kIllegalPathFormat = "illegal path in zip: %s";

// The target of entry `name` under `installDir` (absolute). Refuses a blank name, an absolute
// one, one holding ":" or a NUL byte, and one holding ".." anywhere (even inside "a..b.txt").
// A refused name is damaged: an archive naming such a path is not an update of this folder.
[[nodiscard]] Result<std::filesystem::path> safeJoin(const std::filesystem::path& installDir,
                                                     std::string_view name);

// `path` is `dir` itself or lies below it, compared lexically on cleaned absolute forms.
[[nodiscard]] bool isUnderDir(const std::filesystem::path& path, const std::filesystem::path& dir);

// Two non-empty paths name the same file: equal cleaned forms, or both exist and are one inode
// (an install folder reached through a link still finds the running updater).
[[nodiscard]] bool sameFilePath(const std::filesystem::path& a, const std::filesystem::path& b);

// `path` cleaned, without a trailing separator (the root stays "/").
[[nodiscard]] std::filesystem::path cleanPath(const std::filesystem::path& path);

}  // namespace tarvex::updater
