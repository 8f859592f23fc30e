// The CUPS back end against a real scheduler of the tests' own (scripts/print-scheduler.sh): its
// environment names the scheduler (CUPS_SERVER), the folder where its test back end keeps each
// job (TARVEX_TEST_PRINT_OUT) and a home for saved options (TARVEX_TEST_PRINT_HOME). Without it
// the cases are skipped, except under CI=true, where a missing scheduler is a failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "printing/cups_backend.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A command's standard output (the test's own fixed commands, no user text).
std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for the test back end to keep job `id`'s document; its path, or nothing after `limit`.
std::optional<fs::path> waitForJobFile(const fs::path& out, int id, std::chrono::seconds limit) {
  const fs::path file = out / ("job-" + std::to_string(id) + ".pdf");
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file)) return file;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// Jobs the scheduler has not finished, as its own client lists them.
std::string pendingJobs() {
  return outputOf("lpstat -W not-completed -o");
}

class RealScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* out = std::getenv("TARVEX_TEST_PRINT_OUT");
    if (!out || !std::getenv("CUPS_SERVER")) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") {
        FAIL() << "no test scheduler: run the tests through scripts/test.sh";
      }
      GTEST_SKIP()
          << "no test scheduler (scripts/print-scheduler.sh start DIR, then source DIR/env)";
    }
    out_ = out;
    // Saved preferences go to $HOME/.cups/lpoptions: the scheduler's own home, never the user's.
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    if (const char* home = std::getenv("TARVEX_TEST_PRINT_HOME")) ::setenv("HOME", home, 1);
    ASSERT_TRUE(testing::writeFixturePdf(
        file_, {testing::pageMM(100, 150), testing::pageMM(110, 150), testing::pageMM(120, 150)}));
  }

  void TearDown() override {
    if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
  }

  fs::path out_;
  std::optional<std::string> oldHome_;
  testing::FixtureDir dir_;
  fs::path file_ = dir_.file("print-3.pdf");
  std::optional<PreferenceAnswer> scripted_;
  CupsPrintBackend backend_{[this](const PreferenceChoices& choices, auto answered) -> Status {
                              offered_ = choices;
                              answered(scripted_);
                              return ok();
                            },
                            CupsLimits{.connect = 5s, .silence = 10s}};
  PreferenceChoices offered_;
  IgnoredProgress progress_;
};

TEST_F(RealScheduler, ListsTheQueuesWithTheDefaultMarked) {
  auto printers = backend_.list();
  ASSERT_TRUE(printers) << printers.error().message;
  int defaults = 0;
  bool second = false;
  for (const Printer& p : *printers) {
    if (p.isDefault) {
      ++defaults;
      EXPECT_EQ(p.name, "tarvex-test");
    }
    second = second || p.name == "tarvex-second";
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(second);
}

TEST_F(RealScheduler, AThreePageFileReachesTheQueueWhole) {
  auto job = backend_.printFile(CancelToken(), file_.string(), "", progress_);
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->printer, "tarvex-test");
  EXPECT_GT(job->jobId, 0);
  auto printed = waitForJobFile(out_, job->jobId, 30s);
  ASSERT_TRUE(printed) << "the queue did not write job " << job->jobId;
  EXPECT_EQ(outputOf("qpdf --show-npages '" + printed->string() + "'"), "3\n");
}

