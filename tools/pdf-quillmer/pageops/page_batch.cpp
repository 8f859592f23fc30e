/*
 * Runs one job per page item and returns either all results in item order or a single error.
 * prepareBatchSources first points items from multi-page files at single-page extracts in a work
 * folder; runPageBatch then feeds those sources to the index batch, reporting progress as jobs
 * finish. The stop signal is checked between the two stages and handed on to the batch.
 */
#include "pageops/page_batch.hpp"

#include <system_error>

#include <fmt/printf.h>

#include "core/index_batch.hpp"
#include "pageimport/page_extract.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kWorkPhase = "work";

// A file whose info cannot be read counts as 0 pages, so it is not split and its items reach the
// job unchanged.
int storedPageCount(const PageOpContext& ctx, const std::string& path) {
  auto info = ctx.geometry.fileVisibleInfo(path);
  return info ? static_cast<int>((*info)->dims.size()) : 0;
}

}  // namespace

// Items keep their number and order, so index i still means the caller's item i. Splitting is best
// effort: whatever cannot be extracted keeps its original path and page.
std::vector<PageItem> prepareBatchSources(const PageOpContext& ctx, std::vector<PageItem> items,
                                          const fs::path& splitDir, const PageBatchSeams& seams) {
  std::map<std::string, std::vector<int>> wanted;
  std::map<std::string, bool> multiPage;
  for (const PageItem& item : items) {
    const pageimport::NumberingExtractKey key = pageimport::numberingExtractKey(item);
    if (!key.eligible) continue;
    // Remembers the answer per path, so a file shared by many items has its pages counted once.
    auto [it, fresh] = multiPage.try_emplace(key.path, false);
    if (fresh) {
      it->second =
          (seams.pageCount ? seams.pageCount(key.path) : storedPageCount(ctx, key.path)) > 1;
    }
    if (it->second) wanted[key.path].push_back(key.pageNo);
  }
  std::map<std::string, std::map<int, fs::path>> split;
  for (const auto& [path, pages] : wanted) {
    auto files = seams.extract ? seams.extract(path, pages, splitDir)
                               : pageimport::extractNumberingPages(path, pages, splitDir);
    // A failed extraction is dropped without an error; the items of that file then find no entry
    // below.
    if (files) split[path] = std::move(*files);
  }
  for (PageItem& item : items) {
    const pageimport::NumberingExtractKey key = pageimport::numberingExtractKey(item);
    if (!key.eligible) continue;
    const auto file = split.find(key.path);
    if (file == split.end()) continue;
    const auto page = file->second.find(key.pageNo);
    if (page == file->second.end()) continue;
    // Path and page number change together: the extract holds that one page, so the old number
    // would no longer fit.
    item.filePath = page->second.string();
    item.pageNo = 1;
  }
  return items;
}

Result<std::vector<PageItem>> runPageBatch(
    const PageOpContext& ctx, ProgressSink& progress, const std::vector<PageItem>& items,
    const PageBatchSpec& spec,
    const std::function<Result<PageItem>(size_t index, const PageItem& item)>& job,
    const PageBatchSeams& seams) {
  // Held until the function returns, because the jobs read the extracts in this folder.
  auto split = makeWorkFolder(spec.splitPrefix);
  if (!split) return std::unexpected(split.error());
  const auto total = static_cast<int64_t>(items.size());
  if (spec.splitting != nullptr) progress.report({kWorkPhase, 0, total, spec.splitting});
  const std::vector<PageItem> sources = prepareBatchSources(ctx, items, split->path(), seams);
  if (seams.afterSourcesSplit) seams.afterSourcesSplit();
  // A stop that arrives during splitting ends the batch here, before any job starts.
  if (auto st = errIfStopped(ctx.stop); !st) return std::unexpected(st.error());
  const std::string start = fmt::sprintf(spec.progress, 0, total);
  progress.report({kWorkPhase, 0, total, start});

  BatchOutcome<PageItem> outcome = runIndexBatch<PageItem>(
      sources.size(), [&](size_t i) { return job(i, sources[i]); },
      [&](int64_t done, int64_t all) {
        const std::string message = fmt::sprintf(spec.progress, done, all);
        progress.report({kWorkPhase, done, all, message});
      },
      kBatchWorkers, &ctx.stop);
  // Without a failure each slot holds a result, which is what makes the dereference below valid.
  if (!outcome.failed()) {
    std::vector<PageItem> results;
    results.reserve(outcome.results.size());
    for (auto& r : outcome.results) results.push_back(std::move(*r));
    return results;
  }
  // No partial answer: what the other jobs wrote goes (their registry entries stay, harmless).
  for (const auto& r : outcome.results) {
    // The error-code overload keeps a failed deletion from throwing and hiding the job's own
    // error.
    std::error_code ec;
    if (r) fs::remove(r->filePath, ec);
  }
  // The index counts from 0 and the message from 1: a failure at index 0 is reported as item 1.
  return failWrapped(fmt::sprintf(spec.failed, static_cast<int>(*outcome.failedIndex) + 1),
                     outcome.error);
}

}  // namespace tarvex::pageops
