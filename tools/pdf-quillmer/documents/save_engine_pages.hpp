// The save engine's page preparation: one list position into one ready one-page PDF.
//
// Private to the save engine (save_engine.cpp). A position that fast path B did not cover becomes
// a one-page document in memory, named "page-%06d.pdf" in the work folder but never written: a
// blank page, or the page cut from its source (from the one-pass parse when it holds the source,
// else from a parse of its own, else from a structure-repaired copy), then turned, baked to its
// crop window and scale (a crop of its own made its media box first), and converted to gray, all
// in memory. Only a page the in-memory bake fails on goes through the file-based flattening and
// is written, as "page-%06d.pdf" and "flat-%06d.pdf".
// A page that cannot be read becomes a blank page of its displayed size; the position and the
// reason go into the record the result message is made from.
// Thread rules: the caller's task; touches only its own work folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "documents/save_engine.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::documents {

// What a save tells about its pages in the result message; positions are 1-based places in the
// saved list.
struct SavePageRecord {
  std::vector<int64_t> repaired;
  std::vector<std::string> repairDetails;
  std::vector<int64_t> blank;
  std::vector<std::string> blankDetails;
  std::vector<std::string> blankSources;  // the files those pages could not be read from
  std::vector<int64_t> leftInColour;
  std::vector<std::string> colourDetails;
};

// Notes position `position` as left (partly) in colour, `detail` saying what stayed.
void recordLeftInColour(SavePageRecord& record, int64_t position, const std::string& detail);

// A position's page for the merge: a document in memory, which `file` (a name in the work folder
// that is never written) stands for, or, when a step could only work on files, the file it wrote
// (`document` null).
struct PreparedSavePage {
  std::filesystem::path file;
  std::shared_ptr<pdf::OpenedPdf> document;
};

// Prepares position `position` (1-based) of the list. `split` is the one pass over the sources,
// whose documents must stay open until the merge has written: pages cut from them read their
// data from them. Errors are the step's abort messages.
[[nodiscard]] Result<PreparedSavePage> prepareSavePage(const PageItem& item, int64_t position,
                                                       const std::filesystem::path& workFolder,
                                                       const DirectSavePages& split,
                                                       const SaveSeams& seams,
                                                       SavePageRecord& record);

// The page count of a PDF file, parsed through the program's qpdf wrapper.
[[nodiscard]] Result<int64_t> pdfFilePageCount(const std::filesystem::path& path);

// The trimmed path in its lexically cleaned form: the key sources are compared by.
std::string cleanedSourcePath(std::string_view path);

}  // namespace tarvex::documents
