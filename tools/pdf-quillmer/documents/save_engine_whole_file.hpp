// Fast path A of the save engine: a list that is exactly one file's pages 1..n, unchanged, in
// order, is saved as a byte copy of that file.
//
// Private to the save engine (save_engine.cpp). The copy is verified without reading its page
// tree: its bytes must equal the source's, and the source must still be the file whose page
// count and sizes were taken, so the copy has exactly those pages. Page count and visible sizes
// come from the geometry the document cache holds for the source when that was read from the
// file as it is on disk now (same size and modification time); otherwise the source's page tree
// is read once. A file qpdf had to recover, whose /Count entries lie or whose pages lack a media
// box is never copied: the other route rewrites it, so the saved file reads everywhere.
// Thread rules: the caller's task; reads the geometry store it is handed under the store's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/preview_context_store.hpp"
#include "core/visible_info_store.hpp"
#include "documents/save_engine.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::documents {

// The one source of fast path A and what the copy of it must show.
struct WholeFileSource {
  std::filesystem::path file;
  FileStamp stamp;                        // the file when its geometry was taken
  std::vector<pdf::PageSizePt> pageDims;  // visible sizes turned, user units applied; one per page
};

// The source when the list is exactly its pages 1..n unchanged and in order and its page
// count is n; none otherwise (also when the file cannot be read, changes while it is read or
// needs a rewrite).
std::optional<WholeFileSource> wholeFileSource(VisibleInfoStore& geometry,
                                               std::span<const PageItem> workList,
                                               const SaveSeams& seams);

// Passes when `copy` holds exactly the bytes of the source and the source is still the file
// described by `source.stamp`. Errors name what differs.
[[nodiscard]] Status verifyWholeFileCopy(const std::filesystem::path& copy,
                                         const WholeFileSource& source);

}  // namespace tarvex::documents
