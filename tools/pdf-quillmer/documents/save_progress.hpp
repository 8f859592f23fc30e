// Progress of a save or of the print file the save engine builds, sent to the page.
//
// The save engine reports "preprocess", "save" and "done"; page operations "work"; printing
// "spool" and "done". While a print job runs, the same calls become "print:progress" events with
// the print dialog's own wording and a scale that leaves room for spooling (88 % for building
// pages, up to 96 % for merging, 97 % for checking). Payload: {phase, current, total, message,
// percent}. Thread rules: may be called from any task; `stateMu` is taken only to read the print
// flag and is released before the event is sent.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/app.hpp"

namespace tarvex::documents {

// Sends one progress event; nothing happens before the shell context exists. `total` not above
// 0 reads as 1 and `current` is clamped to 0..total.
void emitSaveProgress(App& app, std::string_view phase, int64_t current, int64_t total,
                      std::string_view message);

}  // namespace tarvex::documents
