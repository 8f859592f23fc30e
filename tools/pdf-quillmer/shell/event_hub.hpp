// The event hub: one-way events from the back end to every connected page.
//
// Each connected page holds a subscription, a bounded queue of ready-made Server-Sent-Events
// frames. Publishing formats the frame once and appends it to every queue; it never waits for a
// page. A progress report that is not a job's last ("NAME:progress" with a phase other than
// "done") replaces the unread report of the same name still queued for a page: a page that
// stops reading during a long save misses steps it could not have shown, never the final state
// and never another event, and its queue holds at most one such report per name. A page that
// falls so far behind on the other events that its queue overflows loses its stream (its
// EventSource reconnects) instead of growing memory without bound. Closing the hub ends every
// stream, so shut-down never waits for a page. Thread rules: every method may be called from any
// thread; the hub's one lock is held only to move frames, never while writing to a socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex::shell {

class EventHub;

class Subscription {
 public:
  enum class Wait { Frames, Timeout, Closed };

  class Key {
    friend class EventHub;
    Key() = default;
  };
  // Made only by EventHub::subscribe.
  Subscription(Key, EventHub& hub) : hub_(hub) {}

  // Waits up to `timeout` for frames and moves every queued one into `out` (appended).
  // Closed once the hub closed or this subscription overflowed.
  Wait next(std::string& out, std::chrono::milliseconds timeout);

 private:
  friend class EventHub;

  struct Queued {
    std::shared_ptr<const std::string> frame;
    std::string supersededBy;  // the event name of a progress step a later one replaces; or ""
  };

  EventHub& hub_;
  std::deque<Queued> queue_;  // guarded by hub_.mu_
  bool closed_ = false;       // guarded by hub_.mu_
};

class EventHub {
 public:
  static constexpr size_t kDefaultQueueLimit = 2048;
  // Each stream holds a connection thread for its whole life; the page needs one. A few more
  // cover reloads and a second browser, and keep streams from taking the threads calls need.
  static constexpr size_t kDefaultMaxSubscribers = 8;

  explicit EventHub(size_t queueLimit = kDefaultQueueLimit,
                    size_t maxSubscribers = kDefaultMaxSubscribers)
      : queueLimit_(queueLimit), maxSubscribers_(maxSubscribers) {}

  // A new subscription; already closed when the hub is. At the cap the oldest stream ends (a
  // page whose stream that was reconnects), so the newest page always gets its events.
  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);

  // Sends `name` with `payload` to every subscription.
  void publish(std::string_view name, const nlohmann::json& payload);

  // Ends every stream now and every later one at once.
  void close();

  size_t subscriberCount() const;
  // True once at least one page is subscribed, waiting up to `timeout`.
  bool waitForSubscriber(std::chrono::milliseconds timeout);

  // True for a step of progress a later report of the same event replaces (see above).
  static bool isIntermediateProgress(std::string_view name, const nlohmann::json& payload);

  // The frame "event: NAME\ndata: JSON\n\n" as the stream carries it.
  static std::string formatFrame(std::string_view name, const nlohmann::json& payload);

 private:
  friend class Subscription;

  const size_t queueLimit_;
  const size_t maxSubscribers_;
  mutable std::mutex mu_;
  std::condition_variable changed_;  // frames queued, subscribers changed, or closed
  std::vector<std::shared_ptr<Subscription>> subscribers_;
  bool closed_ = false;
};

}  // namespace tarvex::shell
