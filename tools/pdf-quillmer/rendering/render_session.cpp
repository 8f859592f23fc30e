/*
 * Opens documents for a job and gives back plain copies of what MuPDF finds in them: page counts
 * and sizes, bitmaps, single pages as PDF bytes and image samples. Each open document sits in a
 * cell shared by the session and the handle given to the job; whichever closes it first drops the
 * document, and the other then finds an empty cell. Operations on a handle first check that the
 * cell is still open and the job not stopped, then pass the session's context to the engine calls,
 * which report failure through an `Error` or a null or negative result. Rendering also passes the
 * cookie through which the watchdog stops it.
 */
#include "rendering/render_session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/number_text.hpp"
#include "base/page_number.hpp"
#include "base/regular_file.hpp"
#include "base/rotation.hpp"
#include "pdf/file_error_text.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/engine_calls.hpp"
#include "rendering/session_core.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kJobAborted = "렌더링 작업이 제한 시간(%s초)을 넘겨 중단되었습니다";
constexpr const char* kOpenFailed = "문서를 열 수 없습니다: %s";
constexpr const char* kPasswordProtected = "암호로 보호된 문서는 열 수 없습니다";
constexpr const char* kDocumentClosed = "이미 닫힌 문서입니다";
constexpr const char* kPageCountFailed = "페이지 수를 읽을 수 없습니다: %s";
// `fmt::sprintf` formats by the argument's real type, so `%d` is right for the 64-bit page number
// too.
constexpr const char* kPageOutOfRange = "페이지 번호가 범위를 벗어났습니다: %d (전체 %d쪽)";
constexpr const char* kPageReadFailed = "페이지를 읽을 수 없습니다: %s";
constexpr const char* kEmptyPage = "페이지 크기가 0입니다";
constexpr const char* kBadScale = "렌더링 배율이 올바르지 않습니다: %s";
constexpr const char* kBadSize = "렌더링 크기가 올바르지 않습니다: %dx%d";
constexpr const char* kTooLarge = "렌더링 크기가 너무 큽니다: %sx%s 픽셀";
constexpr const char* kTransparentRgb = "투명 배경은 RGBA로만 렌더링할 수 있습니다";
constexpr const char* kRenderFailed = "페이지 렌더링 실패: %s";
constexpr const char* kImageDecodeFailed = "이미지 읽기 실패: %s";

// Carries the context because MuPDF needs it to drop a pixmap; the context must therefore outlive
// the pointer. `unique_ptr` skips the deleter for null, so a failed render can be wrapped as well.
struct PixmapDropper {
  fz_context* ctx;
  void operator()(fz_pixmap* pixmap) const { engine::dropPixmap(ctx, pixmap); }
};
using OwnedPixmap = std::unique_ptr<fz_pixmap, PixmapDropper>;

// The open document's core, or the reason it cannot be used.
Result<DocumentCell*> usable(const std::shared_ptr<DocumentCell>& cell) {
  // Must come before the abort check: a closed cell has lost its core pointer too, and asking it
  // would dereference null. The cell itself is null in a handle that was closed or moved from.
  if (!cell || cell->doc == nullptr) return fail(ErrorKind::internal, kDocumentClosed);
  if (cell->core->aborted()) return std::unexpected(abortedError(*cell->core));
  return cell.get();
}

Status checkPageIndex(DocumentCell& cell, int pageIndex) {
  Error failure;
  const int count = engine::countPages(cell.core->ctx, cell.doc, &failure);
  if (count < 0) return fail(ErrorKind::damaged, fmt::sprintf(kPageCountFailed, failure.message));
  // Callers count from 0, messages and the range check from 1. Widening first keeps the largest
  // int from overflowing when 1 is added; index -1 becomes page 0, and index 5 of a 5-page
  // document is reported as page 6 of 5.
  const int64_t pageNo = static_cast<int64_t>(pageIndex) + 1;
  if (!isPageOf(pageNo, count)) {
    return std::unexpected(pageOutOfRange(fmt::sprintf(kPageOutOfRange, pageNo, count)));
  }
  return ok();
}

