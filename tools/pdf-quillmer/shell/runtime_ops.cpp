/*
 * Maps an operation name and its JSON arguments to a call on the shell, the lifecycle code or the
 * URL opener, answering null on success and an error otherwise. Operations that read arguments
 * check their count first and decode them all before acting, so a malformed request has no effect.
 * The handler holds the app and the event hub by reference, so both must outlive it, while it
 * shares ownership of the shell.
 */
#include "shell/runtime_ops.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "core/operation_table.hpp"
#include "shell/external_url.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {

namespace {

// A JSON null has size 0, so an operation without arguments accepts null as well as [].
Status expectArgumentCount(const nlohmann::json& args, size_t count) {
  if (args.size() == count) return ok();
  return fail(ErrorKind::invalidArgument,
              fmt::format("인자 개수가 맞지 않습니다: {}개가 필요한데 {}개를 받았습니다", count,
                          args.size()));
}

}  // namespace

RuntimeHandler makeRuntimeHandler(App& app, EventHub& hub, std::shared_ptr<ShellContext> shell,
                                  RuntimeOptions options) {
  return [&app, &hub, shell = std::move(shell), options](
             std::string_view op, const nlohmann::json& args) -> Result<nlohmann::json> {
    const nlohmann::json none = nullptr;
    if (op == "Quit") {
      if (auto st = expectArgumentCount(args, 0); !st) return std::unexpected(st.error());
      shell->quit();
      return none;
    }
    if (op == "DomReady") {
      if (auto st = expectArgumentCount(args, 0); !st) return std::unexpected(st.error());
      // The order matters: events sent by domReady need a connected page to reach, and the ready
      // line comes last so that whoever reads it knows domReady has returned.
      hub.waitForSubscriber(options.subscriberWait);
      domReady(app, shell);
      if (options.announceReady) {
        std::fputs(std::string(kPageReadyLine).append("\n").c_str(), stdout);
        // Standard output on a pipe is buffered in blocks; without the flush the line could stay
        // unseen while the program runs.
        std::fflush(stdout);
      }
      return none;
    }
    if (op == "BrowserOpenURL") {
      if (auto st = expectArgumentCount(args, 1); !st) return std::unexpected(st.error());
      auto url = binding::decodeArgument<std::string>(args[0], 0, "url");
      if (!url) return std::unexpected(url.error());
      if (auto st = openExternalURL(*url); !st) return std::unexpected(st.error());
      return none;
    }
    if (op == "WindowSetMinSize") {
      if (auto st = expectArgumentCount(args, 2); !st) return std::unexpected(st.error());
      auto width = binding::decodeArgument<int>(args[0], 0, "width");
      if (!width) return std::unexpected(width.error());
      // Decoded before setMinSize is called, so a bad height does not leave a new width applied.
      auto height = binding::decodeArgument<int>(args[1], 1, "height");
      if (!height) return std::unexpected(height.error());
      shell->setMinSize(*width, *height);
      return none;
    }
    if (op == "WindowCenter") {
      shell->centre();
      return none;
    }
    if (op == "WindowShow") {
      shell->showAndRaise();
      return none;
    }
    return fail(ErrorKind::notFound, fmt::format("알 수 없는 창 작업입니다: {}", op));
  };
}

}  // namespace tarvex::shell
