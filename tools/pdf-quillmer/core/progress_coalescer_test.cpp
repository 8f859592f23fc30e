/*
 * Feeds the coalescer bursts and paced reports and compares what reaches a sink that records
 * everything. The interval decides what each case shows: the default for a realistic burst, an
 * hour to rule out release by time, and 20 ms to count against the clock. A block around the
 * coalescer makes its destructor run before the final comparison where that matters.
 */
#include "core/progress_coalescer.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct Sent {
  std::string phase;
  int64_t current = 0;
  int64_t total = 0;
  std::string message;
  bool operator==(const Sent&) const = default;
};

class Recorder final : public ProgressSink {
 public:
  void report(const Progress& p) override {
    // Copied into strings because the report only views its text, and `burst` destroys each
    // message at the end of its turn.
    sent.push_back({std::string(p.phase), p.current, p.total, std::string(p.message)});
  }
  std::vector<Sent> sent;
};

void burst(ProgressSink& sink, std::string_view phase, int64_t upTo, int64_t total) {
  for (int64_t i = 1; i <= upTo; ++i) {
    const std::string message = "페이지 " + std::to_string(i);
    sink.report(Progress{.phase = phase, .current = i, .total = total, .message = message});
  }
}

TEST(ProgressCoalescer, ABurstArrivesAsAFewReportsWithItsLastStateIntact) {
  Recorder out;
  {
    ProgressCoalescer coalescer(out);
    burst(coalescer, "save", 10'000, 10'000);
    ASSERT_FALSE(out.sent.empty());
    EXPECT_EQ(out.sent.front(), (Sent{"save", 1, 10'000, "페이지 1"}));
    EXPECT_EQ(out.sent.back(), (Sent{"save", 10'000, 10'000, "페이지 10000"}));
    // The first and last reports pass regardless of time, which leaves 28 for the interval: at 50
    // ms each, the burst may take about 1.4 s.
    EXPECT_LE(out.sent.size(), 30u);
    const size_t atEnd = out.sent.size();
    coalescer.finish();
    EXPECT_EQ(out.sent.size(), atEnd) << "a phase's end is not sent twice";
  }
}

// The last state is never lost: a job that stops short of its total (cancelled, failed) and a
// phase followed by another both deliver the report the coalescer held back.
TEST(ProgressCoalescer, HeldReportsGoOutBeforeTheNextPhaseAndAtTheEnd) {
  Recorder out;
  {
    // Time releases nothing here: "save" 1 pushes out the held "preprocess" 400 first, and "save"
    // 700 leaves through the destructor.
    ProgressCoalescer coalescer(out, std::chrono::hours(1));
    burst(coalescer, "preprocess", 400, 1'000);
    burst(coalescer, "save", 700, 1'000);
  }
  const std::vector<Sent> expected = {
      {"preprocess", 1, 1'000, "페이지 1"},
      {"preprocess", 400, 1'000, "페이지 400"},
      {"save", 1, 1'000, "페이지 1"},
      {"save", 700, 1'000, "페이지 700"},
  };
  EXPECT_EQ(out.sent, expected);
}

// Spread out in time, reports pass about once per interval and never more often.
TEST(ProgressCoalescer, PacedReportsPassAtMostOncePerInterval) {
  Recorder out;
  ProgressCoalescer coalescer(out, std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 200; ++i) {
    coalescer.report(Progress{.phase = "save", .current = i, .total = 1'000, .message = "m"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto intervals = static_cast<size_t>(elapsed / std::chrono::milliseconds(20));
  EXPECT_GE(out.sent.size(), 2u);
  // The first report passes at once and each later one needs 20 ms since the last sent, so 200 ms
  // allow at most 10 + 1.
  EXPECT_LE(out.sent.size(), intervals + 1);
}

}  // namespace
}  // namespace tarvex
