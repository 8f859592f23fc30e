#include "rendering/near_gray.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/trim_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/colour_mode.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/scan_image.hpp"

namespace tarvex::rendering {
namespace {

constexpr uint8_t kHalfOpaque = 128;  // alpha of 8 bits; 16-bit 32768 scaled down

}  // namespace

int clampGrayTolerance(int tolerance) {
  return std::clamp(tolerance, kMinGrayTolerance, kMaxGrayTolerance);
}

bool imageIsNearGray(const Bitmap* image, int tolerance) {
  if (image == nullptr) return false;
  tolerance = clampGrayTolerance(tolerance);
  const bool alpha = image->format == PixelFormat::rgba;
  bool seenOpaque = false;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = image->at(x, y);
      if (alpha && p[3] < kHalfOpaque) continue;
      seenOpaque = true;
      const int hi = std::max({p[0], p[1], p[2]});
      const int lo = std::min({p[0], p[1], p[2]});
      if (hi - lo > tolerance) return false;
    }
  }
  return seenOpaque;
}

Result<Bitmap> renderPDFPageForGrayCheck(std::string_view path, int pageNo) {
  const std::string file(trimWhiteSpace(path));
  Result<Bitmap> out = fail("렌더 이미지가 비어 있습니다");
  auto st = withRenderEngine([&](RenderSession& session) -> Status {
    auto doc = openMeasuredFile(session, file);
    if (!doc) return std::unexpected(doc.error());
    auto count = doc->pageCount();
    if (!count) return failWrapped("PDF 열기 실패", count.error());
    if (*count < pageNo) return fail(ErrorKind::invalidArgument, std::string(kPageOutOfRange));
    auto image = doc->renderPage(
        pageNo - 1, PageRender{
                        .size = RenderSize::exactly(kGrayCheckSidePx, kGrayCheckSidePx),
                        .format = PixelFormat::rgba,
                        .background = Background::transparent,
                        .annotations = Annotations::hide,
                    });
    if (!image) return failWrapped("페이지 렌더 실패", image.error());
    if (image->pixels.empty()) return fail(ErrorKind::empty, "렌더 이미지가 비어 있습니다");
    out = std::move(*image);
    return ok();
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<bool> isPDFPageNearGray(AnswerStore<bool>& store, std::string_view path, int pageNo,
                               int tolerance) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  if (pageNo <= 0) return fail(ErrorKind::invalidArgument, std::string(kPageOutOfRange));
  tolerance = clampGrayTolerance(tolerance);
  const std::string file(trimWhiteSpace(path));
  std::string key = fmt::format("{}#{}#{}", file, pageNo, tolerance);
  auto stamp = readFileStamp(file);
  if (stamp) {
    if (auto hit = store.find(key, *stamp)) return *hit;
  }
  const uint64_t noted = store.generation();
  auto image = renderPDFPageForGrayCheck(file, pageNo);
  if (!image) return std::unexpected(image.error());
  const bool gray = imageIsNearGray(&*image, tolerance);
  if (stamp) store.store(std::move(key), file, noted, *stamp, gray);
  return gray;
}

}  // namespace tarvex::rendering
