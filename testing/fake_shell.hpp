// A shell for tests of the back end: no window and no dialogs, and the events it is sent kept in
// order.
//
// Every dialog answers "cancelled" (empty) and every window call does nothing; a test derives
// from it and overrides only the facility it scripts (a dialog's answer, a count of raises).
// Thread rules: emitEvent may be called from any task and records under `mu`; a test reads
// `events` once the code under test has returned, or under `mu`.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell_context.hpp"

namespace tarvex::testing {

struct SentEvent {
  std::string name;
  nlohmann::json payload;
};

class FakeShell : public ShellContext {
 public:
  void emitEvent(std::string_view name, const nlohmann::json& payload) override {
    std::lock_guard lock(mu);
    events.push_back({std::string(name), payload});
  }
  std::string openFileDialog(const OpenDialogOptions&) override { return {}; }
  std::vector<std::string> openMultipleFilesDialog(const OpenDialogOptions&) override { return {}; }
  std::string openDirectoryDialog(const OpenDialogOptions&) override { return {}; }
  std::string saveFileDialog(const OpenDialogOptions&) override { return {}; }
  void quit() override {}
  void setMinSize(int, int) override {}
  void centre() override {}
  void showAndRaise() override {}
  void openURL(std::string_view) override {}

  std::mutex mu;
  std::vector<SentEvent> events;
};

}  // namespace tarvex::testing