// Pixel size of the render: rounded sides, never 0, and small enough to allocate.
Result<std::pair<int, int>> pixelSize(const PageBounds& page, const RenderSize& size) {
  // Sizes stay in double until the limits below have passed, since converting a double that does
  // not fit into int is undefined. `page` must have positive sides, because the fit case divides
  // by them; `pageBounds` refuses others.
  double width = 0;
  double height = 0;
  switch (size.mode) {
    case RenderSize::Mode::scale:
      // The finite test is needed for NaN, which is not `<= 0` and would slip past the second
      // test.
      if (!std::isfinite(size.pixelsPerPoint) || size.pixelsPerPoint <= 0) {
        return fail(ErrorKind::invalidArgument,
                    fmt::sprintf(kBadScale, pdfNumber(size.pixelsPerPoint)));
      }
      // A 612 x 792 pt page at scale 2 gives 1224 x 1584 pixels. A side that would round to 0
      // becomes 1.
      width = std::max(1.0, std::round(page.widthPt * size.pixelsPerPoint));
      height = std::max(1.0, std::round(page.heightPt * size.pixelsPerPoint));
      break;
    case RenderSize::Mode::fit: {
      if (size.widthPx <= 0 || size.heightPx <= 0) {
        return fail(ErrorKind::invalidArgument,
                    fmt::sprintf(kBadSize, size.widthPx, size.heightPx));
      }
      // The smaller ratio lets the whole page fit. For 612 x 792 pt in a 400 x 400 box that is
      // min(0.654, 0.505), giving 309 x 400. The clamps keep rounding from leaving the box and a
      // very thin side from vanishing.
      const double scale = std::min(size.widthPx / page.widthPt, size.heightPx / page.heightPt);
      width = std::clamp(std::round(page.widthPt * scale), 1.0, double(size.widthPx));
      height = std::clamp(std::round(page.heightPt * scale), 1.0, double(size.heightPx));
      break;
    }
    case RenderSize::Mode::exact:
      if (size.widthPx <= 0 || size.heightPx <= 0) {
        return fail(ErrorKind::invalidArgument,
                    fmt::sprintf(kBadSize, size.widthPx, size.heightPx));
      }
      // Both sides are taken as asked, whatever the page's proportions.
      width = size.widthPx;
      height = size.heightPx;
      break;
  }
  // The product is formed in double because two sides that each fit an int may multiply past it:
  // 50,000 x 50,000 is already 2,500,000,000. A scale so large that a side becomes infinite is
  // refused here too.
  if (width > kMaxRenderSidePx || height > kMaxRenderSidePx ||
      width * height > static_cast<double>(kMaxRenderPixels)) {
    return fail(ErrorKind::tooLarge,
                fmt::sprintf(kTooLarge, pdfNumber(width, 0), pdfNumber(height, 0)));
  }
  return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

// The window with a quarter turn and fractions inside the page; an empty or inverted window is
// the whole page.
PageWindow usableWindow(const PageWindow& asked) {
  PageWindow window;
  // Set before the window is judged, so the turn is kept even when the fractions turn out to be
  // unusable.
  window.turn = normalizeRotation(asked.turn);
  const double left = std::clamp(asked.left, 0.0, 1.0);
  const double bottom = std::clamp(asked.bottom, 0.0, 1.0);
  const double right = std::clamp(asked.right, 0.0, 1.0);
  const double top = std::clamp(asked.top, 0.0, 1.0);
  // Compared after clamping, so a window lying wholly outside the page collapses and counts as
  // empty. Left -0.5 with right 0.5 becomes 0 to 0.5, while left 0.6 with right 0.4 leaves the
  // whole page.
  if (left < right && bottom < top) {
    window.left = left;
    window.bottom = bottom;
    window.right = right;
    window.top = top;
  }
  return window;
}

// Copies the pixmap into memory of our own; MuPDF keeps alpha premultiplied, PNG and the page
// want it straight.
Bitmap copyPixels(fz_context* ctx, const fz_pixmap* pixmap, PixelFormat format) {
  Bitmap bitmap;
  bitmap.width = fz_pixmap_width(ctx, pixmap);
  bitmap.height = fz_pixmap_height(ctx, pixmap);
  bitmap.format = format;
  // Our rows are packed without padding, while MuPDF's stride may be wider, hence the copy row by
  // row. The pixmap must have as many bytes per pixel as `format`; `renderPage` ensures it by
  // asking for alpha exactly when the format is RGBA.
  bitmap.stride = bitmap.width * bitmap.channels();
  bitmap.pixels.resize(static_cast<size_t>(bitmap.stride) * static_cast<size_t>(bitmap.height));
  const unsigned char* source = fz_pixmap_samples(ctx, pixmap);
  const auto sourceStride = static_cast<size_t>(fz_pixmap_stride(ctx, pixmap));
  const auto rowBytes = static_cast<size_t>(bitmap.stride);
  for (int y = 0; y < bitmap.height; ++y) {
    uint8_t* row = bitmap.pixels.data() + static_cast<size_t>(y) * rowBytes;
    std::memcpy(row, source + static_cast<size_t>(y) * sourceStride, rowBytes);
    if (format != PixelFormat::rgba) continue;
    for (size_t x = 0; x < rowBytes; x += 4) {
      const unsigned alpha = row[x + 3];
      if (alpha == 255) continue;
      for (size_t c = 0; c < 3; ++c) {
        // Undoes the premultiplication with rounding to nearest: a stored 64 at alpha 128 gives
        // (64 * 255 + 64) / 128 = 128. A premultiplied colour is at most its alpha, so the result
        // fits a byte. Alpha 0 has no colour to recover and would divide by zero.
        row[x + c] = alpha == 0 ? 0 : static_cast<uint8_t>((row[x + c] * 255u + alpha / 2) / alpha);
      }
    }
  }
  return bitmap;
}

}  // namespace

