/*
 * Builds the seam guard, a sheet-sized image that is transparent except for a thin strip along the
 * trim, where it repeats the page's own edge colours and fades outward. The page is rendered on a
 * transparent background, so its alpha tells where it really paints. Each grid row is then filled
 * from that sample, and the image goes as a one-page PDF into the work folder. A page with nothing
 * opaque at its edges yields no guard, which is not an error.
 */
#include "pageops/page_bleed_ai_seam.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/units.hpp"
#include "pageimport/page_writer.hpp"
#include "pdf/file_bytes.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::pageops {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGuardWriteFailed = "경계 색상 보정 PDF를 만들지 못했습니다";
constexpr double kFeatherGridPixels = 2;
constexpr double kReachGridPixels = 3;

struct GuardGrid {
  int width = 0, height = 0;
};

// Two grid pixels per content pixel, shrunk by one factor on both axes when either exceeds the
// cap. The cast rounds down, so a very narrow sheet can end up with a side of 0, which the guard
// builder answers with no guard.
GuardGrid gridFor(const aiBleedLayout& layout) {
  GuardGrid g{2 * layout.content.width(), 2 * layout.content.height()};
  if (g.width > kSeamGridCapPx || g.height > kSeamGridCapPx) {
    const double k = std::min(static_cast<double>(kSeamGridCapPx) / g.width,
                              static_cast<double>(kSeamGridCapPx) / g.height);
    g.width = static_cast<int>(g.width * k);
    g.height = static_cast<int>(g.height * k);
  }
  return g;
}

// Columns [first, last) of a row whose centres may lie within `near` mm of the page's left or
// right edge; the rest of an inner row stays transparent without being looked at.
struct ColumnSpan {
  int first = 0, last = 0;
};

// Errs on the wide side, as `visit` applies the exact distance test. With the edge at 3 mm, `near`
// 0.5 and 0.1 mm pixels it gives [24, 36): the centres of columns 24 and 35, at 2.45 and 3.55 mm,
// already lie outside.
ColumnSpan columnsNear(double edgeX, double near, double mmPerPx, int width) {
  // centre x(j) = (j + 0.5) * mmPerPx; |x - edgeX| < near
  const int first = static_cast<int>(std::floor((edgeX - near) / mmPerPx - 0.5));
  const int last = static_cast<int>(std::ceil((edgeX + near) / mmPerPx - 0.5)) + 1;
  return {std::clamp(first, 0, width), std::clamp(last, 0, width)};
}

}  // namespace

Result<rendering::Bitmap> renderAIBleedTransparent(const fs::path& path, int pageNo, int widthPx,
                                                   int heightPx, double, double) {
  if (pageNo < 1 || widthPx < 1 || heightPx < 1) return fail(ErrorKind::failed, kSeamRenderFailed);
  Result<rendering::Bitmap> out = fail(ErrorKind::failed, kSeamRenderFailed);
  const Status st = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    auto bytes = pdf::readFileBytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = session.openDocumentFromBytes(
        {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
    if (!doc) return std::unexpected(doc.error());
    auto bitmap =
        doc->renderPage(pageNo - 1, {.size = rendering::RenderSize::exactly(widthPx, heightPx),
                                     .format = rendering::PixelFormat::rgba,
                                     .background = rendering::Background::transparent,
                                     .annotations = rendering::Annotations::hide});
    if (!bitmap) return std::unexpected(bitmap.error());
    // The guard indexes the bitmap by the size it asked for, so any other size has to be refused.
    if (bitmap->width != widthPx || bitmap->height != heightPx)
      return fail(ErrorKind::failed, kSeamRenderFailed);
    out = std::move(*bitmap);
    return ok();
  });
  // The cause stays behind: the caller's message is the same for every way this fails.
  if (!st) return fail(ErrorKind::failed, kSeamRenderFailed);
  return out;
}

