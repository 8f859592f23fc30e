// The update run on bad input (in this process, without pauses), and the program end to end with
// a fake program to launch.
#include "tarvex_updater/update_run.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarvex_updater/archive_file.hpp"
#include "tarvex_updater/backup.hpp"
#include "tarvex_updater/extract.hpp"
#include "tarvex_updater/test_support.hpp"

// Handed to the spawned updater as it is, so the TMPDIR that TestFolder set reaches it and both
// use the same private temporary folder.
extern char** environ;

namespace tarvex::updater {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::TestEntry;
using testing::TestFolder;
using testing::writeFile;

// What a reporter was last told, and every status in order.
class RecordingProgress final : public ProgressReporter {
 public:
  void SetDetail(std::string_view text) override { detail = text; }
  void SetProgress(int) override {}
  void SetStage(int stage, int percent) override { stages[stage] = percent; }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }

  std::string detail;
  std::map<int, int> stages;
  std::vector<std::string> statuses;
};

// Gives an empty string when the file cannot be opened or hashed. A readable file has a checksum
// whether it is a zip or not, so a bad archive can still pass the checksum step.
std::string sha256Of(const fs::path& path) {
  auto file = ArchiveFile::open(path);
  return file ? fileSHA256(*file).value_or("") : "";
}

// Every file under `dir` with its bytes, for before/after comparisons.
std::map<std::string, std::string> snapshotTree(const fs::path& dir) {
  // Folders are left out, so one that stays behind empty makes no difference here; snapshotAll is
  // the one that sees it.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = fileBytes(entry.path());
    }
  }
  return files;
}

// Every entry under `dir`: folders as "name/", links as "name -> target", files with their bytes.
std::map<std::string, std::string> snapshotAll(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(entry.path(), dir).string();
    // Links are asked for first because is_directory follows them: a link to a folder would
    // otherwise be listed as a folder. The iterator does not descend into linked folders, so files
    // behind a link do not appear here.
    if (entry.is_symlink()) {
      all[rel] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      all[rel + "/"] = "";
    } else {
      all[rel] = fileBytes(entry.path());
    }
  }
  return all;
}

class UpdateRun : public ::testing::Test {
 protected:
  // Also called by hand in the rollback table to rebuild the install folder between rows, so it
  // must work more than once in one test.
  void SetUp() override {
    writeFile(install / "app.sh", "#!/bin/sh\nexit 0\n");
    ::chmod((install / "app.sh").c_str(), 0755);
    writeFile(install / "data.txt", "old data");
  }

  // The checksum is taken from the archive as it is at the call, so the archive has to be written
  // first. waitPid stays 0, which leaves out the wait and its pause.
  UpdateRequest request() const {
    UpdateRequest r;
    r.zip = zip;
    r.installDir = install;
    r.launchPath = install / "app.sh";
    r.checksum = sha256Of(zip);
    r.displayName = "앱";
    return r;
  }

  TestFolder folder;
  fs::path install = folder.root() / "install";
  fs::path zip = folder.root() / "update.zip";
  fs::path logFile = folder.root() / "updater.log";
};

