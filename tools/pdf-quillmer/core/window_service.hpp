// What the application's life asks of the native window: to keep its size and position across
// starts. The window shell installs its service in `Services` once the window exists (the window
// is made after `App`, whose close handshake it answers); a headless start has none, and then
// nothing is saved or restored.
//
// Thread rules: both calls may come from any task, the GTK thread included; the service never
// waits for the GTK thread.
#pragma once

namespace tarvex {

class WindowService {
 public:
  virtual ~WindowService() = default;

  // Saves the window's size and position (on every close attempt and before the process ends
  // on its own).
  virtual void saveState() = 0;
  // Restores the window's position and maximised state (once the page has loaded).
  virtual void restoreState() = 0;
};

}  // namespace tarvex
