/*
 * Turns a page and its painted picture into a sheet: a list of places that draw a background PDF
 * and, except for "full", the source page above it. The build function lays out the canvas,
 * renders the input, sends the request and fits the layout to the returned picture. Composition
 * then works only with that fitted layout, writes the background into the work directory and
 * refers to it by path, so the file has to stay there for as long as the sheet is used.
 */
#include "ai/ai_bleed_sheet.hpp"

#include "ai/ai_bleed_canvas.hpp"
#include "ai/ai_bleed_edges.hpp"
#include "ai/ai_failure.hpp"
#include "base/units.hpp"
#include "pageimport/page_writer.hpp"
#include "pageops/page_bleed_ai_seam.hpp"

namespace tarvex::ai {

namespace fs = std::filesystem;
using documents::RgbaImage;
using pageops::AIBleedError;
using pageops::PixelRect;

namespace {

// The failure info stays empty here; `wrapAIBleedError` gets the category from the caller.
AIBleedError plain(const Error& error) {
  return AIBleedError{error, {}};
}

// The source over opaque white, RGB, content-sized.
std::string backgroundRaster(const RgbaImage& source, int w, int h, int fromX, int fromY) {
  // Starting from white means that pixels the source does not cover, skipped by the loops below,
  // come out as blank paper.
  std::string rgb(static_cast<size_t>(w) * h * 3, '\xff');
  for (int y = 0; y < h; ++y) {
    const int sy = fromY + y;
    if (sy < 0 || sy >= static_cast<int>(source.height)) continue;
    for (int x = 0; x < w; ++x) {
      const int sx = fromX + x;
      if (sx < 0 || sx >= static_cast<int>(source.width)) continue;
      const uint8_t* s = &source.pixels[(static_cast<size_t>(sy) * source.width + sx) * 4];
      char* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int k = 0; k < 3; ++k) {
        // The 127 rounds to nearest. A value of 100 at alpha 128 gives (12800 + 32385 + 127) / 255
        // = 177; alpha 0 gives 255, and the result cannot pass 255.
        const int blended = (s[k] * s[3] + 255 * (255 - s[3]) + 127) / 255;
        d[k] = static_cast<char>(blended);
      }
    }
  }
  return rgb;
}

}  // namespace

Result<pageimport::formSheet> composeAIBleedConfiguredSheet(const fs::path& source, int pageNo,
                                                            std::string_view composition,
                                                            const fs::path& workDir,
                                                            const RgbaImage& picture, double W,
                                                            double H, const BleedInsets& in,
                                                            const aiBleedLayout& layout) {
  // Any composition other than "full" is treated as the overlay.
  const bool full = composition == "full";
  const int cw = layout.content.width(), ch = layout.content.height();
  if (cw < 1 || ch < 1) return fail(ErrorKind::failed, "AI 도련 PDF를 만들지 못했습니다");
  std::string raster;
  if (full) {
    // The picture has canvas size, so reading starts at the content's corner; the harmonised one
    // below is already cut to the content and starts at 0, 0.
    raster = backgroundRaster(picture, cw, ch, layout.content.left, layout.content.top);
  } else {
    // Alignment has to come first, because harmonisation measures colours at the places where the
    // shifted bleed ends up.
    auto aligned = alignAIBleedBackground(source, pageNo, picture, W, H, layout);
    if (!aligned) return std::unexpected(aligned.error());
    auto harmonised = harmonizeAIBleedBackground(source, pageNo, *aligned, W, H, layout);
    if (!harmonised) return std::unexpected(harmonised.error());
    raster = backgroundRaster(*harmonised, cw, ch, 0, 0);
    // Under the page only a 2 px ring inside its edge keeps painted pixels.
    const PixelRect under{
        layout.page.left - layout.content.left + 2, layout.page.top - layout.content.top + 2,
        layout.page.right - layout.content.left - 2, layout.page.bottom - layout.content.top - 2};
    // With content from x = 50 and the page from 64 to 1472, columns 16 to 1419 turn white. A page
    // under 5 px wide or high leaves the loop empty.
    for (int y = std::max(0, under.top); y < std::min(ch, under.bottom); ++y) {
      for (int x = std::max(0, under.left); x < std::min(cw, under.right); ++x) {
        std::fill_n(&raster[(static_cast<size_t>(y) * cw + x) * 3], 3, '\xff');
      }
    }
  }

  // Three millimetres around an A4 page give 216 mm, or 612.28 pt.
  const double sheetW = units::mmToPt(in.left + W + in.right);
  const double sheetH = units::mmToPt(in.top + H + in.bottom);
  const fs::path background = workDir / kAIBackgroundFileName;
  {
    pageimport::PageWriter writer(pageimport::WriterUnit::pt);
    writer.addPage(sheetW, sheetH);
    auto image = writer.addRawImage(cw, ch, 3, std::move(raster));
    if (!image) return fail(ErrorKind::failed, "AI 도련 PDF를 만들지 못했습니다");
    // The content picture is stretched over the whole sheet, so sheet coordinates address the same
    // spot in it.
    writer.image(*image, {0, 0, sheetW, sheetH});
    if (!writer.write(background))
      return fail(ErrorKind::failed, "AI 도련 PDF를 만들지 못했습니다");
  }

  pageimport::formSheet sheet;
  sheet.wpt = sheetW;
  sheet.hpt = sheetH;
  // Each strip places the whole background at full size and varies only the clip, so the pieces
  // keep one scale and position. A side without bleed adds no place.
  const auto strip = [&](double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    pageimport::formPlace place;
    place.path = background.string();
    place.pageNo = 1;
    place.w = sheetW;
    place.h = sheetH;
    place.hasClip = true;
    place.clipX = units::mmToPt(x);
    place.clipY = units::mmToPt(y);
    place.clipW = units::mmToPt(w);
    place.clipH = units::mmToPt(h);
    sheet.places.push_back(place);
  };
  if (full) {
    pageimport::formPlace place;
    place.path = background.string();
    place.w = sheetW;
    place.h = sheetH;
    sheet.places.push_back(place);
    return sheet;
  }
  const double sheetWMM = in.left + W + in.right;
  // Top and bottom run the full width and own the corners; left and right cover only the page's
  // height, so no strips overlap.
  strip(0, 0, sheetWMM, in.top);
  strip(0, in.top + H, sheetWMM, in.bottom);
  strip(0, in.top, in.left, H);
  strip(in.left + W, in.top, in.right, H);
  auto guard = pageops::makeBleedSeamGuardInsets(source, pageNo, workDir, W, H, in, layout);
  if (!guard) return std::unexpected(guard.error());
  // The guard may be absent. It goes after the strips and before the page, which must stay last to
  // lie on top.
  if (*guard) sheet.places.push_back(**guard);
  pageimport::formPlace page;
  page.path = source.string();
  page.pageNo = pageNo;
  page.x = units::mmToPt(in.left);
  page.y = units::mmToPt(in.top);
  page.w = units::mmToPt(W);
  page.h = units::mmToPt(H);
  // Clipping to the page's own rectangle keeps anything drawn beyond it off the painted bleed.
  page.hasClip = true;
  page.clipX = page.x;
  page.clipY = page.y;
  page.clipW = page.w;
  page.clipH = page.h;
  sheet.places.push_back(page);
  return sheet;
}