// The one wording for a stopped job, used by the gate as well as by the session. Dividing by
// 1000.0 keeps the fraction, so a limit of 200 ms reads as 0.2 seconds.
Error abortedError(const SessionCore& core) {
  return Error{ErrorKind::failed,
               fmt::sprintf(kJobAborted, pdfNumber(core.timeLimit.count() / 1000.0, 3))};
}

// The drop needs the context, so it comes before the pointers are cleared. Clearing them makes a
// second call harmless and tells the other holder of the cell that the document is gone; the core
// must not be reached from here later, as it ends with the job.
void DocumentCell::close() {
  if (doc != nullptr) engine::dropDocument(core->ctx, doc);
  doc = nullptr;
  core = nullptr;
}

EngineDocument::EngineDocument(std::shared_ptr<DocumentCell> cell) : cell_(std::move(cell)) {}

// Closes the document held so far before taking over the other one, which leaves `other` empty so
// that its destructor closes nothing. Without the self check, assigning a handle to itself would
// close its own document.
EngineDocument& EngineDocument::operator=(EngineDocument&& other) noexcept {
  if (this != &other) {
    close();
    cell_ = std::move(other.cell_);
  }
  return *this;
}

// A handle going out of scope closes its document at once, even though the session still shares
// the cell.
EngineDocument::~EngineDocument() {
  close();
}

// Closes through the cell because giving up this share would not be enough: the session's list
// holds another one and would keep the document open until the job ends.
void EngineDocument::close() {
  if (cell_) cell_->close();
  cell_.reset();
}

Result<int> EngineDocument::pageCount() const {
  auto cell = usable(cell_);
  if (!cell) return std::unexpected(cell.error());
  Error failure;
  const int count = engine::countPages((*cell)->core->ctx, (*cell)->doc, &failure);
  // Only a negative count means failure; 0 is passed on as an answer.
  if (count < 0) return fail(ErrorKind::damaged, fmt::sprintf(kPageCountFailed, failure.message));
  return count;
}

Result<std::string> EngineDocument::copyPageAsPdf(int pageIndex) const {
  auto cell = usable(cell_);
  if (!cell) return std::unexpected(cell.error());
  if (auto valid = checkPageIndex(**cell, pageIndex); !valid) return std::unexpected(valid.error());
  Error failure;
  fz_context* ctx = (*cell)->core->ctx;
  fz_buffer* buffer = engine::copyPdfPage(ctx, (*cell)->doc, pageIndex, &failure);
  if (buffer == nullptr)
    return fail(ErrorKind::damaged, fmt::sprintf(kPageReadFailed, failure.message));
  // `fz_buffer_storage` gives a pointer into the buffer, not a copy, so the bytes must be taken
  // before the buffer is dropped.
  unsigned char* data = nullptr;
  const size_t size = fz_buffer_storage(ctx, buffer, &data);
  // Copied out: nothing the engine owns outlives the job.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  engine::dropBuffer(ctx, buffer);
  return bytes;
}

