// The one application object: the application's state.
//
// `App` is made once by the shell before the window opens and lives until the process ends; the
// shell hands it the shell context and the launch record, and the subsystems install their
// services in `services()`. Each subsystem owns some of its fields (noted below) and adds bound
// operations as free functions taking `App&`, registered in the operation table by the
// subsystem's operations file: only those files see `App`; the engines behind them take the
// narrow inputs they use (a store of `services()`, a progress sink, a cancel token, one guarded
// field). `stateMu` guards the fields marked so; it
// is held only while they are read or changed, never while rendering, showing a dialog or sending
// an event, and never together with a subsystem's own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/regular_file.hpp"
#include "core/cancel_token.hpp"
#include "core/page_item.hpp"
#include "core/print_job.hpp"
#include "core/shell_context.hpp"

namespace tarvex {

class Services;
struct ServicesHooks;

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

  LaunchRecord launch;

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
