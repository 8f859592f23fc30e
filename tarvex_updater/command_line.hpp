// The updater's command line.
//
// A flag is written with one or two hyphens; a value follows as the next argument or after "=";
// a yes/no flag stands alone (yes) or takes "=true"/"=false". Reading stops at the first argument
// that is not a flag (or after "--"). The main program passes --app, --zip, --dir, --wait-pid,
// --launch, --checksum and --log, each followed by its value as a separate argument.
// Thread rules: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kUsageLine =
    "usage: TarvexUpdater --zip <path> --dir <installDir> --launch <exe> --checksum <sha256> "
    "[--app id] [--wait-pid N]";

struct UpdaterFlags {
  std::string app;
  std::string zip;
  std::string dir;
  long long waitPid = 0;
  std::string launch;
  std::string checksum;
  std::string log;
  bool keepZip = false;
  bool noUi = false;
  // Only finish the rollbacks of runs that were killed halfway (the program asks for it at its
  // start when it finds a rollback folder); no other flag is needed.
  bool finishRollback = false;
};

struct HelpRequested {};

// The flags, a request for help ("-h", "-help"), or the reason the command line was refused.
[[nodiscard]] Result<std::variant<UpdaterFlags, HelpRequested>> parseUpdaterFlags(
    std::span<const std::string> args);

// The flag list with the help texts, for the error output.
[[nodiscard]] std::string flagUsage(std::string_view programName);

// zip, dir and launch given and the checksum not blank.
[[nodiscard]] bool hasRequiredFlags(const UpdaterFlags& flags);

}  // namespace tarvex::updater
