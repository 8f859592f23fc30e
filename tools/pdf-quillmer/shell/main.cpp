// tarvexpdf: the program entry.
//
// Starts the loopback server that serves the page and the bound operations, then either opens
// the native window on it or, with --serve, prints the page's URL and serves until a close is
// allowed (so the page can be driven from any browser, and tests can run without a screen).
// --test-hooks prints "tarvex: page ready" when the page reports it has loaded; with --serve it
// also enables the scripted test routes under /__bridge/test/ (never in a plain window, where a
// local process could otherwise script the user's dialogs); in window mode it lets
// TARVEX_TEST_FILE_DROP drop files through the window's drop layer. --test-hooks --automation
// opens the window for a WebDriver client: WebKit's automation session may drive its view, and
// its dialogs take the scripted answers, as serve mode's do.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/heap_tuning.hpp"
#include "base/open_file_limit.hpp"
#include "base/temp_sweep.hpp"
#include "core/services.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "printing/cups_backend.hpp"
#include "printing/printing_operations.hpp"
#include "printprep/printprep_operations.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "shell/access_token.hpp"
#include "shell/asset_store.hpp"
#include "shell/bridge_server.hpp"
#include "shell/event_hub.hpp"
#include "shell/headless_shell.hpp"
#include "shell/launch_files.hpp"
#include "shell/lifecycle.hpp"
#include "shell/loopback_service.hpp"
#include "shell/operations.hpp"
#include "shell/port_store.hpp"
#include "shell/printer_preferences_dialog.hpp"
#include "shell/runtime_ops.hpp"
#include "shell/scripted_answers.hpp"
#include "shell/single_instance.hpp"
#include "shell/user_dirs.hpp"
#include "shell/window_shell.hpp"
#include "shell/window_state.hpp"
#include "update/update_download.hpp"
#include "update/update_settings.hpp"

namespace {

using namespace tarvex;
using namespace tarvex::shell;
namespace fs = std::filesystem;

constexpr const char* kNoDisplayError =
    "tarvexpdf: 화면(디스플레이)을 열 수 없습니다. DISPLAY 또는 WAYLAND_DISPLAY가 없는 곳에서는 "
    "--serve로 실행하세요.\n";

struct CommandLine {
  bool serve = false;
  bool testHooks = false;
  bool automation = false;
};

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") line.serve = true;
    if (arg == "--test-hooks") line.testHooks = true;
    if (arg == "--automation") line.automation = true;
    // Every other option is skipped; plain arguments are launch files.
  }
  return line;
}

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// A run error ends the program the way the shell's own errors do: reported, exit code 0.
int reportRunError(const Error& error) {
  std::fprintf(stderr, "Error: %s\n", error.message.c_str());
  return 0;
}

// Binds the remembered port, or a new one that is then remembered.
Result<int> bindStablePort(BridgeServer& server) {
  const auto configDir = configDirectory();
  const auto portFile = portFilePath(configDir);
  const auto stored = readStoredPort(portFile);
  auto port = server.bind(stored.value_or(0));
  if (!port) return port;
  if (stored != *port) {
    if (auto dir = ensurePrivateDirectory(configDir); !dir) {
      std::fprintf(stderr, "tarvex: %s\n", dir.error().message.c_str());
    } else if (auto st = storePort(portFile, *port); !st) {
      std::fprintf(stderr, "tarvex: %s\n", st.error().message.c_str());
    }
  }
  return port;
}

// When requests still run (a dialog or an operation that did not end in time), the process
// ends at once: destructors must not run under them.
void endNowUnlessDrained(bool drained) {
  if (drained) return;
  endProcess();
}

}  // namespace

