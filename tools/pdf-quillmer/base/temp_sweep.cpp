#include "base/temp_sweep.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvex {
namespace fs = std::filesystem;

namespace {

// The updater's domain: handed over or made by the updater, never ours to sweep.
constexpr std::string_view kUpdatePrefix = "tarvex-";

std::chrono::system_clock::time_point changedAt(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                               std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// Removes, in each folder the list names, the plain files carrying `tag`.
std::size_t removeBeside(const fs::path& list, const std::string& tag) {
  std::size_t removed = 0;
  std::ifstream in(list);
  for (std::string folder; std::getline(in, folder);) {
    if (folder.empty() || folder.front() != '/') continue;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find(tag) == std::string::npos) continue;
      struct stat st {};
      // A link or a folder under such a name is not what this program makes beside a target.
      if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::error_code gone;
      if (fs::remove(entry.path(), gone)) ++removed;
    }
  }
  return removed;
}

// Every entry of the private folder with the owner its tag names; `sweep` says which go.
SweepCount sweepPrivateFolder(
    const std::function<bool(const ProcessIdentity& owner, const struct stat& st)>& sweep) {
  SweepCount count;
  auto root = privateTempRoot();
  if (!root) return count;
  struct Candidate {
    fs::path path;
    ProcessIdentity owner;
    bool list = false;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kUpdatePrefix)) continue;
    const auto owner = tagInName(name);
    if (!owner) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !sweep(*owner, st)) continue;
    candidates.push_back({entry.path(), *owner, name.starts_with(kBesideListPrefix)});
  }
  // The lists first: what they name is found through them.
  for (const Candidate& c : candidates) {
    if (c.list) count.besideFiles += removeBeside(c.path, instanceTag(c.owner));
  }
  for (const Candidate& c : candidates) {
    std::error_code gone;
    if (fs::remove_all(c.path, gone) > 0) ++count.privateEntries;
  }
  return count;
}

}  // namespace

SweepCount removeStaleWorkingFiles(std::chrono::system_clock::time_point started) {
  return sweepPrivateFolder([started](const ProcessIdentity& owner, const struct stat& st) {
    return changedAt(st) < started && !isRunning(owner);
  });
}

SweepCount removeOwnWorkingFiles() {
  const ProcessIdentity self = thisProcess();
  return sweepPrivateFolder(
      [&self](const ProcessIdentity& owner, const struct stat&) { return owner == self; });
}

}  // namespace tarvex
