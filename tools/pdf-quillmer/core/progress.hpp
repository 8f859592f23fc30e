// Progress of long work, as the work itself reports it.
//
// An engine reports its steps to the ProgressSink it was handed: the phase it is in (a short
// fixed name such as "preprocess", "save", "verify", "done"), how far it is in that phase, and
// the Korean text shown beside the bar. What becomes of a report (an event to the page, a print
// dialog's own wording, nothing at all) is the sink's business; code that reacts to progress
// decides on the phase and the counts, never on the text. Thread rules: a sink may be called
// from any task the work runs on; the work holds no lock of its own while it reports.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvex {

struct Progress {
  std::string_view phase;
  int64_t current = 0;
  int64_t total = 0;
  std::string_view message;
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(const Progress& progress) = 0;
};

// A sink for work nobody watches.
class IgnoredProgress final : public ProgressSink {
 public:
  void report(const Progress&) override {}
};

}  // namespace tarvex
