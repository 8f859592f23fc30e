// The native window: a GTK 3 window hosting the page in a WebKitGTK web view.
//
// The web view loads the page from our loopback server. Every close of the window (its close
// button, the window manager, the page's Quit) goes through the close handshake; the loop ends
// only when it is allowed (or on SIGINT/SIGTERM). The shell context it provides sends events to
// the pages through the event hub and runs dialogs and window operations on the GTK thread while
// the calling task waits.
//
// Thread rules: construct, `open` and `run` on the GTK thread after GTK is initialised; the
// context's methods may be called from any task.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app.hpp"
#include "core/shell_context.hpp"
#include "core/window_service.hpp"
#include "shell/event_hub.hpp"
#include "shell/window_state.hpp"

namespace tarvex::shell {

struct WindowOptions {
  std::string url;     // the auth URL the web view opens first
  std::string origin;  // "http://127.0.0.1:PORT"; the view never navigates elsewhere
  int width = 1560;
  int height = 920;
  // --test-hooks: the test drop of TARVEX_TEST_FILE_DROP runs (window_test_drop.hpp).
  bool testHooks = false;
  // --test-hooks --automation: a WebDriver client (WebKitWebDriver) may drive this window's
  // view through WebKit's automation session. Never in a normal start: automation lets a local
  // process run script in the page.
  bool automation = false;
};

class GtkShellContext;

class ScriptedAnswers;

class WindowShell {
 public:
  // `scripted`: when given (a window started for automation), the dialogs take its queued
  // answers instead of showing GTK dialogs; it must outlive the window.
  WindowShell(App& app, EventHub& hub, ScriptedAnswers* scripted = nullptr);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  std::shared_ptr<ShellContext> context() const;

  // Creates the window and the web view and starts loading the page.
  void open(const WindowOptions& options);
  // Runs the GTK loop until the window has closed.
  void run();

  // The geometry the window last reported (any thread; no hop to the GTK thread).
  WindowGeometry geometry() const;
  // Applies the stored state on the GTK thread (returns at once): un-maximise, size, the
  // position clamped to the nearest monitor's work area (not where the desktop keeps positions
  // to itself), maximise.
  void restoreWindowState(const WindowStateFiles& files);

 private:
  std::shared_ptr<GtkShellContext> context_;
};

// The window's size and position kept across starts in `files` (window_state.hpp), as the
// application's window service. `window` outlives every call: it lives until the process ends.
class WindowStateService final : public WindowService {
 public:
  WindowStateService(WindowShell& window, WindowStateFiles files)
      : window_(window), files_(std::move(files)) {}

  void saveState() override { persistWindowState(files_, window_.geometry(), mu_); }
  void restoreState() override { window_.restoreWindowState(files_); }

 private:
  WindowShell& window_;
  const WindowStateFiles files_;
  std::mutex mu_;  // held only around the window file's read and write
};

}  // namespace tarvex::shell
