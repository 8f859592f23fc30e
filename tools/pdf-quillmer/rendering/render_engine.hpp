// The rendering gate: the one way to use the rendering engine.
//
// Everything that renders pages or reads them with MuPDF runs as a job through
// `withRenderEngine`. Jobs run one at a time in the whole process: the rasteriser lock is held for
// the whole job, and waiting for it has no limit. Each job gets a fresh engine context (made by
// the engine's pool of one, waiting at most `acquireTimeout` for it), opens and closes its own
// documents through its RenderSession, and keeps only plain data of its own; the context and
// everything in it are dropped when the job ends. A watchdog stops a job that runs past
// `jobTimeLimit`, so one hostile page cannot hold up all rendering.
//
// The shell makes the program's engine and installs it as the process's gate (the one
// process-wide object besides `App`); `withRenderEngine` runs jobs on it. Tests make engines of
// their own, or install one for a case.
//
// Thread rules: any thread may call. A job must not call the gate again (directly or through
// another function): that fails at once instead of deadlocking. The rasteriser lock comes before
// every other lock; callers release their own locks before they call.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::rendering {

class EnginePool;
class JobWatchdog;

struct EngineOptions {
  // Longest wait for the pool to hand out a fresh engine context.
  std::chrono::milliseconds acquireTimeout{30'000};
  // A job still running after this is stopped and fails.
  std::chrono::milliseconds jobTimeLimit{120'000};
  // MuPDF's resource store per context (fonts, images, decoded streams).
  size_t storeBytes = 256u << 20;
  // Test hook run before each engine context is made: an error makes that creation fail with it
  // as the cause, a delay delays it.
  std::function<Status()> beforeCreate;
};

// A job: gets the session of its engine context, returns its own error (none on success) and
// writes its outputs into variables of its caller.
using RenderJob = std::function<Status(RenderSession&)>;

class RenderEngine {
 public:
  explicit RenderEngine(EngineOptions options = {});
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;
  // Shuts down, waiting for a running job.
  ~RenderEngine();

  // Runs `job` with a fresh engine context. Returns the gate's own error (nested call, shut down,
  // "렌더링 엔진 초기화 실패: %s", "렌더링 엔진 인스턴스 확보 실패: %s") without running the
  // job, or exactly the job's error; a job that ran past the time limit fails with the abort
  // message even when it returned success. An exception of the job travels on to the caller after
  // the context was dropped and the lock released.
  [[nodiscard]] Status run(const RenderJob& job);

  // Once per engine: starts a background task that runs an empty job, so the first real job
  // finds the engine ready. Later calls do nothing; the task's result is dropped.
  void warmupAsync();

  // Waits for the running job, closes the pool and refuses every later job. Idempotent.
  void shutdown();

  // Replaces the options between jobs (waits for a running job); the next job makes its context
  // with them.
  void setOptions(EngineOptions options);

 private:
  Result<EnginePool*> ensureEnginePoolLocked();

  std::mutex rasteriserMu_;  // held for the whole of a job; always the first lock taken
  std::mutex poolMu_;        // guards pool_ and closed_; taken after rasteriserMu_, briefly
  std::unique_ptr<EnginePool> pool_;
  bool closed_ = false;
  EngineOptions options_;  // guarded by rasteriserMu_
  std::unique_ptr<JobWatchdog> watchdog_;
  std::once_flag warmupOnce_;
  std::thread warmupTask_;
};

// Makes `engine` the process's gate (null: none). A job already running keeps its engine alive
// until it ends.
void installRenderEngine(std::shared_ptr<RenderEngine> engine);
// The installed engine, or null.
std::shared_ptr<RenderEngine> installedRenderEngine();

// The gate's operations on the installed engine. Without one, a job fails with
// "렌더링 엔진이 준비되지 않았습니다" and the warm-up and the shut-down do nothing.
[[nodiscard]] Status withRenderEngine(const RenderJob& job);
void warmupRenderEngineAsync();
void shutdownRenderEngine();

}  // namespace tarvex::rendering
