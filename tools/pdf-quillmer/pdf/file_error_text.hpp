// The cause text of a failed file-system call, as it appears after "…: " in a Korean message.
//
// The standard library's own texts ("filesystem error: cannot rename: No such file or
// directory [a] [b]") are English and noisy; the user sees the path and a Korean reason instead,
// with the system's text only for reasons we have no wording for. Thread rules: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/error.hpp"
#include "base/file_error_kind.hpp"

namespace tarvex::pdf {

// The reason alone: "파일 또는 폴더가 없습니다", "폴더가 비어 있지 않습니다", ...
std::string fileErrorReason(const std::error_code& ec);

// "<path>: <reason>".
std::string fileErrorText(const std::filesystem::path& path, const std::error_code& ec);

// The kind of a failed file-system call (base/file_error_kind.hpp), named here beside the texts
// it goes with.
using tarvex::fileErrorKind;

// "<path>: <reason>" with its kind.
Error fileError(const std::filesystem::path& path, const std::error_code& ec);

// A failure to write into the folder the user chose, worded with what to do about it:
// "폴더에 쓸 권한이 없습니다: <folder> — 다른 폴더를 고르세요", and alike for a read-only file
// system, a full disk and a folder that is not there; "<folder>: <reason>" for other reasons.
std::string folderWriteErrorText(const std::filesystem::path& folder, const std::error_code& ec);

// "<from> → <to>: <reason>", for a failed rename.
std::string fileErrorText(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::error_code& ec);

}  // namespace tarvex::pdf