Result<std::optional<pageimport::formPlace>> makeBleedSeamGuardInsets(
    const fs::path& source, int pageNo, const fs::path& workDir, double W, double H,
    const BleedInsets& in, const aiBleedLayout& layout) {
  const GuardGrid grid = gridFor(layout);
  if (grid.width < 1 || grid.height < 1) return std::optional<pageimport::formPlace>{};
  const double SW = W + in.left + in.right;
  const double SH = H + in.top + in.bottom;
  // The page's share of the grid, so that one sample pixel covers about one grid pixel. On a 2048
  // px grid for a 216 mm sheet, a 210 mm page is rendered 1991 px wide.
  const int pw = std::max(1, static_cast<int>(std::lround(W * grid.width / SW)));
  const int ph = std::max(1, static_cast<int>(std::lround(H * grid.height / SH)));
  auto page = renderAIBleedTransparent(source, pageNo, pw, ph, W, H);
  if (!page) return std::unexpected(page.error());

  const double pxW = SW / grid.width, pxH = SH / grid.height;
  const double pitch = std::max(pxW, pxH);
  const double feather = std::max(kSeamMinFeatherMM, kFeatherGridPixels * pitch);
  const double reach = kReachGridPixels * pitch;
  const double near = reach + feather;

  bool painted = false;
  // One row of the grid: the sample's colour for every pixel within reach and feather of the
  // trim edge, and the feathered alpha where the page paints opaquely up to its edge.
  const auto fillRow = [&](int i, uint8_t* rgb, uint8_t* alpha) {
    // Pixel centres in millimetres from the page's top left corner; negative values lie in the
    // bleed.
    const double y = (i + 0.5) * pxH - in.top;
    const auto visit = [&](int j) {
      const double x = (j + 0.5) * pxW - in.left;
      // `dOut` is 0 on the page and grows into the bleed; `dIn` is the distance to the nearest
      // edge and turns negative outside.
      const double dOut = std::max({0.0, -x, x - W, -y, y - H});
      const double dIn = std::min({x, W - x, y, H - y});
      if (dOut >= near || dIn > near) return;
      // Clamping gives a pixel in the bleed the colour of the nearest edge sample: x = -1 mm reads
      // column 0.
      const int sx = std::clamp(static_cast<int>(x / W * pw), 0, pw - 1);
      const int sy = std::clamp(static_cast<int>(y / H * ph), 0, ph - 1);
      const uint8_t* s = page->at(sx, sy);
      rgb[j * 3] = s[0];
      rgb[j * 3 + 1] = s[1];
      rgb[j * 3 + 2] = s[2];
      // Alpha stops at the feather while the colour above runs on through `reach`, so smoothing at
      // the strip's rim mixes in page colour instead of unset pixels.
      if (s[3] >= kSeamOpaqueAlpha && dOut < feather && dIn <= feather) {
        const double t = dOut / feather;
        // Smooth fade from 255 at the trim through 128 halfway to 0 at the feather's end. Inside
        // the page `dOut` is 0, so the strip there is fully opaque.
        alpha[j] = static_cast<uint8_t>(std::lround(255 * (1 - t * t * (3 - 2 * t))));
        painted = true;
      }
    };
    // Rows near or beyond the top and bottom edges need every column; the rows between need only
    // the two side strips. On a narrow page these may overlap, which is harmless because a second
    // visit writes the same values.
    if (y < near || y > H - near) {
      for (int j = 0; j < grid.width; ++j) visit(j);
      return;
    }
    for (const double edge : {in.left, in.left + W}) {
      const ColumnSpan span = columnsNear(edge, near, pxW, grid.width);
      for (int j = span.first; j < span.last; ++j) visit(j);
    }
  };

  const double sheetW = units::mmToPt(SW), sheetH = units::mmToPt(SH);
  pageimport::PageWriter writer(pageimport::WriterUnit::pt);
  writer.addPage(sheetW, sheetH);
  // The rows are filled during this call, so `painted` can be read only after it.
  auto image = writer.addRgbImageWithAlpha(grid.width, grid.height, fillRow);
  if (!image) return fail(ErrorKind::failed, kGuardWriteFailed);
  // Nothing is written for a page that paints nothing opaque at its edges.
  if (!painted) return std::optional<pageimport::formPlace>{};
  writer.image(*image, {0, 0, sheetW, sheetH});
  const fs::path out = workDir / kSeamGuardFileName;
  if (!writer.write(out)) return fail(ErrorKind::failed, kGuardWriteFailed);

  // Sized to the sheet, not the page, because the image spans the bleed too. The place refers to a
  // file in the work folder, so the final sheet must be written before that folder is removed.
  pageimport::formPlace place;
  place.path = out.string();
  place.pageNo = 1;
  place.w = sheetW;
  place.h = sheetH;
  return std::optional<pageimport::formPlace>{place};
}

}  // namespace tarvex::pageops
