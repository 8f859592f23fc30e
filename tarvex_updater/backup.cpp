/*
 * Makes an extraction reversible. prepareBackup sorts the archive's targets into paths that exist
 * and paths that are new, copies the existing ones aside and stores both lists in the plan file;
 * restoreBackup undoes an extraction from those lists. finishInterruptedRollbacks reads the same
 * lists back with readPlan and runs the same restore for a run that died. The order is
 * prepareBackup, extraction, then settleBackup on success or restoreBackup on failure, and
 * cleanupBackup last. RollbackPlan carries the lock through all of it, which keeps other runs off
 * the folder.
 */
#include "tarvex_updater/backup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/temp_dir.hpp"
#include "tarvex_updater/file_write.hpp"
#include "tarvex_updater/safe_join.hpp"
#include "tarvex_updater/system_failure.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFilesFolder = "files";
constexpr const char* kLockName = "lock";
constexpr const char* kPlanName = "plan";
// readPlan accepts this exact first line and nothing else, so a changed record format needs a
// changed line here, or old plans would be read by the new rules.
constexpr std::string_view kPlanMagic = "tarvex-rollback-plan 1";
// A folder without a lock file was made by a run killed between making it and locking it, or is
// being made right now; only an old one is taken for the former.
constexpr auto kUnlockedFolderAge = std::chrono::hours(1);

RetryPolicy copyRetry(const FileWork& work) {
  return {kOpenAttempts, kCopyRetryPause, work.pause};
}

fs::path filesOf(const RollbackPlan& plan) {
  return plan.backupDir / kFilesFolder;
}

// A path that cannot be there: nothing to remove.
bool neverThere(int error) {
  return error == ENOENT || error == ENAMETOOLONG || error == ENOTDIR;
}

// Folders on the way to `rel` (its parents, and `rel` itself for a folder entry) that do not
// exist yet, parents first.
void addMissingFolders(const fs::path& root, const fs::path& rel, bool isFolder,
                       std::set<fs::path>& seen, std::vector<fs::path>& out) {
  // With "lib" present and "lib/a" missing, "lib/a/x" adds just "lib/a", and a later "lib/a/y"
  // finds it in `seen`. The walk goes from the root down, which gives the parents-first order that
  // restoreBackup reverses.
  fs::path prefix;
  const fs::path folder = isFolder ? rel : rel.parent_path();
  for (const fs::path& part : folder) {
    if (part.empty() || part == ".") continue;
    prefix /= part;
    if (seen.contains(prefix)) continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link in this place counts as existing and is not
    // listed for removal.
    if (::lstat((root / prefix).c_str(), &st) == 0) continue;
    seen.insert(prefix);
    out.push_back(prefix);
  }
}

// The plan file: the magic line, then one record per line pair, "<kind> <byte length>" and the
// bytes, so that no name can break the format.
void putRecord(std::string& out, std::string_view kind, std::string_view value) {
  // "backup" with "lib/a.so" becomes "backup 8", a newline, the 8 bytes and a closing newline. The
  // length counts bytes, so a name holding a newline or a space is read back whole.
  out += fmt::format("{} {}\n", kind, value.size());
  out += value;
  out += '\n';
}

Status writePlan(const RollbackPlan& plan, const fs::path& root, const FileWork& work) {
  std::string text(kPlanMagic);
  text += '\n';
  putRecord(text, "install", root.string());
  putRecord(text, "app", work.logApp);
  putRecord(text, "log", work.logFile.string());
  for (const fs::path& rel : plan.backedUp) putRecord(text, "backup", rel.string());
  for (const fs::path& rel : plan.created) putRecord(text, "created", rel.string());
  for (const fs::path& rel : plan.createdDirs) putRecord(text, "dir", rel.string());
  const fs::path target = plan.backupDir / kPlanName;
  // The plan is what a later run relies on after this one dies, hence the flush to disk. It gets a
  // single attempt, unlike the file copies, which use copyRetry.
  return replaceFile(target, RetryPolicy{1, {}, work.pause}, Durability::kFlushToDisk,
                     [&](int fd) -> Result<mode_t> {
                       if (auto st = writeAll(fd, text.data(), text.size()); !st) {
                         return std::unexpected(st.error());
                       }
                       return mode_t{0600};
                     });
}

// What readPlan recovers from disk. plan.backupDir and plan.lock stay unset here;
// finishInterruptedRollbacks fills them in before it restores.
struct ReadPlan {
  fs::path installDir;
  std::string app;
  fs::path logFile;
  RollbackPlan plan;
};

