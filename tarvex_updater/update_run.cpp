/*
 * Carries one update through three reported stages: checking the package, backing up the files it
 * will replace, and copying in the new ones before starting the program. A single object holds the
 * request, the screen, the log and the rollback plan for the whole run. Until that plan exists, a
 * failure only reports, pauses and returns; once it does, a failure goes through the rollback,
 * which tries to restore the old files and starts the program again. Both ways of failing give the
 * same exit code, and the backup is dropped only after the new program passed its start check or
 * the restore succeeded.
 */
#include "tarvex_updater/update_run.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/printf.h>

#include "tarvex_updater/archive_file.hpp"
#include "tarvex_updater/backup.hpp"
#include "tarvex_updater/extract.hpp"
#include "tarvex_updater/processes.hpp"
#include "tarvex_updater/zip_reader.hpp"

namespace tarvex::updater {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kWaitPoll{300};
constexpr milliseconds kWaitLimit{90000};
constexpr milliseconds kAfterWait{600};
constexpr milliseconds kFailurePause{2000};
constexpr milliseconds kEndPause{700};

constexpr std::string_view kInstallFailed = "설치 실패";
constexpr std::string_view kStartFailed = "실행 실패";
constexpr std::string_view kStartCheckFailed = "실행 확인 실패";

// For the detail line only: an entry sub\a.txt is shown as sub/a.txt, while the real name and path
// stay as they are.
std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Rounds down, so 1 of 3 gives 33. With nothing to do it answers 100, which also keeps the
// division away from zero.
int percentOf(std::size_t done, std::size_t total) {
  return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

class Run {
 public:
  Run(const UpdateRequest& request, ProgressReporter& progress, const UpdaterLog& log,
      const Pause& pause)
      : request_(request),
        ui_(progress),
        log_(log),
        pause_(pause),
        work_{request.runningUpdater, request.launchPath, pause, log.app(), log.file()} {}

  int operator()();

 private:
  // A failure before the backup: the install folder was not touched.
  int stopEarly(std::string_view status, std::string_view detail) {
    ui_.SetStatus(status);
    ui_.SetDetail(detail);
    pause_(kFailurePause);
    return kExitFailed;
  }
  int failAndRollBack(std::string_view title, std::string_view detail, const Error& error);

  const UpdateRequest& request_;
  ProgressReporter& ui_;
  const UpdaterLog& log_;
  const Pause& pause_;
  FileWork work_;
  // Empty until the backup succeeds; failAndRollBack reads it, so it must not be called earlier.
  RollbackPlan plan_;
};

int Run::operator()() {
  ui_.SetStage(1, 20);
  ui_.SetStatus("업데이트 패키지 확인 중…");
  ui_.SetDetail(request_.displayName);
  // A run killed halfway left an install that is neither version; it is put back first.
  (void)finishInterruptedRollbacks(log_, work_);

  if (request_.waitPid > 0) {
    logf(log_, "waiting for pid %d...", request_.waitPid);
    if (auto waited = waitForProcessExit(request_.waitPid, kWaitLimit, kWaitPoll, pause_);
        !waited) {
      logf(log_, "wait-pid failed: %s", waited.error().message);
      return stopEarly("종료 대기 실패", waited.error().message);
    }
    pause_(kAfterWait);
  }

  ui_.SetStage(1, 55);
  auto archive = ArchiveFile::open(request_.zip);
  // An archive that cannot be opened and one that does not look like a zip end with the same text.
  // The first test must stay first, because the second reads the opened file.
  if (!archive || !looksLikeZip(*archive)) {
    logf(log_, "not a zip: %s", request_.zip.string());
    return stopEarly("검증 실패", "zip 형식만 설치합니다");
  }
  if (auto checked = verifyUpdateChecksum(*archive, request_.checksum); !checked) {
    logf(log_, "checksum verify failed: %s", checked.error().message);
    return stopEarly("검증 실패", checked.error().message);
  }
  logf(log_, "checksum ok");
  ui_.SetStage(1, 100);
  ui_.SetStatus("업데이트 패키지 준비 완료");

  ui_.SetStage(2, 5);
  ui_.SetStatus("기존 파일 정리 중…");
  ui_.SetDetail("복원용 안전 복사");
  auto reader = ZipReader::open(*archive);
  // A reader that failed to open passes its error on as a failed plan, so one check below handles
  // both, and a broken zip is reported as a failed backup.
  auto plan = reader ? prepareBackup(
                           *reader, request_.installDir,
                           [&](std::size_t done, std::size_t total, const fs::path& rel) {
                             ui_.SetStage(2, percentOf(done, total));
                             ui_.SetDetail(withSlashes(rel.string()));
                           },
                           work_)
                     : Result<RollbackPlan>(std::unexpected(reader.error()));
  if (!plan) {
    logf(log_, "backup failed: %s", plan.error().message);
    return stopEarly("기존 파일 정리 실패", plan.error().message);
  }
  plan_ = *std::move(plan);
  ui_.SetStage(2, 100);
  logf(log_, "backup ready: %d files, %d new paths → %s", plan_.backedUp.size(),
       plan_.created.size(), plan_.backupDir.string());

  ui_.SetStage(3, 0);
  ui_.SetStatus("새 파일 복사 중…");
  logf(log_, "extract %s -> %s", request_.zip.string(), request_.installDir.string());
  auto extracted = extractZip(
      *reader, request_.installDir,
      [&](std::size_t index, std::size_t total, std::string_view name) {
        ui_.SetStage(3, percentOf(index, total));
        ui_.SetStatus(fmt::sprintf("새 파일 복사 중… (%d/%d)", index, total));
        ui_.SetDetail(withSlashes(std::string(name)));
      },
      work_);
  if (!extracted)
    return failAndRollBack(kInstallFailed, extracted.error().message, extracted.error());
  settleBackup(plan_);

  ui_.SetStage(3, 100);
  ui_.SetStatus("프로그램 시작 중…");
  ui_.SetDetail(request_.launchPath.filename().string());
  logf(log_, "launch %s", request_.launchPath.string());
  auto pid = startDetached(request_.launchPath, {}, request_.installDir, ChildOutput::kDiscard);
  if (!pid) return failAndRollBack(kStartFailed, pid.error().message, pid.error());
  if (auto ready = waitForProcessReady(*pid, ReadyCheck{}, pause_); !ready) {
    return failAndRollBack(kStartCheckFailed, ready.error().message, ready.error());
  }

  // Not earlier: both start failures above still need the copies to restore the old files.
  cleanupBackup(plan_);
  if (!request_.keepZip) {
    // An archive that cannot be removed does not turn a finished update into a failure.
    std::error_code ignored;
    fs::remove(request_.zip, ignored);
  }
  ui_.SetStatus("업데이트 완료");
  ui_.SetDetail("프로그램을 시작합니다");
  logf(log_, "done");
  pause_(kEndPause);
  return kExitDone;
}

int Run::failAndRollBack(std::string_view title, std::string_view detail, const Error& error) {
  logf(log_, "%s: %s", std::string(title), error.message);
  ui_.SetStatus("이전 버전으로 복원 중…");
  ui_.SetDetail(detail);
  // When the restore fails the backup is not cleaned up here, and the program is started all the
  // same with whatever files are in place.
  if (auto restored = restoreBackup(plan_, request_.installDir, work_); !restored) {
    logf(log_, "rollback failed: %s", restored.error().message);
    ui_.SetStatus("복원 실패 — 프로그램 재실행 시도");
    ui_.SetDetail(restored.error().message);
  } else {
    cleanupBackup(plan_);
    logf(log_, "rollback ok");
    ui_.SetStatus(std::string(title) + " — 이전 버전으로 복원됨");
    ui_.SetDetail(detail);
  }
  // This start is not followed by a ready check. Its outcome is the last detail shown and replaces
  // the one set above, while the status with the restore's result stays.
  if (auto relaunched =
          startDetached(request_.launchPath, {}, request_.installDir, ChildOutput::kDiscard);
      !relaunched) {
    logf(log_, "relaunch after failure failed: %s", relaunched.error().message);
    ui_.SetDetail("자동 재실행 실패: " + relaunched.error().message);
  } else {
    ui_.SetDetail("프로그램을 다시 실행합니다");
  }
  pause_(kFailurePause);
  return kExitFailed;
}

}  // namespace

int runUpdate(const UpdateRequest& request, ProgressReporter& progress, const UpdaterLog& log,
              const Pause& pause) {
  return Run(request, progress, log, pause)();
}

}  // namespace tarvex::updater
