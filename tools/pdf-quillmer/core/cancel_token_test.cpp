/*
 * Checks that copies of a token share one cancelled state, and that a wait reports whether a
 * cancel or the deadline ended it.
 */
#include "core/cancel_token.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using namespace std::chrono_literals;

TEST(CancelToken, CopiesShareOneStateAndCancellingIsFinal) {
  CancelToken owner;
  const CancelToken work = owner;
  const CancelToken other;
  EXPECT_FALSE(work.cancelled());
  owner.cancel();
  owner.cancel();
  EXPECT_TRUE(work.cancelled());
  EXPECT_FALSE(other.cancelled()) << "a default-made token has a state of its own";
}

TEST(CancelToken, AWaitEndsAtTheCancelOrAtItsDeadline) {
  const CancelToken idle;
  const auto start = CancelToken::Clock::now();
  EXPECT_FALSE(idle.waitFor(50ms));
  EXPECT_GE(CancelToken::Clock::now() - start, 50ms);

  CancelToken owner;
  // The lambda holds its own copy, so the wake-up has to travel through the shared state;
  // `mutable` is needed because `cancel()` is not const.
  std::jthread canceller([owner]() mutable {
    std::this_thread::sleep_for(20ms);
    owner.cancel();
  });
  const auto waitStart = CancelToken::Clock::now();
  EXPECT_TRUE(owner.waitFor(30s));
  EXPECT_LT(CancelToken::Clock::now() - waitStart, 10s) << "woken by the cancel, not the deadline";
  // The wait tests the flag before it sleeps, so even a deadline one second in the past answers
  // true.
  EXPECT_TRUE(owner.waitUntil(CancelToken::Clock::now() - 1s)) << "already cancelled";
}

}  // namespace
}  // namespace tarvex
