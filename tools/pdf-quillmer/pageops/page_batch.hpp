// Batches of one-page jobs over many pages (masking, serial numbers, page numbers): each
// multi-page source is split once into one-page files before the workers start, so that a job
// on page 1,800 of a large file does not parse the whole file; then at most four jobs run at a
// time (core/index_batch.hpp), results in job order, the first failure winning and every result
// already written deleted.
//
// Thread rules: the split happens on the caller's task; the jobs run on the workers and only read
// the split files; progress is reported with no lock held.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "pageops/page_operation.hpp"

namespace tarvex::pageops {

// The split's services, replaceable in tests.
struct PageBatchSeams {
  // The page count of a file, asked once per path; below 2 (or unreadable) is not multi-page.
  // Unset: the geometry store's count.
  std::function<int(const std::string& path)> pageCount;
  // Unset: extractNumberingPages.
  std::function<Result<std::map<int, std::filesystem::path>>(const std::filesystem::path& src,
                                                             std::span<const int> pages,
                                                             const std::filesystem::path& outDir)>
      extract;
  // Runs once the sources are split, before any worker starts.
  std::function<void()> afterSourcesSplit;
};

// The items with every page of a multi-page source pointed at a one-page file of that page in
// `splitDir` (page 1), each source split once; all else of an item stays. A source that fails to
// split keeps its items as they were; a page past the end of its file is not split.
std::vector<PageItem> prepareBatchSources(const PageOpContext& ctx, std::vector<PageItem> items,
                                          const std::filesystem::path& splitDir,
                                          const PageBatchSeams& seams = {});

struct PageBatchSpec {
  std::string_view splitPrefix;  // the split folder "pdf-merge-mask-src-"
  const char* splitting;         // reported before the split (phase "work", 0 done); may be null
  const char* progress;          // "마스킹 중… (%d/%d)", reported before and after each job
  const char* failed;            // "%d페이지 마스킹 실패", with the job's 1-based position
};

// Splits the sources into a folder removed on return, then runs `job(i, item)` over the split
// items. Errors: "임시 폴더 생성 실패: %s", or "<failed>: cause" of the first recorded failure.
[[nodiscard]] Result<std::vector<PageItem>> runPageBatch(
    const PageOpContext& ctx, ProgressSink& progress, const std::vector<PageItem>& items,
    const PageBatchSpec& spec,
    const std::function<Result<PageItem>(size_t index, const PageItem& item)>& job,
    const PageBatchSeams& seams = {});

}  // namespace tarvex::pageops
