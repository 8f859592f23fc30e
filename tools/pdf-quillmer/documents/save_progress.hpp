// Progress of a save or of the print file the save engine builds, sent to the page.
//
// The save engine reports "preprocess", "save", "verify" and "done"; page operations "work";
// printing "spool" and "done" (progress.hpp). `SaveProgressEvents` turns those reports into the
// page's events. For a save they are "save:progress" events with the phase as reported, except
// that verification is sent as "save": the page's save overlay shows it on the page-saving bar.
// While a print job builds its file they become "print:progress" events with the print dialog's
// own wording and a scale that leaves room for spooling (88 % for building pages, up to 96 % for
// merging, 97 % for checking). Payload: {phase, current, total, message, percent}. Which of the
// two a save feeds is decided once, when it starts; the decisions follow the phase, never the
// text. Thread rules: may be called from any task; no lock is held while an event is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/progress.hpp"

namespace tarvex::documents {

// Hands one event to the page (App::emit, or a test's recorder).
using EventSender = std::function<void(std::string_view name, const nlohmann::json& payload)>;

// Who watches the save: the save overlay, or the print dialog while a print job runs.
enum class SaveAudience { save, print };

class SaveProgressEvents final : public ProgressSink {
 public:
  SaveProgressEvents(EventSender send, SaveAudience audience)
      : send_(std::move(send)), audience_(audience) {}

  // `total` not above 0 reads as 1 and `current` is clamped to 0..total.
  void report(const Progress& progress) override;

 private:
  EventSender send_;
  SaveAudience audience_;
};

// Reports one step to `sink`.
inline void emitSaveProgress(ProgressSink& sink, std::string_view phase, int64_t current,
                             int64_t total, std::string_view message) {
  sink.report(Progress{.phase = phase, .current = current, .total = total, .message = message});
}

}  // namespace tarvex::documents
