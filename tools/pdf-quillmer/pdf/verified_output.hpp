// Moving a finished, verified file onto the file the user asked for.
//
// The old target is first renamed to "<target>.pdfcombine-backup", so a failing final rename
// can put it back: the user never ends up with neither the old file nor the new one. The new
// file gets the mode of the file it replaces, or for a new file what the user's umask leaves of
// 0666, as any program creating it would: the private temporary file it was written as is 0600,
// which would lock out a print server or a colleague. Thread rules: not atomic against a second
// writer of the same target; callers write each target from one operation at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "base/error.hpp"

namespace tarvex::pdf {

inline constexpr std::string_view kVerifiedOutputBackupSuffix = ".pdfcombine-backup";

// The mode a file written at `target` for the user gets: the permission bits of the file there
// (followed through a link), else 0666 less the process umask.
mode_t userFileMode(const std::filesystem::path& target);

// Renames `tmp` onto `target` with userFileMode(target). On failure the old target is back in place
// and `tmp` stays where it was for its owner to delete; on success no backup is left.
[[nodiscard]] Status replaceVerifiedOutput(const std::filesystem::path& tmp,
                                           const std::filesystem::path& target);

}  // namespace tarvex::pdf
