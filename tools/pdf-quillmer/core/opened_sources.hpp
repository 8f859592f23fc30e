// The identity (device, inode, size, modification time) each source file had when a tab first
// read it, so that a save notices a file replaced under its name after it was opened (renamed
// over, rewritten) instead of silently writing the new file's pages as the tab's.
//
// A file is recorded when the page first asks its page count (every open does), and forgotten
// when no tab shows it any more. The program's own working files are not recorded: only the
// program writes them. A save that writes over a recorded file records what it wrote.
//
// Thread rules: every member may run on any task; one lock guards the map and is never held
// across a stat of a file.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/regular_file.hpp"

namespace tarvex {

class OpenedSources {
 public:
  // Records the file at `path` (trimmed) as it is now, unless it is recorded already or is a
  // working file or cannot be examined.
  void remember(std::string_view path);
  // Forgets every file not named in `inUse`.
  void keepOnly(const std::vector<std::string>& inUse);
  // Records a recorded file again as it is now (the program itself wrote it).
  void renew(std::string_view path);
  // The first of `paths` whose file is no longer the one recorded (another file at the name, the
  // same file rewritten, or none at all); paths never recorded pass.
  [[nodiscard]] std::optional<std::string> firstChanged(std::span<const std::string> paths) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, FileIdentity, std::less<>> files_;
};

}  // namespace tarvex
