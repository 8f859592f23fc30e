// A per-document cache of small answers (a page's colour mode, a near-gray verdict) keyed by
// "path#page..." texts, each answer stamped with its file's size and modification time.
//
// The stamp makes a file rewritten under the same path read as a different file: a lookup
// answers only when the file still has the stamp its answer was computed from, so a stale
// answer is never handed out between two cache releases. Writers follow the document-cache
// store protocol (note `generation()` before the slow work, store only when `mayStore`), which
// `store` applies itself; failures are never stored.
//
// Thread rules: any task may call. The store's own lock is held only for a look-up or a store,
// never while a file is read or an answer computed, and no other lock is taken inside it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document_cache.hpp"
#include "core/preview_context_store.hpp"

namespace tarvex {

template <class T>
class AnswerStore {
 public:
  AnswerStore(DocumentCaches& caches, std::string name, DocumentCacheStage stage)
      : caches_(caches) {
    registration_ = caches_.registerCache(DocumentCacheMember{
        .name = std::move(name),
        .stage = stage,
        .listFiles =
            [this](std::vector<std::string>& out) {
              std::lock_guard lock(mu_);
              for (const auto& [key, entry] : answers_) {
                out.emplace_back(cacheKeyFilePath(key));
              }
            },
        .dropUnkept =
            [this](const CanonicalPathSet& kept) {
              std::lock_guard lock(mu_);
              std::erase_if(answers_, [&](const auto& entry) {
                return !kept.keeps(cacheKeyFilePath(entry.first));
              });
            },
    });
  }
  AnswerStore(const AnswerStore&) = delete;
  AnswerStore& operator=(const AnswerStore&) = delete;

  // The answer stored under `key` when it was computed for a file with `stamp`.
  std::optional<T> find(std::string_view key, const FileStamp& stamp) const {
    std::lock_guard lock(mu_);
    auto it = answers_.find(key);
    if (it == answers_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    return it->second.answer;
  }

  // documentCacheGeneration, to note before the slow work.
  uint64_t generation() const { return caches_.generation(); }

  // Keeps `answer` for `key` (whose file part is `path`) when no release overlapped the work
  // begun at generation `noted` and the path is not blocked. True when it was kept.
  bool store(std::string key, std::string_view path, uint64_t noted, const FileStamp& stamp,
             T answer) {
    std::lock_guard lock(mu_);
    if (!caches_.mayStore(noted, path)) return false;
    answers_.insert_or_assign(std::move(key), Entry{stamp, std::move(answer)});
    return true;
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return answers_.size();
  }

 private:
  struct Entry {
    FileStamp stamp;
    T answer;
  };
  DocumentCaches& caches_;
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> answers_;
  DocumentCaches::Registration registration_;  // last: leaves before the data above
};

}  // namespace tarvex
