// The updater's log: every step as one line on standard output and, when a log file is named,
// appended to it with an RFC 3339 local time.
//
// A line is "TarvexUpdater[app]: message" (no brackets without an app). The prefix is joined as
// text, never read as a format, so an app name holding "%" prints as it is. The log file is
// opened for each line (O_APPEND, created 0600, never through a symbolic link) so that a crash
// loses nothing written before it. Thread rules: line() may be called from any thread; each line
// is one write.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace tarvex::updater {

class UpdaterLog {
 public:
  UpdaterLog(std::string app, std::filesystem::path logFile, std::FILE* out = stdout)
      : app_(std::move(app)), logFile_(std::move(logFile)), out_(out) {}

  // Writes `message` (already formatted) with the prefix; log file failures are ignored.
  void line(std::string_view message) const;

  std::string prefix() const;
  const std::string& app() const { return app_; }
  const std::filesystem::path& file() const { return logFile_; }

 private:
  std::string app_;
  std::filesystem::path logFile_;
  std::FILE* out_;
};

// Formats `format` (printf style, "%s" for texts and error texts) and logs it.
template <class... Args>
void logf(const UpdaterLog& log, const char* format, const Args&... args) {
  log.line(fmt::sprintf(format, args...));
}

// `when` as local time with seconds and the zone offset ("2024-05-01T09:30:00+09:00", "...Z" in
// UTC).
[[nodiscard]] std::string rfc3339Local(std::time_t when);

}  // namespace tarvex::updater
