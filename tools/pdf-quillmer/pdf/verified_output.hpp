// Moving a finished, verified file onto the file the user asked for.
//
// The old target is first renamed to "<target>.pdfcombine-backup", so a failing final rename
// can put it back: the user never ends up with neither the old file nor the new one. Thread
// rules: not atomic against a second writer of the same target; callers write each target from
// one operation at a time.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace tarvex::pdf {

inline constexpr std::string_view kVerifiedOutputBackupSuffix = ".pdfcombine-backup";

// Renames `tmp` onto `target`. On failure the old target is back in place and `tmp` stays where
// it was for its owner to delete; on success no backup is left.
[[nodiscard]] Status replaceVerifiedOutput(const std::filesystem::path& tmp,
                                           const std::filesystem::path& target);

}  // namespace tarvex::pdf
