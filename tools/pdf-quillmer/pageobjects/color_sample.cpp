/*
 * Finds the colour stored in a PDF at a point of a page by walking its objects from the topmost
 * down. samplePDFPageColor writes the item to a temporary one-page file and starts a rendering
 * job; samplePageColorFromBytes then opens the same bytes twice, once for the object tree and once
 * for decoding images. Sampler::hit tests one object and recurses into forms, and an empty answer
 * means that the search goes on with the object below. Finding nothing is a normal result with
 * Found false, not an error.
 */
#include "pageobjects/color_sample.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>

#include "base/temp_dir.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_listing.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::pageobjects {
namespace {

// Objects directly on the page have depth 0, so content inside up to six nested forms is reached.
constexpr int kMaxSampleDepth = 6;

// Turns a byte into a percentage with one decimal: 128 gives 50.2.
double percent(double byte) {
  return std::round(byte / 255.0 * 1000.0) / 10.0;
}
// Clamping comes first so that a component outside 0 to 1 still gives a byte; 0.5 gives 128.
int channel(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

PageColorSample notFound() {
  PageColorSample s;
  s.Detail = std::string(kDetailNotFound);
  return s;
}

// Holds references to the open document, the page and the item, so it must not outlive the call
// that made it. The point is in display fractions, y downwards.
struct Sampler {
  rendering::EngineDocument& document;
  const ObjectPage& page;
  const PageItem& item;
  double x = 0;
  double y = 0;

  // Text reports "path" as its source too; only Detail tells the two apart.
  std::optional<PageColorSample> fillColour(const EngineObject& o) const {
    PageColorSample s;
    s.Found = true;
    s.Source = "path";
    s.Space = "DeviceRGB";
    s.R = channel(o.fill.r);
    s.G = channel(o.fill.g);
    s.B = channel(o.fill.b);
    s.Detail = std::string(o.type == PageObjectType::text ? kDetailText : kDetailPath);
    return s;
  }

  std::optional<PageColorSample> imagePixel(const EngineObject& o,
                                            const PdfMatrix& pageSpace) const {
    if (o.objectNumber <= 0) return std::nullopt;  // inline images have no object to decode
    auto decoded = document.decodeImageObject(o.objectNumber);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    const auto point = displayNormToPdfPoint(x, y, page.space, item);
    const auto inverse = pageSpace.inverse();
    // Without an inverse matrix the point cannot be carried back into the image, so the search
    // moves on.
    if (!point || !inverse) return std::nullopt;
    // Image space is the unit square with its first row at the top (v = 1).
    const PdfPoint uv = inverse->apply(*point);
    const int w = decoded->width;
    const int h = decoded->height;
    // A point on the right edge, u = 1 in an image 100 wide, would give column 100; the clamp
    // makes it 99. For the row, v = 0.75 with height 200 gives 50, counted from the top.
    const int px = std::clamp(static_cast<int>(std::floor(uv.x * w)), 0, w - 1);
    const int py = std::clamp(static_cast<int>(std::floor((1.0 - uv.y) * h)), 0, h - 1);
    const size_t n = static_cast<size_t>(decoded->channels);
    // Samples are interleaved by row: column 3, row 2 of an RGB image 10 wide starts at 3 * (3 +
    // 10 * 2) = 69. Widening before multiplying keeps large images from overflowing int.
    const size_t offset =
        n * (static_cast<size_t>(px) + static_cast<size_t>(w) * static_cast<size_t>(py));
    if (decoded->samples.size() < offset + n) return std::nullopt;
    const uint8_t* v = decoded->samples.data() + offset;
    PageColorSample s;
    s.Found = true;
    s.Source = "image";
    s.Detail = std::string(kDetailImage);
    switch (decoded->space) {
      case rendering::ImageSamples::Space::gray:
        s.Space = "DeviceGray";
        s.R = s.G = s.B = v[0];
        s.Gray = percent(v[0]);
        break;
      case rendering::ImageSamples::Space::rgb:
        s.Space = "DeviceRGB";
        s.R = v[0];
        s.G = v[1];
        s.B = v[2];
        break;
      case rendering::ImageSamples::Space::cmyk: {
        s.Space = "DeviceCMYK";
        s.C = percent(v[0]);
        s.M = percent(v[1]);
        s.Y = percent(v[2]);
        s.K = percent(v[3]);
        const double k = s.K / 100;
        // Black is applied first and the ink covers a share of what is left: K 20 and C 50 give
        // 0.2 + 0.5 * 0.8 = 0.6, so red is 255 * 0.4 = 102.
        auto rgb = [&](double ink) {
          return static_cast<int>(std::lround(255 * (1 - std::min(1.0, k + ink / 100 * (1 - k)))));
        };
        s.R = rgb(s.C);
        s.G = rgb(s.M);
        s.B = rgb(s.Y);
        break;
      }
    }
    return s;
  }

  // `outer` is the combined matrix of the enclosing forms, identity at page level. The bounds are
  // mapped through it alone, while images and forms also need their own ctm, multiplied in front
  // so that it applies first.
  std::optional<PageColorSample> hit(int index, int depth, const PdfMatrix& outer) const {
    if (depth > kMaxSampleDepth) return std::nullopt;
    const EngineObject& o = page.walk.objects[static_cast<size_t>(index)];
    if (!o.hasBounds) return std::nullopt;
    const PdfRect box = transformPDFBounds(o.bounds, outer);
    const auto shown =
        pdfBoundsToDisplayNormal(box.llx, box.lly, box.urx, box.ury, page.space, item);
    // Points on the edge of the box count as hits.
    if (!shown || x < shown->left || x > shown->right || y < shown->top || y > shown->bottom)
      return std::nullopt;
    switch (o.type) {
      case PageObjectType::text:
        // Invisible text paints nothing: an OCR layer must not hide the scan below it.
        if (o.renderMode == 3 || o.renderMode == 7) return std::nullopt;
        return fillColour(o);
      case PageObjectType::path:
        return fillColour(o);
      case PageObjectType::image:
        return imagePixel(o, o.ctm * outer);
      case PageObjectType::form: {
        const auto& kids = page.children[static_cast<size_t>(index)];
        const PdfMatrix inner = o.ctm * outer;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          if (auto s = hit(*it, depth + 1, inner)) {
            // Only the source is renamed; space, channels and detail still describe the object
            // found inside the form.
            if (s->Source == "image" || s->Source == "path") s->Source = "form";
            return s;
          }
        }
        return std::nullopt;
      }
      // A shading gives no sample, so whatever lies below it is tried next.
      case PageObjectType::shading:
        return std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace

void to_json(nlohmann::ordered_json& j, const PageColorSample& s) {
  // An ordered object keeps the keys in the order written here, and all of them are present even
  // when nothing was found.
  j = nlohmann::ordered_json::object();
  j["found"] = s.Found;
  j["source"] = s.Source;
  j["space"] = s.Space;
  j["r"] = s.R;
  j["g"] = s.G;
  j["b"] = s.B;
  j["c"] = s.C;
  j["m"] = s.M;
  j["y"] = s.Y;
  j["k"] = s.K;
  j["gray"] = s.Gray;
  j["detail"] = s.Detail;
}

Result<PageColorSample> samplePageColorFromBytes(rendering::RenderSession& session,
                                                 std::string_view pdfBytes, double x, double y,
                                                 const PageItem& item) {
  auto page = openObjectPage(pdfBytes);
  if (!page) return std::unexpected(page.error());
  // Object numbers from the page walk are used to decode images in this second document, so both
  // must be opened from the same bytes.
  auto document = session.openDocumentFromBytes(
      std::span(reinterpret_cast<const uint8_t*>(pdfBytes.data()), pdfBytes.size()));
  if (!document) return failWrapped("PDF 열기 실패", document.error());
  const Sampler sampler{*document, *page, item, x, y};
  for (auto it = page->top.rbegin(); it != page->top.rend(); ++it) {
    if (auto s = sampler.hit(*it, 0, PdfMatrix::identity())) return *s;
  }
  return notFound();
}

Result<PageColorSample> samplePDFPageColor(const PageItem& item, double x, double y,
                                           const pageimport::PageExtractor& extractPage,
                                           const LiveItemBytesCall& liveBytes) {
  // Answered before the path check, so a blank item needs no valid file.
  if (item.isBlank) {
    PageColorSample s;
    s.Detail = std::string(kDetailBlank);
    return s;
  }
  if (auto st = pdf::validatePDFPath(item.filePath); !st) return std::unexpected(st.error());
  // std::clamp would pass NaN through, so finiteness is tested first; NaN and both infinities
  // become 0.
  x = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
  y = std::isfinite(y) ? std::clamp(y, 0.0, 1.0) : 0.0;
  // The folder object must stay alive until the page has been read back from it.
  auto dir = TempDir::create("pdf-merge-color-sample-");
  if (!dir) return failWrapped("임시 폴더 생성 실패", dir.error());
  const auto src = dir->path() / "src.pdf";
  if (auto size = preparePageForObjectEdit(src, item, extractPage, liveBytes); !size)
    return std::unexpected(size.error());
  // The copy names page 1 of the temporary file, and its rotation of 0 adds no turn of the item's
  // own when the point is mapped.
  PageItem shown = item;
  shown.filePath = src.string();
  shown.pageNo = 1;
  shown.rotation = 0;
  std::ifstream in(src, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that could not be opened leaves the stream failed but not at its end, which is the case
  // caught here.
  if (!in.good() && !in.eof())
    return failWrapped("페이지 읽기 실패", Error(ErrorKind::fileSystem, "읽을 수 없습니다"));
  // Two failures are kept apart: `st` tells whether the rendering job ran, while an error of the
  // sampling itself travels in `result`, since the job returns ok either way.
  Result<PageColorSample> result = notFound();
  auto st = rendering::withRenderEngine([&](rendering::RenderSession& session) -> Status {
    result = samplePageColorFromBytes(session, bytes, x, y, shown);
    return ok();
  });
  if (!st) return std::unexpected(st.error());
  return result;
}

}  // namespace tarvex::pageobjects
