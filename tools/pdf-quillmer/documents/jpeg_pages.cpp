/*
 * Turns base64 page images into one PDF and searches files for image filter names. In a rebuild
 * each page passes through decodeJPEGBase64, the JPEG header reader and the PDF builder in list
 * order, and the first failure ends the run with that page's number in the message. The result is
 * registered only once it has been written and its temp file released. The search is independent
 * of this: PDFHasJPEG2000 checks the path, then fileContainsAnyToken reads the file chunk by
 * chunk.
 */
#include "documents/jpeg_pages.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/base64_text.hpp"
#include "base/temp_dir.hpp"
#include "base/trim_text.hpp"
#include "core/working_files.hpp"
#include "documents/image_pdf.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/jpeg_header.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::documents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmptyDataMessage = "빈 이미지 데이터";
constexpr const char* kNotJpegMessage = "JPEG 형식이 아닙니다";
constexpr const char* kNoPagesMessage = "변환할 페이지가 없습니다";
constexpr const char* kCreateFileMessage = "호환 PDF 임시 파일 생성 실패";
// The three formats with %d are printf-style and go through fmt::sprintf, unlike the {} formats of
// the JSON readers. The page number is 1-based.
constexpr const char* kDecodeFormat = "%d페이지 JPEG 디코드 실패: %s";
constexpr const char* kPlaceFormat = "%d페이지 배치 실패: %s";
constexpr const char* kSaveMessage = "호환 PDF 저장 실패";
constexpr const char* kDoneFormat =
    "JPEG 2000/JBIG2 이미지를 JPEG로 변환해 %d페이지 호환 PDF를 만들었습니다.";
constexpr std::string_view kDataUrlMarker = "base64,";
constexpr double kDefaultWidthMM = 210;
constexpr double kDefaultHeightMM = 297;
constexpr size_t kTokenChunkBytes = 65536;
constexpr std::string_view kJpeg2000Tokens[] = {"/JPXDecode", "/JBIG2Decode"};

// NaN, infinity, zero and negative sides all take the fallback. Each side is judged alone, so 0 x
// 150 becomes 210 x 150.
double sideOr(double mm, double fallback) {
  return std::isfinite(mm) && mm > 0 ? mm : fallback;
}

// A missing or null key leaves `out` as it was, which here is the 0 set by from_json; sideOr turns
// that into the default size later. A number sent as a string throws.
void readNumber(const nlohmann::json& j, const char* key, double& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_number()) {
    throw std::invalid_argument(fmt::format("{}: 숫자가 아닙니다 ({})", key, it->dump()));
  }
  out = it->get<double>();
}

}  // namespace

