// One-page files of the pages that a batch of jobs needs from multi-page sources, each source
// read once.
//
// Operations that run one job per page (masking, numbering, page numbers, n-up, saving) would
// otherwise parse a large file once per job. Before their workers start they split each
// multi-page source once into one-page files in a folder of the batch, and point the jobs at
// those files. The source is only read; the extracts keep the page's annotations, form fields and
// the source's layers. Thread rules: no shared state; a call owns its output folder's new files.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::pageimport {

// Which source file and page a job reads, and whether it may be pre-extracted at all: only a
// page of a file (not blank, not under live object editing, a path that is not blank).
struct NumberingExtractKey {
  std::string path;  // trimmed and lexically cleaned ("a/./b//c.pdf" is "a/b/c.pdf")
  int pageNo = 1;    // the item's page, 1 when below 1
  bool eligible = false;
};
NumberingExtractKey numberingExtractKey(const PageItem& item);

// The base of the extracts' names: the file name without its extension, reduced to ASCII
// letters, digits, '-' and '_'; "page" when nothing is left.
std::string sanitizeExtractBase(std::string_view fileName);

// Writes each requested page of `src` (numbers below 1 read as 1, duplicates once, pages past
// the end skipped without an error) as a one-page PDF "<base>_page_<n>.pdf" into `outDir` and
// answers page → file. A name already taken in `outDir` (another source of the same base name
// split into the same folder) gets a "-2", "-3", ... suffix instead of being overwritten. The
// first failure (reading, validating, writing) is returned; files written before it stay.
[[nodiscard]] Result<std::map<int, std::filesystem::path>> extractNumberingPages(
    const std::filesystem::path& src, std::span<const int> pages,
    const std::filesystem::path& outDir);

}  // namespace tarvex::pageimport
