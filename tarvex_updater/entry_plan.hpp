// Where each archive entry goes: the placement shared by the backup and the extraction.
//
// The whole archive is placed before anything is copied or written, so an unsafe name or a link
// entry anywhere in it stops the update while the install folder is still untouched.
// Thread rules: pure computation over the reader's entries (sameFilePath may stat).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/pause.hpp"
#include "tarvex_updater/zip_reader.hpp"

namespace tarvex::updater {

inline constexpr const char* kIllegalEntryTypeFormat = "illegal entry type in zip: %s";
inline constexpr const char* kLinkedFolderFormat =
    "illegal path in zip: %s (the install folder's %s is a link)";
inline constexpr std::string_view kSkipSelfSuffix = " (skip self)";

// What the file work needs to know beyond the archive and the install folder.
struct FileWork {
  // The running updater's own file: neither backed up nor written. Empty: none.
  std::filesystem::path runningUpdater;
  // The program started after the update: always extracted as an executable.
  std::filesystem::path launchPath;
  Pause pause = realPause;
  // The run's log (app name and file), written into the rollback plan so that the run that
  // finishes an interrupted rollback can say so where the interrupted run logged.
  std::string logApp;
  std::filesystem::path logFile;
};

struct PlacedEntry {
  const ArchiveEntry* entry = nullptr;
  std::filesystem::path target;    // absolute, under the install folder
  std::filesystem::path relative;  // from the install folder
  bool isRunningUpdater = false;
};

// Every entry in archive order, placed under `installDir` (absolute). The first unsafe name, link
// entry or entry under a folder that is a link in the install folder (which would be written
// outside it) fails the whole placement: an unsafe name as damaged (see safeJoin), a link entry
// and a linked folder as unsupported, since both are well-formed but never written through.
[[nodiscard]] Result<std::vector<PlacedEntry>> placeEntries(
    const ZipReader& reader, const std::filesystem::path& installDir,
    const std::filesystem::path& runningUpdater);

// Some file entry lands on the running updater (which lies inside the install folder). False
// when the archive cannot be read.
[[nodiscard]] bool zipReplacesRunningUpdater(const std::filesystem::path& archive,
                                             const std::filesystem::path& installDir,
                                             const std::filesystem::path& runningUpdater);

}  // namespace tarvex::updater
