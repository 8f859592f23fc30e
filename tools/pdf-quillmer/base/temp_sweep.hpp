// Removing the working files that instances of the program left behind.
//
// What an instance makes carries its tag (temp_dir.hpp), so ownership is read from the names: an
// entry of the private folder belongs to the instance its tag names, and is stale once that
// instance no longer runs. At start an instance removes the stale entries older than its own
// start, and in every folder that a stale instance's "beside-<tag>" list names, the files
// carrying that instance's tag (the hidden save temporaries it made beside its targets); at
// shut-down it removes its own. Entries without a tag are foreign (or of another program) and
// stay; so do the update's files ("tarvex-…": the archive, the updater's log and rollback
// folders), which the updater owns once it runs, and everything of an instance that still runs.
// Thread rules: any thread; the sweeps touch only what the rules above let them.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/temp_dir.hpp"

namespace tarvex {

struct SweepCount {
  std::size_t privateEntries = 0;  // entries of the private folder removed
  std::size_t besideFiles = 0;     // files beside targets removed
};

// The start's sweep: entries of instances that no longer run, last changed before `started`.
SweepCount removeStaleWorkingFiles(std::chrono::system_clock::time_point started);

// The shut-down's sweep: this process's own entries and the files it left beside targets.
SweepCount removeOwnWorkingFiles();

}  // namespace tarvex