TEST_F(UpdateRun, BadArchivesStopBeforeTheInstallFolderIsTouched) {
  const std::string good = testing::zipBytes({{.name = "data.txt", .data = "new data"}});
  writeFile(zip, good);
  const std::string goodChecksum = sha256Of(zip);
  struct Case {
    const char* label;
    std::string bytes;
    std::string checksum;  // empty: the archive's own
    std::string status;
    std::string detail;
  };
  // The tampered archive only has its last byte changed, so it still begins like a zip and falls
  // at the checksum. The truncated one carries its own checksum and falls later, when the reader
  // finds no end record. In the last two rows a good data.txt stands before the bad entry, so an
  // unchanged install shows that nothing was written before the bad one was found. The name
  // sub\..\..\e goes one folder down and two up, which ends outside the install folder.
  const Case cases[] = {
      {"not PK", "MZ this is no archive", "", "검증 실패", "zip 형식만 설치합니다"},
      {"tampered after the checksum was taken", good.substr(0, good.size() - 1) + "X", goodChecksum,
       "검증 실패", "checksum mismatch"},
      {"truncated", good.substr(0, good.size() / 2), "", "기존 파일 정리 실패",
       "zip: not a valid zip archive"},
      {"climbs out", testing::zipBytes({{.name = "../evil.txt", .data = "x"}}), "",
       "기존 파일 정리 실패", "illegal path in zip: ../evil.txt"},
      {"absolute", testing::zipBytes({{.name = "/tmp/evil.txt", .data = "x"}}), "",
       "기존 파일 정리 실패", "illegal path in zip: /tmp/evil.txt"},
      {"backslash trick",
       testing::zipBytes(
           {{.name = "data.txt", .data = "x"}, {.name = "sub\\..\\..\\e", .data = "x"}}),
       "", "기존 파일 정리 실패", "illegal path in zip: sub\\..\\..\\e"},
      {"link entry",
       testing::zipBytes({{.name = "data.txt", .data = "x"},
                          {.name = "passwd", .data = "/etc/passwd", .unixMode = S_IFLNK | 0777}}),
       "", "기존 파일 정리 실패", "illegal entry type in zip: passwd"},
  };
  const auto before = snapshotTree(install);
  for (const Case& c : cases) {
    writeFile(zip, c.bytes);
    UpdateRequest r = request();
    if (!c.checksum.empty()) r.checksum = c.checksum;
    RecordingProgress progress;
    const UpdaterLog log("앱", logFile, nullptr);
    int pauses = 0;
    EXPECT_EQ(runUpdate(r, progress, log, [&](std::chrono::milliseconds) { ++pauses; }),
              kExitFailed)
        << c.label;
    ASSERT_FALSE(progress.statuses.empty());
    EXPECT_EQ(progress.statuses.back(), c.status) << c.label;
    EXPECT_EQ(progress.detail, c.detail) << c.label;
    EXPECT_EQ(pauses, 1) << c.label << ": the failure stays on screen once";
    EXPECT_EQ(snapshotTree(install), before) << c.label;
    EXPECT_EQ(fileBytes(zip), c.bytes) << c.label << ": the archive is kept";
    EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0) << c.label;
  }
  const std::string logged = fileBytes(logFile);
  EXPECT_NE(logged.find("TarvexUpdater[앱]: not a zip: " + zip.string() + "\n"), std::string::npos);
  EXPECT_NE(logged.find("TarvexUpdater[앱]: checksum verify failed: checksum mismatch\n"),
            std::string::npos);
  EXPECT_NE(logged.find("TarvexUpdater[앱]: backup failed: illegal entry type in zip: passwd\n"),
            std::string::npos);
}

TEST_F(UpdateRun, DamagedEntryAfterTheBackupIsRolledBack) {
  std::string bytes = testing::zipBytes({{.name = "new.txt", .data = "added"},
                                         {.name = "data.txt", .data = "new data"},
                                         {.name = "broken.bin", .data = "damaged entry"}});
  // The third entry's data follows the first two local records.
  const std::size_t third = (30 + 7 + 5) + (30 + 8 + 8) + 30 + 10;
  // The offset is 42 + 46 + 40 = 128, where the text "damaged entry" begins uncompressed; index
  // 130 turns its m into l. The lengths and the recorded CRC stay, so only the entry's own CRC
  // check can notice. The archive checksum is taken after this change and still matches.
  bytes[third + 2] ^= 0x01;
  writeFile(zip, bytes);
  const auto before = snapshotTree(install);
  RecordingProgress progress;
  const UpdaterLog log("앱", logFile, nullptr);
  // The uppercase checksum still matches.
  UpdateRequest r = request();
  std::transform(r.checksum.begin(), r.checksum.end(), r.checksum.begin(), ::toupper);
  EXPECT_EQ(runUpdate(r, progress, log, [](std::chrono::milliseconds) {}), kExitFailed);
  EXPECT_EQ(progress.statuses.back(), "설치 실패 — 이전 버전으로 복원됨");
  EXPECT_EQ(progress.detail, "프로그램을 다시 실행합니다");
  EXPECT_EQ(snapshotTree(install), before);
  EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0);
  EXPECT_TRUE(fs::exists(zip));
  const std::string logged = fileBytes(logFile);
  // Only data.txt was there before, so it is the one file backed up; new.txt and broken.bin are
  // the two new paths. app.sh is not in the archive and is not counted.
  EXPECT_NE(logged.find("backup ready: 1 files, 2 new paths → "), std::string::npos);
  EXPECT_NE(logged.find("설치 실패: write " + (install / "broken.bin").string() + ": CRC error"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("rollback ok"), std::string::npos);
}

