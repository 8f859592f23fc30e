#include "shell/deferred_answers.hpp"

#include <algorithm>
#include <utility>

namespace tarvex::shell {

namespace {

// A ticket travels in a path and an event: a short name of letters, digits, '-' and '_'.
constexpr size_t kLongestTicket = 64;

bool fitTicket(std::string_view ticket) {
  if (ticket.empty() || ticket.size() > kLongestTicket) return false;
  return std::ranges::all_of(ticket, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

std::string DeferredAnswers::open(std::string_view proposed) {
  std::lock_guard lock(mu_);
  // Answers past their keep time go whenever the board is used, not only when another settles.
  dropStale(Clock::now());
  std::string ticket(proposed);
  if (!fitTicket(ticket) || entries_.contains(ticket)) {
    do {
      ticket = "t" + std::to_string(++next_);
    } while (entries_.contains(ticket));
  }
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
