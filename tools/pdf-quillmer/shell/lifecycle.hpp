// The application object's life: making it, the shell's lifecycle hooks, the close handshake and
// shut-down, and the shell's own bound operations.
//
// Close handshake: every attempt to close the window (the close button, the page's Quit, the
// update client) goes through `beforeClose`. Until the page has called `ConfirmClose` each
// attempt is refused and reported to the page as "app:close-request", so the page can ask about
// unsaved tabs; after it, the close proceeds. The window state is saved on every attempt.
//
// Thread rules: `startup` and `domReady` run on tasks of their own; `beforeClose` runs on the
// shell's side (the GTK thread in window mode, so the services it calls must not wait for that
// thread); `shutdown` runs once, after the window loop ended. Bound operations run on the
// caller's task. `stateMu` is held only around the field reads and writes, never while a
// service is called or an event is sent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/services.hpp"
#include "core/shell_context.hpp"

namespace tarvex::shell {

// Makes the application object with every field empty, lets `installServices` put the
// subsystems' services in its `Services`, and starts warming the rendering engine when its
// service is installed.
[[nodiscard]] std::unique_ptr<App> NewApp(
    const std::function<void(Services&)>& installServices = {});

// The shell has started: stores the context and asks for the warm-up again (no effect once it
// ran).
void startup(App& app, std::shared_ptr<ShellContext> ctx);

// The page's document has loaded: stores the context, restores the window's position (when a
// window service is installed) and then sends this start's launch files.
void domReady(App& app, std::shared_ptr<ShellContext> ctx);

// Saves the window's size and position through the installed window service; nothing without
// one (a headless start).
void saveWindowState(App& app);

// Called on every close attempt; true prevents the close.
[[nodiscard]] bool beforeClose(App& app);

// Cancels `App::shuttingDown` (the shell cancels it earlier still, before it waits for the
// running requests), deletes every registered working file and folder (failures ignored), closes
// the rendering engine, waiting for a running job, and shuts the services down (services.hpp).
void shutdown(App& app);

// Bound operations.
void SetDocumentDirty(App& app, bool dirty);
void ConfirmClose(App& app);
// Saves the window state and ends the process at once with exit code 0; shut-down does not run.
[[noreturn]] void QuitApp(App& app);
// The one way the process ends on its own: output flushed, exit code 0, no destructors (other
// tasks may still run operations).
[[noreturn]] void endProcess();
[[nodiscard]] Result<std::string> InstallWebView2Runtime(App& app);
std::string GetAppVersion(App& app);
std::string GetAppID(App& app);

void registerShellOperations(OperationTable& table);

}  // namespace tarvex::shell
