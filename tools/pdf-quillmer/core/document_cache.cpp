/*
 * Brings file paths to one comparable form and runs releases over the registered caches. A release
 * turns the paths in use into a `CanonicalPathSet`, asks the caches in the current member list for
 * their files and compares canonical forms. If some file is not kept, it moves the counter, blocks
 * those files and has the caches drop them; `mayStore` reads the same counter and blocked set.
 * Member list, blocked set and calls into caches have separate locks, and a release takes the
 * calls lock before either of the others.
 */
#include "core/document_cache.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/trim_text.hpp"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// "." and ".." resolved and the trailing separator gone, which lexically_normal keeps as an empty
// last element ("/a/b.pdf/").
std::string cleanedPath(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string_view trimCachePath(std::string_view path) {
  return trimWhiteSpace(path);
}

std::string absoluteCachePath(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return std::string(path);
  return cleanedPath(absolute);
}

std::string canonicalCachePath(std::string_view rawPath) {
  const std::string_view path = trimCachePath(rawPath);
  if (path.empty()) return {};
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  // Clean first: weakly_canonical stops at a trailing separator after a file name.
  const fs::path cleaned(cleanedPath(absolute));
  const fs::path resolved = fs::weakly_canonical(cleaned, ec);
  // When links cannot be resolved, the lexically cleaned path still serves as the key, so the
  // function answers without failing.
  return ec ? cleaned.string() : cleanedPath(resolved);
}

std::string_view cacheKeyFilePath(std::string_view key) {
  const auto hash = key.find('#');
  return hash == std::string_view::npos ? key : key.substr(0, hash);
}

CanonicalPathSet::CanonicalPathSet(std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    std::string canonical = canonicalCachePath(path);
    if (!canonical.empty()) paths_.insert(std::move(canonical));
  }
}

const std::string& CanonicalPathSet::canonicalOf(std::string_view filePart) const {
  auto it = memo_.find(filePart);
  if (it == memo_.end()) {
    it = memo_.emplace(std::string(filePart), canonicalCachePath(filePart)).first;
  }
  // Map nodes do not move, so this reference stays valid while later lookups add to the memo.
  return it->second;
}

bool CanonicalPathSet::keeps(std::string_view filePart) const {
  const std::string& canonical = canonicalOf(filePart);
  return !canonical.empty() && paths_.contains(canonical);
}

DocumentCaches::Registration::Registration(Registration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::exchange(other.id_, 0)) {}

DocumentCaches::Registration& DocumentCaches::Registration::operator=(
    Registration&& other) noexcept {
  // Without this test, assigning a registration to itself would end its own membership.
  if (this != &other) {
    reset();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

DocumentCaches::Registration::~Registration() {
  reset();
}

void DocumentCaches::Registration::reset() {
  // A moved-from or already reset registration has no owner, so its destructor neither unregisters
  // nor waits.
  if (owner_ != nullptr) owner_->unregister(id_);
  owner_ = nullptr;
}

DocumentCaches::Registration DocumentCaches::registerCache(DocumentCacheMember member) {
  std::lock_guard lock(membersMu_);
  const uint64_t id = nextId_++;
  // The published list is never changed in place, because a release may be walking it; the copy is
  // edited and then swapped in.
  auto next = std::make_shared<Members>(*members_);
  // After every member of the same or an earlier stage: stages in order, then joining order.
  auto at = std::upper_bound(
      next->begin(), next->end(), member.stage,
      [](DocumentCacheStage stage, const Entry& entry) { return stage < entry.member.stage; });
  next->insert(at, Entry{id, std::move(member)});
  members_ = std::move(next);
  return Registration(this, id);
}

void DocumentCaches::unregister(uint64_t id) {
  {
    // This lock is given up before the wait below. A release takes `membersMu_` while holding
    // `callsMu_` shared, so waiting with the list locked could deadlock.
    std::lock_guard lock(membersMu_);
    auto next = std::make_shared<Members>(*members_);
    std::erase_if(*next, [id](const Entry& entry) { return entry.id == id; });
    members_ = std::move(next);
  }
  // A release that took its snapshot before may still call the leaving cache: wait for it.
  std::unique_lock wait(callsMu_);
}

std::shared_ptr<const DocumentCaches::Members> DocumentCaches::members() const {
  std::lock_guard lock(membersMu_);
  return members_;
}

bool DocumentCaches::blocked(std::string_view path) const {
  const std::string canonical = canonicalCachePath(path);
  if (canonical.empty()) return false;
  std::lock_guard lock(blockedMu_);
  return blocked_.contains(canonical);
}

void DocumentCaches::unblock(std::string_view path) {
  const std::string canonical = canonicalCachePath(path);
  if (canonical.empty()) return;
  std::lock_guard lock(blockedMu_);
  blocked_.erase(canonical);
}

std::vector<DocumentCaches::Unkept> DocumentCaches::collectUnkept(const Members& members,
                                                                  const CanonicalPathSet& kept) {
  std::vector<Unkept> out;
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> files;
  for (const Entry& entry : members) {
    files.clear();
    entry.member.listFiles(files);
    for (const std::string& file : files) {
      const std::string_view part = trimCachePath(file);
      if (part.empty()) continue;
      const std::string& canonical = kept.canonicalOf(part);
      if (canonical.empty() || kept.paths().contains(canonical)) continue;
      // Duplicates are judged by canonical form: "/d/a.pdf" and "/d/./a.pdf" give one entry, with
      // the spelling met first.
      if (seen.insert(canonical).second) out.push_back({std::string(part), canonical});
    }
  }
  return out;
}

std::vector<std::string> DocumentCaches::unkeptPaths(const CanonicalPathSet& kept) const {
  std::shared_lock calls(callsMu_);
  const auto snapshot = members();
  std::vector<std::string> out;
  for (Unkept& unkept : collectUnkept(*snapshot, kept)) out.push_back(std::move(unkept.spelled));
  return out;
}

void DocumentCaches::releaseUnused(std::span<const std::string> inUse) {
  const CanonicalPathSet kept(inUse);
  // Taken before the snapshot, so a cache found in the snapshot cannot finish leaving until this
  // release is done calling it.
  std::shared_lock calls(callsMu_);
  const auto snapshot = members();
  const std::vector<Unkept> unkept = collectUnkept(*snapshot, kept);
  {
    // Happens even when nothing is dropped, so naming a file as used is enough to let its caches
    // fill again.
    std::lock_guard blockedLock(blockedMu_);
    for (const std::string& path : kept.paths()) blocked_.erase(path);
  }
  // Leaving the counter alone here lets reads in flight still store their results, since nothing
  // was taken from the caches.
  if (unkept.empty()) return;
  // The counter moves before anything is blocked or dropped: a reader that noted the old value
  // can then never store, whatever it raced with.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard blockedLock(blockedMu_);
    for (const Unkept& path : unkept) blocked_.insert(path.canonical);
  }
  // Goes through the whole snapshot, not just the caches that listed an unkept file, so an entry
  // stored since the scan is removed too.
  for (const Entry& entry : *snapshot) entry.member.dropUnkept(kept);
}

void DocumentCaches::clearBlockedPaths() {
  std::lock_guard lock(blockedMu_);
  blocked_.clear();
}

}  // namespace tarvex
