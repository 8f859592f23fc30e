// A batch of independent jobs over the indexes 0..count-1, run by at most four workers.
//
// Workers take the next index in order from one shared counter (an index queue without a
// buffer: an index is handed out only when a worker is free for it), so jobs start in index
// order and at most `maxWorkers` run at once. Results are kept by index, so they come back in job
// order whatever the order of completion. One lock guards only the first-error slot and the
// done counter, and is held only to update them; the done callback runs after it is released.
// A failure does not stop the batch: every job still runs, and the first failure recorded wins.
// A cancel does: once the token is cancelled no further index is handed out, and the first index
// left out is the batch's failure (kind cancelled) unless a job failed before; jobs already
// running finish.
// Thread rules: `job` and `done` are called from the worker threads, several at once; the call
// returns when every worker has ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "core/cancel_token.hpp"

namespace tarvex {

inline constexpr size_t kBatchWorkers = 4;

template <class T>
struct BatchOutcome {
  std::vector<std::optional<T>> results;  // by job index; empty where the job failed
  std::optional<size_t> failedIndex;      // the job of the first recorded failure
  Error error;                            // that failure

  bool failed() const { return failedIndex.has_value(); }
};

// Runs `job(i)` for every index. After each success `done(successes so far, count)` is called on
// that worker's thread. An exception thrown by a job is that job's failure.
template <class T>
BatchOutcome<T> runIndexBatch(size_t count, const std::function<Result<T>(size_t index)>& job,
                              const std::function<void(int64_t done, int64_t total)>& done,
                              size_t maxWorkers = kBatchWorkers,
                              const CancelToken* cancel = nullptr) {
  BatchOutcome<T> outcome;
  outcome.results.resize(count);
  std::atomic<size_t> next{0};
  std::mutex mu;  // guards failedIndex, error and doneCount
  int64_t doneCount = 0;

  auto worker = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      Result<T> result = std::unexpected(Error{});
      if (cancel != nullptr && cancel->cancelled()) {
        // Every later index is left out too.
        std::lock_guard lock(mu);
        if (!outcome.failedIndex) {
          outcome.failedIndex = i;
          outcome.error = errIfStopped(*cancel).error();
        }
        return;
      }
      try {
        result = job(i);
      } catch (const std::exception& e) {
        result = std::unexpected(Error{ErrorKind::internal, e.what()});
      }
      if (result) {
        // Each slot is written by exactly one worker: no lock needed.
        outcome.results[i] = std::move(*result);
        int64_t now = 0;
        {
          std::lock_guard lock(mu);
          now = ++doneCount;
        }
        if (done) done(now, static_cast<int64_t>(count));
      } else {
        std::lock_guard lock(mu);
        if (!outcome.failedIndex) {
          outcome.failedIndex = i;
          outcome.error = std::move(result.error());
        }
      }
    }
  };

  const size_t workers = std::min(count, maxWorkers < 1 ? size_t{1} : maxWorkers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
  }  // joined here
  return outcome;
}

}  // namespace tarvex
