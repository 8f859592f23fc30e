// Copying a file's bytes to another path.
//
// Used wherever a step keeps a copy of a PDF before it changes it in place (the backup of the gray
// conversion) or hands a finished file on under another name. The destination is created or
// truncated with mode 0644 (less the process umask); both files are closed on every way out.
// Thread rules: any thread; the caller makes sure nobody else writes either file meanwhile.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace tarvex::pdf {

// Copies the bytes of `source` to `destination`. Fails on opening, reading, writing or closing
// (the error of closing the destination counts: it may be the first report of a full disk), and
// when both paths name the same file, which truncating would empty. Errors name the file.
[[nodiscard]] Status copyFileContents(const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

}  // namespace tarvex::pdf
