// Starting other programs: the one way the program hands work to another process.
//
// A program is started with posix_spawn from an argument vector (never through a shell), in a
// session of its own so it outlives us and no terminal signal of ours reaches it, with the signal
// mask and dispositions reset (a caller may block signals for its own waiting, and a child must
// not inherit that), and with standard input and output on /dev/null unless asked otherwise.
// Thread rules: any thread; nothing here waits for the child unless `reapInBackground` is set,
// and then a detached thread collects its exit so no zombie stays behind (a caller that watches
// the child itself reaps it).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tarvex {

enum class SpawnOutput {
  quietStdout,  // standard input and output on /dev/null, errors where ours go
  quietAll,     // standard input, output and error on /dev/null
  inherit,      // the child reads and writes where we do
};

struct SpawnRequest {
  std::string program;            // a path, or a bare name looked up in PATH
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::filesystem::path workDir;  // empty: ours
  bool searchPath = false;        // look a bare name up in PATH
  SpawnOutput output = SpawnOutput::quietStdout;
  bool reapInBackground = true;  // collect the child's exit on a detached thread
};

// Starts the program and returns its process id, or the reason it could not start (the text of
// posix_spawn's error).
[[nodiscard]] Result<pid_t> spawnDetached(const SpawnRequest& request);

}  // namespace tarvex
