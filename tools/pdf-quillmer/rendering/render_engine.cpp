#include "rendering/render_engine.hpp"

#include <atomic>
#include <system_error>
#include <utility>

#include <fmt/printf.h>

#include "rendering/engine_pool.hpp"
#include "rendering/job_watchdog.hpp"
#include "rendering/session_core.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kNestedJob = "렌더링 엔진 작업 안에서 렌더링 엔진을 다시 부를 수 없습니다";
constexpr const char* kShutDown = "렌더링 엔진이 종료되어 새 작업을 받지 않습니다";
constexpr const char* kInitFailed = "렌더링 엔진 초기화 실패: %s";
constexpr const char* kNotInstalled = "렌더링 엔진이 준비되지 않았습니다";

// The gate: set by the shell once at start and cleared at its end.
std::atomic<std::shared_ptr<RenderEngine>>& installedEngine() {
  static std::atomic<std::shared_ptr<RenderEngine>> engine;
  return engine;
}

// Set while this thread runs a job: the rasteriser lock is not re-entrant, so a nested call
// must fail before it waits for the lock its own job holds.
thread_local bool tInsideJob = false;

class InsideJob {
 public:
  InsideJob() { tInsideJob = true; }
  InsideJob(const InsideJob&) = delete;
  InsideJob& operator=(const InsideJob&) = delete;
  ~InsideJob() { tInsideJob = false; }
};

}  // namespace

RenderEngine::RenderEngine(EngineOptions options)
    : options_(std::move(options)), watchdog_(std::make_unique<JobWatchdog>()) {}

RenderEngine::~RenderEngine() {
  shutdown();
  if (warmupTask_.joinable()) warmupTask_.join();
}

Result<EnginePool*> RenderEngine::ensureEnginePoolLocked() {
  if (!pool_) {
    try {
      pool_ = std::make_unique<EnginePool>(options_);
    } catch (const std::system_error& e) {  // no thread for the pool
      return fail(ErrorKind::internal, fmt::sprintf(kInitFailed, e.what()));
    }
  }
  return pool_.get();
}

Status RenderEngine::run(const RenderJob& job) {
  if (tInsideJob) return fail(ErrorKind::internal, kNestedJob);
  // Declared first so it is released last, after the context was dropped.
  std::unique_lock rasteriser(rasteriserMu_);
  EnginePool* pool = nullptr;
  {
    std::lock_guard poolLock(poolMu_);
    if (closed_) return fail(ErrorKind::cancelled, kShutDown);
    auto ensured = ensureEnginePoolLocked();
    if (!ensured) return std::unexpected(ensured.error());
    pool = *ensured;
  }
  // The pool outlives this job: closing it takes the rasteriser lock first.
  auto context = pool->take(options_.acquireTimeout);
  if (!context) return std::unexpected(context.error());

  SessionCore core;
  core.ctx = context->get();
  core.timeLimit = options_.jobTimeLimit;
  // Ends in reverse order: the watchdog lets go of the cookie, the session closes the job's
  // documents, then `context` drops the engine context, then the lock is released.
  RenderSession session(core);
  const auto watch = watchdog_->watch(&core.cookie.abort, options_.jobTimeLimit);
  const InsideJob inside;
  Status result = job(session);
  // Whatever a job made after it was stopped may rest on a partial render.
  if (result && core.aborted()) return std::unexpected(abortedError(core));
  return result;
}

void RenderEngine::warmupAsync() {
  std::call_once(warmupOnce_, [this] {
    warmupTask_ = std::thread([this] { (void)run([](RenderSession&) { return ok(); }); });
  });
}

void RenderEngine::shutdown() {
  std::lock_guard rasteriser(rasteriserMu_);
  std::lock_guard poolLock(poolMu_);
  pool_.reset();
  closed_ = true;
}

void RenderEngine::setOptions(EngineOptions options) {
  std::lock_guard rasteriser(rasteriserMu_);
  std::lock_guard poolLock(poolMu_);
  pool_.reset();  // its contexts were made with the old options
  options_ = std::move(options);
}

void installRenderEngine(std::shared_ptr<RenderEngine> engine) {
  installedEngine().store(std::move(engine));
}

std::shared_ptr<RenderEngine> installedRenderEngine() {
  return installedEngine().load();
}

Status withRenderEngine(const RenderJob& job) {
  const auto engine = installedRenderEngine();
  if (!engine) return fail(ErrorKind::internal, kNotInstalled);
  return engine->run(job);
}

void warmupRenderEngineAsync() {
  if (const auto engine = installedRenderEngine()) engine->warmupAsync();
}

void shutdownRenderEngine() {
  if (const auto engine = installedRenderEngine()) engine->shutdown();
}

}  // namespace tarvex::rendering