std::optional<ReadPlan> readPlan(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The newline belongs to the check, so a longer first line that merely begins with the magic
  // text is refused.
  if (!text.starts_with(std::string(kPlanMagic) + "\n")) return std::nullopt;
  ReadPlan read;
  size_t at = kPlanMagic.size() + 1;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t eol = text.find('\n', at);
    // The space has to come before the end of the line; one found later belongs to the value or to
    // another record.
    if (space == std::string::npos || eol == std::string::npos || space > eol) return std::nullopt;
    const std::string kind = text.substr(at, space - at);
    size_t length = 0;
    try {
      length = std::stoul(text.substr(space + 1, eol - space - 1));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // For "backup 8" at offset 0, eol is 8, the value fills 9 to 16, and the closing newline must
    // sit at 17. A plan cut off inside a value fails here and is refused as a whole.
    if (eol + 1 + length >= text.size() || text[eol + 1 + length] != '\n') return std::nullopt;
    const std::string value = text.substr(eol + 1, length);
    // Skips the header's newline, the value and its closing newline: 8 + 2 + 8 = 18 in the example
    // above.
    at = eol + 2 + length;
    if (kind == "install") {
      read.installDir = value;
    } else if (kind == "app") {
      read.app = value;
    } else if (kind == "log") {
      read.logFile = value;
    } else if (kind == "backup") {
      read.plan.backedUp.emplace_back(value);
    } else if (kind == "created") {
      read.plan.created.emplace_back(value);
    } else if (kind == "dir") {
      // Appending keeps the stored order, so the folders come back parents first, as restoreBackup
      // expects.
      read.plan.createdDirs.emplace_back(value);
    } else {
      return std::nullopt;
    }
  }
  // Every relative path must stay below the install folder, as the run that wrote them placed
  // them: a plan altered since is not followed.
  if (!read.installDir.is_absolute()) return std::nullopt;
  for (const auto* list : {&read.plan.backedUp, &read.plan.created, &read.plan.createdDirs}) {
    for (const fs::path& rel : *list) {
      if (!safeJoin(read.installDir, rel.string())) return std::nullopt;
    }
  }
  return read;
}

bool olderThan(const fs::path& path, std::chrono::seconds age) {
  struct stat st {};
  // A folder whose age cannot be read counts as young, so the caller leaves it alone.
  if (::lstat(path.c_str(), &st) != 0) return false;
  return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime) >
         age;
}

}  // namespace

