// A file's leading pages read straight from its bytes for the thumbnail route check: whether a
// page stores a /Thumb image and whether it is one image shown as it is, answered as a qpdf parse
// of the file answers them, without qpdf opening the file.
//
// The route check of a scan's first card would otherwise wait for qpdf to read the file's whole
// cross-reference table (tens of milliseconds on a scan of thousands of pages) to look at one
// page dictionary and one picture. The straight reader (pdf/direct_handles.hpp) reads that table
// in a few milliseconds and then only the objects the recognition asks for, and the recognition
// is the same code (page_main_image.hpp), so a page it answers is answered exactly as qpdf's
// read would answer it. Everything it does not read plainly is left to qpdf, which then answers,
// repairs or fails as before: a file whose open through the parsed-document store failed
// already, an encrypted file, a file with an object stream that names decode parameters (qpdf's
// open checks every one of them), a page the page-tree walk does not find among its first
// pages, a page whose /Thumb is an image stream, and whatever object or stream the reader
// cannot read (direct_pdf_objects.hpp).
//
// Thread rules: one reader is used by one task at a time and holds no lock; it opens the file on
// its first question and keeps the objects it read until it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/page_image_store.hpp"
#include "pdf/open_failures.hpp"

namespace tarvex::pdf::direct {
class Objects;
}

namespace tarvex::rendering {

class StraightPageReader {
 public:
  // `path` as the page names it (trimmed and made absolute here, as the parsed-document store
  // does); `failures` are that store's remembered failed opens, and must outlive the reader.
  StraightPageReader(std::string_view path, const pdf::OpenFailures& failures);
  ~StraightPageReader();
  StraightPageReader(const StraightPageReader&) = delete;
  StraightPageReader& operator=(const StraightPageReader&) = delete;

  // True when page `pageNo` certainly stores no thumbnail as extractEmbeddedPageThumbnail reads
  // it (its /Thumb is no indirect stream); false when qpdf must tell.
  bool showsNoStoredThumbnail(int64_t pageNo);

  // readDirectPageImage's answer for page `pageNo`; nothing when qpdf must tell.
  std::optional<ReadPageImage> pageImage(int64_t pageNo);

 private:
  // The file's objects, opened on the first call; null once the file is left to qpdf.
  pdf::direct::Objects* objects();

  std::string key_;
  const pdf::OpenFailures& failures_;
  std::unique_ptr<pdf::direct::Objects> objects_;
  bool refused_ = false;
};

}  // namespace tarvex::rendering
