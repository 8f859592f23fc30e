#include "shell/event_hub.hpp"

#include <algorithm>

#include "shell/json_text.hpp"

namespace tarvex::shell {

Subscription::Wait Subscription::next(std::string& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(hub_.mu_);
  hub_.changed_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  if (!queue_.empty()) {
    for (const auto& queued : queue_) out += *queued.frame;
    queue_.clear();
    return Wait::Frames;
  }
  return closed_ ? Wait::Closed : Wait::Timeout;
}

std::shared_ptr<Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>(Subscription::Key{}, *this);
  std::lock_guard lock(mu_);
  if (closed_) {
    subscription->closed_ = true;
  } else {
    while (!subscribers_.empty() && subscribers_.size() >= maxSubscribers_) {
      subscribers_.front()->closed_ = true;
      subscribers_.front()->queue_.clear();
      subscribers_.erase(subscribers_.begin());
    }
    subscribers_.push_back(subscription);
  }
  changed_.notify_all();
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mu_);
  std::erase(subscribers_, subscription);
  subscription->closed_ = true;
  subscription->queue_.clear();
}

void EventHub::publish(std::string_view name, const nlohmann::json& payload) {
  auto frame = std::make_shared<const std::string>(formatFrame(name, payload));
  const bool intermediate = isIntermediateProgress(name, payload);
  std::lock_guard lock(mu_);
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    Subscription& s = **it;
    if (intermediate) {
      // At most one earlier step of this name waits: each new one replaced the one before.
      auto earlier = std::ranges::find(s.queue_, name, &Subscription::Queued::supersededBy);
      if (earlier != s.queue_.end()) s.queue_.erase(earlier);
    }
    if (s.queue_.size() >= queueLimit_) {
      // The page has stopped reading; ending its stream lets it reconnect afresh.
      s.closed_ = true;
      s.queue_.clear();
      it = subscribers_.erase(it);
      continue;
    }
    s.queue_.push_back({frame, intermediate ? std::string(name) : std::string()});
    ++it;
  }
  changed_.notify_all();
}

void EventHub::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (auto& s : subscribers_) s->closed_ = true;
  subscribers_.clear();
  changed_.notify_all();
}

size_t EventHub::subscriberCount() const {
  std::lock_guard lock(mu_);
  return subscribers_.size();
}

bool EventHub::waitForSubscriber(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return closed_ || !subscribers_.empty(); }) &&
         !subscribers_.empty();
}

bool EventHub::isIntermediateProgress(std::string_view name, const nlohmann::json& payload) {
  constexpr std::string_view kSuffix = ":progress";
  if (!name.ends_with(kSuffix) || !payload.is_object()) return false;
  auto phase = payload.find("phase");
  return phase == payload.end() || !phase->is_string() || phase->get<std::string>() != "done";
}

std::string EventHub::formatFrame(std::string_view name, const nlohmann::json& payload) {
  std::string frame = "event: ";
  // A line break in the name would split the frame; our names never hold one.
  for (char c : name) frame += (c == '\n' || c == '\r') ? ' ' : c;
  frame += "\ndata: ";
  // Compact JSON escapes every line break, so the payload stays on one data line; invalid
  // UTF-8 (a path from a foreign file system) is replaced rather than aborting the event.
  frame += compactJsonText(payload);
  frame += "\n\n";
  return frame;
}

}  // namespace tarvex::shell
