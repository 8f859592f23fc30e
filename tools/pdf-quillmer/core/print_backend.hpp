// What the program asks of the system's printing: the printers, a printer's preferences and the
// delivery of one finished PDF file. The shell installs one implementation in `Services` (the
// scheduler of the user's system, printing/cups_backend.hpp); tests install a fake
// (printing/fake_backend.hpp).
//
// A printer is named as the scheduler names its destinations: the queue, or the queue, "/" and
// an instance; a blank name means the default destination. Delivery either ends with the file
// handed over (the scheduler accepted the job and gave it an id) or with an error; the job's id
// lets the caller cancel a job that was handed over after all. Nothing is kept between calls.
// Thread rules: every member may be called from any task, several at once; each call waits
// only with a deadline and honours the token it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/cancel_token.hpp"
#include "core/progress.hpp"

namespace tarvex {

struct Printer {
  std::string name;  // "queue" or "queue/instance"
  bool isDefault = false;
};

// A job the scheduler accepted: the destination it went to and its id there.
struct PrintHandover {
  std::string printer;
  int jobId = 0;
};

class PrintBackend {
 public:
  virtual ~PrintBackend() = default;

  // The destinations in the scheduler's order, the default one marked.
  [[nodiscard]] virtual Result<std::vector<Printer>> list() = 0;
  // Shows the printer's preferences and returns at once; the answer is saved when it comes.
  [[nodiscard]] virtual Status openPreferences(std::string_view printer) = 0;
  // True when printing to the printer opens a prompt for an output file.
  virtual bool promptsForFile(std::string_view printer) = 0;
  // Hands the PDF at `path` to the printer as one job; `cancel` stops it between chunks.
  // `progress` hears "spool" steps as the file goes out.
  [[nodiscard]] virtual Result<PrintHandover> printFile(const CancelToken& cancel,
                                                        std::string_view path,
                                                        std::string_view printer,
                                                        ProgressSink& progress) = 0;
  // Cancels a job that was handed over; errors are for the caller to ignore or report.
  [[nodiscard]] virtual Status cancelJob(const PrintHandover& job) = 0;
};

}  // namespace tarvex