Result<PageBounds> EngineDocument::pageBounds(int pageIndex) const {
  auto cell = usable(cell_);
  if (!cell) return std::unexpected(cell.error());
  if (auto valid = checkPageIndex(**cell, pageIndex); !valid) return std::unexpected(valid.error());
  engine::PageGeometry geometry{};
  Error failure;
  if (!engine::loadPageGeometry((*cell)->core->ctx, (*cell)->doc, pageIndex, &geometry, &failure)) {
    return fail(ErrorKind::damaged, fmt::sprintf(kPageReadFailed, failure.message));
  }
  PageBounds bounds;
  // The box need not start at 0, so the sides are differences: x from 50 to 150 is 100 pt wide.
  // Widening before the subtraction avoids rounding the result to float.
  bounds.widthPt = static_cast<double>(geometry.x1) - geometry.x0;
  bounds.heightPt = static_cast<double>(geometry.y1) - geometry.y0;
  bounds.rotation = normalizeRotation(geometry.rotate);
  // Written as a negated `>` so that NaN is refused along with zero and negative sides. Callers
  // that divide by the sides rely on this.
  if (!(bounds.widthPt > 0) || !(bounds.heightPt > 0)) return fail(ErrorKind::empty, kEmptyPage);
  return bounds;
}

// Works out the pixel size from the page as it will be shown, draws it under the session's cookie
// and returns a copy of the pixels. `pageBounds` checks the handle, the stop flag and the page
// number on the way, which is why `cell_` can be used below without another check.
Result<Bitmap> EngineDocument::renderPage(int pageIndex, const PageRender& render) const {
  if (render.background == Background::transparent && render.format != PixelFormat::rgba) {
    return fail(ErrorKind::internal, kTransparentRgb);
  }
  auto bounds = pageBounds(pageIndex);
  if (!bounds) return std::unexpected(bounds.error());
  const PageWindow window = usableWindow(render.window);
  const bool sideways = window.turn == 90 || window.turn == 270;
  PageBounds shown = *bounds;
  // The window's fractions refer to the turned page, so the sides are swapped before they are cut.
  // A 200 x 100 pt page turned by 90 is 100 x 200, and its right half is 50 x 200; the render size
  // applies to that part.
  if (sideways) std::swap(shown.widthPt, shown.heightPt);
  shown.widthPt *= window.right - window.left;
  shown.heightPt *= window.top - window.bottom;
  auto size = pixelSize(shown, render.size);
  if (!size) return std::unexpected(size.error());

  SessionCore& core = *cell_->core;
  const engine::RasterRequest request{
      .widthPx = size->first,
      .heightPx = size->second,
      .alpha = render.format == PixelFormat::rgba,
      .transparent = render.background == Background::transparent,
      .annotations = render.annotations == Annotations::show,
      .turn = window.turn,
      .windowLeft = static_cast<float>(window.left),
      .windowBottom = static_cast<float>(window.bottom),
      .windowRight = static_cast<float>(window.right),
      .windowTop = static_cast<float>(window.top),
  };
  Error failure;
  OwnedPixmap pixmap(
      engine::renderPage(core.ctx, cell_->doc, pageIndex, &request, &core.cookie, &failure),
      PixmapDropper{core.ctx});
  // An abort ends the interpretation early and leaves a partial image: never hand that out.
  if (core.aborted()) return std::unexpected(abortedError(core));
  // Comes after the abort check so that a render that was stopped and returned nothing is reported
  // as a time limit, not as a damaged page.
  if (!pixmap) return fail(ErrorKind::damaged, fmt::sprintf(kRenderFailed, failure.message));
  return copyPixels(core.ctx, pixmap.get(), render.format);
}

