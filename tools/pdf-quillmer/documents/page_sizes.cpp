#include "documents/page_sizes.hpp"

#include <algorithm>

#include "base/units.hpp"
#include "core/document_cache.hpp"
#include "pdf/pdf_path_check.hpp"

namespace tarvex::documents {
namespace {

constexpr const char* kNoPagesMessage = "PDF 페이지 크기를 확인하지 못했습니다";
constexpr const char* kBadRangeMessage = "페이지 범위가 올바르지 않습니다";

}  // namespace

void to_json(nlohmann::json& out, const PDFPageSize& size) {
  out = nlohmann::json{
      {"pageNo", size.pageNo}, {"widthMM", size.widthMM}, {"heightMM", size.heightMM}};
}

Result<std::vector<pdf::PageSizePt>> cachedPDFPageDims(VisibleInfoStore& geometry,
                                                       std::string_view path) {
  auto info = geometry.fileVisibleInfo(absoluteCachePath(trimCachePath(path)));
  if (!info) return std::unexpected(info.error());
  return (*info)->dims;
}

Result<std::vector<PDFPageSize>> pdfPageSizes(VisibleInfoStore& geometry, std::string_view path,
                                              int start, int end) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  const std::string key = absoluteCachePath(trimCachePath(path));
  start = std::max(start, 1);
  // The first batch needs none of the later pages: a file not read yet answers it from its
  // first pages, and the whole file is read by the first request for more.
  const bool leading =
      start == 1 && end > 0 && static_cast<size_t>(end) <= VisibleInfoStore::kLeadingPages;
  VisibleInfo info;
  bool wholeFile = true;
  if (leading) {
    auto first = geometry.leadingVisibleInfo(key);
    if (!first) return std::unexpected(first.error());
    info = first->info;
    wholeFile = first->wholeFile;
    // The page asks for the other pages next: their read starts now, so it is under way before
    // that request comes and before the pictures of these pages are drawn beside it.
    if (!wholeFile) geometry.readAhead(key);
  } else {
    auto whole = geometry.fileVisibleInfo(key);
    if (!whole) return std::unexpected(whole.error());
    info = *whole;
  }
  // Served straight from the shared geometry: no copy of the whole file's list per request.
  const std::vector<pdf::PageSizePt>& dims = info->dims;
  const int count = static_cast<int>(dims.size());
  if (count == 0) return fail(ErrorKind::damaged, kNoPagesMessage);
  // A leading read stops after the pages asked for: past them the file may go on.
  if (end <= 0 || (end > count && wholeFile)) end = count;
  if (end < start) return fail(ErrorKind::invalidArgument, kBadRangeMessage);
  std::vector<PDFPageSize> sizes;
  sizes.reserve(static_cast<size_t>(end - start + 1));
  for (int page = start; page <= end; ++page) {
    const pdf::PageSizePt& size = dims[static_cast<size_t>(page - 1)];
    sizes.push_back({page, size.width * units::kMMPerPoint, size.height * units::kMMPerPoint});
  }
  return sizes;
}

}  // namespace tarvex::documents
