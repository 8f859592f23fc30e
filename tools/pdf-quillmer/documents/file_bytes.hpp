// Reading a whole file, or its first bytes, into memory, with the reason of a failure in the
// words of the file-error texts ("<path>: 파일 또는 폴더가 없습니다").
//
// Thread rules: pure functions over the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tarvex::documents {

// The whole file. Past `limitBytes` it fails with "파일이 너무 큽니다: %s" (the path) instead of
// reading on.
[[nodiscard]] Result<std::string> readFileBytes(const std::filesystem::path& path,
                                                uint64_t limitBytes = UINT64_MAX);

// At most `count` bytes from the start; fewer when the file is shorter.
[[nodiscard]] Result<std::string> readFilePrefix(const std::filesystem::path& path, size_t count);

}  // namespace tarvex::documents
