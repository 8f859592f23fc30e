/*
 * The watchdog's thread sleeps until a flag is set, then sleeps again until that flag's deadline.
 * `watch` and `disarm` change the flag and the generation under one mutex and wake the thread,
 * which tells an ended or replaced job from a passed deadline by the generation.
 */
#include "rendering/job_watchdog.hpp"

#include <atomic>

namespace tarvex::rendering {

JobWatchdog::JobWatchdog() : thread_([this](std::stop_token stop) { guard(std::move(stop)); }) {}

JobWatchdog::~JobWatchdog() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

JobWatchdog::Watch JobWatchdog::watch(int* abortFlag, std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mu_);
    flag_ = abortFlag;
    deadline_ = std::chrono::steady_clock::now() + limit;
    ++generation_;
  }
  changed_.notify_all();
  return Watch(*this);
}

void JobWatchdog::disarm() {
  {
    std::lock_guard lock(mu_);
    flag_ = nullptr;
    ++generation_;
  }
  changed_.notify_all();
}

void JobWatchdog::guard(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (flag_ == nullptr) {
      changed_.wait(lock, stop, [this] { return flag_ != nullptr; });
      continue;
    }
    // Compared instead of the flag's address, which two jobs in a row may share.
    const uint64_t watched = generation_;
    if (changed_.wait_until(lock, stop, deadline_, [&] { return generation_ != watched; })) {
      continue;  // the job ended or another one started
    }
    // A stop also ends the wait with false; without this check, shutdown would raise the flag of a
    // job still within its limit.
    if (stop.stop_requested()) break;
    // MuPDF reads the flag without atomics on its side; it only ever goes from 0 to 1.
    std::atomic_ref<int>(*flag_).store(1, std::memory_order_relaxed);
    flag_ = nullptr;
  }
}

}  // namespace tarvex::rendering
