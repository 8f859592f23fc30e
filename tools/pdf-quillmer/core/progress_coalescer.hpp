// Progress of one job, thinned to what a person can follow.
//
// A save of 20,000 pages reports tens of thousands of steps; sent as they come they flood the
// event stream and keep the page busy drawing bars nobody can read. `ProgressCoalescer` stands
// between a job and the sink that shows its progress and passes at most one report per interval
// on (50 ms: about 20 a second), while never losing a state that matters: the first report of a
// phase, a report that ends its phase (current reaching total) and the last report it held back,
// which goes out before the next phase's first and when the job ends (`finish`, or the
// coalescer's end).
//
// Thread rules: any task may report. The coalescer's lock guards its own fields only and is
// never held while the next sink runs, so reports of one job made on several tasks at once may
// reach that sink in another order than they were made (the counts of such a job are only ever
// approximate anyway).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/progress.hpp"

namespace tarvex {

class ProgressCoalescer final : public ProgressSink {
 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{50};

  // Borrows `next`, which must outlive the coalescer (its end may still report to it).
  explicit ProgressCoalescer(ProgressSink& next,
                             std::chrono::milliseconds interval = kDefaultInterval)
      : next_(next), interval_(interval) {}
  ~ProgressCoalescer() override { finish(); }
  ProgressCoalescer(const ProgressCoalescer&) = delete;
  ProgressCoalescer& operator=(const ProgressCoalescer&) = delete;

  void report(const Progress& progress) override;

  // Passes on the report held back, if any. Later reports are coalesced as before.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::string phase;
    int64_t current = 0;
    int64_t total = 0;
    std::string message;
  };
  static void send(ProgressSink& sink, const Held& held);

  ProgressSink& next_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;  // guards the fields below
  bool sentAny_ = false;
  Clock::time_point lastSent_;
  std::string lastPhase_;
  std::optional<Held> held_;
};

}  // namespace tarvex
