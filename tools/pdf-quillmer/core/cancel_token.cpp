#include "core/cancel_token.hpp"

namespace tarvex {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() {
  {
    // Set under the waiters' lock, so a waiter between its test and its wait cannot miss it.
    std::lock_guard lock(state_->mu);
    state_->cancelled.store(true, std::memory_order_release);
  }
  state_->woken.notify_all();
}

bool CancelToken::cancelled() const {
  return state_->cancelled.load(std::memory_order_acquire);
}

bool CancelToken::waitUntil(Clock::time_point deadline) const {
  std::unique_lock lock(state_->mu);
  return state_->woken.wait_until(lock, deadline, [this] { return cancelled(); });
}

}  // namespace tarvex
