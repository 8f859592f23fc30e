// The one application object: the application's state.
//
// `App` is made once by the shell before the window opens and lives until the process ends; the
// shell hands it the shell context, the engine gate's hooks and the launch record. Each subsystem
// owns some of its fields (noted below) and adds bound operations as free functions taking
// `App&`, registered in the operation table by the subsystem's operations file: only those files
// see `App`; the engines behind them take the narrow inputs they use (a store of `services()`,
// a progress sink, a cancel token, one guarded field). `stateMu` guards the fields marked so; it
// is held only while they are read or changed, never while rendering, showing a dialog or sending
// an event, and never together with a subsystem's own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/regular_file.hpp"
#include "core/cancel_token.hpp"
#include "core/page_item.hpp"
#include "core/preview_tokens.hpp"
#include "core/print_backend.hpp"
#include "core/print_job.hpp"
#include "core/shell_context.hpp"

class QPDF;

namespace tarvex {

class Services;
struct ServicesHooks;

// Hooks that later subsystems install when they exist; an unset hook is "not there".
struct AppHooks {
  // Closes the rendering engine, waiting for a running job.
  std::function<void()> shutdownRenderEngine;
  // Saves the window's size and position (window state).
  std::function<void()> persistWindowState;
  // Restores the window's position and maximised state once the page has loaded.
  std::function<void()> restoreWindowState;
  // Sends the files given at launch to the page.
  std::function<void()> emitLaunchFiles;
  // Asks the rendering engine to warm up (no effect once it ran).
  std::function<void()> warmupRenderEngine;
  // The file to show for an absolute PDF path: its font-repaired viewer copy when one is
  // needed, else the path itself. Unset: files are shown as they are.
  std::function<std::string(const std::string& absolutePath)> ensureViewerFontFile;
  // What later subsystems lend the save engine; unset, each takes its absent form.
  // Removes font resources that no content selects from the document a save is about to write;
  // true when it removed any.
  std::function<bool(QPDF& document)> recordDocumentFonts;
  // Attaches the list's thumbnails to the merged document a save is about to write (page i
  // belongs to item i); how many.
  std::function<Result<int64_t>(QPDF& document, std::span<const PageItem> items)>
      applySavedPageThumbnails;
  // Test hooks only: runs before a print file is written, with the job's token (a test slows
  // the preparation down to cancel it). Unset: nothing waits.
  std::function<void(const CancelToken& job)> beforePrintPreparation;
  // Test hooks only: the loopback fake ("http://127.0.0.1:PORT") that AI requests go to instead
  // of the services' fixed https addresses; unset or "" while no fake is named.
  std::function<std::string()> aiServiceAddress;
  // The files the program carries, by store path ("plugins/nup-js/plugin.json"): the official
  // extensions. Unset: the program carries none.
  std::function<std::optional<std::string_view>(std::string_view storePath)> carriedFile;
};

// What the program was started with; fixed before the shell starts, only read afterwards.
struct LaunchRecord {
  std::string startupWorkingDir;        // "" when it could not be read
  std::string programDir;               // "" when it could not be found
  std::string dataDir;                  // the user's data folder ($XDG_DATA_HOME/TarvexPDF)
  std::vector<std::string> launchArgs;  // the arguments after the program name
};

struct App {
  App();
  // With seams in the services' stores (tests).
  explicit App(ServicesHooks hooks);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Context of the running shell; unset before `startup`, when events and window operations
  // do nothing.
  std::atomic<std::shared_ptr<ShellContext>> ctx;

  std::mutex stateMu;
  // Guarded by stateMu:
  bool documentDirty = false;
  bool allowClose = false;  // false until ConfirmClose; never cleared again
  std::string lastSavedPath;
  FileIdentity lastSavedFile;  // the file written at lastSavedPath, as it was then
  std::vector<std::string> workingFiles;
  PrintJobRecord printJob;  // the running print job (print_job.hpp)
  PreviewTokenMap pdfPreviewTokens;

  AppHooks hooks;
  LaunchRecord launch;
  // The system's printing, set by the shell before the page loads and only read afterwards;
  // unset, the print operations answer that printing is not there.
  std::shared_ptr<PrintBackend> printBackend;

  // Cancelled once, when shut-down begins: long runs (page batches, sheets, saves) are handed it
  // and stop between their pages, so the process can end at once instead of after the run.
  CancelToken shuttingDown;

  // The caches and stores (see services.hpp); shut down by the shell's shut-down.
  Services& services() const { return *services_; }

  // Sends an event to the page; nothing happens before `startup` stored the context.
  void emit(std::string_view name, const nlohmann::json& payload = nullptr) const;
  std::shared_ptr<ShellContext> context() const { return ctx.load(); }

 private:
  std::unique_ptr<Services> services_;
};

}  // namespace tarvex
