// The loopback server's task queue: one thread per connection.
//
// A Server-Sent-Events stream holds its connection for the page's whole life and a bound call
// may run for minutes (a save, a print job), so a fixed worker pool would let a few of them
// starve every other request. Here each accepted connection gets a thread of its own, up to a
// bound of live threads; at the bound the accepting thread waits for one to end (the kernel's
// backlog holds the newcomers meanwhile). A thread whose request was answered early (a call
// that runs on, see framed_http_server.hpp) stays live until its handler ends, past its
// connection. Thread rules: enqueue is called by the server's accepting thread; drain and
// liveCount by anyone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include <httplib.h>

namespace tarvex::shell {

// State shared between the queue, its threads and its owner; it outlives all of them.
class ConnectionTracker {
 public:
  explicit ConnectionTracker(size_t maxLive) : maxLive_(maxLive) {}

  // Waits for a free slot, then counts one more live thread.
  void acquire();
  void release();
  size_t liveCount() const;
  // Waits until no thread is live; false when the deadline passed first.
  bool drain(std::chrono::steady_clock::time_point deadline);

 private:
  const size_t maxLive_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  size_t live_ = 0;
};

class ConnectionTasks final : public httplib::TaskQueue {
 public:
  ConnectionTasks(std::shared_ptr<ConnectionTracker> tracker,
                  std::chrono::steady_clock::duration drainTimeout)
      : tracker_(std::move(tracker)), drainTimeout_(drainTimeout) {}

  void enqueue(std::function<void()> fn) override;
  // Called by the server when it stops listening: waits (bounded) for the connections to end.
  void shutdown() override;

 private:
  std::shared_ptr<ConnectionTracker> tracker_;
  std::chrono::steady_clock::duration drainTimeout_;
};

}  // namespace tarvex::shell
