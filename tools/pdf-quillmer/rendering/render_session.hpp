// What a render job can do with the engine.
//
// A job (see render_engine.hpp) receives a RenderSession: the one engine context of that job. It
// opens its own documents through it; each EngineDocument closes on destruction, and whatever is
// still open is closed when the job ends, so no document or engine memory survives a job. What a
// job keeps (numbers, Bitmaps) is plain data of our own.
//
// Thread rules: a session and its documents belong to the job's thread and to the time the job
// runs. A document handle that escapes the job is closed with it and only answers
// "이미 닫힌 문서입니다". The session's time limit may stop a job from another thread; every call
// then fails with the abort message, and a long job of its own checks `checkAborted()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "rendering/bitmap.hpp"

namespace tarvex::rendering {

struct SessionCore;   // the engine layer's per-job state
struct DocumentCell;  // one open document of a session

// A page as it is shown: after /Rotate and /UserUnit, in points.
struct PageBounds {
  double widthPt = 0;
  double heightPt = 0;
  int rotation = 0;  // the page's /Rotate, normalised to 0, 90, 180 or 270
};

// How large the rendered image is.
struct RenderSize {
  enum class Mode { scale, fit, exact };
  Mode mode = Mode::scale;
  double pixelsPerPoint = 1.0;  // Mode::scale
  int widthPx = 0;              // the box of Mode::fit and Mode::exact
  int heightPx = 0;

  // The shown page times `pixelsPerPoint` (72 dpi is 1), each side rounded, at least 1 px.
  static RenderSize byScale(double pixelsPerPoint) { return {Mode::scale, pixelsPerPoint, 0, 0}; }
  // As large as fits into the box with the page's aspect ratio kept.
  static RenderSize fitInto(int widthPx, int heightPx) { return {Mode::fit, 0, widthPx, heightPx}; }
  // Exactly the box; the page is stretched over it.
  static RenderSize exactly(int widthPx, int heightPx) {
    return {Mode::exact, 0, widthPx, heightPx};
  }
};

enum class Background { white, transparent };  // transparent needs PixelFormat::rgba
enum class Annotations { show, hide };

// The part of a page a render shows: the page turned clockwise by `turn` (a quarter turn on
// top of its own /Rotate; other values read as none), then the window of the turned page as
// fractions from its bottom-left corner. The default is the whole page as it shows.
struct PageWindow {
  int turn = 0;
  double left = 0;
  double bottom = 0;
  double right = 1;
  double top = 1;
};

struct PageRender {
  RenderSize size;  // of the window; Mode::scale and Mode::fit read the window's size in points
  PageWindow window;
  PixelFormat format = PixelFormat::rgb;
  Background background = Background::white;
  Annotations annotations = Annotations::show;
};

// Largest image a render may make, so a hostile page size cannot exhaust memory.
inline constexpr int kMaxRenderSidePx = 32000;
inline constexpr int64_t kMaxRenderPixels = 160'000'000;

// The decoded samples of one image in its own colour space, rows top first, no alpha.
struct ImageSamples {
  enum class Space { gray, rgb, cmyk };
  Space space = Space::rgb;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> samples;  // width * height * channels bytes
};

// An open document of one job. Move-only; closes the document when destroyed or closed.
class EngineDocument {
 public:
  EngineDocument() = default;
  explicit EngineDocument(std::shared_ptr<DocumentCell> cell);
  EngineDocument(EngineDocument&&) noexcept = default;
  EngineDocument& operator=(EngineDocument&& other) noexcept;
  EngineDocument(const EngineDocument&) = delete;
  EngineDocument& operator=(const EngineDocument&) = delete;
  ~EngineDocument();

  [[nodiscard]] Result<int> pageCount() const;
  // `pageIndex` counts from 0; messages name the page from 1.
  [[nodiscard]] Result<PageBounds> pageBounds(int pageIndex) const;
  [[nodiscard]] Result<Bitmap> renderPage(int pageIndex, const PageRender& render) const;
  // The image XObject with PDF object number `objectNumber`, decoded; images in spaces other
  // than gray, RGB and CMYK (after palette expansion) and masks fail.
  [[nodiscard]] Result<ImageSamples> decodeImageObject(int objectNumber) const;
  // Page `pageIndex` of a PDF alone as a new PDF (the page grafted into an empty document and
  // the document written whole), for pages the object-model library cannot cut out.
  [[nodiscard]] Result<std::string> copyPageAsPdf(int pageIndex) const;
  void close();

 private:
  friend class EngineFontSet;  // engine_text_fonts.hpp: the fonts of one of its pages
  std::shared_ptr<DocumentCell> cell_;
};

class RenderSession {
 public:
  // Made by the rendering gate around one job's engine context.
  explicit RenderSession(SessionCore& core);
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;
  // Closes every document of the job that is still open.
  ~RenderSession();

  // Opens a file; PDF unless its extension names another type MuPDF reads. A file the engine
  // cannot open or finds no page in is opened as qpdf reads it (qpdf's recovery of a damaged
  // cross-reference table), when qpdf finds its pages.
  [[nodiscard]] Result<EngineDocument> openDocument(const std::filesystem::path& path);
  // Opens a copy of `bytes`; `type` is a MIME type or extension ("application/pdf", "png").
  [[nodiscard]] Result<EngineDocument> openDocumentFromBytes(
      std::span<const uint8_t> bytes, std::string_view type = "application/pdf");

  // Forgets the decoded images and fonts the engine keeps for reuse. A job that renders many
  // pages that share nothing (scans, each with its own picture) calls it after each page, so its
  // memory stays that of one page instead of growing with the pages.
  void dropCachedResources();

  // True once the job ran past its time limit.
  [[nodiscard]] bool aborted() const;
  // The abort message once the job ran past its time limit, success before.
  [[nodiscard]] Status checkAborted() const;

 private:
  EngineDocument keep(std::shared_ptr<DocumentCell> cell);

  SessionCore& core_;
  std::vector<std::shared_ptr<DocumentCell>> documents_;
};

}  // namespace tarvex::rendering
