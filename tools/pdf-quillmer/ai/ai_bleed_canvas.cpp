/*
 * Builds the two PNGs that go to the image service and adapts the layout to the size of the
 * picture that comes back. On the way out, the page is rendered at the exact size of its
 * rectangle, copied onto a transparent canvas and encoded together with a mask of the same canvas
 * size. On the way back, only the returned width and height are looked at, and the layout's
 * rectangles are scaled to them. All rectangles are in canvas pixels, with right and bottom
 * exclusive.
 */
#include "ai/ai_bleed_canvas.hpp"

#include <png.h>

#include <cmath>
#include <memory>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/file_bytes.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::ai {

namespace fs = std::filesystem;
using documents::RgbaImage;
using pageops::PixelRect;

namespace {

int roundPx(double v) {
  return static_cast<int>(std::lround(v));
}

// Whether the page declares a transparency group: the stand-in for the engine's own report.
bool pageHasTransparency(const std::string& bytes, int pageNo) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("ai-bleed-input", bytes.data(), bytes.size());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // The page number is checked before 1 is subtracted for the index; a page out of range counts
    // as having no transparency.
    if (pageNo < 1 || static_cast<size_t>(pageNo) > pages.size()) return false;
    QPDFObjectHandle group =
        pages[static_cast<size_t>(pageNo - 1)].getObjectHandle().getKey("/Group");
    return group.isDictionary() && group.getKey("/S").isName() &&
           group.getKey("/S").getName() == "/Transparency";
  } catch (const std::exception&) {
    // qpdf reports unreadable input by throwing. The answer is then "no transparency", which makes
    // the caller pick a white background.
    return false;
  }
}

}  // namespace

Result<std::string> encodeRgbaPng(const RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only computes the size needed; the second call does the writing. A
  // row stride of 0 means tightly packed rows, so pixels must hold width * height * 4 bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail(ErrorKind::internal, std::string("PNG 인코딩 실패: ") + png.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail(ErrorKind::internal, std::string("PNG 인코딩 실패: ") + png.message);
  }
  // The second call sets size to the bytes really written, so the string is cut to that.
  out.resize(size);
  return out;
}

RgbaImage makeAIBleedMask(double W, double H, const aiBleedLayout& layout) {
  const PixelRect& c = layout.canvas;
  const PixelRect& p = layout.page;
  RgbaImage mask{static_cast<uint32_t>(c.width()), static_cast<uint32_t>(c.height()),
                 std::vector<uint8_t>(static_cast<size_t>(c.width()) * c.height() * 4, 0)};
  // Converts 5 mm to pixels for each axis on its own: a page 210 mm wide drawn 2100 px wide gives
  // 5 * 2100 / 210 = 50 px on the left and on the right.
  const int bandX = roundPx(5 * p.width() / W);
  const int bandY = roundPx(5 * p.height() / H);
  const PixelRect centre{p.left + bandX, p.top + bandY, p.right - bandX, p.bottom - bandY};
  // A page of about 10 mm or less in one direction has no centre left, and the mask stays fully
  // transparent.
  if (centre.left >= centre.right || centre.top >= centre.bottom) return mask;
  // The limits are cut to the canvas because the page rectangle may reach beyond it, and the index
  // below has no check of its own.
  for (int y = std::max(0, centre.top); y < std::min(c.height(), centre.bottom); ++y) {
    for (int x = std::max(0, centre.left); x < std::min(c.width(), centre.right); ++x) {
      uint8_t* px = &mask.pixels[(static_cast<size_t>(y) * c.width() + x) * 4];
      px[0] = px[1] = px[2] = px[3] = 255;
    }
  }
  return mask;
}

