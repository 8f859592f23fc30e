// Annotations under masking tape. An annotation draws on top of the page content, and so on top
// of the white rectangles a mask paints into it: a printable annotation lying under the tape
// would print through it. Before a page is masked, every printable annotation whose rectangle
// meets one of the masked boxes is flattened into the page (its normal appearance drawn at the
// end of the content, so the tape then covers it) and leaves the page's /Annots; a widget leaves
// the form's fields too. Every other annotation stays as it is.
// Thread rules: pure over the files it is handed; the work folder belongs to the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "pageimport/page_import_ref.hpp"
#include "pageops/mask_page.hpp"

namespace tarvex::pageops {

// The page with the annotations under `rects` (fractions of the page as shown, from its
// top-left) flattened, written as "mask-annots.pdf" into `workFolder`; none when no printable
// annotation meets a box (the source is then used as it is). The source file is never changed.
[[nodiscard]] Result<std::optional<pageimport::PageImportRef>> flattenAnnotationsUnderTape(
    const pageimport::PageImportRef& source, const std::vector<PageFractionRect>& rects,
    const std::filesystem::path& workFolder);

}  // namespace tarvex::pageops
