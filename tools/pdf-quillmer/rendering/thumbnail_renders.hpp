// Thumbnail renders: several pages of one file drawn by the rendering engine at a thumbnail's
// pixel size in one job, so the page can show a file's first screenful of thumbnails before its
// display library has opened the document (which, for a file whose cross-reference table is
// damaged or whose page dictionaries lie all over it, means reading the whole file first).
//
// A render shows the page as the page's thumbnail chain would: the page as it is shown (its
// /Rotate applied) on white, fitted into a square box, with the annotations it prints (a page
// whose marks are all stamps would otherwise be a blank card; the composited preview is this
// same render). Pages the chain shows from another picture (the thumbnail the file stores, the
// single image of a scanned page) are left to it: the caller tells each page's way. A page left
// to its single image carries that image at the render's size when the caller can make it (the
// chain's own list image), so the page's first card needs no second question for it.
// The page applies an entry's turn and crop window to the render itself.
//
// Renders travel as JPEG files, or, for the few cards a user waits on first, as their raw RGBA
// bytes: a browser puts those into a canvas at once, where it decodes even a small JPEG on a
// later task (tens of milliseconds on the page's first screen), for a few times the bytes.
//
// Thread rules: any task may call; the renders run as one job under the rendering gate, and the
// file is opened by that job (the engine reads only the parts it needs). The pages' routes are
// asked on a task of their own, beside the job: the job waits for each page's route while it
// holds the gate, and the route questions never enter the gate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/page_image_store.hpp"

namespace tarvex::rendering {

inline constexpr int64_t kMinThumbnailRenderPx = 32;
// Beyond the largest thumbnail box at the thumbnails' density: more is no thumbnail.
inline constexpr int64_t kMaxThumbnailRenderPx = 1024;
// Pages one request may ask for; more are refused rather than rendered while the gate is held.
inline constexpr size_t kMaxThumbnailRenderPages = 64;
inline constexpr int kThumbnailRenderJpegQuality = 88;

// How a request's pictures travel (renders and carried images alike): as JPEG files, or as raw
// RGBA bytes (width x height x 4, rows top first, laid over white) of mimeType
// kRgbaPixelsMimeType. Raw pixels are asked for a few small cards at a time only: a request
// asking them of more pages, or larger, is refused.
enum class ThumbnailEncoding { jpeg, rgba };
inline constexpr std::string_view kRgbaPixelsMimeType = "image/x-rgba";
inline constexpr size_t kMaxRgbaRenderPages = 4;
inline constexpr int64_t kMaxRgbaRenderPx = 256;

// The encoding an operation's argument names ("jpeg" or "rgba"); invalidArgument for any other.
[[nodiscard]] Result<ThumbnailEncoding> thumbnailEncodingNamed(std::string_view name);

// One page's render. `found` false (and nothing else set) for a page the file does not have or
// the engine could not draw.
struct PageThumbnailRender {
  int64_t pageNo = 0;  // 1-based, as asked
  bool found = false;
  std::string mimeType;    // "image/jpeg", or kRgbaPixelsMimeType
  std::string dataBase64;  // the JPEG (or the raw pixels), standard base64
  int64_t width = 0;       // pixels
  int64_t height = 0;
  // A page left to its single image: that image as the chain asks it at this size, when made.
  std::optional<EmbeddedPDFPageImage> listImage;
};

void to_json(nlohmann::json& j, const PageThumbnailRender& render);

// How one page is drawn: rendered here, or left to the chain's own picture, because the chain
// has one (`leftToChain`; `leftToImage` when that is the page's single image) or because the
// question failed (`unanswered`: the engine still opens the file, so a file it cannot open fails
// as it would for a page it draws).
enum class ThumbnailRoute { render, leftToChain, leftToImage, unanswered };
using ThumbnailRouteOf = std::function<ThumbnailRoute(int64_t pageNo)>;
// The single image of a page left to it, at `pixels` on its longer side; nullopt when none.
using PageListImageOf =
    std::function<std::optional<EmbeddedPDFPageImage>(int64_t pageNo, int64_t pixels)>;

// GetPDFPageThumbnailRenders: pages `pageNos` of the file fitted into pixels x pixels (clamped
// to 32..1024), one answer per asked page in the asked order. Fails with the path check's
// message, "PDF 열기 실패: %s" when the engine cannot open the file, the gate's own errors, and
// for more than 64 pages; a page that fails alone, and a page `routeOf` leaves to the chain, only
// answers found false. `routeOf` is asked for every page in order, on a task of its own (it may
// take locks of its own, never the gate); the job starts once a page that needs the engine is
// known. Unset, every page is drawn. When it leaves every page to the chain, no job runs: the
// engine neither waits for the gate nor opens the file. `listImageOf` is asked for each page left
// to its image, beside the routes and the job (each page on a task of its own; it may take locks
// of its own, never the gate); a question that fails only carries nothing. With `encoding` rgba,
// renders and carried images come as raw pixels; more than kMaxRgbaRenderPages pages, or a side
// over kMaxRgbaRenderPx, are refused (invalidArgument) before anything is read.
[[nodiscard]] Result<std::vector<PageThumbnailRender>> renderPageThumbnails(
    std::string_view path, const std::vector<int64_t>& pageNos, int64_t pixels,
    const ThumbnailRouteOf& routeOf = {}, const PageListImageOf& listImageOf = {},
    ThumbnailEncoding encoding = ThumbnailEncoding::jpeg);

}  // namespace tarvex::rendering
