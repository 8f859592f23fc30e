// A test route of `--test-hooks` (serve mode, or a window started for automation): "ai-service"
// [address] points the AI services' requests at a fake that the test runs on this machine, and
// [null] points them back at the services.
//
// Only "http://127.0.0.1:PORT" is taken, with nothing before or after it: the route must not be
// a way to send the user's key to another host, and no setting, ".env" line or environment
// variable reaches it. Without the route the services' fixed https addresses hold.
// Thread rules: any task may set or read; the address has its own lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/ai_service_address.hpp"
#include "core/app.hpp"
#include "shell/bridge_server.hpp"

namespace tarvex::shell {

// The address when `text` is exactly "http://127.0.0.1:" and a port 1..65535 (no leading 0).
std::optional<std::string> loopbackServiceAddress(std::string_view text);

// The route's holder of the fake's address ("" while no fake is named).
using LoopbackServiceAddress = HeldAIServiceAddress;

// Installs the address as `app`'s AI service address and adds the route that sets it (nothing
// when another kind of service is installed already). `app` outlives the server.
void installLoopbackService(BridgeServer& server, App& app);

}  // namespace tarvex::shell
