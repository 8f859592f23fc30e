// The print files: one folder "tarvex-print-*" per prepared job, made exclusively in the private
// work folder, holding one "print-<nanoseconds>.pdf".
//
// The scheduler keeps its own copy of every job it accepted, so a print file is only needed
// until it was handed over. The page asks for its removal a while later; what a quit or a crash
// left behind is removed at the next start and at shut-down. Removal touches nothing but such a
// file in such a folder directly inside the private folder, after both were made canonical, so
// ".." and links cannot point it anywhere else.
// Thread rules: plain file-system work on the caller's task; no state.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/temp_dir.hpp"

namespace tarvex::printing {

inline constexpr std::string_view kPrintFolderPrefix = "tarvex-print-";

// A new print folder in `root` (the private folder) and the name of its print file in it.
struct PrintFolder {
  TempDir folder;
  std::filesystem::path file;
};
[[nodiscard]] Result<PrintFolder> makePrintFolder();

// Removes the print file at `path` and then its folder when that is empty, if `path` is a
// "print-*.pdf" in a folder whose name begins with "tarvex-print-" (any letter case) directly
// inside `root`. Anything else is left alone; failures are ignored.
void cleanupPrintFile(std::string_view path, const std::filesystem::path& root);

// Removes every "tarvex-print-*" folder directly inside `root` with its content.
void removeStalePrintFolders(const std::filesystem::path& root);

}  // namespace tarvex::printing
