#include "shell/deferred_answers.hpp"

#include <utility>

namespace tarvex::shell {

std::string DeferredAnswers::open() {
  std::lock_guard lock(mu_);
  // Answers past their keep time go whenever the board is used, not only when another settles.
  dropStale(Clock::now());
  std::string ticket = "t" + std::to_string(++next_);
  entries_.emplace(ticket, Entry{});
  return ticket;
}

void DeferredAnswers::settle(const std::string& ticket, std::string body, Clock::duration keptFor) {
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    dropStale(now);
    auto at = entries_.find(ticket);
    if (at == entries_.end()) return;
    at->second.body = std::move(body);
    at->second.dropAt = now + keptFor;
  }
  settled_.notify_all();
}

DeferredAnswers::Taken DeferredAnswers::take(const std::string& ticket, std::string& body,
                                             Clock::duration wait) {
  std::unique_lock lock(mu_);
  dropStale(Clock::now());
  auto at = entries_.find(ticket);
  if (at == entries_.end()) return Taken::unknown;
  const auto deadline = Clock::now() + wait;
  settled_.wait_until(lock, deadline, [&] {
    at = entries_.find(ticket);
    return closed_ || at == entries_.end() || at->second.body.has_value();
  });
  if (at == entries_.end()) return Taken::unknown;
  if (!at->second.body) return Taken::running;
  body = std::move(*at->second.body);
  entries_.erase(at);
  return Taken::ready;
}

void DeferredAnswers::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  settled_.notify_all();
}

void DeferredAnswers::dropStale(Clock::time_point now) {
  for (auto at = entries_.begin(); at != entries_.end();) {
    if (at->second.body && now > at->second.dropAt) {
      at = entries_.erase(at);
    } else {
      ++at;
    }
  }
}

CallDeadlines::CallDeadlines(Clock::duration after) : after_(after), thread_([this] { run(); }) {}

CallDeadlines::~CallDeadlines() {
  stop();
  thread_.join();
}

CallDeadlines::Handle CallDeadlines::add(std::function<void()> action) {
  const auto due = Clock::now() + after_;
  bool wake = false;
  Handle handle = 0;
  {
    std::lock_guard lock(mu_);
    handle = ++next_;
    entries_.emplace_hint(entries_.end(), handle, Entry{due, std::move(action)});
    // Every later entry falls due after this one, so the thread needs waking only when it
    // sleeps past it: when it went to sleep with nothing set.
    wake = wakes_ > due;
  }
  if (wake) changed_.notify_one();
  return handle;
}

void CallDeadlines::cancel(Handle handle) {
  std::lock_guard lock(mu_);
  entries_.erase(handle);
}

void CallDeadlines::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    entries_.clear();
  }
  changed_.notify_one();
}

void CallDeadlines::run() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (entries_.empty()) {
      wakes_ = Clock::time_point::max();
      changed_.wait(lock);
      continue;
    }
    const auto first = entries_.begin();
    if (first->second.due > Clock::now()) {
      // A cancelled first entry leaves this wake early; the loop then sleeps on to the next.
      wakes_ = first->second.due;
      changed_.wait_until(lock, wakes_);
      continue;
    }
    auto action = std::move(first->second.action);
    entries_.erase(first);
    wakes_ = Clock::time_point::min();  // awake: an entry set meanwhile is seen next round
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace tarvex::shell
