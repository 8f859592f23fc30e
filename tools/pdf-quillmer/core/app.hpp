// The one application object.
//
// `App` is made once by the shell before the window opens and lives until the process ends. Each
// subsystem owns some of its fields (noted below) and adds bound operations as free functions
// taking `App&`, registered in the operation table by the shell. `stateMu` guards the fields
// marked so; it is held only while they are read or changed, never while rendering, showing a
// dialog or sending an event, and never together with `objectEditMu`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell_context.hpp"

namespace tarvex {

struct ObjectEditWorkspace;  // the page-objects subsystem's in-memory edit of one page
namespace documents {
struct SaveServices;  // what later subsystems lend the save engine (documents/save_engine.hpp)
}

// A file registered for the preview file server.
struct PreviewEntry {
  std::string path;
  std::chrono::steady_clock::time_point expiry;
};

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
  // Forgets the object-edit workspaces of files that are not in `pathsInUse` (canonical paths);
  // nothing of them is written.
  std::function<void(const std::vector<std::string>& pathsInUse)> discardObjectEditWorkspaces;
  // The file to show for an absolute PDF path: its font-repaired viewer copy when one is
  // needed, else the path itself. Unset: files are shown as they are.
  std::function<std::string(const std::string& absolutePath)> ensureViewerFontFile;
  // The services later subsystems lend the save engine (object-edit flush, font records,
  // thumbnails). Unset: every one takes its absent form.
  std::shared_ptr<const documents::SaveServices> saveServices;
};

struct App {
  // Context of the running shell; unset before `startup`, when events and window operations
  // do nothing.
  std::atomic<std::shared_ptr<ShellContext>> ctx;

  std::mutex stateMu;
  // Guarded by stateMu:
  bool documentDirty = false;
  bool allowClose = false;  // false until ConfirmClose; never cleared again
  std::string lastSavedPath;
  std::vector<std::string> workingFiles;
  bool printJobActive = false;
  bool printCancel = false;
  std::shared_ptr<std::atomic<bool>> printCtx;  // the running print job's cancellation flag
  std::map<std::string, PreviewEntry> pdfPreviewTokens;

  // Owned by the page-objects subsystem; never held together with stateMu.
  std::mutex objectEditMu;
  std::shared_ptr<ObjectEditWorkspace> objectEditWorkspace;
  std::map<std::string, std::shared_ptr<ObjectEditWorkspace>> objectEditPages;
  uint64_t objectEditClock = 0;

  AppHooks hooks;

  // Sends an event to the page; nothing happens before `startup` stored the context.
  void emit(std::string_view name, const nlohmann::json& payload = nullptr) const;
  std::shared_ptr<ShellContext> context() const { return ctx.load(); }
};

}  // namespace tarvex
