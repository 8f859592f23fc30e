/*
 * Runs the start check and the exit wait against real children, with realPause doing the waiting.
 * One child ends at once and must fail the check; another sleeps long enough to pass it and to
 * outlast a first, short wait. The rest covers a program that cannot be started, a missing process
 * id and the text form of durations.
 */
#include "tarvex_updater/processes.hpp"

#include <gtest/gtest.h>

namespace tarvex::updater {
namespace {

using std::chrono::milliseconds;

const ReadyCheck kQuickCheck{milliseconds(300), milliseconds(3000), milliseconds(50)};

TEST(ProcessesTest, ChildThatEndsAtOnceFailsTheStartCheck) {
  // Without reaping, the ended child stays a zombie that looks alive and passes the check.
  auto pid = startDetached("/bin/true", {}, "/", ChildOutput::kDiscard);
  ASSERT_TRUE(pid) << pid.error().message;
  const auto start = std::chrono::steady_clock::now();
  auto ready = waitForProcessReady(*pid, kQuickCheck, realPause);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().kind, ErrorKind::failed);
  EXPECT_EQ(ready.error().message, kEndedAtOnce);
  // Half of the 3000 ms in kQuickCheck, so a check that used up that whole span before failing
  // would not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
}

TEST(ProcessesTest, ChildThatStaysUpPassesAndWaitingEndsWithIt) {
  // The 2 s must outlast the start check and the 1000 ms wait, yet end well inside the 5000 ms of
  // the second wait.
  auto pid = startDetached("/bin/sleep", {"2"}, "/", ChildOutput::kDiscard);
  ASSERT_TRUE(pid) << pid.error().message;
  EXPECT_TRUE(waitForProcessReady(*pid, kQuickCheck, realPause));
  auto waited = waitForProcessExit(*pid, milliseconds(1000), milliseconds(50), realPause);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, ErrorKind::failed);
  EXPECT_EQ(waited.error().message, "프로그램이 1s 안에 종료되지 않았습니다");
  // A wait that timed out leaves the child running, so the same pid can be waited for again.
  EXPECT_TRUE(waitForProcessExit(*pid, milliseconds(5000), milliseconds(50), realPause));
  EXPECT_FALSE(processStillRunning(*pid));
}

TEST(ProcessesTest, StartFailuresAndMissingProcesses) {
  EXPECT_FALSE(startDetached("/nonexistent/program", {}, "/", ChildOutput::kDiscard));
  auto none = waitForProcessReady(0, kQuickCheck, realPause);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(none.error().message, kNoProcess);
}

TEST(ProcessesTest, DurationsPrintWithUnitLetters) {
  EXPECT_EQ(formatDuration(std::chrono::seconds(90)), "1m30s");
  EXPECT_EQ(formatDuration(std::chrono::seconds(20)), "20s");
  // Zero units after the first one printed are kept, while 20 s gets no leading "0m".
  EXPECT_EQ(formatDuration(std::chrono::seconds(3600)), "1h0m0s");
}

}  // namespace
}  // namespace tarvex::updater