// Local failures are reported as "processing"; an error from the request is passed on as it came.
AIResult<pageimport::formSheet> buildAIBleedConfiguredSheet(const AIImageClient& client,
                                                            const AIBleedSheetRequest& r) {
  const aiBleedConfig& config = r.config;
  const auto processing = [&config](const Error& e) {
    return std::unexpected(ai::wrapAIBleedError(plain(e), "processing", config));
  };
  const aiBleedLayout layout = pageops::makeAIBleedLayoutInsets(r.widthMM, r.heightMM, r.insets);
  // Checked before the render and the request, so an unsuitable page costs neither.
  if (layout.page.width() < 32 || layout.page.height() < 32) {
    return processing(Error(ErrorKind::unsupported, kAIAspectUnsuitable));
  }
  const fs::path source = r.source.path;
  auto input = renderAIBleedInput(source, r.source.pageNo, r.widthMM, r.heightMM, layout);
  if (!input) return processing(input.error());

  // Gemini gets the input picture and the prompt; other providers also get the mask and the canvas
  // size as text.
  AIResult<RgbaImage> picture =
      config.provider == "gemini" || config.provider == "gemini-pro"
          ? requestGeminiBleedImage(client, input->inputPng, aiBleedPrompt, config, layout.canvas)
          : requestAIBleedImage(client, input->inputPng, input->maskPng, config,
                                aiCanvasSizeText(layout.canvas));
  if (!picture) return std::unexpected(picture.error());
  *input = {};  // the sent pictures are not needed past the request

  // The service may answer in another size. The fitted layout is in the returned picture's pixels,
  // so composing must use it and not `layout`.
  auto fitted = fitAIBleedResultLayout(config.provider, picture->width, picture->height, layout);
  if (!fitted) return processing(fitted.error());
  // Reported after the fit, so a refused picture does not announce this stage.
  if (config.onStage) config.onStage("composing");
  auto sheet =
      composeAIBleedConfiguredSheet(source, r.source.pageNo, r.options.aiComposition, r.workDir,
                                    *picture, r.widthMM, r.heightMM, r.insets, *fitted);
  if (!sheet) return processing(sheet.error());
  return std::move(*sheet);
}

pageops::AIResult<aiBleedConfig> AIBleedService::loadConfig(std::string_view id) {
  auto config = loadAIBleedProviderConfig(places_, id);
  if (!config) return std::unexpected(AIBleedError{config.error(), {}});
  return std::move(*config);
}

pageops::AIResult<pageimport::formSheet> AIBleedService::buildSheet(
    const AIBleedSheetRequest& request) {
  return buildAIBleedConfiguredSheet(client_, request);
}

}  // namespace tarvex::ai