Result<RollbackPlan> prepareBackup(const ZipReader& reader, const fs::path& installDir,
                                   const BackupProgress& progress, const FileWork& work) {
  std::error_code ec;
  // The plan must hold an absolute install path: readPlan refuses a relative one, and a later run
  // may start in another working directory.
  const fs::path root = fs::absolute(installDir, ec);
  if (ec) return fail(fileErrorKind(ec), ec.message());
  // Placing the entries comes before any folder is made, so an archive refused here leaves nothing
  // to clean up.
  auto placed = placeEntries(reader, root, work.runningUpdater);
  if (!placed) return std::unexpected(placed.error());
  auto folder = TempDir::create(kRollbackPrefix);
  if (!folder) return std::unexpected(folder.error());

  RollbackPlan plan;
  plan.backupDir = folder->path();
  // O_EXCL insists on a new lock file. O_CLOEXEC matters because a flock belongs to the open file:
  // a program started from here would otherwise inherit it and keep the folder locked after this
  // run ends.
  plan.lock = FileDescriptor(::open((plan.backupDir / kLockName).c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!plan.lock.valid() || ::flock(plan.lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return systemFailure(errno, plan.backupDir, "lock");
  }
  std::set<fs::path> seenDirs;
  for (const PlacedEntry& item : *placed) {
    addMissingFolders(root, item.relative, item.entry->kind == EntryKind::kFolder, seenDirs,
                      plan.createdDirs);
    // The running updater's own file goes into neither list, so a restore neither overwrites nor
    // deletes it. Its missing parent folders were still recorded above.
    if (item.entry->kind != EntryKind::kFile || item.isRunningUpdater) continue;
    struct stat st {};
    // This has to be asked before extraction, because afterwards an added file looks the same as a
    // replaced one.
    if (::lstat(item.target.c_str(), &st) == 0) {
      plan.backedUp.push_back(item.relative);
    } else {
      plan.created.push_back(item.relative);
    }
  }
  const RetryPolicy retry = copyRetry(work);
  // Copies keep their relative path below "files", which is how restoreBackup finds them again.
  // The callback runs after each finished copy, so with three files it reports 1, 2 and 3 of 3.
  for (std::size_t i = 0; i < plan.backedUp.size(); ++i) {
    const fs::path& rel = plan.backedUp[i];
    if (auto copied = copyFile(root / rel, filesOf(plan) / rel, retry); !copied) {
      return fail(copied.error().kind,
                  fmt::sprintf(kBackupFailedFormat, rel.string(), copied.error().message));
    }
    if (progress) progress(i + 1, plan.backedUp.size(), rel);
  }
  // Written last: a plan next to incomplete copies would make a later run restore from them, while
  // a folder without a plan is simply discarded.
  if (auto written = writePlan(plan, root, work); !written) {
    return fail(written.error().kind,
                fmt::sprintf(kBackupFailedFormat, kPlanName, written.error().message));
  }
  // From here on the plan owns the folder.
  folder->release();
  return plan;
}

void settleBackup(const RollbackPlan& plan) {
  if (plan.backupDir.empty()) return;
  ::unlink((plan.backupDir / kPlanName).c_str());
}

Status restoreBackup(const RollbackPlan& plan, const fs::path& installDir, const FileWork& work) {
  if (plan.backupDir.empty()) return ok();
  std::error_code ec;
  const fs::path root = fs::absolute(installDir, ec);
  if (ec) return fail(fileErrorKind(ec), ec.message());
  const RetryPolicy retry = copyRetry(work);
  // Holds the first failure. The later steps still run, so one file that cannot be restored does
  // not keep the others from being put back.
  Status kept = ok();
  for (const fs::path& rel : plan.backedUp) {
    auto copied = copyFile(filesOf(plan) / rel, root / rel, retry);
    if (!copied && kept) {
      kept = fail(copied.error().kind,
                  fmt::sprintf(kRestoreFailedFormat, rel.string(), copied.error().message));
    }
  }
  // Files go before folders, since rmdir removes a folder only when it is empty.
  for (const fs::path& rel : plan.created) {
    const fs::path target = root / rel;
    if (::unlink(target.c_str()) == 0) continue;
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    if (!neverThere(error) && kept) {
      kept = fail(errnoKind(error),
                  fmt::sprintf(kRemoveNewFileFormat, rel.string(), std::strerror(error)));
    }
  }
  // Deepest first; a folder that holds something else than the update put there stays.
  for (auto it = plan.createdDirs.rbegin(); it != plan.createdDirs.rend(); ++it) {
    (void)::rmdir((root / *it).c_str());
  }
  return kept;
}

void cleanupBackup(RollbackPlan& plan) {
  if (plan.backupDir.empty()) return;
  std::error_code ec;
  // The lock is let go only after the removal, so no other run can lock the folder and start a
  // rollback while it is being taken apart.
  fs::remove_all(plan.backupDir, ec);
  // An empty path marks the plan as spent: settleBackup, restoreBackup and another cleanupBackup
  // then return without doing anything.
  plan.backupDir.clear();
  (void)plan.lock.close();
}

std::size_t finishInterruptedRollbacks(const UpdaterLog& log, const FileWork& work) {
  auto temp = privateTempRoot();
  if (!temp) return 0;
  // Collected first, because the loop below deletes folders and the directory should not change
  // while it is being listed.
  std::vector<fs::path> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*temp, ec)) {
    if (!entry.path().filename().string().starts_with(kRollbackPrefix)) continue;
    // is_directory follows links, so the second test is what keeps a link to a folder out.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::size_t finished = 0;
  for (const fs::path& folder : folders) {
    // Opened without O_CREAT, so a missing lock shows up as ENOENT instead of being created here.
    FileDescriptor lock(::open((folder / kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.valid()) {
      if (errno == ENOENT && olderThan(folder, kUnlockedFolderAge)) fs::remove_all(folder, ec);
      continue;
    }
    // The kernel drops a flock when its last holder exits, even a killed one, so getting the lock
    // shows that the run is gone. LOCK_NB keeps a live run from stalling this loop.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is alive
    auto read = readPlan(folder / kPlanName);
    if (!read) {
      std::error_code planMissing;
      // readPlan gives the same empty answer for a missing plan and for a damaged one. Only a
      // missing one lets the folder go; a damaged one may sit beside the sole copies of replaced
      // files.
      if (!fs::exists(folder / kPlanName, planMissing)) {
        // The run was killed before extracting: the install folder was never touched.
        fs::remove_all(folder, ec);
      } else {
        logf(log, "rollback plan unreadable, left in place: %s", folder.string());
      }
      continue;
    }
    RollbackPlan plan = std::move(read->plan);
    plan.backupDir = folder;
    // Handing the lock to the plan keeps it held through the restore and lets cleanupBackup close
    // it.
    plan.lock = std::move(lock);
    const UpdaterLog interrupted(read->app, read->logFile, nullptr);
    auto restored = restoreBackup(plan, read->installDir, work);
    if (!restored) {
      const std::string text = fmt::sprintf("interrupted update: rollback from %s failed: %s",
                                            folder.string(), restored.error().message);
      log.line(text);
      if (!read->logFile.empty()) interrupted.line(text);
      // Leaves before cleanupBackup, so copies and plan stay on disk and a later run can try
      // again.
      continue;
    }
    cleanupBackup(plan);
    // Uses `folder`, because cleanupBackup has just cleared plan.backupDir.
    const std::string text = fmt::sprintf("interrupted update: rollback of %s finished from %s",
                                          read->installDir.string(), folder.string());
    log.line(text);
    if (!read->logFile.empty()) interrupted.line(text);
    ++finished;
  }
  return finished;
}

}  // namespace tarvex::updater