TEST_F(RealScheduler, PaperChosenInThePreferencesReachesTheJob) {
  scripted_ = PreferenceAnswer{};
  ASSERT_TRUE(backend_.openPreferences("tarvex-second"));
  std::string a5;
  for (const auto& media : offered_.media) {
    if (media.find("a5") != std::string::npos) a5 = media;
  }
  ASSERT_FALSE(a5.empty()) << "the queue offers no A5";
  EXPECT_FALSE(offered_.sides.empty());
  scripted_->media = a5;
  ASSERT_TRUE(backend_.openPreferences("tarvex-second"));
  EXPECT_NE(fileText(fs::path(std::getenv("HOME")) / ".cups" / "lpoptions")
                .append(fileText(fs::path(std::getenv("CUPS_SERVERROOT")) / "lpoptions"))
                .find("media=" + a5),
            std::string::npos)
      << "saved where lp reads it";

  auto job = backend_.printFile(CancelToken(), file_.string(), "tarvex-second", progress_);
  ASSERT_TRUE(job) << job.error().message;
  auto printed = waitForJobFile(out_, job->jobId, 30s);
  ASSERT_TRUE(printed);
  EXPECT_NE(fileText(out_ / ("job-" + std::to_string(job->jobId) + ".options")).find("PageSize=A5"),
            std::string::npos);
  auto sizes = testing::popplerPageSizes(*printed);
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->size(), 3u);
  EXPECT_NEAR(sizes->front().first, 420, 1);
  EXPECT_NEAR(sizes->front().second, 595, 1);

  scripted_->media = "iso_a4_210x297mm";
  ASSERT_TRUE(backend_.openPreferences("tarvex-second"));
}

TEST_F(RealScheduler, RefusedDeliveriesNameTheReasonAndLeaveNoJob) {
  struct Case {
    std::string printer;
    std::string reason;  // "" = the scheduler's own words, whatever they are
  };
  const std::vector<Case> cases = {
      {"tarvex-rejecting", ""},
      {"tarvex-missing", "이 이름의 프린터가 없습니다"},
      {"tarvex-test/nowhere", "이 이름의 프린터가 없습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    auto job = backend_.printFile(CancelToken(), file_.string(), c.printer, progress_);
    ASSERT_FALSE(job);
    const std::string start = "프린터 \"" + c.printer + "\"로 인쇄하지 못했습니다: ";
    ASSERT_TRUE(job.error().message.starts_with(start)) << job.error().message;
    const std::string reason = job.error().message.substr(start.size());
    if (c.reason.empty()) {
      EXPECT_NE(reason.find("not accepting"), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, c.reason);
    }
  }
  EXPECT_EQ(pendingJobs(), "");
}

// Cancels the token once the first chunk went out.
class CancelAtFirstChunk final : public ProgressSink {
 public:
  explicit CancelAtFirstChunk(CancelToken token) : token_(std::move(token)) {}
  void report(const Progress&) override { token_.cancel(); }

 private:
  CancelToken token_;
};

TEST_F(RealScheduler, ACancelMidWriteOrAfterAcceptanceLeavesNoJobQueued) {
  // A file of several chunks: the fixture with filler after its end, which readers ignore.
  const fs::path big = dir_.file("print-big.pdf");
  fs::copy_file(file_, big);
  {
    std::ofstream filler(big, std::ios::app);
    const std::string line(1023, '%');
    for (int i = 0; i < 4096; ++i) filler << line << '\n';
  }
  const CancelToken token;
  CancelAtFirstChunk cancelling(token);
  auto cut = backend_.printFile(token, big.string(), "tarvex-second", cancelling);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "인쇄가 취소되었습니다");
  EXPECT_EQ(cut.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(pendingJobs(), "");

  // Held in a stopped queue, an accepted job can be seen and cancelled before it prints.
  ASSERT_EQ(std::system("cupsdisable tarvex-second"), 0);
  auto held = backend_.printFile(CancelToken(), file_.string(), "tarvex-second", progress_);
  ASSERT_TRUE(held) << held.error().message << " (a stopped queue still takes jobs)";
  EXPECT_NE(pendingJobs().find("tarvex-second-" + std::to_string(held->jobId)), std::string::npos);
  EXPECT_TRUE(backend_.cancelJob(*held));
  EXPECT_EQ(pendingJobs(), "");
  ASSERT_EQ(std::system("cupsenable tarvex-second"), 0);
}

}  // namespace
}  // namespace tarvex::printing
