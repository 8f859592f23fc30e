// The blank-page writer: a one-page PDF with nothing drawn on it.
//
// Used wherever a page list holds a blank page and a real file is needed (saving, joins, duplex
// fillers). Thread rules: may run on any task at once; each call has its own qpdf document.
#pragma once

#include <filesystem>
#include <memory>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"

namespace tarvex::pdf {

// Writes one empty page of `widthMM` x `heightMM` to `path`, replacing any file there. A side
// not above 0 (or not finite) takes A4's, 210 x 297 mm. The file is written beside `path` and
// renamed onto it, so a reader of the old file never sees a half-written one. The error is the
// writer's own text.
[[nodiscard]] Status createBlankPDF(const std::filesystem::path& path, double widthMM,
                                    double heightMM);
// The same page as a document in memory, for a caller that writes it into a document of its own.
[[nodiscard]] Result<std::unique_ptr<QPDF>> blankPdfDocument(double widthMM, double heightMM);

}  // namespace tarvex::pdf
