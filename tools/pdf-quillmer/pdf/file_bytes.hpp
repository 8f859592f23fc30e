// Reading a whole file, or its first bytes, into memory, with the reason of a failure in the
// words of the file-error texts ("<path>: 파일 또는 폴더가 없습니다").
//
// Thread rules: pure functions over the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvex::pdf {

// The whole file. Past `limitBytes` it fails with "파일이 너무 큽니다: %s" (the path) instead of
// reading on.
[[nodiscard]] Result<std::string> readFileBytes(const std::filesystem::path& path,
                                                uint64_t limitBytes = UINT64_MAX);

// At most `count` bytes from the start; fewer when the file is shorter.
[[nodiscard]] Result<std::string> readFilePrefix(const std::filesystem::path& path, size_t count);

// Reads the file in chunks of at most `chunkBytes`, handing each to `consume` in order until it
// answers false or the file ends.
[[nodiscard]] Status readFileChunks(const std::filesystem::path& path, size_t chunkBytes,
                                    const std::function<bool(std::string_view chunk)>& consume);

}  // namespace tarvex::pdf
