#include "rendering/rendering_operations.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/base64_text.hpp"
#include "core/app.hpp"
#include "core/services.hpp"
#include "rendering/page_image_codec.hpp"
#include "rendering/page_main_image.hpp"
#include "rendering/preview_file_server_handler.hpp"
#include "rendering/render_engine.hpp"
#include "testing/fake_viewer_fonts.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

// The engine of one case as the process's gate, and none again after it.
class InstalledEngine {
 public:
  InstalledEngine() : engine_(std::make_shared<RenderEngine>()) { installRenderEngine(engine_); }
  ~InstalledEngine() { installRenderEngine(nullptr); }
  InstalledEngine(const InstalledEngine&) = delete;
  InstalledEngine& operator=(const InstalledEngine&) = delete;

 private:
  std::shared_ptr<RenderEngine> engine_;
};

std::string bodyOf(const PreviewBody& body) {
  std::string out;
  while (out.size() < body.size()) {
    if (!body.read(out.size(), 1000, out)) break;
  }
  return out;
}

TEST(OpenPDFPreviewURL, ServesTheViewerCopyTheFontServiceNames) {
  testing::FixtureDir dir;
  const auto original = dir.file("original.pdf");
  const auto copy = dir.file("viewer-copy.pdf");
  std::ofstream(original) << "original";
  std::ofstream(copy) << "repaired";
  App app;
  std::string asked;
  app.services().viewerFonts.install(
      [&] { return std::make_unique<testing::FakeViewerFonts>(copy.string(), asked); });
  auto url = OpenPDFPreviewURL(app, original.string());
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(asked, original.string());
  EXPECT_EQ(bodyOf(servePDFPreview(previewTokensOf(app), {"GET", *url, {}}).body), "repaired");

  App bare;  // no viewer-font service: the file as it is
  auto plain = OpenPDFPreviewURL(bare, original.string());
  ASSERT_TRUE(plain);
  EXPECT_EQ(bodyOf(servePDFPreview(previewTokensOf(bare), {"GET", *plain, {}}).body), "original");
}

