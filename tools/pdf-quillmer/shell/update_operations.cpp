/*
 * Connects the update client to the operations that the page can call. Checking and downloading
 * both take fresh settings and environment values on each call and pass them to the update
 * library. After a successful updater start, the close is confirmed, the window state saved and a
 * detached thread left to end the process.
 */
#include "shell/update_operations.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/printf.h>

#include "shell/app_identity.hpp"
#include "shell/lifecycle.hpp"
#include "update/update_download.hpp"
#include "update/update_settings.hpp"

namespace tarvex::shell {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProgramPathError = "실행 파일 위치를 확인하지 못했습니다: %s";
// The shell's own quit gets this long to finish before the process is ended regardless.
constexpr auto kQuitDelay = 400ms;
constexpr auto kExitDelay = 800ms;

update::UpdateSettings settings() {
  return update::builtInUpdateSettings(std::string(kAppVersion), std::string(kAppID));
}

}  // namespace

update::UpdateCheckResult CheckForUpdate(App&) {
  return update::CheckForUpdate(settings(), update::readUpdateEnvironment());
}

Status DownloadAndStartUpdate(App& app) {
  std::error_code ec;
  // On Linux this link names the running executable, whatever the working folder or argv[0] says.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) {
    // An empty path can come without an error code, so it gets a text of its own.
    return fail(ErrorKind::fileSystem,
                fmt::sprintf(kProgramPathError, ec ? ec.message() : std::string("빈 경로")));
  }
  const update::ProgramIdentity identity{.programPath = program, .pid = ::getpid()};
  // A failure returns before anything about closing is touched, so the program goes on running.
  if (auto st = update::downloadAndStartUpdate(settings(), update::readUpdateEnvironment(),
                                               identity, &update::launchUpdaterDetached);
      !st) {
    return st;
  }

  ConfirmClose(app);
  saveWindowState(app);
  // The waits run on their own thread so that this call can return its result to the caller first.
  std::thread([&app] {
    std::this_thread::sleep_for(kQuitDelay);
    // Without a context the quit request is skipped; endProcess still runs after the second wait.
    if (auto ctx = app.context()) ctx->quit();
    std::this_thread::sleep_for(kExitDelay);
    endProcess();
  }).detach();
  return ok();
}

std::string GetUpdateServerURL(App&) {
  const auto env = update::readUpdateEnvironment();
  return update::preferDirectUpdateServer(env) ? env.directServer : settings().serviceBase;
}

void registerUpdateOperations(OperationTable& table) {
  table.add("CheckForUpdate", {}, &CheckForUpdate);
  table.add("DownloadAndStartUpdate", {}, &DownloadAndStartUpdate);
  table.add("GetUpdateServerURL", {}, &GetUpdateServerURL);
}

}  // namespace tarvex::shell
