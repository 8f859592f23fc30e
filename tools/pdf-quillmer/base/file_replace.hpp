// A file replaced whole, never overwritten in place.
//
// The new content goes to a uniquely named file beside the target, which rename(2) then moves
// over it, so a reader of the old file (qpdf reads lazily) and a crash half-way both keep a whole
// file. Thread rules: no shared state; the write function runs on the calling thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "base/error.hpp"

namespace tarvex {

// The mode of the files the program writes as results, as a user's own saved files are.
inline constexpr mode_t kResultFileMode = 0644;

// Replaces `path` with what `write` puts into `beside`: an empty private file in the same folder
// ("<name>.<tag><random>.oc-tmp"), which `write` fills in place (truncating it is fine, putting
// another file at its name is not). The file then gets kResultFileMode, goes to disk (fsync) and
// is renamed over `path`. On any failure `path` is left as it was and `beside` is removed.
// Errors: createUniqueFileIn's, write's own, "결과 파일 쓰기 실패: %s" (mode or flush) and
// "결과 파일 바꾸기 실패: %s" (the rename), both fileSystem.
[[nodiscard]] Status replaceFileWith(
    const std::filesystem::path& path,
    const std::function<Status(const std::filesystem::path& beside)>& write);

// Gives `path`, a result file its caller reserved private and wrote in place, kResultFileMode.
// Errors: "결과 파일 쓰기 실패: %s" (fileSystem).
[[nodiscard]] Status giveResultFileMode(const std::filesystem::path& path);

}  // namespace tarvex
