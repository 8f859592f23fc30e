// The save engine's page preparation: one list position into one ready one-page PDF.
//
// Private to the save engine (save_engine.cpp). A position that fast path B did not cover is
// written as "page-%06d.pdf" in the work folder: a blank page, or the page extracted from its
// source (from the one-pass split when it has the page, else on its own, else from a
// structure-repaired copy), then turned, baked to its crop window and scale, and converted to
// gray. A page that cannot be read becomes a blank page of its displayed size; the position and
// the reason go into the record the result message is made from.
// Thread rules: the caller's task; touches only its own work folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "documents/save_engine.hpp"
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

// Writes position `position` (1-based) of the list into the work folder and answers its file.
// `split` is the one-pass split of the sources. Errors are the step's abort messages.
[[nodiscard]] Result<std::filesystem::path> prepareSavePage(const PageItem& item, int64_t position,
                                                            const std::filesystem::path& workFolder,
                                                            const DirectSavePages& split,
                                                            const SaveSeams& seams,
                                                            SavePageRecord& record);

// The page count of a PDF file, parsed through the program's qpdf wrapper.
[[nodiscard]] Result<int64_t> pdfFilePageCount(const std::filesystem::path& path);

// The trimmed path in its lexically cleaned form: the key sources are compared by.
std::string cleanedSourcePath(std::string_view path);

}  // namespace tarvex::documents
