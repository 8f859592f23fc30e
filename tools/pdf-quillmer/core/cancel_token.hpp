// One way to stop work that runs on another task: printing, update downloads, AI requests and
// measurements all take a CancelToken.
//
// The owner of the work keeps a copy and calls `cancel()`; the work polls `cancelled()` between
// its steps, or waits on the token, always with a deadline: there is no wait without one, so a
// lost wake-up can delay a step but never hang it. Copies share one state; a default-made token
// has a state of its own and is not cancelled. Cancelling is final.
// Thread rules: every member may be called from any thread at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/error.hpp"

namespace tarvex {

// What a run stopped by the program's shut-down answers (nobody may be left to read it).
inline constexpr const char* kStoppedByShutdown = "프로그램을 닫는 중이라 작업을 멈췄습니다";

class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  CancelToken();

  // Marks the token cancelled and wakes every waiter; later calls do nothing.
  void cancel();
  bool cancelled() const;

  // Waits until the token is cancelled or `deadline` has passed; true when it was cancelled.
  bool waitUntil(Clock::time_point deadline) const;
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
    return waitUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
  }

 private:
  struct State {
    std::atomic<bool> cancelled = false;
    std::mutex mu;  // only for waiters; `cancelled` is read without it
    std::condition_variable woken;
  };
  std::shared_ptr<State> state_;
};

// Fails with kind cancelled and kStoppedByShutdown once `stop` was cancelled; what long runs
// check between their pages.
[[nodiscard]] inline Status errIfStopped(const CancelToken& stop) {
  if (stop.cancelled()) return fail(ErrorKind::cancelled, kStoppedByShutdown);
  return ok();
}

}  // namespace tarvex
