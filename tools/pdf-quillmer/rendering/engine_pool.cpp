/*
 * Hands out fresh engine contexts built on a worker thread. `take` raises `wanted_` and sleeps;
 * `makeContexts` wakes, builds with the mutex released, stores either a context in `idle_` or an
 * error in `failure_`, and notifies. `mu_` guards that shared state.
 */
#include "rendering/engine_pool.hpp"

#include <fmt/printf.h>

#include "base/number_text.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kInitFailed = "렌더링 엔진 초기화 실패: %s";
constexpr const char* kAcquireFailed = "렌더링 엔진 인스턴스 확보 실패: %s";
constexpr const char* kNotReadyInTime = "%s초 안에 준비되지 않았습니다";

Result<engine::OwnedContext> createContext(const EngineOptions& options) {
  if (options.beforeCreate) {
    if (auto hook = options.beforeCreate(); !hook) return std::unexpected(hook.error());
  }
  Error failure;
  engine::OwnedContext ctx(engine::newContext(options.storeBytes, &failure));
  if (!ctx) return std::unexpected(failure);
  return ctx;
}

}  // namespace

// The thread starts inside this initialiser and uses the mutex and flags at once, so they must
// already be constructed.
EnginePool::EnginePool(EngineOptions options)
    : options_(std::move(options)),
      maker_([this](std::stop_token stop) { makeContexts(std::move(stop)); }) {}

EnginePool::~EnginePool() {
  maker_.request_stop();
  if (maker_.joinable()) maker_.join();
}

void EnginePool::makeContexts(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (changed_.wait(lock, stop, [this] { return wanted_; })) {
    wanted_ = false;
    making_ = true;
    // Creation runs unlocked; otherwise a waiting `take` could not reacquire the mutex to give up
    // at its deadline.
    lock.unlock();
    auto made = createContext(options_);
    lock.lock();
    making_ = false;
    if (made) {
      idle_ = std::move(*made);
    } else {
      failure_ = made.error();
    }
    changed_.notify_all();
  }
}

Result<engine::OwnedContext> EnginePool::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  failure_.reset();  // a failure reported to an earlier, timed-out take is not ours
  // A creation still running from a timed-out `take` is awaited rather than requested twice, and
  // its result, good or bad, answers this call.
  if (!idle_ && !making_) {
    wanted_ = true;
    changed_.notify_all();
  }
  const bool answered =
      changed_.wait_for(lock, timeout, [this] { return idle_ != nullptr || failure_.has_value(); });
  if (!answered) {
    return fail(ErrorKind::failed,
                fmt::sprintf(kAcquireFailed, fmt::sprintf(kNotReadyInTime,
                                                          pdfNumber(timeout.count() / 1000.0, 3))));
  }
  if (idle_) return std::move(idle_);
  Error cause = std::move(*failure_);
  failure_.reset();
  // The error kind passes through unchanged; the message alone gets the prefix.
  return fail(cause.kind, fmt::sprintf(kInitFailed, cause.message));
}

}  // namespace tarvex::rendering
