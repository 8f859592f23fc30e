/*
 * Stores the window's size, position and maximised flag as a small JSON file and reads them back
 * as values fit to apply. Saving is a read-modify-write: the stored state is loaded, the parts the
 * current geometry can vouch for are replaced, and the result goes out through a temporary file.
 * Both reading and writing pass through the same range check, so a hand-edited or damaged file
 * cannot yield an out-of-range size. Whether a stored position still falls on a connected monitor
 * is a separate step, done when the position is applied.
 */
#include "shell/window_state.hpp"

#include <algorithm>
#include <climits>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "tarvexPDF.window.json";
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 240;
constexpr int kMaxSide = 10000;
constexpr int kMaxCoordinate = 20000;
constexpr int kOffScreenMargin = 100;
constexpr int kInset = 40;

std::optional<WindowState> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so it
  // ends like a missing file.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  WindowState state;
  // Lenient: missing keys keep their zero values, as a record read from JSON does.
  state.x = state.y = state.width = state.height = 0;
  auto integer = [&](const char* key, int& out) {
    const auto it = j.find(key);
    if (it != j.end() && it->is_number_integer()) {
      // Clamped before narrowing: 5000000000 becomes INT_MAX, which validation then rejects,
      // instead of wrapping to a plausible size.
      out = static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), INT_MIN, INT_MAX));
    }
  };
  auto flag = [&](const char* key, bool& out) {
    const auto it = j.find(key);
    if (it != j.end() && it->is_boolean()) out = it->get<bool>();
  };
  integer("x", state.x);
  integer("y", state.y);
  integer("width", state.width);
  integer("height", state.height);
  flag("maximised", state.maximised);
  flag("hasPosition", state.hasPosition);
  return validateWindowState(state);
}

// Distance squared from the point to the rectangle (0 inside).
int64_t distanceTo(int x, int y, const MonitorArea& m) {
  // The right edge is exclusive: for a monitor at 0 with width 1920, x = 1919 gives 0 and x = 1920
  // gives 1.
  const int64_t dx = x < m.x ? m.x - x : (x >= m.x + m.width ? x - (m.x + m.width - 1) : 0);
  const int64_t dy = y < m.y ? m.y - y : (y >= m.y + m.height ? y - (m.y + m.height - 1) : 0);
  return dx * dx + dy * dy;
}

}  // namespace

WindowState validateWindowState(WindowState state) {
  const WindowState defaults;
  // Width and height fall back independently, while one bad coordinate discards the whole
  // position.
  if (state.width < kMinWidth || state.width > kMaxSide) state.width = defaults.width;
  if (state.height < kMinHeight || state.height > kMaxSide) state.height = defaults.height;
  if (state.x < -kMaxCoordinate || state.x > kMaxCoordinate || state.y < -kMaxCoordinate ||
      state.y > kMaxCoordinate) {
    state.x = 0;
    state.y = 0;
    state.hasPosition = false;
  }
  return state;
}

WindowStateFiles windowStateFiles(const fs::path& configDir, const fs::path& programDir) {
  WindowStateFiles files;
  if (!configDir.empty()) files.primary = configDir / kFileName;
  if (programDir.empty()) {
    files.fallback = kFileName;
  } else {
    std::error_code ec;
    // Resolves symbolic links; if that fails, for example because the directory does not exist,
    // the path is used as given.
    const fs::path resolved = fs::canonical(programDir, ec);
    files.fallback = (ec ? programDir : resolved) / kFileName;
  }
  return files;
}

WindowState loadWindowState(const WindowStateFiles& files) {
  if (files.primary) {
    // A primary file that parses as an object wins even if its values had to be replaced by
    // defaults; the fallback is read only when the primary yields no state.
    if (auto state = readFile(*files.primary)) return *state;
  }
  if (auto state = readFile(files.fallback)) return *state;
  return WindowState{};
}

void saveWindowState(const WindowStateFiles& files, const WindowState& given) {
  const WindowState state = validateWindowState(given);
  nlohmann::ordered_json j;
  j["x"] = state.x;
  j["y"] = state.y;
  j["width"] = state.width;
  j["height"] = state.height;
  j["maximised"] = state.maximised;
  j["hasPosition"] = state.hasPosition;
  const fs::path target = files.primary.value_or(files.fallback);
  std::error_code ec;
  const fs::path dir = target.parent_path();
  if (!dir.empty() && dir != ".") {
    fs::create_directories(dir, ec);
    if (ec) return;
  }
  // Beside the target, then renamed: a crash mid-write leaves the last good state.
  const fs::path tmp = fs::path(target.string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << j.dump(2) << '\n';
    if (!out) {
      fs::remove(tmp, ec);
      return;
    }
  }
  // A failure here does not stop the save, as the rename below overwrites `ec`.
  fs::permissions(tmp, fs::perms(0644), fs::perm_options::replace, ec);
  fs::rename(tmp, target, ec);
  if (ec) fs::remove(tmp, ec);
}

void persistWindowState(const WindowStateFiles& files, const WindowGeometry& window,
                        std::mutex& windowStateMu) {
  if (!window.known || window.minimised) return;
  // A maximised window skips this check because its size is not stored.
  if (!window.maximised && (window.width < kMinWidth || window.height < kMinHeight)) return;
  // Held from load to save, so two concurrent calls cannot overwrite each other's changes or share
  // the temporary file.
  std::lock_guard lock(windowStateMu);
  WindowState state = loadWindowState(files);
  if (window.maximised) {
    // Size and position stay as loaded, so un-maximising after a restart returns to the last
    // normal geometry.
    state.maximised = true;
  } else {
    state.width = window.width;
    state.height = window.height;
    state.maximised = false;
    if (window.positionKnown) {
      state.x = window.x;
      state.y = window.y;
      state.hasPosition = true;
    } else {
      state.hasPosition = false;
    }
  }
  saveWindowState(files, state);
}

std::pair<int, int> clampToNearestMonitorWorkArea(int x, int y,
                                                  std::span<const MonitorArea> monitors) {
  if (monitors.empty()) return {x, y};
  const MonitorArea* nearest = &monitors.front();
  for (const MonitorArea& m : monitors) {
    // Strict comparison: on a tie the earlier monitor stays.
    if (distanceTo(x, y, m) < distanceTo(x, y, *nearest)) nearest = &m;
  }
  const int left = nearest->workX;
  const int top = nearest->workY;
  const int right = nearest->workX + nearest->workWidth;
  const int bottom = nearest->workY + nearest->workHeight;
  // With a work area of 1920 by 1040 at (0, 0), x may run from -100 to 1820 and y from -100 to
  // 940. A window at (1900, 300) therefore moves to (40, 40), both coordinates together.
  if (x < left - kOffScreenMargin || x > right - kOffScreenMargin || y < top - kOffScreenMargin ||
      y > bottom - kOffScreenMargin) {
    return {left + kInset, top + kInset};
  }
  return {x, y};
}

}  // namespace tarvex::shell
