/*
 * Exercises the rendering gate with real engines and small PDF files written for each case. The
 * tests make engines of their own and call `run` on them directly, so the process-wide installed
 * engine is not involved. Counters, flags and clocks captured by the jobs or by the `beforeCreate`
 * hook show what happened inside: how many jobs overlapped, whether a job ran at all, how many
 * contexts were made. After a failure a further job, often a render whose pixels are checked,
 * shows that the lock came free and the engine still works. Timing is real time, so the bounds
 * leave room for a slow machine.
 */
#include "rendering/render_engine.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Repeats the gate's text word for word, because the original sits in an unnamed namespace of
// another source file; the nested-call test fails when the two drift apart.
constexpr std::string_view kNestedJob =
    "렌더링 엔진 작업 안에서 렌더링 엔진을 다시 부를 수 없습니다";

// A small page whose lower-left quarter is black.
std::filesystem::path writeQuarterPage(const testing::FixtureDir& dir) {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 100, 100};
  // PDF coordinates start at the lower left, so this fills x 0 to 50 and y 0 to 50 of the 100 x
  // 100 page. In a bitmap, whose row 0 is at the top, the black square lands in rows 50 to 99.
  page.content = "0 0 0 rg 0 0 50 50 re f\n";
  const auto path = dir.file("quarter.pdf");
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  return path;
}

// Renders the quarter page at 72 dpi inside a job and returns the bitmap it kept.
Result<Bitmap> renderQuarter(RenderEngine& engine, const std::filesystem::path& path) {
  // Lives outside the job because the document and its context are gone once `run` returns; only
  // the bitmap's own pixels may be carried out.
  Bitmap kept;
  auto status = engine.run([&](RenderSession& session) -> Status {
    auto doc = session.openDocument(path);
    if (!doc) return std::unexpected(doc.error());
    auto bitmap = doc->renderPage(0, {.size = RenderSize::byScale(1)});
    if (!bitmap) return std::unexpected(bitmap.error());
    kept = std::move(*bitmap);
    return ok();
  });
  if (!status) return std::unexpected(status.error());
  return kept;
}

// Two samples are enough to notice a wrong picture: (10, 90) must be black and (90, 10) white. A
// page drawn upside down or mirrored turns the first one white, an all-black page fails the second
// and an all-white page the first.
bool looksLikeQuarterPage(const Bitmap& b) {
  return b.width == 100 && b.height == 100 && b.at(10, 90)[0] == 0 && b.at(90, 10)[0] == 255;
}

TEST(RenderEngine, JobsOfManyThreadsNeverOverlap) {
  testing::FixtureDir dir;
  const auto path = writeQuarterPage(dir);
  RenderEngine engine;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> rendered{0};
  constexpr int kThreads = 4;
  constexpr int kJobsEach = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int j = 0; j < kJobsEach; ++j) {
        auto status = engine.run([&](RenderSession& session) -> Status {
          // Keeps the highest number of jobs seen inside at once. A failed exchange reloads
          // `seen`, so the loop ends either when this job's number is stored or when another
          // thread stored one at least as high.
          const int now = ++inside;
          int seen = mostInside.load();
          while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
          }
          // Real engine work, long enough for the other threads to pile up at the lock.
          auto doc = session.openDocument(path);
          // A failed render does not end the job early, which would skip the decrement below and
          // spoil the overlap count. It shows up in the total at the end instead.
          if (doc && doc->renderPage(0, {.size = RenderSize::byScale(2)})) ++rendered;
          std::this_thread::sleep_for(2ms);
          --inside;
          return ok();
        });
        EXPECT_TRUE(status.has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  // One, not zero: this also proves that the jobs ran. The total below must then be 4 x 6 = 24
  // renders.
  EXPECT_EQ(mostInside.load(), 1);
  EXPECT_EQ(rendered.load(), kThreads * kJobsEach);
}

TEST(RenderEngine, NestedCallFailsAtOnce) {
  RenderEngine engine;
  // Idle all through the test, so its own lock is free: when it refuses the inner call, the
  // refusal can only come from the flag kept per thread, not from a busy engine.
  RenderEngine other;
  Status inner = ok();
  Status innerOther = ok();
  auto outer = engine.run([&](RenderSession&) {
    inner = engine.run([](RenderSession&) { return ok(); });
    // Any engine: the rasteriser lock is the first lock in every order.
    innerOther = other.run([](RenderSession&) { return ok(); });
    // The outer job reports success on purpose. The inner errors are only recorded, which shows
    // that a refused nested call does not fail the job that made it.
    return ok();
  });
  ASSERT_TRUE(outer.has_value());
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error().kind, ErrorKind::internal);
  EXPECT_EQ(inner.error().message, kNestedJob);
  ASSERT_FALSE(innerOther.has_value());
  EXPECT_EQ(innerOther.error().kind, ErrorKind::internal);
  // The flag is gone once the job ended.
  EXPECT_TRUE(engine.run([](RenderSession&) { return ok(); }).has_value());
}

