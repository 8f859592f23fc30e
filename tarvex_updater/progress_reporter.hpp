// How the update run reports: three stages with a percentage each, a status line and a detail.
//
// The run talks to the window only through this interface; with no window a reporter that does
// nothing takes its place. Thread rules: implementations accept calls from any thread.
#pragma once

#include <string_view>

namespace tarvex::updater {

class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  virtual void SetDetail(std::string_view text) = 0;
  // Part of the interface for other callers; the update run does not use it.
  virtual void SetProgress(int value) = 0;
  // Stage 1 (checking the package), 2 (backing up), 3 (copying the new files).
  virtual void SetStage(int stage, int percent) = 0;
  virtual void SetStatus(std::string_view text) = 0;
};

class NoopProgress final : public ProgressReporter {
 public:
  void SetDetail(std::string_view) override {}
  void SetProgress(int) override {}
  void SetStage(int, int) override {}
  void SetStatus(std::string_view) override {}
};

}  // namespace tarvex::updater
