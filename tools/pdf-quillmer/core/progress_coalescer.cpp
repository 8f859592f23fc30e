#include "core/progress_coalescer.hpp"

#include <utility>

namespace tarvex {

void ProgressCoalescer::report(const Progress& progress) {
  std::optional<Held> previousPhase;
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = Clock::now();
    const bool newPhase = !sentAny_ || progress.phase != lastPhase_;
    const bool endsPhase = progress.total > 0 && progress.current >= progress.total;
    if (!newPhase && !endsPhase && now - lastSent_ < interval_) {
      held_ = Held{std::string(progress.phase), progress.current, progress.total,
                   std::string(progress.message)};
      return;
    }
    // A held report of the phase that ends here is the last that phase said; one of this
    // phase is older than the report going out and says nothing it does not.
    if (newPhase) previousPhase = std::move(held_);
    held_.reset();
    sentAny_ = true;
    lastSent_ = now;
    lastPhase_ = progress.phase;
  }
  if (previousPhase) send(next_, *previousPhase);
  next_.report(progress);
}

void ProgressCoalescer::finish() {
  std::optional<Held> last;
  {
    std::lock_guard lock(mu_);
    last = std::move(held_);
    held_.reset();
  }
  if (last) send(next_, *last);
}

void ProgressCoalescer::send(ProgressSink& sink, const Held& held) {
  sink.report(Progress{
      .phase = held.phase, .current = held.current, .total = held.total, .message = held.message});
}

}  // namespace tarvex
