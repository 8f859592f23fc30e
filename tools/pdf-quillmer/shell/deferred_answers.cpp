#include "shell/deferred_answers.hpp"

#include <utility>

namespace tarvex::shell {

std::string DeferredAnswers::open() {
  std::lock_guard lock(mu_);
  std::string ticket = "t" + std::to_string(++next_);
  entries_.emplace(ticket, Entry{});
  return ticket;
}

void DeferredAnswers::settle(const std::string& ticket, std::string body) {
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    dropStale(now);
    auto at = entries_.find(ticket);
    if (at == entries_.end()) return;
    at->second.body = std::move(body);
    at->second.settledAt = now;
  }
  settled_.notify_all();
}

DeferredAnswers::Taken DeferredAnswers::take(const std::string& ticket, std::string& body,
                                             Clock::duration wait) {
  std::unique_lock lock(mu_);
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
    if (at->second.body && now - at->second.settledAt > kKeptFor) {
      at = entries_.erase(at);
    } else {
      ++at;
    }
  }
}

}  // namespace tarvex::shell
