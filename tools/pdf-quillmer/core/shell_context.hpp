// What the running shell offers the back end: events to the page, native dialogs and window
// operations. The window and the headless server each provide one; `App` holds it from `startup`
// on. Thread rules: every method may be called from any task; implementations hop to the GTK
// thread themselves and never call back into `App` while holding a lock of theirs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cancel_token.hpp"

namespace tarvex {

struct FileFilter {
  std::string displayName;  // "PDF 파일 (*.pdf)"
  std::string pattern;      // "*.pdf;*.png", case-insensitive on every platform
};

struct OpenDialogOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
  // Save dialogs: the path the program will write for a chosen one (".pdf" appended). When it
  // names another file that exists, the dialog asks before replacing it and answers the
  // completed path. Unset: the chosen path as it is.
  std::function<std::string(std::string_view chosen)> completeName;
};

class ShellContext {
 public:
  virtual ~ShellContext() = default;

  // Sends one event to every connected page; never blocks on the page.
  virtual void emitEvent(std::string_view name, const nlohmann::json& payload) = 0;

  // Native dialogs: an empty answer means cancelled.
  virtual std::string openFileDialog(const OpenDialogOptions& options) = 0;
  virtual std::vector<std::string> openMultipleFilesDialog(const OpenDialogOptions& options) = 0;
  virtual std::string openDirectoryDialog(const OpenDialogOptions& options) = 0;
  virtual std::string saveFileDialog(const OpenDialogOptions& options) = 0;

  // Window operations; a headless shell ignores the ones that need a window.
  virtual void quit() = 0;
  virtual void setMinSize(int width, int height) = 0;
  virtual void centre() = 0;
  virtual void showAndRaise() = 0;
  virtual void openURL(std::string_view url) = 0;

  // Runs before a print file is written, with the job's token: the headless shell holds the
  // preparation for the delay a test route set (to cancel it while it prepares); every other
  // shell goes on at once.
  virtual void beforePrintPreparation(const CancelToken& /*job*/) {}
};

}  // namespace tarvex
