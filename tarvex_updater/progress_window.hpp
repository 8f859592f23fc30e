// The progress window: a small fixed-size dark GTK window with the title, a brand line, three
// stage bars, a status line and a "닫기" button that stays disabled while the update runs.
//
// Thread rules: create() and Run() on the main thread (GTK's thread); the reporter calls and
// Close() from any thread: they change the model and hand every GTK call to the main loop with
// g_idle_add. Close requests from the window manager are ignored until the run asks to close.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tarvex_updater/progress_model.hpp"
#include "tarvex_updater/progress_reporter.hpp"

namespace tarvex::updater {

class ProgressUI final : public ProgressReporter {
 public:
  // Initialises GTK and shows the window; nothing when there is no display to show it on.
  [[nodiscard]] static std::unique_ptr<ProgressUI> create(std::string displayName);
  ~ProgressUI() override;
  ProgressUI(const ProgressUI&) = delete;
  ProgressUI& operator=(const ProgressUI&) = delete;

  // The main loop; returns once the window is gone.
  void Run();

  void SetDetail(std::string_view text) override;
  void SetProgress(int value) override;
  void SetStage(int stage, int percent) override;
  void SetStatus(std::string_view text) override;
  // Lets the window close and closes it; only the first call has an effect.
  void Close();

  struct Widgets;

 private:
  struct Token {};

 public:
  ProgressUI(Token, std::string displayName);

 private:
  void scheduleRedraw();

  ProgressModel model_;
  std::unique_ptr<Widgets> widgets_;
};

}  // namespace tarvex::updater
