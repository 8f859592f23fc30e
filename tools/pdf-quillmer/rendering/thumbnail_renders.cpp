#include "rendering/thumbnail_renders.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "base/base64_text.hpp"
#include "base/page_number.hpp"
#include "base/trim_text.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_main_image.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kOpenFailed = "PDF 열기 실패";
constexpr const char* kTooManyPages = "한 번에 렌더할 수 있는 썸네일은 %d쪽까지입니다";
constexpr const char* kRgbaTooLarge = "원시 픽셀 썸네일은 한 번에 %d쪽, %dpx까지입니다";
constexpr const char* kUnknownEncoding = "알 수 없는 썸네일 인코딩입니다: %s";

// A carried image as raw pixels: its file decoded (a list image is a card's size, so no decode
// lock is needed). One that cannot be decoded is not carried.
std::optional<EmbeddedPDFPageImage> asRgbaPixels(EmbeddedPDFPageImage image) {
  auto bitmap = decodePageImagePixels(image.dataBase64);
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return std::nullopt;
  image.dataBase64 = encodeBase64(opaqueRgbaSamples(*bitmap));
  image.mimeType = std::string(kRgbaPixelsMimeType);
  image.colorSpace = "DeviceRGB";
  image.width = bitmap->width;
  image.height = bitmap->height;
  return image;
}

// A question that throws leaves the page to the chain's own way of asking it.
ThumbnailRoute askRoute(const ThumbnailRouteOf& routeOf, int64_t pageNo) {
  try {
    return routeOf(pageNo);
  } catch (...) {
    return ThumbnailRoute::unanswered;
  }
}

// An image that cannot be made is only not carried: the chain asks for it in its own way.
std::optional<EmbeddedPDFPageImage> askListImage(const PageListImageOf& listImageOf, int64_t pageNo,
                                                 int64_t pixels, ThumbnailEncoding encoding) {
  try {
    auto image = listImageOf(pageNo, pixels);
    if (!image || !image->found || image->dataBase64.empty()) return std::nullopt;
    if (encoding == ThumbnailEncoding::rgba) return asRgbaPixels(std::move(*image));
    return image;
  } catch (...) {
  }
  return std::nullopt;
}

// The pages' routes as the asking task tells them, in page order, for the caller waiting to know
// whether the engine is needed and for the job waiting for each page's way. Its lock is taken
// alone: the task tells a route once its question has let previewMu go.
class RouteFeed {
 public:
  explicit RouteFeed(size_t pages) : routes_(pages) {}

  void tell(size_t at, ThumbnailRoute route) {
    {
      std::lock_guard lock(mu_);
      routes_[at] = route;
      known_ = at + 1;
      if (route == ThumbnailRoute::render || route == ThumbnailRoute::unanswered) forEngine_ = true;
    }
    told_.notify_all();
  }

  // Whether any page needs the engine to open the file; waits until one does or every route is
  // known.
  bool anyForEngine() {
    std::unique_lock lock(mu_);
    told_.wait(lock, [&] { return forEngine_ || known_ == routes_.size(); });
    return forEngine_;
  }

  // The route of page `at`, once it is known.
  ThumbnailRoute routeOf(size_t at) {
    std::unique_lock lock(mu_);
    told_.wait(lock, [&] { return known_ > at; });
    return routes_[at];
  }

 private:
  std::mutex mu_;
  std::condition_variable told_;
  std::vector<ThumbnailRoute> routes_;
  size_t known_ = 0;
  bool forEngine_ = false;
};

}  // namespace

Result<ThumbnailEncoding> thumbnailEncodingNamed(std::string_view name) {
  if (name == "jpeg") return ThumbnailEncoding::jpeg;
  if (name == "rgba") return ThumbnailEncoding::rgba;
  return fail(ErrorKind::invalidArgument, fmt::sprintf(kUnknownEncoding, std::string(name)));
}

void to_json(nlohmann::json& j, const PageThumbnailRender& render) {
  j = nlohmann::json{{"pageNo", render.pageNo},     {"found", render.found},
                     {"mimeType", render.mimeType}, {"dataBase64", render.dataBase64},
                     {"width", render.width},       {"height", render.height}};
  if (render.listImage) j["listImage"] = *render.listImage;
}

