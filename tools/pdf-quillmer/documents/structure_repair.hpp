// The structure repair: a corrected copy of a PDF whose composite fonts lack their encoding.
//
// A Type0 (composite) font dictionary must name its CMap in /Encoding; files that leave it out
// make strict readers refuse the page. Such fonts get the identity CMap of their writing
// direction (Identity-V for vertical fonts, else Identity-H), and the whole document is written
// to a new file with a classic cross-reference table, so that the page can be extracted from
// the copy. Every indirect object is walked through its direct parts, at most 20 levels deep;
// indirect references are not followed (each object is walked as itself).
// Thread rules: pure functions on the caller's task; the source file is only read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::documents {

// Writes the repaired copy of `source` to `output` and answers one text per repaired font
// dictionary ("글꼴 객체 12 /Encoding=Identity-H", the number of the indirect object that holds
// it). An empty list means nothing needed fixing; then nothing is written.
[[nodiscard]] Result<std::vector<std::string>> repairFixablePDFStructure(
    const std::filesystem::path& source, const std::filesystem::path& output);

// True when a composite font writes vertically: its /BaseFont ends in "-V" (any case), or one of
// its descendant fonts has vertical metrics (/W2 or /DW2).
bool type0FontUsesVerticalWriting(QPDFObjectHandle font);

}  // namespace tarvex::documents
