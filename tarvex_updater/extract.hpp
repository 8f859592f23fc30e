// Extracting the update archive into the install folder.
//
// Every file goes in beside its target and is renamed over it (see file_write.hpp). Permission
// bits are not taken from the archive as they are: Windows-made archives record no execute bit
// and a crafted one could record setuid, so a file is either 0755 (the launch target, an ELF
// program, or an entry that Unix recorded as executable) or 0644.
// Thread rules: runs on the update task; the progress callback is called on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "tarvex_updater/entry_plan.hpp"
#include "tarvex_updater/file_write.hpp"
#include "tarvex_updater/zip_reader.hpp"

namespace tarvex::updater {

// (file index from 1, file entries, name — with " (skip self)" for the running updater)
using ExtractProgress =
    std::function<void(std::size_t index, std::size_t total, std::string_view name)>;

// Extracts every entry in archive order. The first failure ends the extraction; files written
// before it stay until the rollback.
[[nodiscard]] Status extractZip(const ZipReader& reader, const std::filesystem::path& installDir,
                                const ExtractProgress& progress, const FileWork& work);

// Streams one entry into `target` (whose folder exists).
[[nodiscard]] Status writeZipFile(const ZipReader& reader, const ArchiveEntry& entry,
                                  const std::filesystem::path& target, bool launchTarget,
                                  const RetryPolicy& retry);

// The permission bits an extracted file gets; `head` is its first bytes (up to 4).
[[nodiscard]] mode_t extractedFileMode(const ArchiveEntry& entry, bool launchTarget,
                                       std::string_view head);

}  // namespace tarvex::updater
