// The shell context of `--serve` mode: no window, events to the connected pages.
//
// Window operations do nothing. A close attempt runs the close handshake; once it is allowed,
// the shell's owner is told to stop (serve mode then stops the server, shuts down and exits).
// Native dialogs have no screen to show on: each one takes the next scripted answer that a test
// queued (POST /__bridge/test/dialog) and otherwise answers cancelled. The question whether to
// replace a file that a completed save name hits takes the next answer too: true replaces,
// anything else declines. Thread rules: every method
// may be called from any task; the answer queue has its own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/shell_context.hpp"
#include "shell/bridge_server.hpp"
#include "shell/event_hub.hpp"
#include "shell/scripted_answers.hpp"

namespace tarvex::shell {

class HeadlessShellContext final : public ShellContext {
 public:
  // `onCloseAllowed` runs (on the caller's task) when a close attempt is allowed.
  HeadlessShellContext(App& app, EventHub& hub, std::function<void()> onCloseAllowed)
      : app_(app), hub_(hub), onCloseAllowed_(std::move(onCloseAllowed)) {}

  void emitEvent(std::string_view name, const nlohmann::json& payload) override;

  std::string openFileDialog(const OpenDialogOptions& options) override;
  std::vector<std::string> openMultipleFilesDialog(const OpenDialogOptions& options) override;
  std::string openDirectoryDialog(const OpenDialogOptions& options) override;
  std::string saveFileDialog(const OpenDialogOptions& options) override;

  void quit() override;
  void setMinSize(int, int) override {}
  void centre() override {}
  void showAndRaise() override {}
  void openURL(std::string_view url) override;
  // Waits for the print preparation delay (0: not at all), or until `job` is cancelled.
  void beforePrintPreparation(const CancelToken& job) override {
    if (const auto delay = printPreparationDelay(); delay.count() > 0) (void)job.waitFor(delay);
  }

  // Queues the answer of the next dialog: a path, a list of paths, true/false for a question,
  // an object of settings (a printer's preferences) or null for cancelled.
  [[nodiscard]] Status queueDialogAnswer(const nlohmann::json& answer) {
    return answers_.queue(answer);
  }
  // The next queued answer, or null (cancelled) when none is queued.
  nlohmann::json takeDialogAnswer() { return answers_.take(); }
  ScriptedAnswers& answers() { return answers_; }

  // How long a print job waits before its print file is written (a test slows it down to cancel
  // it while it prepares); 0 by default.
  void setPrintPreparationDelay(std::chrono::milliseconds delay) { printDelay_.store(delay); }
  std::chrono::milliseconds printPreparationDelay() const { return printDelay_.load(); }

 private:
  App& app_;
  EventHub& hub_;
  std::function<void()> onCloseAllowed_;
  ScriptedAnswers answers_;
  std::atomic<std::chrono::milliseconds> printDelay_{std::chrono::milliseconds(0)};
};

// The test routes of serve mode: "emit" [name, payload] sends an event to the pages, "dialog"
// [answer] queues the next dialog's answer, "print-delay" [ms] slows down print preparation. Only
// for `--serve --test-hooks`.
void installServeTestHooks(BridgeServer& server, EventHub& hub, HeadlessShellContext& headless);

}  // namespace tarvex::shell