// Decodes one image of the file to bare colour samples in its own colour space, without converting
// them. An image that is not gray, RGB or CMYK is refused.
Result<ImageSamples> EngineDocument::decodeImageObject(int objectNumber) const {
  auto cell = usable(cell_);
  if (!cell) return std::unexpected(cell.error());
  SessionCore& core = *(*cell)->core;
  Error failure;
  OwnedPixmap pixmap(engine::decodePdfImageObject(core.ctx, (*cell)->doc, objectNumber, &failure),
                     PixmapDropper{core.ctx});
  if (core.aborted()) return std::unexpected(abortedError(core));
  if (!pixmap) return fail(ErrorKind::damaged, fmt::sprintf(kImageDecodeFailed, failure.message));
  fz_pixmap* pix = pixmap.get();
  fz_colorspace* cs = fz_pixmap_colorspace(core.ctx, pix);
  ImageSamples out;
  if (cs == nullptr)
    return fail(ErrorKind::damaged, fmt::sprintf(kImageDecodeFailed, "no colour space"));
  switch (fz_colorspace_type(core.ctx, cs)) {
    case FZ_COLORSPACE_GRAY:
      out.space = ImageSamples::Space::gray;
      break;
    case FZ_COLORSPACE_RGB:
      out.space = ImageSamples::Space::rgb;
      break;
    case FZ_COLORSPACE_CMYK:
      out.space = ImageSamples::Space::cmyk;
      break;
    default:
      return fail(ErrorKind::unsupported,
                  fmt::sprintf(kImageDecodeFailed, "unsupported colour space"));
  }
  out.width = fz_pixmap_width(core.ctx, pix);
  out.height = fz_pixmap_height(core.ctx, pix);
  out.channels = fz_colorspace_n(core.ctx, cs);
  // May exceed `out.channels`, so it is the step from pixel to pixel, while `out.channels` is the
  // number of bytes taken from each. Fewer components than channels would make the copy read into
  // the next pixel, hence the check below.
  const int n = fz_pixmap_components(core.ctx, pix);  // colour plus alpha
  const ptrdiff_t stride = fz_pixmap_stride(core.ctx, pix);
  const unsigned char* samples = fz_pixmap_samples(core.ctx, pix);
  if (out.width <= 0 || out.height <= 0 || n < out.channels || samples == nullptr)
    return fail(ErrorKind::empty, fmt::sprintf(kImageDecodeFailed, "empty image"));
  // Widened before multiplying, as the product of three ints can overflow for a large image.
  out.samples.reserve(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) *
                      static_cast<size_t>(out.channels));
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = samples + y * stride;
    // Leaves out what follows the colour. In RGB with alpha n is 4 and channels 3, so pixel 2
    // starts at byte 8 and bytes 8, 9 and 10 are copied.
    for (int x = 0; x < out.width; ++x)
      out.samples.insert(out.samples.end(), row + x * n, row + x * n + out.channels);
  }
  return out;
}

// Keeps only a reference, so the core must outlive the session; the gate declares the core first
// for that reason.
RenderSession::RenderSession(SessionCore& core) : core_(core) {}

// Closes what the job left open while the context still exists. Cells already closed by their
// handles are passed over, and a handle that outlives the session finds its cell closed instead of
// pointing at a dropped document.
RenderSession::~RenderSession() {
  for (const auto& cell : documents_) cell->close();
}

EngineDocument RenderSession::keep(std::shared_ptr<DocumentCell> cell) {
  // Forget cells that their handles closed already, so a job opening many files stays small.
  std::erase_if(documents_, [](const auto& kept) { return kept->doc == nullptr; });
  // The cell is shared between the list and the handle, so either side can close it and the other
  // can see that.
  documents_.push_back(cell);
  return EngineDocument(std::move(cell));
}

namespace {

// Takes ownership of a freshly opened document, refusing it when it stays locked.
Result<std::shared_ptr<DocumentCell>> adoptDocument(SessionCore& core, fz_document* doc,
                                                    const Error& openFailure) {
  // On failure the engine's reason is still in `openFailure`, as there is no document to ask.
  if (doc == nullptr)
    return fail(ErrorKind::damaged, fmt::sprintf(kOpenFailed, openFailure.message));
  auto cell = std::make_shared<DocumentCell>(DocumentCell{&core, doc});
  Error failure;
  // Three answers: negative when the check itself failed, positive when a password is needed, 0
  // when the document is usable.
  const int locked = engine::documentLocked(core.ctx, doc, &failure);
  if (locked < 0) {
    // The cell is not in the session's list yet, so the session's destructor would not reach it; a
    // refused document has to be closed here.
    cell->close();
    return fail(ErrorKind::damaged, fmt::sprintf(kOpenFailed, failure.message));
  }
  if (locked > 0) {
    cell->close();
    return fail(ErrorKind::encrypted, kPasswordProtected);
  }
  return cell;
}

// True when the engine reads at least one page of the document.
bool engineCountsPages(DocumentCell& cell) {
  // A failed count is negative and so gives the same answer as a document without pages; the
  // caller tries the recovery for both.
  Error failure;
  return engine::countPages(cell.core->ctx, cell.doc, &failure) > 0;
}

// The file as qpdf reads it (its recovery applied), written anew; qpdf's reason, in our words,
// when it cannot read it either or finds no page.
Result<std::string> recoveredCopy(const std::filesystem::path& path) {
  auto opened = pdf::openPdf(path);
  if (!opened) return std::unexpected(opened.error());
  return pdf::writePdfBytes(*opened->pdf);
}

}  // namespace