TEST(RenderEngine, JobErrorComesBackUnchangedAndAFaultReleasesTheEngine) {
  testing::FixtureDir dir;
  const auto path = writeQuarterPage(dir);
  RenderEngine engine;

  // The gate adds no prefix to a job's own error, unlike its errors about creating a context, so
  // the text is compared whole.
  auto failed = engine.run([](RenderSession&) -> Status { return fail("작업 자체의 오류"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "작업 자체의 오류");

  // A fault with a document still open: the session closes it and the lock is released.
  EXPECT_THROW((void)engine.run([&](RenderSession& session) -> Status {
    auto doc = session.openDocument(path);
    // Throws only with the document open. If the file could not be opened the job would return
    // normally and EXPECT_THROW would fail, so the case cannot pass without testing the cleanup.
    if (doc) throw std::runtime_error("job fault");
    return ok();
  }),
               std::runtime_error);

  // Asked from another thread, which has to take the rasteriser lock like any new caller; the
  // faulting thread could not test that by locking the same mutex a second time.
  auto next = std::async(std::launch::async, [&] { return renderQuarter(engine, path); });
  ASSERT_EQ(next.wait_for(10s), std::future_status::ready) << "lock still held after a fault";
  auto bitmap = next.get();
  ASSERT_TRUE(bitmap.has_value()) << bitmap.error().message;
  EXPECT_TRUE(looksLikeQuarterPage(*bitmap));
}

TEST(RenderEngine, FailedCreationIsReportedAndTheNextJobRetries) {
  testing::FixtureDir dir;
  const auto path = writeQuarterPage(dir);
  // The first creation makes the pool's first context; the second is a later job's fresh one.
  for (int failingCreation : {1, 2}) {
    SCOPED_TRACE(failingCreation);
    // A fresh counter for each round, declared before the engine because the hook holds a
    // reference to it and the engine may call the hook for as long as it lives.
    std::atomic<int> creations{0};
    EngineOptions options;
    options.beforeCreate = [&]() -> Status {
      if (++creations == failingCreation) return fail(ErrorKind::unsupported, "주입된 실패");
      return ok();
    };
    RenderEngine engine(options);
    // Uses up the creations that are meant to succeed, one per job. With 1 the loop does not run
    // and the very first creation fails; with 2 one render succeeds before the failure.
    for (int job = 1; job < failingCreation; ++job) {
      ASSERT_TRUE(renderQuarter(engine, path).has_value());
    }
    bool ran = false;
    auto failed = engine.run([&](RenderSession&) {
      ran = true;
      return ok();
    });
    ASSERT_FALSE(failed.has_value());
    // The kind of the injected error passes through unchanged while its text gets the gate's
    // prefix.
    EXPECT_EQ(failed.error().kind, ErrorKind::unsupported);
    EXPECT_EQ(failed.error().message, "렌더링 엔진 초기화 실패: 주입된 실패");
    EXPECT_FALSE(ran);

    auto retried = renderQuarter(engine, path);
    ASSERT_TRUE(retried.has_value()) << retried.error().message;
    EXPECT_TRUE(looksLikeQuarterPage(*retried));
    // Each job makes one context, and the failed attempt counts too. For a failure at creation 2
    // that is one good job, one failure and one retry: 3.
    EXPECT_EQ(creations.load(), failingCreation + 1);
  }
}

TEST(RenderEngine, SlowCreationTimesOutAndTheLateContextServesTheNextJob) {
  std::atomic<int> creations{0};
  EngineOptions options;
  options.acquireTimeout = 50ms;
  options.beforeCreate = [&]() -> Status {
    // Only the first creation is slow: 400 ms against the 50 ms limit, so the first job gives up
    // while the context is still being made.
    if (++creations == 1) std::this_thread::sleep_for(400ms);
    return ok();
  };
  RenderEngine engine(options);
  bool ran = false;
  auto timedOut = engine.run([&](RenderSession&) {
    ran = true;
    return ok();
  });
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, ErrorKind::failed);
  EXPECT_EQ(timedOut.error().message,
            "렌더링 엔진 인스턴스 확보 실패: 0.05초 안에 준비되지 않았습니다");
  EXPECT_FALSE(ran);

  // The slow creation finishes meanwhile; the margin covers a machine busy with other tests.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(engine.run([](RenderSession&) { return ok(); }).has_value());
  EXPECT_EQ(creations.load(), 1) << "the late context was fresh and unused; it serves the next job";
}

TEST(RenderEngine, ShutdownWaitsForTheRunningJobThenRefuses) {
  RenderEngine engine;
  // Covers an engine that never ran a job. It must still be marked closed, which the loop at the
  // end checks.
  engine.shutdown();  // without a pool: nothing to close
  RenderEngine running;
  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::thread job([&] {
    EXPECT_TRUE(running
                    .run([&](RenderSession&) {
                      // Signals from inside the job, when the lock is surely held. Without it
                      // `shutdown` could win the race, and the job would be refused instead of
                      // waited for.
                      started.set_value();
                      std::this_thread::sleep_for(300ms);
                      finished = true;
                      return ok();
                    })
                    .has_value());
  });
  started.get_future().wait();
  running.shutdown();
  // The flag is set before the job returns, and `shutdown` needs the lock the job holds, so it
  // must read true here.
  EXPECT_TRUE(finished.load()) << "shutdown returned while the job still ran";
  job.join();

  for (RenderEngine* closed : {&engine, &running}) {
    auto refused = closed->run([](RenderSession&) { return ok(); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::cancelled);
  }
}

TEST(RenderEngine, WarmupRunsOnceAndTakesTheEngine) {
  std::atomic<int> creations{0};
  EngineOptions options;
  options.beforeCreate = [&]() -> Status {
    ++creations;
    return ok();
  };
  {
    // The inner scope destroys the engine before the last count. Its destructor joins the warm-up
    // thread, so a warm-up still under way is finished and counted.
    RenderEngine engine(options);
    engine.warmupAsync();
    engine.warmupAsync();
    const auto deadline = Clock::now() + 10s;
    while (creations.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(creations.load(), 1) << "the warm-up made the first context";
    // Queues behind the warm-up job (which made its context under the lock) and makes one more.
    EXPECT_TRUE(engine.run([](RenderSession&) { return ok(); }).has_value());
  }
  // One context for the warm-up and one for the job after it; a third would mean that the second
  // call started another warm-up.
  EXPECT_EQ(creations.load(), 2) << "a second warm-up job ran";
}

TEST(RenderEngine, WatchdogStopsAJobPastItsLimit) {
  testing::FixtureDir dir;
  const auto quarter = writeQuarterPage(dir);
  // Thousands of full-page fills: seconds of rasterising at this size, from a small file.
  testing::FixturePage heavy;
  heavy.mediaBox = {0, 0, 1000, 1000};
  // Black and white alternate, and each fill covers the whole page. At 23 bytes a line the content
  // is only about 115,000 bytes, but at scale 2 every fill paints 2000 x 2000 pixels.
  for (int i = 0; i < 5'000; ++i)
    heavy.content += (i % 2 ? "0 g" : "1 g") + std::string(" 0 0 1000 1000 re f\n");
  const auto heavyPath = dir.file("heavy.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(heavyPath, {heavy}).has_value());

  struct Case {
    std::string_view name;
    RenderJob job;
  };
  // The three ways a job can meet the limit: the engine notices it while drawing, the job asks the
  // session itself, or nobody notices and the gate has to turn the claimed success into the error.
  const std::vector<Case> cases = {
      {"render of a huge content stream",
       [&](RenderSession& session) -> Status {
         auto doc = session.openDocument(heavyPath);
         if (!doc) return std::unexpected(doc.error());
         auto bitmap = doc->renderPage(0, {.size = RenderSize::byScale(2)});
         if (!bitmap) return std::unexpected(bitmap.error());
         return ok();
       }},
      {"endless loop of its own that checks the session",
       [](RenderSession& session) -> Status {
         while (true) {
           if (auto live = session.checkAborted(); !live) return live;
           std::this_thread::sleep_for(1ms);
         }
       }},
      {"job that ignores the limit and claims success",
       [](RenderSession&) -> Status {
         std::this_thread::sleep_for(600ms);
         return ok();
       }},
  };
  EngineOptions options;
  options.jobTimeLimit = 200ms;
  // One engine serves all cases, so each stopped job must leave it fit for the next.
  RenderEngine engine(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    auto status = engine.run(c.job);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "렌더링 작업이 제한 시간(0.2초)을 넘겨 중단되었습니다");
    EXPECT_GE(took, 200ms);
    // Far below the tens of seconds the heavy page needs when nothing stops it, with room for a
    // machine busy with other tests.
    EXPECT_LT(took, 8s);

    // The small render runs under the same 200 ms limit, and its success shows that the stop flag
    // of the job before did not carry over.
    auto next = renderQuarter(engine, quarter);
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_TRUE(looksLikeQuarterPage(*next));
  }
}

}  // namespace
}  // namespace tarvex::rendering
