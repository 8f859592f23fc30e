// tarvex_updater: applies a downloaded update archive to an install folder and starts the
// program again (see update_run.hpp for the run, command_line.hpp for the flags).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "tarvex_updater/backup.hpp"
#include "tarvex_updater/command_line.hpp"
#include "tarvex_updater/progress_window.hpp"
#include "tarvex_updater/self_relaunch.hpp"
#include "tarvex_updater/update_run.hpp"
#include "tarvex_updater/updater_log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvex::updater;

constexpr std::string_view kProgramName = "tarvex_updater";

int runWithWindow(const UpdateRequest& request, const UpdaterLog& log) {
  auto ui = ProgressUI::create(request.displayName);
  if (!ui) {
    NoopProgress silent;
    return runUpdate(request, silent, log);
  }
  std::atomic<int> exitCode{kExitFailed};
  std::jthread worker([&] {
    exitCode = runUpdate(request, *ui, log);
    ui->Close();
  });
  ui->Run();
  worker.join();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // The program that started us quits at once: its terminal may close (SIGHUP) and our output may
  // become a pipe nobody reads (SIGPIPE). Neither may stop an update halfway; the programs we
  // start get the default handlers back.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parseUpdaterFlags(args);
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", parsed.error().message.c_str(), flagUsage(kProgramName).c_str());
    return kExitUsage;
  }
  if (std::holds_alternative<HelpRequested>(*parsed)) {
    std::fputs(flagUsage(kProgramName).c_str(), stdout);
    return kExitDone;
  }
  const UpdaterFlags& flags = std::get<UpdaterFlags>(*parsed);
  const UpdaterLog log(flags.app, flags.log);
  if (flags.finishRollback) {
    (void)finishInterruptedRollbacks(log, FileWork{});
    return kExitDone;
  }
  if (!hasRequiredFlags(flags)) {
    log.line(kUsageLine);
    return kExitUsage;
  }

  std::error_code ec;
  const fs::path zip = fs::absolute(flags.zip, ec);
  if (ec) {
    logf(log, "zip path error: %s", ec.message());
    return kExitFailed;
  }
  const fs::path installDir = fs::absolute(flags.dir, ec);
  if (ec) {
    logf(log, "dir path error: %s", ec.message());
    return kExitFailed;
  }

  const fs::path self = runningExecutablePath(argc > 0 ? argv[0] : "");
  if (relaunchFromTempIfNeeded(self, zip, installDir, args, log) == Handover::kHandedOver) {
    return kExitDone;
  }

  UpdateRequest request;
  request.zip = zip;
  request.installDir = installDir;
  const fs::path launch(flags.launch);
  request.launchPath = launch.is_absolute() ? launch : installDir / launch;
  request.runningUpdater = self;
  request.checksum = flags.checksum;
  request.displayName = flags.app.empty() ? request.launchPath.filename().string() : flags.app;
  request.waitPid = static_cast<pid_t>(flags.waitPid);
  request.keepZip = flags.keepZip;

  if (flags.noUi) {
    NoopProgress silent;
    return runUpdate(request, silent, log);
  }
  return runWithWindow(request, log);
}
