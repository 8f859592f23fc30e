// The rollback folder: copies of every file the archive will overwrite, made before the first
// byte is extracted, and the way back from them.
//
// The folder is "tarvex-rollback-" plus a random suffix in the user's private temporary folder
// (created exclusively, mode 0700). Its "files/" mirror the install folder's layout; its "lock"
// is held (flock) by the run that made it for as long as it lives, so a later run can tell a
// folder whose run was killed from one in use; its "plan" names the install folder and every
// path the extraction may touch. The plan exists only while extraction may have left the install
// folder half-updated: written once the copies are complete, removed once the new files are all
// in place. A folder found unlocked with a plan is an interrupted extraction, and the next run
// finishes its rollback; one without a plan never touched the install folder.
// Thread rules: the functions run on the update task; the progress callback is called on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"
#include "tarvex_updater/entry_plan.hpp"
#include "tarvex_updater/updater_log.hpp"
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
  // Folders new to the install folder (relative), each after its parent.
  std::vector<std::filesystem::path> createdDirs;
  FileDescriptor lock{-1};  // the folder's lock, held while this run owns it
};

// (files copied so far, files to copy, relative path just copied)
using BackupProgress =
    std::function<void(std::size_t done, std::size_t total, const std::filesystem::path& rel)>;

// Copies every existing target of the archive's file entries into a new rollback folder and
// writes its plan. On failure no rollback folder is left and the install folder was never
// touched.
[[nodiscard]] Result<RollbackPlan> prepareBackup(const ZipReader& reader,
                                                 const std::filesystem::path& installDir,
                                                 const BackupProgress& progress,
                                                 const FileWork& work);

// The new files are all in place: the plan goes, so that a run killed from here on is not
// rolled back by the next one (the in-memory plan still serves this run's own rollback).
void settleBackup(const RollbackPlan& plan);

// Copies the backed-up files back, deletes the files the archive added and then the folders it
// added (those left empty); goes on after failures and returns the first. A path that cannot
// exist (gone, or a name too long to have been written) is no failure. A plan without a folder
// restores nothing.
[[nodiscard]] Status restoreBackup(const RollbackPlan& plan,
                                   const std::filesystem::path& installDir, const FileWork& work);

// Removes the rollback folder with everything in it (failures ignored) and lets its lock go.
void cleanupBackup(RollbackPlan& plan);

// Finishes what killed runs left in the private temporary folder: an interrupted extraction is
// rolled back from its folder's plan and the folder removed; a folder without a plan is removed.
// Folders whose lock is held by a live run are left alone. Each finished rollback is logged to
// `log` and to the log of the run that was interrupted. How many rollbacks were finished.
std::size_t finishInterruptedRollbacks(const UpdaterLog& log, const FileWork& work);

}  // namespace tarvex::updater
