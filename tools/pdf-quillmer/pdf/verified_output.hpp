// Moving a finished, verified file onto the file the user asked for.
//
// One rename(2) puts the new file in place of the old target: the kernel replaces the name in
// one step, so a reader sees either the old file or the new one, and when the rename fails the
// old target is untouched. No backup name beside the target is needed, so none is used: a fixed
// one ("<target>.<suffix>") would delete a user's file that happens to carry it. The temporary
// file must sit on the target's file system (beside it) for the rename to succeed.
// The new file gets the mode of the file it replaces, or for a new file what the user's umask
// leaves of 0666, as any program creating it would: the private temporary file it was written as
// is 0600, which would lock out a print server or a colleague.
// Thread rules: not atomic against a second writer of the same target; callers write each
// target from one operation at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "base/error.hpp"

namespace tarvex::pdf {

// The mode a file written at `target` for the user gets: the permission bits of the file there
// (followed through a link), else 0666 less the process umask.
mode_t userFileMode(const std::filesystem::path& target);

// Renames `tmp` onto `target` with userFileMode(target). On failure the old target is as it was
// and `tmp` stays where it was for its owner to delete.
[[nodiscard]] Status replaceVerifiedOutput(const std::filesystem::path& tmp,
                                           const std::filesystem::path& target);

}  // namespace tarvex::pdf