TEST(RenderEngineService, WarmsUpAndShutsDownTheInstalledEngine) {
  const auto notReady = withRenderEngine([](RenderSession&) { return ok(); });
  ASSERT_FALSE(notReady);
  EXPECT_EQ(notReady.error().kind, ErrorKind::internal);
  EXPECT_EQ(notReady.error().message, "렌더링 엔진이 준비되지 않았습니다");

  App app;
  installRenderingServices(app.services());
  RenderEngineService* service = app.services().renderEngine.get();
  ASSERT_NE(service, nullptr);
  service->warmUp();  // nothing installed: nothing to warm
  {
    InstalledEngine installed;
    service->warmUp();
    EXPECT_TRUE(withRenderEngine([](RenderSession&) { return ok(); }).has_value());
    service->shutDown();
    auto refused = withRenderEngine([](RenderSession&) { return ok(); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::cancelled);
    EXPECT_EQ(refused.error().message, "렌더링 엔진이 종료되어 새 작업을 받지 않습니다");
  }
  EXPECT_FALSE(installedRenderEngine());
}

// The checked document a page past a file's first pages is looked up in is made by the question
// itself, and kept for the pages asked later; a file that cannot be read answers its failure.
TEST(PreparePDFPageLookups, KeepsTheCheckedDocumentForTheQuestionsThatFollow) {
  testing::FixtureDir dir;
  const auto path = dir.file("long.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, std::vector<testing::FixturePage>(70)));
  App app;
  const auto checked = [&] {
    auto held = app.services().previewContexts.lock();
    return app.services().previewContexts.storedDocumentLocked(held, path.string()) != nullptr;
  };
  EXPECT_FALSE(checked());
  auto pages = PreparePDFPageLookups(app, path.string());
  ASSERT_TRUE(pages) << pages.error().message;
  EXPECT_EQ(*pages, 70);
  EXPECT_TRUE(checked());

  auto gone = PreparePDFPageLookups(app, dir.file("gone.pdf").string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::notFound);
  std::ofstream(dir.file("torn.pdf")) << "%PDF-1.7\nnot a document";
  auto torn = PreparePDFPageLookups(app, dir.file("torn.pdf").string());
  ASSERT_FALSE(torn);
  EXPECT_NE(torn.error().kind, ErrorKind::notFound);
}

// A page that is one 2 x 2 RGB image (`rgb`, its 12 samples) stretched over the whole A4 page.
testing::FixturePage scannedPage(std::string rgb = std::string(12, '\x40')) {
  testing::FixturePage scan;
  scan.content = "q 595.2756 0 0 841.8898 0 0 cm /Im1 Do Q";
  scan.images.push_back({.name = "Im1", .width = 2, .height = 2, .rgb = std::move(rgb)});
  return scan;
}

// Pages the thumbnail chain draws from another picture are left to it; every other page is drawn
// with its annotations, a page that needs the composited preview as that preview is.
TEST(GetPDFPageThumbnailRenders, RendersOnlyWhatTheChainWouldHaveTheEngineOrLibraryDraw) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const auto path = dir.file("mixed.pdf");
  testing::FixtureAnnotation cover{.dict = "<< /Subtype /Square /Rect [0 0 595 842] >>",
                                   .appearance = "0 g 0 0 40 10 re f"};
  testing::FixturePage plain;
  plain.content = "1 0 0 rg 0 0 595 842 re f";
  plain.annotations.push_back(cover);
  testing::FixturePage stored = plain;
  testing::FixturePage composited = plain;
  composited.content = "1 0 0 rg 0 0 595 842 re f q 0 0 10 10 re W n 5 5 5 5 re W n /Im1 Do Q";
  composited.images.push_back({.name = "Im1", .width = 1, .height = 1, .rgb = "\xff\xff\xff"});
  const testing::FixturePage scan = scannedPage();
  ASSERT_TRUE(testing::writeFixturePdf(path, {plain, stored, composited, scan}));
  {
    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = pdf.getAllPages();
    auto thumb = QPDFObjectHandle::newStream(&pdf, std::string(4 * 4 * 3, '\x20'));
    thumb.replaceDict(QPDFObjectHandle::parse(
        "<< /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    pages[1].replaceKey("/Thumb", pdf.makeIndirectObject(thumb));
    pages[2].replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency >>"));
    QPDFWriter writer(pdf, (path.string() + ".new").c_str());
    writer.write();
  }
  std::filesystem::rename(path.string() + ".new", path);

  App app;
  auto renders = GetPDFPageThumbnailRenders(app, path.string(), {1, 2, 3, 4}, 80, "jpeg");
  ASSERT_TRUE(renders) << renders.error().message;
  ASSERT_EQ(renders->size(), 4u);
  EXPECT_TRUE((*renders)[0].found);
  EXPECT_FALSE((*renders)[1].found) << "the stored thumbnail is the chain's";
  EXPECT_TRUE((*renders)[2].found);
  EXPECT_FALSE((*renders)[3].found) << "the scanned image is the chain's";
  const auto centre = [](const PageThumbnailRender& r) {
    auto pixels = decodePageImagePixels(r.dataBase64);
    EXPECT_TRUE(pixels);
    const uint8_t* p = pixels ? pixels->at(pixels->width / 2, pixels->height / 2) : nullptr;
    return p ? p[0] : 0;
  };
  // Only the scanned page carries a picture of the chain's: its list image at the render's size,
  // as the chain itself asks for it.
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE((*renders)[i].listImage) << "page " << i + 1;
  ASSERT_TRUE((*renders)[3].listImage);
  auto listed = GetPDFPageListImage(app, path.string(), 4, 80);
  ASSERT_TRUE(listed && listed->found);
  EXPECT_EQ((*renders)[3].listImage->dataBase64, listed->dataBase64);
  EXPECT_EQ((*renders)[3].listImage->width, listed->width);
  EXPECT_EQ((*renders)[3].listImage->height, listed->height);
  EXPECT_LT(centre((*renders)[0]), 60) << "the page as it prints: the annotation over the red";
  EXPECT_LT(centre((*renders)[2]), 60) << "the composited preview shows the annotation";
  auto preview = GetPDFPageCompositedPreview(app, path.string(), 3, 80);
  ASSERT_TRUE(preview && preview->found);
  EXPECT_EQ(preview->width, (*renders)[2].width);
  EXPECT_EQ(preview->height, (*renders)[2].height);
}

// A scan's first card is recognised, its picture read and its list image made straight from the
// file: qpdf parses it neither for that nor for the list and main images asked next, nor for a
// page beside it that the engine draws. A file no reader can open still fails as before.
TEST(GetPDFPageThumbnailRenders, AScanPageIsAnsweredWithoutAQpdfParseOfTheFile) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const auto path = dir.file("scan.pdf");
  const testing::FixturePage scan = scannedPage();
  testing::FixturePage drawn;
  drawn.content = "1 0 0 rg 0 0 595 842 re f";
  ASSERT_TRUE(testing::writeFixturePdf(path, {scan, drawn}));
  std::atomic<int> parses = 0;
  ServicesHooks hooks;
  hooks.preview.afterParse = [&](std::string_view) { ++parses; };
  App app(std::move(hooks));

  auto renders = GetPDFPageThumbnailRenders(app, path.string(), {1, 2}, 80, "jpeg");
  ASSERT_TRUE(renders) << renders.error().message;
  ASSERT_EQ(renders->size(), 2u);
  EXPECT_FALSE((*renders)[0].found);
  ASSERT_TRUE((*renders)[0].listImage && (*renders)[0].listImage->found);
  EXPECT_TRUE((*renders)[1].found);
  auto listed = GetPDFPageListImage(app, path.string(), 1, 80);
  ASSERT_TRUE(listed && listed->found);
  EXPECT_EQ(listed->dataBase64, (*renders)[0].listImage->dataBase64);
  auto main = GetPDFPageMainImage(app, path.string(), 1);
  ASSERT_TRUE(main && main->found);
  EXPECT_EQ(main->width, 2);
  EXPECT_EQ(parses, 0);

  const auto garbage = dir.file("garbage.pdf");
  std::ofstream(garbage) << "%PDF-1.7\nnot a document";
  auto failed = GetPDFPageThumbnailRenders(app, garbage.string(), {1}, 80, "jpeg");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("PDF 열기 실패: ")) << failed.error().message;
}

// Asked as raw pixels, the same pictures come as the RGBA bytes the page puts into a canvas: the
// render as its JPEG shows it (within the JPEG's loss), the scan's carried list image exactly as
// its file decodes.
TEST(GetPDFPageThumbnailRenders, RawPixelsAreThePicturesTheJpegsShow) {
  InstalledEngine engine;
  testing::FixtureDir dir;
  const auto path = dir.file("scan.pdf");
  const testing::FixturePage scan = scannedPage("\x10\x20\x30\xf0\xe0\xd0\x80\x40\x20\x01\xff\x01");
  testing::FixturePage drawn;
  drawn.content = "0 0 1 rg 0 0 298 842 re f";
  ASSERT_TRUE(testing::writeFixturePdf(path, {scan, drawn}));
  App app;
  auto jpeg = GetPDFPageThumbnailRenders(app, path.string(), {1, 2}, 80, "jpeg");
  auto raw = GetPDFPageThumbnailRenders(app, path.string(), {1, 2}, 80, "rgba");
  ASSERT_TRUE(jpeg && raw) << (raw ? jpeg.error().message : raw.error().message);
  const auto rawPixels = [](const auto& picture) {
    EXPECT_EQ(picture.mimeType, kRgbaPixelsMimeType);
    auto bytes = decodeBase64(picture.dataBase64);
    EXPECT_TRUE(bytes);
    EXPECT_EQ(bytes ? bytes->size() : 0, static_cast<size_t>(picture.width * picture.height * 4));
    return bytes.value_or("");
  };

  const PageThumbnailRender& render = (*raw)[1];
  ASSERT_TRUE(render.found);
  EXPECT_EQ(render.width, (*jpeg)[1].width);
  EXPECT_EQ(render.height, (*jpeg)[1].height);
  const std::string pixels = rawPixels(render);
  auto shown = decodePageImagePixels((*jpeg)[1].dataBase64);
  ASSERT_TRUE(shown);
  int worst = 0;
  for (int y = 0; y < shown->height; ++y) {
    for (int x = 0; x < shown->width; ++x) {
      const auto* at = reinterpret_cast<const uint8_t*>(pixels.data()) + (y * render.width + x) * 4;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(at[k] - shown->at(x, y)[k]));
      EXPECT_EQ(at[3], 255);
    }
  }
  EXPECT_LT(worst, 48) << "the left half blue, the right white, as the JPEG shows them";
  const auto* left =
      reinterpret_cast<const uint8_t*>(pixels.data()) + (render.height / 2 * render.width + 2) * 4;
  EXPECT_LT(left[0], 40);
  EXPECT_GT(left[2], 200);

  ASSERT_TRUE((*raw)[0].listImage && (*jpeg)[0].listImage);
  const EmbeddedPDFPageImage& carried = *(*raw)[0].listImage;
  const std::string listPixels = rawPixels(carried);
  auto listed = decodePageImagePixels((*jpeg)[0].listImage->dataBase64);
  ASSERT_TRUE(listed);
  ASSERT_EQ(carried.width, listed->width);
  ASSERT_EQ(carried.height, listed->height);
  EXPECT_EQ(listPixels, opaqueRgbaSamples(*listed));
  EXPECT_EQ(carried.contentRotation, (*jpeg)[0].listImage->contentRotation);

  auto unknown = GetPDFPageThumbnailRenders(app, path.string(), {1}, 80, "webp");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::invalidArgument);
}

}  // namespace
}  // namespace tarvex::rendering

