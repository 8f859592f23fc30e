// Answers that a test queues for the native dialogs (POST /__bridge/test/dialog): a path, a
// list of paths, true/false for a question, an object of settings (a printer's preferences), or
// null for cancelled. The headless shell has no
// screen to show a dialog on and always takes them; the window takes them instead of its GTK
// dialogs only when it was started for automation, where a WebDriver client cannot reach a
// native dialog. Thread rules: any task may queue or take; the queue has its own lock.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/shell_context.hpp"
#include "shell/bridge_server.hpp"
#include "shell/event_hub.hpp"

namespace tarvex::shell {

class ScriptedAnswers {
 public:
  // Refuses anything but a path, a list of paths, a boolean, an object or null.
  [[nodiscard]] Status queue(const nlohmann::json& answer);
  // The oldest queued answer, or null (cancelled) when none waits.
  nlohmann::json take();

  // The dialogs answered from the queue; no answer is a cancelled dialog, and only a queued
  // true replaces an existing file at a save.
  std::string openFile() { return firstPath(take()); }
  std::vector<std::string> openFiles();
  std::string openDirectory() { return firstPath(take()); }
  std::string saveFile(const OpenDialogOptions& options);

 private:
  static std::string firstPath(const nlohmann::json& answer);

  std::mutex mu_;
  std::deque<nlohmann::json> answers_;
};

// The test routes: "emit" [name, payload] sends an event to the pages, "dialog" [answer] queues
// the next dialog's answer. Only with --test-hooks, in serve mode or a window started for
// automation.
void installTestHooks(BridgeServer& server, EventHub& hub, ScriptedAnswers& answers);

}  // namespace tarvex::shell
