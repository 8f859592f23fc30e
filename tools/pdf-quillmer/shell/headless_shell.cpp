/*
 * Serves shell requests without a window: events go to the hub, dialogs take scripted answers, and
 * quitting asks the close handshake before telling the owner to stop. The hook installer adds the
 * shared test routes first, then the print delay. That route keeps a reference to the context, so
 * the context must live as long as the route can be called.
 */
#include "shell/headless_shell.hpp"

#include "core/operation_table.hpp"
#include "shell/external_url.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {

void HeadlessShellContext::emitEvent(std::string_view name, const nlohmann::json& payload) {
  hub_.publish(name, payload);
}

std::string HeadlessShellContext::openFileDialog(const OpenDialogOptions&) {
  return answers_.openFile();
}

std::vector<std::string> HeadlessShellContext::openMultipleFilesDialog(const OpenDialogOptions&) {
  return answers_.openFiles();
}

std::string HeadlessShellContext::openDirectoryDialog(const OpenDialogOptions&) {
  return answers_.openDirectory();
}

std::string HeadlessShellContext::saveFileDialog(const OpenDialogOptions& options) {
  return answers_.saveFile(options);
}

void HeadlessShellContext::quit() {
  // A true result from beforeClose keeps the program running. The callback is tested first because
  // calling an empty std::function throws.
  if (!beforeClose(app_) && onCloseAllowed_) onCloseAllowed_();
}

void HeadlessShellContext::openURL(std::string_view url) {
  (void)openExternalURL(url);  // nothing to report to: the back end asked, not the page
}

void installServeTestHooks(BridgeServer& server, EventHub& hub, HeadlessShellContext& headless) {
  installTestHooks(server, hub, headless.answers());
  server.addTestHook("print-delay",
                     [&headless](const nlohmann::json& args) -> Result<nlohmann::json> {
                       if (args.size() != 1)
                         return fail(ErrorKind::invalidArgument, "인자는 [밀리초]이어야 합니다");
                       // [250] makes later print preparations wait 250 ms; zero or less means no
                       // wait, as beforePrintPreparation tests for a count above zero.
                       auto ms = binding::decodeArgument<int>(args[0], 0, "ms");
                       if (!ms) return std::unexpected(ms.error());
                       headless.setPrintPreparationDelay(std::chrono::milliseconds(*ms));
                       return nlohmann::json(nullptr);
                     });
}

}  // namespace tarvex::shell