// What a failed or killed run leaves, as a table of archives and install trees. A killed run is
// made here as kill -9 leaves it: backed up, extracted partway, its lock gone with its process.
TEST_F(UpdateRun, RollbacksLeaveTheInstallAsItWasAndNothingOutsideIt) {
  const fs::path outside = folder.root() / "outside";
  // 304 bytes, more than the 255 that common Linux file systems allow for one name. The backup
  // step accepts the entry and extraction then fails on it, so the rollback meets a planned path
  // that could never exist.
  const std::string longName = std::string(300, 'n') + ".txt";
  const TestEntry broken{.name = "broken.bin", .data = "damaged entry"};
  // How the install looks before the run under test: untouched, or changed by an earlier run whose
  // rollback folder is still there. The last two differ only in whether that run's lock is still
  // held.
  enum class Before { nothing, killedRun, liveRun };
  struct Case {
    const char* label;
    std::vector<TestEntry> entries;
    Before before = Before::nothing;
    bool linkedLib = false;  // the install's lib/ is a link to a folder outside
    std::string status;
    std::string detail;  // checked when not empty
    std::string logged;  // a line the log must hold
  };
  const std::string installed = "설치 실패 — 이전 버전으로 복원됨";
  // The first row compares folders too, so fresh/ and fresh/dir/ have to disappear along with the
  // file in them. In the linked row data.txt comes first and must still be old, since the link is
  // found before extraction. The killed row ends with a failed zip check, yet its install must be
  // restored, because interrupted rollbacks are finished before the archive is looked at.
  const Case cases[] = {
      {"new folders go with the rollback",
       {{.name = "fresh/", .unixMode = S_IFDIR | 0755},
        {.name = "fresh/dir/", .unixMode = S_IFDIR | 0755},
        {.name = "fresh/dir/a.txt", .data = "a"},
        {.name = "data.txt", .data = "new data"},
        broken},
       Before::nothing,
       false,
       installed,
       "",
       "rollback ok"},
      {"an entry under a linked folder is refused before anything is written",
       {{.name = "data.txt", .data = "new data"}, {.name = "lib/evil.so", .data = "evil"}},
       Before::nothing,
       true,
       "기존 파일 정리 실패",
       "illegal path in zip: lib/evil.so (the install folder's lib is a link)",
       ""},
      {"a name too long to write is no rollback failure",
       {{.name = "data.txt", .data = "new data"}, {.name = longName, .data = "x"}},
       Before::nothing,
       false,
       installed,
       "",
       "rollback ok"},
      {"a killed run is rolled back by the next one",
       {{.name = "fresh/dir/a.txt", .data = "a"}, {.name = "data.txt", .data = "new data"}},
       Before::killedRun,
       false,
       "검증 실패",
       "zip 형식만 설치합니다",
       "interrupted update: rollback of " + install.string() + " finished from "},
      {"a live run's rollback folder is left alone",
       {{.name = "data.txt", .data = "new data"}},
       Before::liveRun,
       false,
       "검증 실패",
       "zip 형식만 설치합니다",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts from a fresh install, outside folder and log. Removing the install drops the
    // previous row's lib link, not the folder it points to. The log must be new because the checks
    // below search all of it, once for a text that must be absent.
    fs::remove_all(install);
    fs::remove_all(outside);
    fs::remove(logFile);
    SetUp();
    writeFile(outside / "keep.so", "outside");
    if (c.linkedLib) fs::create_directory_symlink(outside, install / "lib");
    const auto before = snapshotAll(install);
    const auto outsideBefore = snapshotAll(outside);
    writeFile(zip, testing::zipBytes(c.entries));
    if (!c.entries.empty() && c.entries.back().name == "broken.bin") {
      std::string bytes = fileBytes(zip);
      // Flips the first byte of the stored data, d to e. The search finds it because test entries
      // are stored uncompressed by default, and the text occurs nowhere else in the archive.
      bytes[bytes.find("damaged entry")] ^= 0x01;
      writeFile(zip, bytes);
    }

    // Lives outside the block below so that, in the live row, the earlier run's lock is still held
    // while runUpdate is at work.
    std::optional<RollbackPlan> earlier;
    if (c.before != Before::nothing) {
      auto file = ArchiveFile::open(zip);
      ASSERT_TRUE(file);
      auto reader = ZipReader::open(*file);
      ASSERT_TRUE(reader);
      const FileWork work{{}, {}, [](std::chrono::milliseconds) {}, "앱", logFile};
      auto plan = prepareBackup(*reader, install, nullptr, work);
      ASSERT_TRUE(plan) << plan.error().message;
      ASSERT_TRUE(extractZip(*reader, install, nullptr, work));
      ASSERT_NE(snapshotAll(install), before);
      earlier = std::move(*plan);
      // Giving up the lock is what makes the earlier run count as dead; its rollback folder stays
      // where it is.
      if (c.before == Before::killedRun) (void)earlier->lock.close();
      // This archive stops the run at its zip check, before any backup of its own, so a restored
      // install can only be the work of the interrupted rollback.
      writeFile(zip, "MZ the next run's archive is no zip");
    }

    RecordingProgress progress;
    const UpdaterLog log("앱", logFile, nullptr);
    EXPECT_EQ(runUpdate(request(), progress, log, [](std::chrono::milliseconds) {}), kExitFailed);
    ASSERT_FALSE(progress.statuses.empty());
    EXPECT_EQ(progress.statuses.back(), c.status);
    if (!c.detail.empty()) {
      EXPECT_EQ(progress.detail, c.detail);
    }
    const std::string logged = fileBytes(logFile);
    if (!c.logged.empty()) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    EXPECT_EQ(logged.find("rollback failed"), std::string::npos) << logged;
    EXPECT_EQ(snapshotAll(outside), outsideBefore);
    // The live run's files and folder must both remain. Its folder is then removed by hand, so the
    // count of zero below holds for every row.
    if (c.before == Before::liveRun) {
      EXPECT_NE(snapshotAll(install), before) << "the live run's work is not undone";
      EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 1);
      cleanupBackup(*earlier);
    } else {
      EXPECT_EQ(snapshotAll(install), before);
    }
    EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0);
  }
}

