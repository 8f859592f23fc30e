/*
 * Keeps a map from trimmed path to the identity that stat reported, and later compares fresh stats
 * with it. Entries come in through remember, are overwritten by renew and leave through keepOnly,
 * while firstChanged only reads. All four trim paths the same way, so a path with stray spaces
 * still finds its entry.
 */
#include "core/opened_sources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/trim_text.hpp"
#include "core/working_files.hpp"

namespace tarvex {
namespace {

// The identity of the file the name leads to now (links followed, as a reader opens it).
std::optional<FileIdentity> identityNow(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

}  // namespace

void OpenedSources::remember(std::string_view path) {
  const std::string key(trimWhiteSpace(path));
  if (key.empty() || isWorkingTempPDFPath(key)) return;
  {
    std::lock_guard lock(mu_);
    if (files_.contains(key)) return;
  }
  const auto now = identityNow(key);
  if (!now) return;
  std::lock_guard lock(mu_);
  // Another task may have recorded the file since the check above; try_emplace then keeps that
  // earlier identity.
  files_.try_emplace(key, *now);
}

void OpenedSources::keepOnly(const std::vector<std::string>& inUse) {
  std::set<std::string, std::less<>> kept;
  for (const std::string& path : inUse) kept.emplace(trimWhiteSpace(path));
  std::lock_guard lock(mu_);
  std::erase_if(files_, [&](const auto& entry) { return !kept.contains(entry.first); });
}

void OpenedSources::renew(std::string_view path) {
  const std::string key(trimWhiteSpace(path));
  {
    std::lock_guard lock(mu_);
    if (!files_.contains(key)) return;
  }
  const auto now = identityNow(key);
  std::lock_guard lock(mu_);
  // Looked up again because keepOnly may have dropped the entry during the stat, and a forgotten
  // file must not come back.
  const auto it = files_.find(key);
  if (it == files_.end()) return;
  if (now) {
    it->second = *now;
  } else {
    files_.erase(it);
  }
}

std::optional<std::string> OpenedSources::firstChanged(std::span<const std::string> paths) const {
  for (const std::string& given : paths) {
    const std::string key(trimWhiteSpace(given));
    std::optional<FileIdentity> recorded;
    {
      std::lock_guard lock(mu_);
      if (const auto it = files_.find(key); it != files_.end()) recorded = it->second;
    }
    if (!recorded) continue;
    // A failed stat gives nullopt, which never equals a recorded identity, so a vanished file
    // counts as changed.
    if (identityNow(key) != recorded) return key;
  }
  return std::nullopt;
}

}  // namespace tarvex
