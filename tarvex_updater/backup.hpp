// The rollback folder: copies of every file the archive will overwrite, made before the first
// byte is extracted, and the way back from them.
//
// The folder is "tarvex-rollback-" plus a random suffix in the user's private temporary folder
// (created exclusively, mode 0700), mirroring the install folder's layout. Thread rules: the
// functions run on the update task; the progress callback is called on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/entry_plan.hpp"
#include "tarvex_updater/zip_reader.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kRollbackPrefix = "tarvex-rollback-";
inline constexpr const char* kBackupFailedFormat = "backup %s: %s";
inline constexpr const char* kRestoreFailedFormat = "restore %s: %s";
inline constexpr const char* kRemoveNewFileFormat = "remove new file %s: %s";

struct RollbackPlan {
  std::filesystem::path backupDir;              // emptied once the folder is removed
  std::vector<std::filesystem::path> backedUp;  // relative paths, archive order
  std::vector<std::filesystem::path> created;   // relative paths new to the install folder
};

// (files copied so far, files to copy, relative path just copied)
using BackupProgress =
    std::function<void(std::size_t done, std::size_t total, const std::filesystem::path& rel)>;

// Copies every existing target of the archive's file entries into a new rollback folder. On
// failure no rollback folder is left and the install folder was never touched.
[[nodiscard]] Result<RollbackPlan> prepareBackup(const ZipReader& reader,
                                                 const std::filesystem::path& installDir,
                                                 const BackupProgress& progress,
                                                 const FileWork& work);

// Copies the backed-up files back and deletes the files the archive added; goes on after
// failures and returns the first. A plan without a folder restores nothing.
[[nodiscard]] Status restoreBackup(const RollbackPlan& plan,
                                   const std::filesystem::path& installDir, const FileWork& work);

// Removes the rollback folder with everything in it (failures ignored).
void cleanupBackup(RollbackPlan& plan);

}  // namespace tarvex::updater