// --- the program itself -------------------------------------------------------------------

struct Outcome {
  int exitCode = -1;
  std::string output;
};

enum class Output { kRead, kClosedAtOnce };

// Runs the built updater to its end in workDir, with stdout and stderr in one pipe. With
// kClosedAtOnce the output stays empty and only the exit code comes back; it is -1 when a signal
// ended the process.
Outcome runUpdater(const std::vector<std::string>& args, const fs::path& workDir,
                   Output output = Output::kRead) {
  std::array<int, 2> pipeEnds{};
  EXPECT_EQ(::pipe(pipeEnds.data()), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  // The child must not keep a read end: with one open, its writes would never meet a closed pipe
  // in the kClosedAtOnce case.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // argv needs writable char pointers, so the arguments are copied; the pointers are taken only
  // after the insert, which may move the strings.
  std::vector<std::string> owned = args;
  owned.insert(owned.begin(), TARVEX_UPDATER_BIN);
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Without a display the window is not used either way; --no-ui says so explicitly below.
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  EXPECT_EQ(spawned, 0);
  if (output == Output::kClosedAtOnce) ::close(pipeEnds[0]);
  Outcome outcome;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  // Reads before waiting for the process: a child blocked on a full pipe would never exit. The
  // loop ends when no process holds the write end, which is why the parent closed its own copy
  // above.
  while (output == Output::kRead && (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
    outcome.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (output == Output::kRead) ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class UpdaterProgram : public UpdateRun {
 protected:
  std::vector<std::string> args(const fs::path& launch) const {
    return {"--app",          "타르벡스 PDF",   "--zip",         zip.string(), "--dir",
            install.string(), "--launch",       launch.string(), "--checksum", sha256Of(zip),
            "--log",          logFile.string(), "--no-ui"};
  }
  // app.sh is recorded as made by DOS with no Unix mode, so an executable launcher after the
  // update cannot owe its mode to the archive. plugins/new.txt has no entry for its folder, so
  // extraction has to create it.
  void writeUpdate(std::string_view launcherScript) {
    writeFile(zip, testing::zipBytes({{.name = "data.txt", .data = "new data"},
                                      {.name = "app.sh",
                                       .data = std::string(launcherScript),
                                       .unixMode = 0,
                                       .madeBy = testing::kMadeByDos},
                                      {.name = "plugins/new.txt", .data = "added"}}));
  }
};

TEST_F(UpdaterProgram, SuccessfulUpdateStartsTheProgramAndRemovesTheArchive) {
  for (const bool keepZip : {false, true}) {
    SCOPED_TRACE(keepZip ? "keep-zip" : "archive removed");
    // The new program proves it ran by leaving a mark, then stays up past the start check.
    const std::string script = "#!/bin/sh\necho started > started.mark\nsleep 3\n";
    writeUpdate(script);
    // The relative name is resolved against --dir and not the working directory: the updater runs
    // in folder.root(), where there is no app.sh.
    std::vector<std::string> a = args("app.sh");
    if (keepZip) a.push_back("--keep-zip");
    const Outcome outcome = runUpdater(a, folder.root());
    EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.output;
    EXPECT_EQ(fs::exists(zip), keepZip);
    EXPECT_EQ(fileBytes(install / "data.txt"), "new data");
    EXPECT_EQ(fileBytes(install / "app.sh"), script);
    EXPECT_EQ(testing::modeOf(install / "app.sh"), 0755u) << "the launch target is executable";
    // The script writes its mark to a relative path, so finding it here shows the program was
    // started in the install folder.
    EXPECT_EQ(fileBytes(install / "started.mark"), "started\n");
    EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0);
    EXPECT_NE(outcome.output.find("TarvexUpdater[타르벡스 PDF]: done\n"), std::string::npos)
        << outcome.output;
    fs::remove(install / "started.mark");
  }
  // Each log line is stamped with an RFC 3339 time.
  const std::string logged = fileBytes(logFile);
  ASSERT_GE(logged.size(), 26u);
  EXPECT_TRUE(logged[4] == '-' && logged[10] == 'T' && logged[13] == ':') << logged.substr(0, 30);
  EXPECT_EQ(testing::modeOf(logFile), 0600u);
}

TEST_F(UpdaterProgram, ProgramThatEndsAtOnceRollsBackAndStartsTheOldOne) {
  const auto before = snapshotTree(install);
  // The script can be started, so startDetached succeeds and only the ready check fails; that is
  // why the title is 실행 확인 실패 and not 실행 실패.
  writeUpdate("#!/bin/sh\nexit 3\n");
  const Outcome outcome = runUpdater(args(install / "app.sh"), folder.root());
  EXPECT_EQ(outcome.exitCode, kExitFailed) << outcome.output;
  EXPECT_NE(outcome.output.find("실행 확인 실패: 재실행된 프로그램이 바로 종료되었습니다"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("rollback ok"), std::string::npos);
  EXPECT_EQ(snapshotTree(install), before);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0);
}

TEST_F(UpdaterProgram, OutputNobodyReadsDoesNotStopTheUpdate) {
  // The program that started the updater has quit and its end of the pipe is gone.
  writeUpdate("#!/bin/sh\nsleep 3\n");
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; the exit
  // code would then be -1.
  const Outcome outcome = runUpdater(args("app.sh"), folder.root(), Output::kClosedAtOnce);
  EXPECT_EQ(outcome.exitCode, kExitDone);
  EXPECT_EQ(fileBytes(install / "data.txt"), "new data");
  EXPECT_NE(fileBytes(logFile).find("TarvexUpdater[타르벡스 PDF]: done\n"), std::string::npos);
}

// The program's start asks the updater to finish a killed run's rollback, nothing else.
TEST_F(UpdaterProgram, FinishRollbackPutsBackWhatAKilledRunLeft) {
  const auto before = snapshotAll(install);
  writeUpdate("#!/bin/sh\nsleep 3\n");
  {
    // The block ends the made-up run: leaving it closes the archive and drops the plan together
    // with its lock.
    auto file = ArchiveFile::open(zip);
    ASSERT_TRUE(file);
    auto reader = ZipReader::open(*file);
    ASSERT_TRUE(reader);
    const FileWork work{{}, {}, [](std::chrono::milliseconds) {}, "타르벡스 PDF", logFile};
    auto plan = prepareBackup(*reader, install, nullptr, work);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(extractZip(*reader, install, nullptr, work));
    plan->backupDir.clear();  // killed: the folder stays, the lock goes with the process
  }
  ASSERT_NE(snapshotAll(install), before);
  // No --dir, --app or --log is given, so the install path, the app name and the log file checked
  // below have to come from what the earlier run left behind; TMPDIR leads the updater to it.
  const Outcome outcome = runUpdater({"--finish-rollback", "--no-ui"}, folder.root());
  EXPECT_EQ(outcome.exitCode, kExitDone) << outcome.output;
  EXPECT_NE(outcome.output.find("interrupted update: rollback of " + install.string()),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(snapshotAll(install), before);
  EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 0);
  EXPECT_NE(fileBytes(logFile).find("TarvexUpdater[타르벡스 PDF]: interrupted update: rollback"),
            std::string::npos)
      << "the interrupted run's log says so too";
}

TEST_F(UpdaterProgram, UsageAndUnreadableCommandLines) {
  const Outcome none = runUpdater({}, folder.root());
  EXPECT_EQ(none.exitCode, kExitUsage);
  EXPECT_NE(none.output.find("TarvexUpdater: usage: TarvexUpdater --zip <path>"),
            std::string::npos);
  // The three paths are present, so the checksum of one space is what makes this a usage error:
  // blank counts as missing.
  const Outcome blank =
      runUpdater({"--zip", "z", "--dir", "d", "--launch", "l", "--checksum", " "}, folder.root());
  EXPECT_EQ(blank.exitCode, kExitUsage);
  const Outcome unknown = runUpdater({"--frobnicate"}, folder.root());
  EXPECT_EQ(unknown.exitCode, kExitUsage);
  EXPECT_NE(unknown.output.find("flag provided but not defined: -frobnicate"), std::string::npos);
  EXPECT_EQ(runUpdater({"-h"}, folder.root()).exitCode, kExitDone);
  // A percent sign in the app name is printed, not read as a format.
  const Outcome percent = runUpdater({"--app", "%s%n%d"}, folder.root());
  EXPECT_NE(percent.output.find("TarvexUpdater[%s%n%d]: usage:"), std::string::npos);
}

TEST_F(UpdaterProgram, ArchiveCarryingTheUpdaterContinuesInATemporaryCopy) {
  // The updater runs from the install folder; the archive replaces it.
  const fs::path installed = install / "tarvex_updater";
  fs::copy_file(TARVEX_UPDATER_BIN, installed);
  writeFile(zip, testing::zipBytes({{.name = "tarvex_updater", .data = "new updater build"},
                                    {.name = "data.txt", .data = "new data"}}));
  writeFile(folder.privateTemp() / "tarvex-updater-run-1", "left by an earlier run");
  ::chmod(folder.privateTemp().c_str(), 0700);
  // Rewriting keeps the file's 0755 mode from SetUp. The archive has no app.sh, so this is the
  // script that has to stay up past the start check.
  writeFile(install / "app.sh", "#!/bin/sh\nsleep 3\n");

  std::vector<std::string> a = args("app.sh");
  std::vector<std::string> withProgram = a;
  // Spawn the installed copy instead of the build's binary.
  std::array<int, 2> pipeEnds{};
  ASSERT_EQ(::pipe(pipeEnds.data()), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  withProgram.insert(withProgram.begin(), installed.string());
  std::vector<char*> argv;
  for (auto& arg : withProgram) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Speaks for the spawned process only; the copy's success is read from its done line below.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitDone);
  // The copy inherited the output: reading to the end waits for it too.
  std::string output;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  while ((got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
    output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  const fs::path copy = folder.privateTemp() / ("tarvex-updater-run-" + std::to_string(pid));
  EXPECT_NE(output.find("relaunched from temp to replace updater: " + copy.string()),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("TarvexUpdater[타르벡스 PDF]: done\n"), std::string::npos) << output;
  EXPECT_EQ(fileBytes(installed), "new updater build");
  EXPECT_EQ(fileBytes(install / "data.txt"), "new data");
  EXPECT_FALSE(fs::exists(folder.privateTemp() / "tarvex-updater-run-1"));
  // modeOf gives 0 for a missing file, so this also shows that the copy is still there after the
  // run.
  EXPECT_EQ(testing::modeOf(copy), 0700u);
}

}  // namespace
}  // namespace tarvex::updater
