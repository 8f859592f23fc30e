// Joining the files of one import into a single working PDF.
//
// Several files opened together (or one file opened with duplex alignment) become one working
// PDF "pdf-merge-working-*.pdf" in the private temporary folder, registered in the working-file
// registry so the tab clean-up or shut-down removes it. With duplex alignment every file of odd
// page count is followed by one blank page the size of its last page, so each file starts on a
// front side when printed on both sides. The user's files are only read.
//
// Thread rules: runs on its caller's task; every call works in names of its own and touches
// shared state only to register the result (under stateMu).
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/progress.hpp"
#include "core/working_files.hpp"

namespace tarvex::documents {

// Merges `paths` (trimmed, in order) into a new working PDF. A file that fails the path check
// or cannot be read as a PDF is left out and listed in the result's `skippedFiles` with its
// reason, so one damaged file never costs the others; each file is read once, and the merge
// takes its pages from that read. Fails with "결합할 PDF 파일이 없습니다" for an empty list,
// "결합할 PDF 파일을 하나도 읽지 못했습니다: %s" (every file and its reason) when none can be
// read, and messages naming the failed step otherwise; no partial working PDF or blank page is
// left behind. The working PDF is registered in `registry` (the bound PrepareCombinedPDF
// registers it in App's).
// While the files are joined, `progress` hears phase "combine" with how many of the files are
// done (blank fillers not counted) out of how many there are.
[[nodiscard]] Result<SaveResult> prepareCombinedPDF(WorkingFileList registry,
                                                    std::vector<std::string> paths, bool duplex,
                                                    ProgressSink& progress);

}  // namespace tarvex::documents
