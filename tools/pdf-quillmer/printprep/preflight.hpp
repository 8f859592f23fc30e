// The preflight inspection: what would go wrong when the chosen pages are printed. Pages of
// different size or orientation, unreadable pages and streams, fonts not in the file,
// overprint, spot colours, images below 150 dpi and images that do not decode, each a finding
// naming every page it concerns (preflight_report.hpp). Nothing is changed or written.
//
// A page is judged as it will print: its size is the one the save gives it (the item's turn,
// crop window and scale; preflight sizes from the page box when the item knows none), and an
// image inside a form is measured at its size on the page (the form's /Matrix and placement
// applied). A form without /Resources is read with its parent's, as viewers read it. Forms nest
// at most 6 deep below the page and each is walked once per page (a visited set).
//
// Work is done once per call: each source file is opened once however many of its pages are
// listed, each font described once, each form decoded and scanned once, each image decoded
// once; the findings still name every page. The inspection never fails: an unreadable file or
// missing page is a message in the summary and the other pages are still inspected.
// Thread rules: runs on its caller's task; every document it opens is its own. `liveBytes` is
// called on that task and returns a private copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "pdf/qpdf_io.hpp"
#include "printprep/document_fonts.hpp"
#include "printprep/preflight_report.hpp"

namespace tarvex::printprep {

inline constexpr int kMaxPrepFormDepth = 6;

struct PrepInspectOptions {
  // The live bytes of an item under object editing (a one-page PDF), else nothing.
  LivePageBytes liveBytes;
  // Opens a source file; pdf::openPdfBlockRead when empty (a seam for tests).
  std::function<Result<pdf::OpenedPdf>(const std::filesystem::path&)> openFile;
};

// `pageNumbers` label the items when it has one entry per item (labels below 1 fall back to
// the item's place, from 1).
PrintPrepReport inspectPrintPrep(std::span<const PageItem> items,
                                 std::span<const int64_t> pageNumbers,
                                 const PrepInspectOptions& options = {});

}  // namespace tarvex::printprep
