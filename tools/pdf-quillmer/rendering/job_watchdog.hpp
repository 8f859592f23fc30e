// Stops a render job that runs too long.
//
// MuPDF polls the abort flag of a job's cookie between content operators; the watchdog's own
// thread raises that flag once the job has run past its limit, so a page with an endless content
// stream ends in a failed job instead of holding the rasteriser lock forever. One job is watched
// at a time (the gate runs one at a time).
//
// Thread rules: `watch` and the end of a Watch run on the job's thread; the flag must outlive the
// Watch that names it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarvex::rendering {

class JobWatchdog {
 public:
  // Disarms the watchdog when it ends; after that the flag is never touched again.
  class Watch {
   public:
    explicit Watch(JobWatchdog& dog) : dog_(dog) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { dog_.disarm(); }

   private:
    JobWatchdog& dog_;
  };

  JobWatchdog();
  JobWatchdog(const JobWatchdog&) = delete;
  JobWatchdog& operator=(const JobWatchdog&) = delete;
  ~JobWatchdog();

  // Sets `*abortFlag` to 1 once `limit` has passed, unless the returned Watch ended before.
  [[nodiscard]] Watch watch(int* abortFlag, std::chrono::milliseconds limit);

 private:
  void disarm();
  void guard(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any changed_;
  int* flag_ = nullptr;  // the watched job's abort flag; null when no job is watched
  std::chrono::steady_clock::time_point deadline_;
  uint64_t generation_ = 0;  // changes with every watch and disarm
  std::jthread thread_;      // last: joined before the fields above go away
};

}  // namespace tarvex::rendering
