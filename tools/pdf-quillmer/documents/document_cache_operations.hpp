// The bound operations of the document caches and the page geometry: the page asks for page
// sizes in millimetres and tells which files its tabs still use.
//
// Thread rules: each call runs on its own task; the caches they reach guard themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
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
// pages and "페이지 범위가 올바르지 않습니다" when end comes before start.
[[nodiscard]] Result<std::vector<PDFPageSize>> GetPDFPageSizes(App& app, std::string path,
                                                               int start, int end);

// cachedPDFPageDims: a copy of the visible sizes (pt) of every page of the trimmed `path`.
[[nodiscard]] Result<std::vector<pdf::PageSizePt>> cachedPDFPageDims(App& app,
                                                                     std::string_view path);

// Forgets the cached geometry of the file; the next request reads it again.
void InvalidatePDFPageDimsCache(App& app, std::string path);

// Names the files the page's tabs still use; every cache drops the others. Never fails.
void ReleaseUnusedDocumentCaches(App& app, std::vector<std::string> paths);

// Adds "GetPDFPageSizes" (path, start, end), "InvalidatePDFPageDimsCache" (path) and
// "ReleaseUnusedDocumentCaches" (paths).
void registerDocumentCacheOperations(OperationTable& table);

}  // namespace tarvex::documents