int main(int argc, char** argv) {
  // What killed instances left is what was last changed before this moment.
  const auto started = std::chrono::system_clock::now();
  keepFreedHeapForReuse();  // before any worker thread
  raiseOpenFileLimit();     // documents held for a merge keep their descriptors
  // Read before anything can change the working folder.
  LaunchRecord launch = readLaunchRecord(argc, argv);
  launch.dataDir = dataDirectory().string();
  const CommandLine line = parseCommandLine(argc, argv);
  if (!line.serve) {
    if (!hasDisplay() || !gtk_init_check(&argc, &argv)) {
      std::fputs(kNoDisplayError, stderr);
      return 1;
    }
    // GTK adopts the user's locale; numbers written into PDFs and JSON must not turn into "0,5".
    std::setlocale(LC_NUMERIC, "C");
  }
  // A page that goes away mid-answer must not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Serve mode takes the stop signals synchronously; every thread made from here on inherits
  // the mask. The window mode leaves them to the GTK loop.
  if (line.serve) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto token = makeAccessToken();
  if (!token) return reportRunError(token.error());

  // One window per user: a later start hands its files to the running one and ends. The
  // headless mode has no window to bring forward, and parallel test servers must not meet; nor
  // must a window a WebDriver client drives: handed to another window, its files would open
  // there and the driver would wait for a window that never comes.
  const bool automation = line.testHooks && line.automation;
  std::atomic<App*> running = nullptr;
  std::unique_ptr<SingleInstanceListener> instanceListener;
  if (!line.serve && !automation) {
    if (auto socketPath = singleInstanceSocketPath()) {
      SecondInstanceData ours;
      for (int i = 1; i < argc; ++i) ours.args.emplace_back(argv[i]);
      std::error_code ec;
      ours.workingDirectory = std::filesystem::current_path(ec).string();
      auto claim = claimSingleInstance({.socketPath = *socketPath}, ours,
                                       [&running](SecondInstanceData data) {
                                         if (App* target = running.load()) {
                                           onSecondInstanceLaunch(*target, data);
                                         }
                                       });
      if (claim && claim->role == InstanceRole::HandedOver) return 0;
      if (claim) {
        instanceListener = std::move(claim->listener);
      } else {
        std::fprintf(stderr, "tarvex: %s\n", claim.error().message.c_str());
      }
    }
  }

  // The files of instances that were killed (their results, work folders and the hidden
  // temporaries beside their save targets) go before this one makes its own; an update that was
  // killed halfway is rolled back.
  (void)removeStaleWorkingFiles(started);
  (void)update::finishInterruptedUpdate(fs::path(launch.programDir),
                                        update::readUpdateEnvironment());

  // The rendering gate, installed before App so that NewApp's warm-up finds it; uninstalled once
  // the shut-down closed it.
  rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  // The services of the subsystems that exist; NewApp starts the engine's warm-up through them.
  auto app = NewApp([](Services& services) {
    rendering::installRenderingServices(services);
    printprep::installFontPruneService(services);
    installCarriedFiles(services);
  });
  app->launch = std::move(launch);
  // Print folders a quit or a crash left behind; only the one window of this user may judge
  // them stale (headless servers run side by side, each with its own jobs).
  const bool ownsPrintFolders = instanceListener != nullptr;
  if (ownsPrintFolders) printing::removeLeftPrintFolders();
  // The object edits' service needs the App it serves, so it comes once App is made.
  pageobjects::installObjectEditService(*app);
  running = app.get();
  OperationTable operations;
  registerAllOperations(operations);
  EventHub hub;
  BridgeServer server({*app, operations, embeddedAssets(), hub}, *token,
                      BridgeOptions{.testHooks = line.testHooks && (line.serve || line.automation),
                                    .pageTestHooks = line.testHooks});
  server.setPreviewHandler(rendering::PDFPreviewHandler(rendering::previewTokensOf(*app)));
  // The route exists only where the test routes do.
  if (line.testHooks && (line.serve || line.automation)) {
    installLoopbackService(server, *app);
  }
  auto port = bindStablePort(server);
  if (!port) return reportRunError(port.error());

  const RuntimeOptions runtimeOptions{.announceReady = line.testHooks};

  if (line.serve) {
    std::atomic<bool> closeAllowed = false;
    auto headless =
        std::make_shared<HeadlessShellContext>(*app, hub, [&closeAllowed] { closeAllowed = true; });
    app->services().printing.install([&] {
      return std::make_unique<printing::CupsPrintBackend>(
          scriptedPrinterPreferencesDialog(*headless));
    });
    if (line.testHooks) installServeTestHooks(server, hub, *headless);
    server.setRuntimeHandler(makeRuntimeHandler(*app, hub, headless, runtimeOptions));
    server.start();
    std::jthread startupTask([&] { startup(*app, headless); });
    std::fputs((server.authURL() + "\n").c_str(), stdout);
    std::fflush(stdout);

    const timespec poll{0, 100'000'000};
    while (!closeAllowed) {
      if (sigtimedwait(&stopSignals, nullptr, &poll) > 0) break;
    }
    // Long runs stop between their pages now, so the wait for the running requests is short.
    app->shuttingDown.cancel();
    startupTask.join();
    const bool drained = server.stop();
    shutdown(*app);
    (void)removeOwnWorkingFiles();
    endNowUnlessDrained(drained);
    // The engine is closed; it goes now rather than among the static objects at exit.
    rendering::installRenderEngine(nullptr);
    return 0;
  }

  // A window driven by a WebDriver client answers its dialogs from the test's queue.
  ScriptedAnswers scripted;
  if (automation) installTestHooks(server, hub, scripted);
  WindowShell window(*app, hub, automation ? &scripted : nullptr);
  app->services().printing.install(
      [] { return std::make_unique<printing::CupsPrintBackend>(gtkPrinterPreferencesDialog()); });
  const WindowStateFiles windowFiles = windowStateFiles(configDirectory(), app->launch.programDir);
  const WindowState opening = loadWindowState(windowFiles);
  // Late by need: the window answers App's close handshake, so it is made after App.
  app->services().window.install(
      [&] { return std::make_unique<WindowStateService>(window, windowFiles); });
  server.setRuntimeHandler(makeRuntimeHandler(*app, hub, window.context(), runtimeOptions));
  server.start();
  std::jthread startupTask([&] { startup(*app, window.context()); });
  window.open({.url = server.authURL(),
               .origin = server.origin(),
               .width = opening.width,
               .height = opening.height,
               .testHooks = line.testHooks,
               .automation = automation});
  window.run();
  app->shuttingDown.cancel();
  startupTask.join();
  (void)server.stop();
  running = nullptr;
  instanceListener.reset();
  shutdown(*app);
  if (ownsPrintFolders) printing::removeLeftPrintFolders();
  (void)removeOwnWorkingFiles();
  // GTK and WebKit keep threads of their own (the web process's IPC, the compositor) that
  // outlive the loop; destroying the window and the static objects under them crashes at exit.
  // Everything that must persist has been written: end without running destructors.
  endProcess();
}
