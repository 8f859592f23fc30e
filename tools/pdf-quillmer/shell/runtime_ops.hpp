// The window's runtime operations as the page reaches them (POST /__bridge/runtime/OP).
//
// "Quit" is a close attempt through the close handshake, exactly like the window's close
// button; "DomReady" is the page's report that its document has loaded; "BrowserOpenURL",
// "WindowSetMinSize", "WindowCenter" and "WindowShow" go to the running shell. Thread rules:
// each operation runs on the task of its request.
#pragma once

#include <chrono>
#include <memory>

#include "core/app.hpp"
#include "core/shell_context.hpp"
#include "shell/bridge_server.hpp"
#include "shell/event_hub.hpp"

namespace tarvex::shell {

struct RuntimeOptions {
  // Print "tarvex: page ready" on standard output after each DomReady (for tests).
  bool announceReady = false;
  // Launch files are sent as events right after DomReady; the page's event stream may still be
  // connecting when its report arrives, so domReady waits this long for a subscriber.
  std::chrono::milliseconds subscriberWait{5000};
};

inline constexpr std::string_view kPageReadyLine = "tarvex: page ready";

// The handler for the bridge server; `shell` is the running shell's own context.
RuntimeHandler makeRuntimeHandler(App& app, EventHub& hub, std::shared_ptr<ShellContext> shell,
                                  RuntimeOptions options);

}  // namespace tarvex::shell