Result<AIBleedInput> renderAIBleedInput(const fs::path& path, int pageNo, double W, double H,
                                        const aiBleedLayout& layout) {
  const PixelRect& p = layout.page;
  const PixelRect& c = layout.canvas;
  if (pageNo < 1 || p.width() < 1 || p.height() < 1)
    return fail(ErrorKind::failed, kAIInputRenderFailed);
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return fail(ErrorKind::failed, kAIInputRenderFailed);
  const bool transparent = pageHasTransparency(*bytes, pageNo);
  // Starts out as a failure, and only a finished render inside the job replaces it. The bitmap is
  // moved out because the copying and encoding happen after the job has ended.
  Result<rendering::Bitmap> page = fail(ErrorKind::failed, kAIInputRenderFailed);
  const Status st = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    // Opens the same bytes that the transparency check read, so both judge one state of the file
    // even if it changes on disk.
    auto doc = session.openDocumentFromBytes(
        {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
    if (!doc) return std::unexpected(doc.error());
    auto bitmap =
        doc->renderPage(pageNo - 1, {.size = rendering::RenderSize::exactly(p.width(), p.height()),
                                     .format = rendering::PixelFormat::rgba,
                                     .background = transparent ? rendering::Background::transparent
                                                               : rendering::Background::white,
                                     .annotations = rendering::Annotations::hide});
    if (!bitmap) return std::unexpected(bitmap.error());
    page = std::move(*bitmap);
    return ok();
  });
  // The copy below walks the page rectangle's width and height, so a bitmap of another size would
  // be read past its end or land in the wrong place.
  if (!st || !page || page->width != p.width() || page->height != p.height()) {
    return fail(ErrorKind::failed, kAIInputRenderFailed);
  }
  RgbaImage input{static_cast<uint32_t>(c.width()), static_cast<uint32_t>(c.height()),
                  std::vector<uint8_t>(static_cast<size_t>(c.width()) * c.height() * 4, 0)};
  for (int y = 0; y < p.height(); ++y) {
    const int cy = p.top + y;
    // Page pixels that fall outside the canvas are dropped; canvas pixels that no page pixel
    // reaches keep alpha 0.
    if (cy < 0 || cy >= c.height()) continue;
    for (int x = 0; x < p.width(); ++x) {
      const int cx = p.left + x;
      if (cx < 0 || cx >= c.width()) continue;
      const uint8_t* s = page->at(x, y);
      std::copy(s, s + 4, &input.pixels[(static_cast<size_t>(cy) * c.width() + cx) * 4]);
    }
  }
  AIBleedInput out;
  auto inputPng = encodeRgbaPng(input);
  if (!inputPng) return std::unexpected(inputPng.error());
  auto maskPng = encodeRgbaPng(makeAIBleedMask(W, H, layout));
  if (!maskPng) return std::unexpected(maskPng.error());
  out.inputPng = std::move(*inputPng);
  out.maskPng = std::move(*maskPng);
  return out;
}

Result<aiBleedLayout> fitAIBleedResultLayout(std::string_view provider, uint32_t width,
                                             uint32_t height, const aiBleedLayout& layout) {
  const PixelRect& c = layout.canvas;
  // An exact size match is accepted for every provider, before the provider's name matters.
  if (static_cast<int64_t>(width) == c.width() && static_cast<int64_t>(height) == c.height()) {
    return layout;
  }
  // An empty provider name and "openai" get no tolerance in size. The zero checks also protect the
  // divisions that follow.
  if (provider.empty() || provider == "openai" || width == 0 || height == 0) {
    return fail(ErrorKind::failed, kAIResultShapeRefused);
  }
  // Compares the aspect ratios as a quotient, where 1 means equal. For a 1000 x 1500 canvas, 1024
  // x 1536 gives 1.0 and passes, while 1024 x 1600 gives 0.96 and is refused for being 4% off.
  const double deviation =
      (static_cast<double>(width) / height) / (static_cast<double>(c.width()) / c.height());
  if (std::abs(deviation - 1) > 0.025) return fail(ErrorKind::failed, kAIResultShapeRefused);
  // Scales edges rather than widths, so edges that coincide in the old layout still coincide after
  // rounding. With a canvas 1000 px wide and a result 1024 px wide, a left edge at 100 moves to
  // 102.
  const auto scale = [&](const PixelRect& r) {
    PixelRect s{roundPx(static_cast<double>(r.left) * width / c.width()),
                roundPx(static_cast<double>(r.top) * height / c.height()),
                roundPx(static_cast<double>(r.right) * width / c.width()),
                roundPx(static_cast<double>(r.bottom) * height / c.height())};
    if (s.left > s.right) std::swap(s.left, s.right);
    if (s.top > s.bottom) std::swap(s.top, s.bottom);
    return s;
  };
  aiBleedLayout fitted;
  fitted.canvas = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  fitted.content = scale(layout.content);
  fitted.page = scale(layout.page);
  return fitted;
}

}  // namespace tarvex::ai
