#include "core/index_batch.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Results stay in job order, never more than four jobs run at once, every job runs although
// one failed, the first recorded failure wins, and progress counts the successes.
TEST(RunIndexBatch, KeepsOrderBoundsWorkersAndRecordsTheFirstFailure) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> ran{0};
  std::mutex mu;
  std::vector<int64_t> doneCounts;
  auto outcome = runIndexBatch<int>(
      12,
      [&](size_t i) -> Result<int> {
        const int now = ++running;
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ran;
        --running;
        if (i == 4) return fail("다섯째 실패");
        if (i == 9) throw std::runtime_error("열째 예외");
        return static_cast<int>(i * 10);
      },
      [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 12);
        std::lock_guard lock(mu);
        doneCounts.push_back(done);
      });
  EXPECT_EQ(ran.load(), 12);
  EXPECT_LE(peak.load(), 4);
  ASSERT_TRUE(outcome.failed());
  EXPECT_TRUE(*outcome.failedIndex == 4 || *outcome.failedIndex == 9);
  EXPECT_FALSE(outcome.results[4]);
  EXPECT_FALSE(outcome.results[9]);
  for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8, 10, 11}) {
    ASSERT_TRUE(outcome.results[i]) << i;
    EXPECT_EQ(*outcome.results[i], static_cast<int>(i * 10));
  }
  std::set<int64_t> counts(doneCounts.begin(), doneCounts.end());
  EXPECT_EQ(counts, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  auto single = runIndexBatch<int>(1, [](size_t) -> Result<int> { return 7; }, {});
  ASSERT_FALSE(single.failed());
  EXPECT_EQ(*single.results[0], 7);
  auto none = runIndexBatch<int>(0, [](size_t) -> Result<int> { return 7; }, {});
  EXPECT_TRUE(none.results.empty());
}

// A cancel stops the batch between jobs: the jobs under way finish, no other starts, and the
// batch fails as cancelled.
TEST(RunIndexBatch, ACancelStopsHandingOutJobs) {
  CancelToken stop;
  std::atomic<int> ran{0};
  auto outcome = runIndexBatch<int>(
      1000,
      [&](size_t) -> Result<int> {
        if (++ran == 10) stop.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1;
      },
      {}, kBatchWorkers, &stop);
  EXPECT_LE(ran.load(), 10 + static_cast<int>(kBatchWorkers));
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.error.kind, ErrorKind::cancelled);
  EXPECT_EQ(outcome.error.message, kStoppedByShutdown);
  EXPECT_FALSE(outcome.results[*outcome.failedIndex]);
}

}  // namespace
}  // namespace tarvex
