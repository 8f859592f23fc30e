// The engine's pool of one: makes the fresh context each job runs on.
//
// Contexts are made on the pool's own thread, so a job waits for one with a deadline instead of
// hanging inside the engine's set-up. A context is never reused: the job drops it when it ends,
// and the next `take` has the pool make a new one; one made too late for a timed-out `take` waits
// unused for the next. At most one context exists at a time outside a timed-out creation.
//
// Thread rules: `take` is called under the rasteriser lock, so by one thread at a time; the
// destructor waits for a creation in progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.hpp"
#include "rendering/engine_calls.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::rendering {

class EnginePool {
 public:
  explicit EnginePool(EngineOptions options);
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;
  ~EnginePool();

  // A fresh context within `timeout`: "렌더링 엔진 초기화 실패: %s" when the engine could not
  // make one, "렌더링 엔진 인스턴스 확보 실패: %s" when none came in time.
  [[nodiscard]] Result<engine::OwnedContext> take(std::chrono::milliseconds timeout);

 private:
  void makeContexts(std::stop_token stop);

  const EngineOptions options_;
  std::mutex mu_;
  std::condition_variable_any changed_;
  bool wanted_ = false;  // a take waits for a context
  bool making_ = false;  // a creation is in progress
  engine::OwnedContext idle_;
  std::optional<Error> failure_;  // of the last creation, for the take that asked for it
  std::jthread maker_;            // last: stopped and joined before the fields above go away
};

}  // namespace tarvex::rendering
