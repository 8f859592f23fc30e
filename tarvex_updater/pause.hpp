// The one way the updater waits: every pause (retries, polls, the pauses that keep a message on
// screen) goes through a Pause, so tests can run the same steps without sleeping.
// Thread rules: a Pause is called on the thread that waits.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tarvex::updater {

using Pause = std::function<void(std::chrono::milliseconds)>;

inline void realPause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace tarvex::updater
