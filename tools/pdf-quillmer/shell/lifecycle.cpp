#include "shell/lifecycle.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/printf.h>

#include "core/services.hpp"
#include "shell/app_identity.hpp"
#include "shell/launch_files.hpp"

namespace tarvex::shell {

namespace {

constexpr const char* kCloseRequestEvent = "app:close-request";

// The web-view runtime of the original platform ships as a Windows installer beside the
// program; this platform's web view comes with the system, so the file is looked for under its
// own name and, even when present, cannot be started here.
constexpr const char* kRuntimeInstallerName = "MicrosoftEdgeWebView2RuntimeInstallerX64.exe";
constexpr const char* kProgramPathError = "실행 파일 위치를 확인하지 못했습니다: %s";
constexpr const char* kInstallerMissingError = "WebView2 설치 파일을 찾을 수 없습니다: %s";
constexpr const char* kInstallerStartError = "WebView2 설치 프로그램을 실행하지 못했습니다: %s";
constexpr const char* kInstallerNotRunnable =
    "이 플랫폼에서는 Windows 설치 프로그램을 실행할 수 없습니다. 웹 보기 구성 요소는 시스템 "
    "패키지(WebKitGTK)로 설치하세요.";

void warmUpRenderEngine(App& app) {
  if (RenderEngineService* engine = app.services().renderEngine.get()) engine->warmUp();
}

}  // namespace

std::unique_ptr<App> NewApp(const std::function<void(Services&)>& installServices) {
  auto app = std::make_unique<App>();
  if (installServices) installServices(app->services());
  warmUpRenderEngine(*app);
  return app;
}

void startup(App& app, std::shared_ptr<ShellContext> ctx) {
  app.ctx.store(std::move(ctx));
  warmUpRenderEngine(app);
}

void domReady(App& app, std::shared_ptr<ShellContext> ctx) {
  app.ctx.store(std::move(ctx));
  if (WindowService* window = app.services().window.get()) window->restoreState();
  emitThisStartsLaunchFiles(app);
}

void saveWindowState(App& app) {
  if (WindowService* window = app.services().window.get()) window->saveState();
}

bool beforeClose(App& app) {
  saveWindowState(app);
  bool allowed = false;
  {
    std::lock_guard lock(app.stateMu);
    allowed = app.allowClose;
  }
  if (allowed) return false;
  app.emit(kCloseRequestEvent);
  return true;
}

void shutdown(App& app) {
  // Runs still going stop between their pages; what they wrote is removed below or by them.
  app.shuttingDown.cancel();
  std::vector<std::string> files;
  {
    std::lock_guard lock(app.stateMu);
    files.swap(app.workingFiles);
  }
  for (const auto& path : files) {
    std::error_code ignored;  // in use or already gone: the rest is still removed
    std::filesystem::remove_all(path, ignored);
  }
  if (RenderEngineService* engine = app.services().renderEngine.get()) engine->shutDown();
  app.services().shutdown();
}

void SetDocumentDirty(App& app, bool dirty) {
  std::lock_guard lock(app.stateMu);
  app.documentDirty = dirty;
}

void ConfirmClose(App& app) {
  std::lock_guard lock(app.stateMu);
  app.allowClose = true;
}

void QuitApp(App& app) {
  saveWindowState(app);
  endProcess();
}

void endProcess() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Other tasks still run operations; static destructors must not run under them.
  _exit(0);
}

Result<std::string> InstallWebView2Runtime(App&) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) {
    return fail(ErrorKind::fileSystem,
                fmt::sprintf(kProgramPathError, ec ? ec.message() : std::string("빈 경로")));
  }
  const auto installer = program.parent_path() / kRuntimeInstallerName;
  if (!std::filesystem::is_regular_file(installer, ec)) {
    return fail(ErrorKind::notFound, fmt::sprintf(kInstallerMissingError, installer.string()));
  }
  return fail(ErrorKind::failed, fmt::sprintf(kInstallerStartError, kInstallerNotRunnable));
}

std::string GetAppVersion(App&) {
  return std::string(kAppVersion);
}

std::string GetAppID(App&) {
  return std::string(kAppID);
}

void registerShellOperations(OperationTable& table) {
  table.add("SetDocumentDirty", {"dirty"}, &SetDocumentDirty);
  table.add("ConfirmClose", {}, &ConfirmClose);
  table.add("QuitApp", {}, &QuitApp);
  table.add("InstallWebView2Runtime", {}, &InstallWebView2Runtime);
  table.add("GetAppVersion", {}, &GetAppVersion);
  table.add("GetAppID", {}, &GetAppID);
}

}  // namespace tarvex::shell
