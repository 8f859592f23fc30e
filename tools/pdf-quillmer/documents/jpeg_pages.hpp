// Working PDFs rebuilt from JPEG page images, for documents whose JPEG 2000 or JBIG2 images a
// viewer cannot show: the page renders each page itself and sends the JPEGs; the back end puts
// them, unchanged, on pages of the sizes given.
//
// Thread rules: every call runs on its caller's task and touches shared state only to register
// its result (under stateMu).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_item.hpp"
#include "core/working_files.hpp"

namespace tarvex::documents {

struct JPEGPageImage {
  std::string jpegBase64;  // a JPEG file in base64, optionally as a data URL
  double widthMM = 0;      // 210 when not above 0
  double heightMM = 0;     // 297 when not above 0
};

// Lenient: missing keys read as zero values; a value of the wrong kind throws naming the field.
void from_json(const nlohmann::json& j, JPEGPageImage& page);

// The bytes of a JPEG sent as base64 text: trimmed ("빈 이미지 데이터" when nothing is left),
// only the text after the first "base64," when there is one (data URLs), decoded, and required
// to be more than 2 bytes starting FF D8 ("JPEG 형식이 아닙니다").
[[nodiscard]] Result<std::string> decodeJPEGBase64(std::string_view text);

// True when the raw bytes of the file hold any of `tokens`, found even across the boundary of
// two read chunks; false for no tokens. Names inside compressed object streams are not seen.
[[nodiscard]] Result<bool> fileContainsAnyToken(const std::filesystem::path& path,
                                                std::span<const std::string_view> tokens);

// Bound operation: whether the PDF uses JPEG 2000 or JBIG2 images (raw-byte search for their
// filter names), after the path check.
[[nodiscard]] Result<bool> PDFHasJPEG2000(std::string path);

// One page per image, in order, each of its size with the JPEG filling it, written to a new
// working PDF "pdf-merge-jpx-compat-*.pdf" registered in `files` (the bound
// RebuildWorkingPDFFromJPEGPages).
[[nodiscard]] Result<SaveResult> rebuildWorkingPDFFromJPEGPages(WorkingFileList files,
                                                                std::vector<JPEGPageImage> pages);

}  // namespace tarvex::documents
