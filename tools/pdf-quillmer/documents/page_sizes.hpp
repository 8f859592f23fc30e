// Page sizes in millimetres, as the page asks for them, served from the cached page geometry.
//
// The bound operations over them (GetPDFPageSizes, InvalidatePDFPageDimsCache,
// ReleaseUnusedDocumentCaches) are in documents_operations.hpp. Thread rules: each call runs on
// its own task; the store guards itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/visible_info_store.hpp"
#include "pdf/page_geometry.hpp"

namespace tarvex::documents {

// One page's visible size as the page shows it.
struct PDFPageSize {
  int pageNo = 0;  // 1-based
  double widthMM = 0;
  double heightMM = 0;
};

void to_json(nlohmann::json& out, const PDFPageSize& size);

// The visible sizes of pages start..end (1-based, inclusive) of the PDF at `path`: start below 1
// reads as 1, end of 0 or less or past the last page as the last page. Fails with the path
// check's message, the geometry read's, "PDF 페이지 크기를 확인하지 못했습니다" for a file without
// pages and "페이지 범위가 올바르지 않습니다" when end comes before start. The first batch
// (start 1, end within the first kLeadingPages) of a file whose geometry is not stored is
// answered by a leading read, without waiting for the later pages; when the file has more, their
// read is started ahead for the request that follows.
[[nodiscard]] Result<std::vector<PDFPageSize>> pdfPageSizes(VisibleInfoStore& geometry,
                                                            std::string_view path, int start,
                                                            int end);

// cachedPDFPageDims: a copy of the visible sizes (pt) of every page of the trimmed `path`.
[[nodiscard]] Result<std::vector<pdf::PageSizePt>> cachedPDFPageDims(VisibleInfoStore& geometry,
                                                                     std::string_view path);

}  // namespace tarvex::documents
