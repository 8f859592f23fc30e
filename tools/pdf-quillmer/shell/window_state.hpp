// Window state: the main window's normal position and size and its maximised flag, kept in
// "tarvexPDF.window.json" so that the window reopens where and how large it was, never off
// screen.
//
// The file lives in the configuration folder ($XDG_CONFIG_HOME/TarvexPDF), else beside the
// program. Every read and write is validated (sizes 400..10000 x 240..10000, positions within
// ±20000). The window's geometry is not read from the window when it is saved: the window
// reports it as it changes (WindowGeometryCache), so a save from any task needs no hop to the
// GTK thread, and `windowStateMu` is held only around reading and writing the file. (A save
// that waited for the GTK thread under the lock would deadlock against the GTK thread waiting
// for the same lock in its close handling.)
// Thread rules: the functions are safe on any thread; the cache has a lock of its own.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace tarvex::shell {

struct WindowState {
  int x = 0;
  int y = 0;
  int width = 1560;
  int height = 920;
  bool maximised = false;
  bool hasPosition = false;
};

// Sizes out of range take the defaults; a position out of range is dropped.
WindowState validateWindowState(WindowState state);

// Where the file is looked for and written: in the program's configuration folder
// ($XDG_CONFIG_HOME/TarvexPDF, when known), then beside the program (when known, else the bare
// name in the working folder).
struct WindowStateFiles {
  std::optional<std::filesystem::path> primary;
  std::filesystem::path fallback;
};
WindowStateFiles windowStateFiles(const std::filesystem::path& configDir,
                                  const std::filesystem::path& programDir);

// The first file that reads and parses, validated; the defaults without one. Never fails.
WindowState loadWindowState(const WindowStateFiles& files);
// Validates and writes (the primary file when there is one); failures are silent.
void saveWindowState(const WindowStateFiles& files, const WindowState& state);

// What the window last reported: its normal geometry and its state flags.
struct WindowGeometry {
  bool known = false;  // a first configure event has arrived
  int x = 0, y = 0, width = 0, height = 0;
  bool maximised = false;
  bool minimised = false;
  bool positionKnown = true;  // false where the desktop keeps positions to itself (Wayland)
};

class WindowGeometryCache {
 public:
  void update(const WindowGeometry& geometry) {
    std::lock_guard lock(mu_);
    geometry_ = geometry;
  }
  WindowGeometry read() const {
    std::lock_guard lock(mu_);
    return geometry_;
  }

 private:
  mutable std::mutex mu_;
  WindowGeometry geometry_;
};

// The save of a close attempt: nothing while minimised, before the window reported itself, or
// for a normal window under 400 x 240; a maximised window only sets `maximised`, keeping the
// stored normal geometry. `windowStateMu` is held around the file's read and write only.
void persistWindowState(const WindowStateFiles& files, const WindowGeometry& window,
                        std::mutex& windowStateMu);

// A monitor's whole area and its work area (without panels), in screen pixels.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
  int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
};

// The point moved to 40 px inside the top-left of the work area of the monitor nearest to it
// when it lies more than 100 px outside that work area's left or top edge or within 100 px of
// (or past) its right or bottom edge; else unchanged (also without monitors).
std::pair<int, int> clampToNearestMonitorWorkArea(int x, int y,
                                                  std::span<const MonitorArea> monitors);

}  // namespace tarvex::shell
