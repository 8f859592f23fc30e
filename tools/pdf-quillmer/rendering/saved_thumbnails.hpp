// Thumbnails written into saved files: each page of a saved PDF gets the picture the page list
// drew of it as its /Thumb image, or keeps the one its source file carries when the saved page
// looks exactly like the source page, so that large and scanned files show their page lists at
// once later.
//
// A thumbnail is never the reason a save fails: a list thumbnail the image codecs cannot read,
// or a source thumbnail that cannot be taken over, is skipped and counted. The file is rewritten
// once, beside itself, and only when something was attached.
// Thread rules: runs on the save's task over the save's own temporary output; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "core/page_item.hpp"

namespace tarvex::rendering {

inline constexpr int kSourceThumbnailJpegQuality = 72;

struct SavedThumbnailCount {
  int64_t written = 0;
  int64_t skipped = 0;  // list thumbnails that could not be read as a JPEG
};

// Where the document's pages came from, for the thumbnails their sources carry.
enum class SavedPagesOrigin {
  // Unknown: a reusable page without a thumbnail of its own looks for one in its source.
  unknown,
  // Every reusable page is a copy of its item's source page (a save's merged document): a
  // source thumbnail came along with its page already, so no source is opened for one.
  copiedFromItems,
};
// Attaches the thumbnails to a document the caller writes itself (a save's merged document
// before its one write); page i belongs to item i. Nothing is read when no item contributes.
[[nodiscard]] Result<SavedThumbnailCount> attachSavedPageThumbnails(
    QPDF& pdf, std::span<const PageItem> items,
    SavedPagesOrigin origin = SavedPagesOrigin::unknown);
// Writes the thumbnails into the PDF at `savedPath`; page i belongs to item i.
[[nodiscard]] Result<SavedThumbnailCount> applySavedPageThumbnails(
    const std::filesystem::path& savedPath, std::span<const PageItem> items);

// True when some item can contribute a thumbnail (nothing is read otherwise).
bool savedPageThumbnailsNeeded(std::span<const PageItem> items);
// True when the saved page looks exactly like its source page.
bool existingPageThumbReusable(const PageItem& item);
// The bytes of a list thumbnail; empty when it is not base64 or 3 bytes or fewer.
std::string decodeThumbnailJPEG(std::string_view text);
// Sets page `pageNo`'s /Thumb to a DCT image of `jpeg` (its size and colours read from the JPEG
// header) and records it in the document's table of page thumbnails.
[[nodiscard]] Status attachPageThumbImage(QPDF& pdf, int64_t pageNo, std::string_view jpeg);

}  // namespace tarvex::rendering