void from_json(const nlohmann::json& j, JPEGPageImage& page) {
  // Reset first, so a reused object keeps no field of an earlier page. Null JSON then gives an
  // empty image, which the rebuild refuses as empty data.
  page = {};
  if (j.is_null()) return;
  if (!j.is_object()) {
    throw std::invalid_argument(fmt::format("JPEGPageImage: 객체가 아닙니다 ({})", j.type_name()));
  }
  if (const auto it = j.find("jpegBase64"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("jpegBase64: 문자열이 아닙니다");
    page.jpegBase64 = it->get<std::string>();
  }
  readNumber(j, "widthMM", page.widthMM);
  readNumber(j, "heightMM", page.heightMM);
}

// The emptiness check runs before the data URL prefix is cut, so "data:image/jpeg;base64," with
// nothing behind it decodes to no bytes and fails as not a JPEG, not as empty.
Result<std::string> decodeJPEGBase64(std::string_view text) {
  text = trimWhiteSpace(text);
  if (text.empty()) return fail(ErrorKind::empty, kEmptyDataMessage);
  if (const auto marker = text.find(kDataUrlMarker); marker != std::string_view::npos) {
    text = text.substr(marker + kDataUrlMarker.size());
  }
  auto bytes = decodeBase64(text);
  if (!bytes) return bytes;
  // The size test must stay first because it guards both index reads. The casts matter where char
  // is signed: there a 0xFF byte is -1 and would never equal 0xFF.
  if (bytes->size() <= 2 || static_cast<uint8_t>((*bytes)[0]) != 0xFF ||
      static_cast<uint8_t>((*bytes)[1]) != 0xD8) {
    return fail(ErrorKind::damaged, kNotJpegMessage);
  }
  return bytes;
}

Result<bool> fileContainsAnyToken(const fs::path& path, std::span<const std::string_view> tokens) {
  size_t longest = 0;
  for (const auto token : tokens) longest = std::max(longest, token.size());
  // The file is opened even without tokens, so a missing file is reported either way.
  const size_t keep = longest == 0 ? 0 : longest - 1;
  // Each chunk is searched behind the last (longest - 1) bytes of what came before, so a token
  // cut by the chunk boundary is still whole in the window.
  std::string window;
  // Room for the carried bytes plus one chunk, so the appends need not reallocate. For the two
  // filter names the longest has 12 bytes and 11 are carried.
  window.reserve(keep + kTokenChunkBytes);
  bool found = false;
  auto scanned = pdf::readFileChunks(path, kTokenChunkBytes, [&](std::string_view chunk) {
    // Returning false ends the reading early without making it an error, both here and after a
    // hit.
    if (longest == 0) return false;
    window.append(chunk);
    for (const auto token : tokens) {
      // An empty token would be found at position 0 of every window, so it is skipped.
      if (!token.empty() && window.find(token) != std::string::npos) {
        found = true;
        return false;
      }
    }
    // Trimmed only after the search. If a chunk ends in "/", that byte is among the 11 kept, and
    // the next chunk completes "/JBIG2Decode".
    if (window.size() > keep) window.erase(0, window.size() - keep);
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());
  return found;
}

Result<bool> PDFHasJPEG2000(std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  return fileContainsAnyToken(fs::path(std::string(trimWhiteSpace(path))), kJpeg2000Tokens);
}

Result<SaveResult> rebuildWorkingPDFFromJPEGPages(WorkingFileList files,
                                                  std::vector<JPEGPageImage> pages) {
  if (pages.empty()) return fail(ErrorKind::empty, kNoPagesMessage);
  auto reserved = createUniqueFile("pdf-merge-jpx-compat-", ".pdf");
  if (!reserved) return failWrapped(kCreateFileMessage, reserved.error());
  // Removed on every failure below; the JPEGs go from memory into the document, so no page
  // files are needed on disk.
  TempFile output(*reserved);

  ImagePdfBuilder builder;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int pageNo = static_cast<int>(i + 1);
    auto bytes = decodeJPEGBase64(pages[i].jpegBase64);
    if (!bytes)
      return fail(bytes.error().kind, fmt::sprintf(kDecodeFormat, pageNo, bytes.error().message));
    // The text is no longer needed; the largest rebuilds hold hundreds of page images.
    std::string().swap(pages[i].jpegBase64);
    // Has to come before the call below, which moves the bytes away. Data that merely starts like
    // a JPEG gets through the decoder and fails here, with the placement message.
    auto header = pdf::readJpegHeader(*bytes);
    if (!header)
      return fail(header.error().kind, fmt::sprintf(kPlaceFormat, pageNo, header.error().message));
    if (auto placed = builder.addJpegPage(std::move(*bytes), *header,
                                          sideOr(pages[i].widthMM, kDefaultWidthMM),
                                          sideOr(pages[i].heightMM, kDefaultHeightMM));
        !placed) {
      return fail(placed.error().kind, fmt::sprintf(kPlaceFormat, pageNo, placed.error().message));
    }
  }
  if (auto written = builder.write(output.path()); !written) {
    return failWrapped(kSaveMessage, written.error());
  }
  // From here the TempFile no longer deletes the file, so this must follow a successful write.
  // Registering afterwards keeps failed outputs out of the working list.
  const std::string path = output.release().string();
  registerEditResultPDF(files, path);
  return SaveResult{.success = true,
                    .filePath = path,
                    .pageCount = builder.pageCount(),
                    .message = fmt::sprintf(kDoneFormat, builder.pageCount())};
}

}  // namespace tarvex::documents
