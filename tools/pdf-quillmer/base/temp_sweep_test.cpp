// The sweeps of working files on a private folder of this test's own (TMPDIR), with files planted
// as a killed instance, a running one and other programs leave them.
#include "base/temp_sweep.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/temp_dir.hpp"

extern char** environ;

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Another process that runs until the test ends.
class RunningChild {
 public:
  RunningChild() {
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~RunningChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class TempSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "temp-sweep-test-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", home_.c_str(), 1);
    root_ = *privateTempRoot();
  }
  void TearDown() override {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(home_);
  }

  // A file last changed an hour ago, as a killed instance left it.
  static fs::path plant(const fs::path& path, std::string_view bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
    fs::last_write_time(path, fs::file_time_type::clock::now() - 1h);
    return path;
  }

  fs::path home_;
  fs::path root_;
  std::optional<std::string> oldTmp_;
};

TEST_F(TempSweep, TheStartRemovesWhatKilledInstancesLeftAndNothingElse) {
  // Killed: this very process id under another start time, as after the id was given again.
  ProcessIdentity killed = thisProcess();
  killed.startTicks += 1;
  RunningChild child;
  ASSERT_GT(child.pid(), 0);
  std::optional<ProcessIdentity> live;
  for (int i = 0; i < 100 && !live; ++i) {
    live = runningProcess(child.pid());
    if (!live) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(live);
  const std::string dead = instanceTag(killed);
  const std::string alive = instanceTag(*live);
  const fs::path target = home_ / "documents";

  const fs::path staleResult = plant(root_ / ("pdf-merge-pagenum-" + dead + "k3j4h5g6f7.pdf"));
  const fs::path staleWork = plant(root_ / ("pdf-merge-pagenum-src-" + dead + "Ab12Cd") / "p1.pdf");
  fs::last_write_time(staleWork.parent_path(), fs::file_time_type::clock::now() - 1h);
  plant(root_ / (std::string(kBesideListPrefix) + dead), target.string() + "\n");
  const fs::path staleSave = plant(target / (".pdf-combine-save-" + dead + "q1w2e3r4t5.pdf"));
  const fs::path staleMerge = plant(target / (".pdf-balanced-merge-" + dead + "z9x8c7v6b5.pdf"));
  const fs::path kept[] = {
      plant(root_ / ("pdf-merge-nup-" + alive + "a1s2d3f4g5.pdf")),       // a live instance's
      plant(root_ / "pdf-merge-nup-a1s2d3f4g5.pdf"),                      // no tag: foreign
      plant(root_ / ("tarvex-pdf-update-1.0.8-" + dead + "a1s2d3.zip")),  // the updater's now
      plant(target / (".pdf-combine-save-" + alive + "y6u7i8o9p0.pdf")),  // a live save's
      plant(target / ".pdf-combine-save-y6u7i8o9p0.pdf"),                 // foreign
      plant(target / "report.pdf"),                                       // the user's
  };
  // Changed after this start: not left by a killed run, whatever its name says.
  std::ofstream(root_ / ("pdf-merge-late-" + dead + "a1s2d3f4g5.pdf")) << "x";

  const SweepCount swept = removeStaleWorkingFiles(std::chrono::system_clock::now() - 1min);
  EXPECT_EQ(swept.privateEntries, 3u);  // the result, the work folder and the list
  EXPECT_EQ(swept.besideFiles, 2u);
  for (const fs::path& gone : {staleResult, staleWork.parent_path(), staleSave, staleMerge}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  for (const fs::path& stays : kept) EXPECT_TRUE(fs::exists(stays)) << stays;
  EXPECT_TRUE(fs::exists(root_ / ("pdf-merge-late-" + dead + "a1s2d3f4g5.pdf")));
}

// What this process makes carries its tag, beside a target too, and the shut-down's sweep
// removes exactly that.
TEST_F(TempSweep, OwnFilesAreTaggedNotedBesideTargetsAndRemovedAtShutDown) {
  const std::string own = instanceTag(thisProcess());
  auto result = createUniqueFile("pdf-merge-stamp-", ".pdf");
  auto work = TempDir::create("pdf-merge-stamp-src-");
  const fs::path target = home_ / "out";
  fs::create_directories(target);
  auto beside = createUniqueFileCode(target, ".pdf-combine-save-", ".pdf");
  ASSERT_TRUE(result && work && beside);
  for (const fs::path& made : {*result, work->path(), *beside}) {
    EXPECT_NE(made.filename().string().find(own), std::string::npos) << made;
    EXPECT_EQ(tagInName(made.filename().string()), thisProcess()) << made;
  }
  const fs::path foreign = plant(root_ / "pdf-merge-stamp-a1s2d3f4g5.pdf");
  const fs::path user = plant(target / "mine.pdf");

  const SweepCount swept = removeOwnWorkingFiles();
  EXPECT_EQ(swept.privateEntries, 3u);  // the result, the folder and the list of `target`
  EXPECT_EQ(swept.besideFiles, 1u);
  EXPECT_FALSE(fs::exists(*result));
  EXPECT_FALSE(fs::exists(work->path()));
  EXPECT_FALSE(fs::exists(*beside));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(user));
}

}  // namespace
}  // namespace tarvex
