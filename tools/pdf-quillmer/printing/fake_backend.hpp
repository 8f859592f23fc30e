// A printing back end for tests: printers from a list, deliveries recorded, and seams where a
// test cancels or fails a delivery at a chosen step.
//
// `printFile` checks the path as the real one does, runs `whileWriting` between its two
// "chunks" and asks the token after it (a cancel there withdraws the job, as the scheduler's
// route does), then accepts the job and runs `afterAccept` before it returns, so a test can
// cancel after acceptance. Thread rules: a test drives it from its own tasks; the records have
// a lock of their own.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/print_backend.hpp"
#include "printing/print_file_check.hpp"

namespace tarvex::printing {

class FakePrintBackend final : public PrintBackend {
 public:
  std::vector<Printer> printers;
  std::optional<Error> listError;
  std::optional<Error> printError;  // refuses every delivery with this error
  std::function<void()> whileWriting;
  std::function<void()> afterAccept;

  Result<std::vector<Printer>> list() override {
    if (listError) return std::unexpected(*listError);
    return printers;
  }
  Status openPreferences(std::string_view) override { return ok(); }
  bool promptsForFile(std::string_view) override { return false; }

  Result<PrintHandover> printFile(const CancelToken& cancel, std::string_view path,
                                  std::string_view printer, ProgressSink& progress) override {
    if (auto file = checkPrintFile(path); !file) return std::unexpected(file.error());
    if (printError) return std::unexpected(*printError);
    const PrintHandover job{.printer = std::string(printer), .jobId = nextJobId()};
    progress.report({.phase = "spool", .current = 1, .total = 2, .message = {}});
    if (whileWriting) whileWriting();
    if (cancel.cancelled()) {
      record(withdrawn_, job);
      return fail(ErrorKind::cancelled, "인쇄가 취소되었습니다");
    }
    progress.report({.phase = "spool", .current = 2, .total = 2, .message = {}});
    record(accepted_, job);
    if (afterAccept) afterAccept();
    return job;
  }

  Status cancelJob(const PrintHandover& job) override {
    record(cancelled_, job);
    return ok();
  }

  std::vector<PrintHandover> accepted() const { return read(accepted_); }
  std::vector<PrintHandover> withdrawn() const { return read(withdrawn_); }
  std::vector<PrintHandover> cancelled() const { return read(cancelled_); }

 private:
  int nextJobId() {
    std::lock_guard lock(mu_);
    return ++lastJobId_;
  }
  void record(std::vector<PrintHandover>& into, const PrintHandover& job) {
    std::lock_guard lock(mu_);
    into.push_back(job);
  }
  std::vector<PrintHandover> read(const std::vector<PrintHandover>& from) const {
    std::lock_guard lock(mu_);
    return from;
  }

  mutable std::mutex mu_;
  int lastJobId_ = 0;
  std::vector<PrintHandover> accepted_, withdrawn_, cancelled_;
};

}  // namespace tarvex::printing
