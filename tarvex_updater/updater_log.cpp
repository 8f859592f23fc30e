/*
 * Each message is built once and goes to two places: to the stream as it is, then to the log file
 * behind a local time stamp. The stream comes first, so a log file that cannot be opened costs
 * only its own copy.
 */
#include "tarvex_updater/updater_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/file_descriptor.hpp"
#include "tarvex_updater/file_write.hpp"

namespace tarvex::updater {

namespace {

constexpr std::string_view kProgramTag = "TarvexUpdater";

}  // namespace

std::string UpdaterLog::prefix() const {
  std::string text(kProgramTag);
  if (!app_.empty()) {
    text += '[';
    text += app_;
    text += ']';
  }
  text += ": ";
  return text;
}

void UpdaterLog::line(std::string_view message) const {
  std::string text = prefix();
  text += message;
  text += '\n';
  if (out_ != nullptr) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  if (logFile_.empty()) return;
  // O_NONBLOCK: a pipe planted under the log's name must not hang the update.
  FileDescriptor fd(::open(
      logFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.valid()) return;
  struct stat st {};
  // The open descriptor is checked, not the path, so nothing can be swapped in between check and
  // write. A pipe that has a reader does open, and is turned away here.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::string stamped = rfc3339Local(std::time(nullptr)) + " " + text;
  (void)writeAll(fd.get(), stamped.data(), stamped.size());
}

std::string rfc3339Local(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  std::array<char, 32> clock{};
  std::strftime(clock.data(), clock.size(), "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  if (offset == 0) return fmt::format("{}Z", clock.data());
  // The sign is printed separately, so the division works on the magnitude: -12600 seconds become
  // 210 minutes, printed as -03:30.
  const long magnitude = std::labs(offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", clock.data(), offset < 0 ? '-' : '+', magnitude / 60,
                     magnitude % 60);
}

}  // namespace tarvex::updater