namespace tarvex::rendering {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What marking pages gray is told: a gradient the save turns gray says nothing, one in a space
// without a gray is named in the save's words; the file is only read.
TEST(CheckGrayConversion, NamesWhatTheSaveWouldLeaveInColourPerPage) {
  testing::FixtureDir dir;
  const auto path = dir.file("gradients.pdf");
  const std::string axial =
      " /ShadingType 2 /Coords [0 0 100 0] /Function << /FunctionType 2"
      " /Domain [0 1] /N 1 ";
  testing::FixturePage rgb;
  rgb.content = "/Sh sh";
  rgb.resources = "<< /Shading << /Sh << /ColorSpace /DeviceRGB" + axial +
                  "/C0 [1 0 0] /C1 [0 0 1] >> >> >> >>";
  testing::FixturePage spot = rgb;
  spot.resources =
      "<< /Shading << /Sh << /ColorSpace [/DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain"
      " [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]" +
      axial + "/C0 [0] /C1 [1] >> >> >> >>";
  auto written = testing::writeFixturePdf(path, {rgb, spot});
  ASSERT_TRUE(written) << written.error().message;
  const std::string before = fileText(path);

  App app;
  auto left = CheckGrayConversion(app, " " + path.string(), {2, 1, 5});
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_EQ(*left, (std::vector<std::string>{"그라데이션 1곳", "", ""}));
  EXPECT_EQ(fileText(path), before);
  EXPECT_FALSE(CheckGrayConversion(app, dir.file("gone.pdf").string(), {1}));
}

}  // namespace
}  // namespace tarvex::rendering
