// Fetching the update archive, verifying it and starting the updater program.
//
// The archive and the updater's log are made exclusively (0600) in the private temp folder under
// fresh names, so nobody can plant a file or a link where they will be written. The archive is
// verified against the checksum the server announced; an archive that cannot be verified is
// removed, and so is one whose download failed. After a successful start the updater owns both
// files; this process then has to quit (the caller's part), since the updater waits for it.
// Thread rules: any thread; each call owns its files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/update_check.hpp"
#include "update/update_settings.hpp"

namespace tarvex::update {

inline constexpr std::chrono::seconds kDownloadTimeout{600};

inline constexpr const char* kUpdaterMissing =
    "공통 업데이터(TarvexUpdater.exe)를 찾을 수 없습니다.\n프로그램 폴더에 배치하세요";

// The updater: `env.updater` when set, else the first of the known names in `programDir` that
// exists and is not a folder; empty when there is none.
[[nodiscard]] std::filesystem::path findSharedUpdater(const std::filesystem::path& programDir,
                                                      const UpdateEnvironment& env);

// GETs `url` (redirects followed, each hop checked against `allowedHosts`) into the file at
// `path`, which must exist; any status but 200 is "HTTP <status>". A body longer than
// `announcedSize` (when above 0) is refused as longer than announced; one longer than `cap` is
// refused once the cap is passed, and reading stops there.
[[nodiscard]] Status downloadUpdateFile(std::string_view url, const std::filesystem::path& path,
                                        const std::vector<std::string>& allowedHosts,
                                        int64_t announcedSize = 0,
                                        std::chrono::milliseconds timeout = kDownloadTimeout,
                                        int64_t cap = kMaxUpdateArchiveBytes);

// SHA-256 of the file as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> fileSHA256Hex(const std::filesystem::path& path);

// The checksum to hand to the updater: the announced one (trimmed) when it matches the computed
// one ignoring letter case; else why not.
[[nodiscard]] Result<std::string> resolveUpdaterChecksum(std::string_view announced,
                                                         std::string_view computed);

struct UpdaterLaunch {
  std::filesystem::path updater;
  std::vector<std::string> args;
  std::filesystem::path workDir;
};

// Starts the updater without waiting for it; its process id.
using UpdaterLauncher = std::function<Result<pid_t>(const UpdaterLaunch&)>;

// Starts the updater in a session of its own (the real launcher).
[[nodiscard]] Result<pid_t> launchUpdaterDetached(const UpdaterLaunch& launch);

struct ProgramIdentity {
  std::filesystem::path programPath;  // this program, absolute
  pid_t pid = 0;                      // the process the updater waits for
};

// At the program's start: a rollback folder that an updater run left in the private folder means
// that run was killed and the install may be neither version; the updater is started to finish
// that rollback (it leaves the folders of runs still alive alone, and logs what it did). Whether
// it was started.
bool finishInterruptedUpdate(const std::filesystem::path& programDir, const UpdateEnvironment& env);

// Checks, downloads and verifies the update and starts the updater (see the header comment).
// On success the updater runs and owns the archive and the log.
[[nodiscard]] Status downloadAndStartUpdate(const UpdateSettings& settings,
                                            const UpdateEnvironment& env,
                                            const ProgramIdentity& program,
                                            const UpdaterLauncher& launcher,
                                            const CheckLimits& limits = {});

}  // namespace tarvex::update