Result<std::vector<PageThumbnailRender>> renderPageThumbnails(std::string_view path,
                                                              const std::vector<int64_t>& pageNos,
                                                              int64_t pixels,
                                                              const ThumbnailRouteOf& routeOf,
                                                              const PageListImageOf& listImageOf,
                                                              ThumbnailEncoding encoding) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  if (pageNos.size() > kMaxThumbnailRenderPages) {
    return fail(ErrorKind::invalidArgument, fmt::sprintf(kTooManyPages, kMaxThumbnailRenderPages));
  }
  const int side =
      static_cast<int>(std::clamp(pixels, kMinThumbnailRenderPx, kMaxThumbnailRenderPx));
  if (encoding == ThumbnailEncoding::rgba &&
      (pageNos.size() > kMaxRgbaRenderPages || side > kMaxRgbaRenderPx)) {
    return fail(ErrorKind::invalidArgument,
                fmt::sprintf(kRgbaTooLarge, kMaxRgbaRenderPages, kMaxRgbaRenderPx));
  }
  std::vector<PageThumbnailRender> out;
  out.reserve(pageNos.size());
  for (int64_t pageNo : pageNos) out.push_back(PageThumbnailRender{.pageNo = pageNo});
  RouteFeed routes(out.size());
  // The images of pages left to them, each made on a task of its own as soon as its route is
  // known: a scan's pages are decoded side by side rather than one after another.
  std::vector<std::future<std::optional<EmbeddedPDFPageImage>>> images(out.size());
  // The routes are asked page after page on a task of their own (each waits for previewMu and
  // reads its page with qpdf), and the engine starts once the first page it must open the file
  // for is known: it opens the file and draws while the later pages' routes are still asked.
  const auto askAll = [&] {
    for (size_t i = 0; i < pageNos.size(); ++i) {
      const ThumbnailRoute route = routeOf ? askRoute(routeOf, pageNos[i]) : ThumbnailRoute::render;
      if (route == ThumbnailRoute::leftToImage && listImageOf) {
        // A task that cannot be started only carries nothing; the route is told all the same.
        try {
          images[i] = std::async(std::launch::async, askListImage, std::cref(listImageOf),
                                 pageNos[i], int64_t{side}, encoding);
        } catch (const std::system_error&) {
        }
      }
      routes.tell(i, route);
    }
  };
  // Without a question every page is the engine's, known at once, and no task is needed; when
  // none can be started, the routes are asked here before the engine starts.
  std::future<void> asking;
  try {
    if (routeOf) asking = std::async(std::launch::async, askAll);
  } catch (const std::system_error&) {
  }
  if (!asking.valid()) askAll();
  // Waits for the routes and the images of the pages left to them, and puts those in.
  const auto withImages = [&]() -> std::vector<PageThumbnailRender>& {
    if (asking.valid()) asking.wait();
    for (size_t i = 0; i < out.size(); ++i) {
      if (images[i].valid()) out[i].listImage = images[i].get();
    }
    return out;
  };
  // A scan's first screen is all the chain's own pictures: opening the file in the engine as
  // well would only hold up the answer.
  if (!out.empty() && !routes.anyForEngine()) return std::move(withImages());
  const std::filesystem::path file(std::string(trimWhiteSpace(path)));
  // Each page's JPEG (or raw pixels) as the job made it; its base64 text is written once the gate
  // is let go, so the next job (the rest of a first screen, a preview) does not wait for that too.
  std::vector<std::string> encoded(out.size());

  const Status ran = withRenderEngine([&](RenderSession& session) -> Status {
    auto document = session.openDocument(file);
    if (!document) return failWrapped(kOpenFailed, document.error());
    const int count = document->pageCount().value_or(0);
    for (size_t i = 0; i < out.size(); ++i) {
      PageThumbnailRender& render = out[i];
      if (auto stopped = session.checkAborted(); !stopped) return stopped;
      if (!isPageOf(render.pageNo, count)) continue;
      if (routes.routeOf(i) != ThumbnailRoute::render) continue;
      auto bitmap = document->renderPage(
          static_cast<int>(render.pageNo - 1),
          PageRender{.size = RenderSize::fitInto(side, side), .annotations = Annotations::show});
      if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) continue;
      // Encoded at once, so a request holds one page's pixels at a time, not all of them.
      if (encoding == ThumbnailEncoding::rgba) {
        encoded[i] = opaqueRgbaSamples(*bitmap);
        render.mimeType = std::string(kRgbaPixelsMimeType);
      } else {
        auto jpeg = encodeJpegFile(*bitmap, kThumbnailRenderJpegQuality);
        if (!jpeg) continue;
        encoded[i] = std::move(*jpeg);
        render.mimeType = "image/jpeg";
      }
      render.found = true;
      render.width = bitmap->width;
      render.height = bitmap->height;
      // Pages that share nothing (a picture of their own each) must not pile up in the store.
      session.dropCachedResources();
    }
    return ok();
  });
  withImages();
  if (!ran) return std::unexpected(ran.error());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].found) out[i].dataBase64 = encodeBase64(encoded[i]);
  }
  return out;
}

}  // namespace tarvex::rendering
