// Printing through the CUPS scheduler of the user's system (whichever `cupsServer()` names: the
// local socket, or CUPS_SERVER and client.conf).
//
// The printers are the scheduler's destinations with this user's saved instances and options
// (lpoptions), as `lp` sees them. Delivery is one route: create a job on the destination, send
// the PDF as its one document in chunks (the cancel token is asked between them) with the
// destination's saved options, and finish the document; the file is handed over when the
// scheduler answers that with an ok status and the job has an id. A job that was created but not
// handed over (refused, cancelled, a scheduler gone silent) is cancelled again by its id, so no
// half-sent job stays queued. No queue of the scheduler prompts for an output file: there is no
// prompted route.
//
// Every exchange with the scheduler has a deadline: connecting, and each wait for it to take or
// answer bytes (`CupsLimits`); a scheduler that stops answering ends the call with its reason
// within that time. Preferences are shown by a dialog the shell hands in; its answer is saved
// as this user's options of the destination, the ones `lp` reads too.
// Thread rules: every call opens its own connection; calls may run at once on any task.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/print_backend.hpp"

namespace tarvex::printing {

struct CupsLimits {
  std::chrono::milliseconds connect{5000};
  // The longest the scheduler may take to accept bytes or to answer.
  std::chrono::milliseconds silence{15000};
};

// What a destination offers in its preferences: supported values and the current ones ("" when
// it names none), as the scheduler spells them (PWG media names, IPP keywords and numbers).
struct PreferenceChoices {
  std::string printer;
  std::vector<std::string> media;
  std::vector<std::string> sides;
  std::vector<std::string> quality;  // print-quality: "3" draft, "4" normal, "5" high
  std::string currentMedia;
  std::string currentSides;
  std::string currentQuality;
};

// The values chosen; an empty one leaves that option as it was.
struct PreferenceAnswer {
  std::string media;
  std::string sides;
  std::string quality;
};

// Shows the dialog and returns at once; calls `answered` once, later or before returning, with
// the choice or nothing (closed without OK), on any task. Fails when it cannot be shown.
using PreferencesDialog = std::function<Status(
    const PreferenceChoices& choices,
    std::function<void(const std::optional<PreferenceAnswer>& answer)> answered)>;

class CupsPrintBackend final : public PrintBackend {
 public:
  explicit CupsPrintBackend(PreferencesDialog dialog, CupsLimits limits = {});

  Result<std::vector<Printer>> list() override;
  Status openPreferences(std::string_view printer) override;
  bool promptsForFile(std::string_view) override { return false; }
  Result<PrintHandover> printFile(const CancelToken& cancel, std::string_view path,
                                  std::string_view printer, ProgressSink& progress) override;
  Status cancelJob(const PrintHandover& job) override;

 private:
  PreferencesDialog dialog_;
  CupsLimits limits_;
};

// Saves `answer` as this user's options of `printer` (never blank). Used by openPreferences.
[[nodiscard]] Status savePrinterPreferences(const CupsLimits& limits, const std::string& printer,
                                            const PreferenceAnswer& answer);

}  // namespace tarvex::printing
