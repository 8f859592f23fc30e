#include "shell/connection_tasks.hpp"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace tarvex::shell {

void ConnectionTracker::acquire() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return live_ < maxLive_; });
  ++live_;
}

void ConnectionTracker::release() {
  std::lock_guard lock(mu_);
  --live_;
  changed_.notify_all();
}

size_t ConnectionTracker::liveCount() const {
  std::lock_guard lock(mu_);
  return live_;
}

bool ConnectionTracker::drain(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return changed_.wait_until(lock, deadline, [&] { return live_ == 0; });
}

void ConnectionTasks::enqueue(std::function<void()> fn) {
  tracker_->acquire();
  auto task = std::make_shared<std::function<void()>>(std::move(fn));
  try {
    // Detached: the tracker, not a join, tells the owner when every connection has ended.
    std::thread([tracker = tracker_, task] {
      try {
        (*task)();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvex: connection task failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "tarvex: connection task failed\n");
      }
      tracker->release();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread could be made: serve this connection on the accepting thread rather than
    // dropping its socket unclosed.
    std::fprintf(stderr, "tarvex: no thread for a connection: %s\n", e.what());
    tracker_->release();
    (*task)();
  }
}

void ConnectionTasks::shutdown() {
  tracker_->drain(std::chrono::steady_clock::now() + drainTimeout_);
}

}  // namespace tarvex::shell
