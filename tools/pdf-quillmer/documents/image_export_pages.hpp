// Image export rendered on this side: the page names each file, the page item it shows and its
// pixel size, and the pages are rendered by the rendering engine as the workspace shows them,
// encoded as PNG and written, so no picture crosses the bridge.
//
// A page shows: the item's quarter turn on top of the page's own, its crop window of the turned
// page stretched over exactly the asked pixels (so a scale shows in the picture's aspect, as in
// the save), annotations drawn, a gray-marked item as the luminance its style sheet shows, and a
// page under object editing from its live bytes, which already carry its turn and gray. A blank
// item is white paper.
//
// One call is one batch of an export: the page sends a few pages a call, so its busy text moves
// and memory stays that of a few pictures however long the export is. `fileCount` is the whole
// export's, so every batch of a many-file export writes into the same sub-folder. Each file is
// written beside its final name (image_export.hpp); at the end of the call the files before the
// first failure are renamed over their names in order (an existing file is replaced whole), the
// others removed: what stays is the files before the failure, nothing half-written.
//
// Thread rules: runs on the calling task; renders take the rendering gate one page at a time
// (no other lock is held), and up to four pages are encoded and written beside each other.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::documents {

struct ImageExportPage {
  std::string name;  // the file name ("page-001.png")
  PageItem item;     // the page as the list shows it
  int64_t widthPx = 0;
  int64_t heightPx = 0;
};

// Lenient as the other records: missing keys read as empty; a value of the wrong kind throws
// naming the field.
void from_json(const nlohmann::json& j, ImageExportPage& page);

struct ImageExportSources {
  // The live one-page PDF of a page under object editing, by the path and page the list shows
  // it under; unset or nothing: the page is read from its file.
  std::function<std::optional<std::string>(const std::string& path, int64_t pageNo)> liveBytes;
};

// Renders and writes `pages`, one batch of an export of `fileCount` files. The answer counts
// this batch's files; an empty folder answers the cancelled result as `saveImageExportFiles`.
[[nodiscard]] Result<SaveResult> exportImagePages(const ImageExportSources& sources,
                                                  std::string_view folder, std::string_view title,
                                                  int64_t fileCount,
                                                  std::span<const ImageExportPage> pages);

}  // namespace tarvex::documents