// Tries the engine first and falls back to qpdf's rewritten copy when the engine cannot open the
// file, refuses it or counts no page. If qpdf fails as well, a document the engine did open is
// still handed out, and otherwise the most fitting reason is returned.
Result<EngineDocument> RenderSession::openDocument(const std::filesystem::path& path) {
  if (auto live = checkAborted(); !live) return std::unexpected(live.error());
  // The engine would fopen the name itself, and wait forever on a FIFO: the file is opened and
  // checked here, and the engine opens the checked file through its descriptor.
  auto file = openRegularFile(path);
  if (!file)
    return fail(pdf::fileErrorKind(file.error()),
                fmt::sprintf(kOpenFailed, pdf::fileErrorText(path, file.error())));
  // The path names the open descriptor, so `file` has to stay alive until the engine has opened
  // it. This relies on Linux's /proc.
  const std::string opened = fmt::format("/proc/self/fd/{}", file->fd.get());
  Error failure;
  fz_document* doc = engine::openDocumentFile(core_.ctx, opened.c_str(), path.c_str(), &failure);
  auto cell = adoptDocument(core_, doc, failure);
  if (cell && engineCountsPages(**cell)) return keep(std::move(*cell));
  // The engine found no page where the rest of the program reads the file through qpdf, whose
  // recovery rebuilds a damaged cross-reference table (a looping /Prev chain the engine only
  // drops): the engine then draws qpdf's reading of the file, so every part shows the same pages.
  auto recovered = recoveredCopy(path);
  if (recovered) {
    // The engine's own reading is replaced, and since it never entered the list, nobody else would
    // close it.
    if (cell) (*cell)->close();
    return openDocumentFromBytes(
        std::span(reinterpret_cast<const uint8_t*>(recovered->data()), recovered->size()));
  }
  // The document opened and is not locked, but no page could be counted. The handle is given out
  // all the same, and page operations on it report the trouble.
  if (cell) return keep(std::move(*cell));
  // Neither reads it: the reason is told in our words (an empty file, no PDF, damage); the
  // engine's own English words go to the log.
  if (doc == nullptr) {
    std::fprintf(stderr, "tarvex: engine: %s\n", failure.message.c_str());
    return fail(recovered.error().kind, fmt::sprintf(kOpenFailed, recovered.error().message));
  }
  // The engine opened the file but it was refused as locked, or the lock check failed; that reason
  // says more than qpdf's. `doc` may only be compared with null by now, since a refused document
  // was already dropped.
  return std::unexpected(cell.error());
}

// Has no fallback of its own, so `openDocument` can hand it the recovered copy without the two
// calling each other in circles.
Result<EngineDocument> RenderSession::openDocumentFromBytes(std::span<const uint8_t> bytes,
                                                            std::string_view type) {
  if (auto live = checkAborted(); !live) return std::unexpected(live.error());
  // The engine takes a C string, and a `string_view` need not end in a zero byte.
  const std::string magic(type);
  Error failure;
  fz_document* doc =
      engine::openDocumentBytes(core_.ctx, bytes.data(), bytes.size(), magic.c_str(), &failure);
  auto cell = adoptDocument(core_, doc, failure);
  if (!cell) return std::unexpected(cell.error());
  return keep(std::move(*cell));
}

// Matters only within a job that touches many resources: the store belongs to the job's context
// and goes away with it.
void RenderSession::dropCachedResources() {
  engine::emptyStore(core_.ctx);
}

bool RenderSession::aborted() const {
  return core_.aborted();
}

// For a job's own loops, which the engine's cookie cannot interrupt: return the error as soon as
// there is one. A job that never asks runs on to its end, and the gate then fails it.
Status RenderSession::checkAborted() const {
  if (core_.aborted()) return std::unexpected(abortedError(core_));
  return ok();
}

}  // namespace tarvex::rendering
