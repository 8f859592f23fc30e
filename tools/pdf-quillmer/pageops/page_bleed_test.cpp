/*
 * Tests the bleed functions from plain numbers up to finished PDF files. The geometry tests run on
 * tables of sizes and need no rendering. Those on BleedTest install a render engine, write small
 * fixture PDFs, run addPageBleedWithOptions or the seam guard, then read the output back through
 * qpdf or a render and compare boxes and colours. A fake provider answers in place of the image
 * service, so the AI path runs without a network. Several tests also check that failures and skips
 * leave no tracked file or stray temporary entry.
 */
#include "pageops/page_bleed.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/units.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageops/page_bleed_ai_seam.hpp"
#include "pageops/pageops_test_support.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::pageops {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using testing::itemOf;
using testing::OpsFixture;

constexpr render::Rgb kRed{255, 0, 0};
constexpr render::Rgb kGreen{0, 255, 0};

// The render engine is installed through a free function rather than handed to the calls under
// test, so each test sets a new one and clears it afterwards.
class BleedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  }
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  // A4, red, with a green strip 1 mm wide along its left edge.
  fs::path a4WithLeftStrip(OpsFixture& f) {
    fx::FixturePage page;
    // The red box is a little larger than A4 (595.28 x 841.89 pt), so the page is painted right up
    // to its edges. 2.83465 pt is 1 mm.
    page.content = "1 0 0 rg 0 0 596 842 re f 0 1 0 rg 0 0 2.83465 842 re f";
    const fs::path written = f.write("a4-rounded.pdf", {page});
    // The fixture writer rounds boxes to four decimals; the trim box figures want A4 exactly.
    QPDF pdf;
    pdf.processFile(written.c_str());
    QPDFObjectHandle first = pdf.getAllPages().front();
    first.replaceKey("/MediaBox",
                     QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                         QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                         QPDFObjectHandle::newReal(units::mmToPt(210), 10),
                         QPDFObjectHandle::newReal(units::mmToPt(297), 10)}));
    // qpdf still reads from its input while writing, so the result goes to a second file.
    const fs::path exact = f.sources.file("a4.pdf");
    QPDFWriter writer(pdf, exact.c_str());
    writer.write();
    return exact;
  }
};

// Returns the numbers stored under the key in the first page's own dictionary, in file order.
// Callers check that there are four before they index.
std::vector<double> boxOf(const fs::path& path, const char* key) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<double> box;
  QPDFObjectHandle page = pdf.getAllPages().front();
  for (QPDFObjectHandle v : page.getKey(key).getArrayAsVector()) {
    box.push_back(v.getNumericValue());
  }
  return box;
}

PageBleedOptions amount(const std::string& method, double mm) {
  PageBleedOptions o;
  o.method = method;
  o.bleedMM = mm;
  return o;
}

TEST(BleedInsets, AmountsTargetsSidesAndLimits) {
  using Sides = std::optional<std::vector<std::string>>;
  // A null error means success, and only then is want compared; in the error rows it is left empty
  // and ignored.
  struct Case {
    const char* name;
    double w, h;
    const char* mode;
    double bleed, tw, th;
    Sides sides;
    BleedInsets want;
    const char* error;
  };
  // Growing 210 x 297 to 216 x 303 needs 6 mm each way: 3 per side over four sides, but 6 on each
  // when only left and top are chosen.
  const Case cases[] = {
      {"3 mm all sides", 210, 297, "", 3, 0, 0, std::nullopt, {3, 3, 3, 3}, nullptr},
      {"left only", 210, 297, "", 3, 0, 0, Sides{{"left"}}, {3, 0, 0, 0}, nullptr},
      {"repeats allowed", 210, 297, "", 2, 0, 0, Sides{{"top", "top"}}, {0, 2, 0, 0}, nullptr},
      {"target split over all sides",
       210,
       297,
       "target",
       0,
       216,
       303,
       std::nullopt,
       {3, 3, 3, 3},
       nullptr},
      {"target on left and top",
       210,
       297,
       "target",
       0,
       216,
       303,
       Sides{{"left", "top"}},
       {6, 6, 0, 0},
       nullptr},
      {"narrower target skips", 210, 297, "target", 0, 200, 303, std::nullopt, {}, nullptr},
      {"target within 0.01 mm skips",
       210,
       297,
       "target",
       0,
       210.005,
       297.01,
       std::nullopt,
       {},
       nullptr},
      {"target width needs a side",
       210,
       297,
       "target",
       0,
       216,
       297,
       Sides{{"top", "bottom"}},
       {},
       "목표 크기로 늘릴 가로·세로 방향을 선택하세요"},
      {"target above 5080",
       210,
       297,
       "target",
       0,
       5081,
       303,
       std::nullopt,
       {},
       "완성 가로·세로는 0보다 크고 5080 mm 이하로 입력하세요"},
      {"no side",
       210,
       297,
       "",
       3,
       0,
       0,
       Sides{std::vector<std::string>{}},
       {},
       "확장할 방향을 하나 이상 선택하세요"},
      {"side names are exact",
       210,
       297,
       "",
       3,
       0,
       0,
       Sides{{"Left"}},
       {},
       "확장 방향을 확인하세요"},
      {"0.1 mm accepted", 210, 297, "", 0.1, 0, 0, std::nullopt, {0.1, 0.1, 0.1, 0.1}, nullptr},
      {"0.05 mm refused",
       210,
       297,
       "",
       0.05,
       0,
       0,
       std::nullopt,
       {},
       "도련은 0.1~100 mm로 입력하세요"},
      {"100.5 mm refused",
       210,
       297,
       "",
       100.5,
       0,
       0,
       std::nullopt,
       {},
       "도련은 0.1~100 mm로 입력하세요"},
      {"not a number",
       210,
       297,
       "",
       std::nan(""),
       0,
       0,
       std::nullopt,
       {},
       "도련은 0.1~100 mm로 입력하세요"},
      {"inset as wide as the page",
       2,
       297,
       "",
       2,
       0,
       0,
       std::nullopt,
       {},
       "원래 페이지보다 작은 폭으로 도련을 추가할 공간이 있어야 합니다"},
      {"past the largest page",
       5000,
       297,
       "",
       50,
       0,
       0,
       Sides{{"left", "right"}},
       {},
       "도련 포함 크기가 PDF 최대 크기를 초과합니다"},
      {"page without size", 0, 297, "", 3, 0, 0, std::nullopt, {}, "원래 페이지 크기를 확인하세요"},
  };
  for (const Case& c : cases) {
    PageBleedOptions o;
    o.sizeMode = c.mode;
    o.bleedMM = c.bleed;
    o.targetWidthMM = c.tw;
    o.targetHeightMM = c.th;
    o.sides = c.sides;
    auto got = resolveBleedInsets(c.w, c.h, o);
    // The message is compared as well as the kind, since all these errors share one kind and only
    // the text tells which check refused.
    if (c.error != nullptr) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::invalidArgument);
      EXPECT_EQ(got.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_NEAR(got->left, c.want.left, 1e-9) << c.name;
    EXPECT_NEAR(got->top, c.want.top, 1e-9) << c.name;
    EXPECT_NEAR(got->right, c.want.right, 1e-9) << c.name;
    EXPECT_NEAR(got->bottom, c.want.bottom, 1e-9) << c.name;
  }
}

// "stretch" pulls the outermost 0.25 mm over the band, or half the shorter side of a tiny
// page; "symmetric" is "mirror" under another name.
TEST(BleedPlacements, StretchTakesTheEdgeStripAndMirrorFlipsCopies) {
  const BleedInsets three{3, 3, 3, 3};
  const double k = units::kPointsPerMM;
  auto tiny = bleedFormPlacesInsets("p.pdf", 1, "stretch", 0.4, 10, {0.3, 0, 0, 0});
  ASSERT_EQ(tiny.size(), 2u);  // the left cell, then the page
  // 0.3 mm of band from a 0.2 mm strip: scale 1.5, so the copy is 0.6 mm wide at x = 0.
  EXPECT_NEAR(tiny[0].w, 0.6 * k, 1e-9);
  EXPECT_NEAR(tiny[0].x, 0, 1e-9);
  // The clip is half as wide as the copy: the 0.6 mm copy reaches into the page, but may show only
  // in the 0.3 mm band.
  EXPECT_NEAR(tiny[0].clipW, 0.3 * k, 1e-9);
  EXPECT_TRUE(tiny[0].hasClip);
  EXPECT_NEAR(tiny[1].x, 0.3 * k, 1e-9);

  auto stretch = bleedFormPlacesInsets("p.pdf", 1, "stretch", 210, 297, three);
  // Eight outer cells and the page. The middle row skips its centre, so index 3 is its left cell,
  // 4 its right one and 8 the page.
  ASSERT_EQ(stretch.size(), 9u);
  // The right column of the middle row: the rightmost 0.25 mm lands on 3 mm.
  const pageimport::formPlace& right = stretch[4];
  EXPECT_NEAR(right.w, 210 * 12 * k, 1e-6);
  // The strip starts 209.75 mm into the page; scaled by 3 / 0.25 = 12 and moved by x, it must
  // begin at the trim edge, 213 mm from the sheet's left.
  EXPECT_NEAR(right.x + (210 - 0.25) * 12 * k, (3 + 210) * k, 1e-6);
  EXPECT_FALSE(right.mirrorX);

  auto mirror = bleedFormPlacesInsets("p.pdf", 1, "mirror", 210, 297, three);
  auto symmetric = bleedFormPlacesInsets("p.pdf", 1, "symmetric", 210, 297, three);
  ASSERT_EQ(mirror.size(), 9u);
  const pageimport::formPlace& corner = mirror[0];
  EXPECT_NEAR(corner.x, (3 - 210) * k, 1e-6);
  EXPECT_NEAR(corner.y, (3 - 297) * k, 1e-6);
  EXPECT_TRUE(corner.mirrorX && corner.mirrorY);
  EXPECT_TRUE(mirror[1].mirrorY && !mirror[1].mirrorX);  // top middle
  for (size_t i = 0; i < mirror.size(); ++i) {
    EXPECT_EQ(mirror[i].x, symmetric[i].x) << i;
    EXPECT_EQ(mirror[i].mirrorX, symmetric[i].mirrorX) << i;
  }
}

TEST(BleedLayout, CanvasContentAndPageRectangles) {
  struct Case {
    const char* name;
    double w, h;
    BleedInsets in;
    PixelRect canvas, content, page;
  };
  // For upright A4 the sheet is 216 x 303 mm, so 1024 px across gives 4.74 px per mm. The height
  // then takes 1436 of 1536 px, which leaves 50 above and below, and 3 mm of bleed is 14 px. That
  // puts the page at (14, 64).
  const Case cases[] = {
      {"A4 upright",
       210,
       297,
       {3, 3, 3, 3},
       {0, 0, 1024, 1536},
       {0, 50, 1024, 1486},
       {14, 64, 1010, 1472}},
      {"A4 turned",
       297,
       210,
       {3, 3, 3, 3},
       {0, 0, 1536, 1024},
       {50, 0, 1486, 1024},
       {64, 14, 1472, 1010}},
      {"square",
       100,
       100,
       {5, 5, 5, 5},
       {0, 0, 1024, 1024},
       {0, 0, 1024, 1024},
       {47, 47, 977, 977}},
      {"top and bottom only",
       210,
       297,
       {0, 3, 0, 3},
       {0, 0, 1024, 1536},
       {0, 29, 1024, 1506},
       {0, 44, 1024, 1491}},
  };
  for (const Case& c : cases) {
    const aiBleedLayout got = makeAIBleedLayoutInsets(c.w, c.h, c.in);
    EXPECT_EQ(got.canvas, c.canvas) << c.name;
    EXPECT_EQ(got.content, c.content) << c.name;
    EXPECT_EQ(got.page, c.page) << c.name;
  }
}

TEST_F(BleedTest, ThreeMillimetreMirrorOnA4SetsBoxesAndFillsTheBandFromThePage) {
  OpsFixture f;
  const fs::path src = a4WithLeftStrip(f);
  PageItem item = itemOf(src);
  // Set to a path that differs from the file in use, to see that it is carried over to the result
  // unchanged.
  item.originalFilePath = "/home/user/a4.pdf";
  for (const char* method : {"mirror", "stretch"}) {
    auto result = addPageBleedWithOptions(f.ctx, {}, item, amount(method, 3));
    ASSERT_TRUE(result) << method << ": " << result.error().message;
    const PageItem& page = result->page;
    EXPECT_FALSE(result->skipped);
    EXPECT_NEAR(page.widthMM, 216, 1e-6) << method;
    EXPECT_NEAR(page.heightMM, 303, 1e-6) << method;
    EXPECT_EQ(page.pageNo, 1);
    EXPECT_EQ(page.scaleX, 1);
    EXPECT_EQ(page.originalFilePath, "/home/user/a4.pdf");
    EXPECT_TRUE(fx::checkWithQpdfTool(page.filePath)) << method;
    const std::vector<double> trim = boxOf(page.filePath, "/TrimBox");
    ASSERT_EQ(trim.size(), 4u);
    // 3 mm is 8.50394 pt, and the far corner lies at 213 and 300 mm. The bleed is equal on all
    // sides, so the figures do not depend on whether y runs up or down.
    const double want[] = {8.50394, 8.50394, 603.77953, 850.39370};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(trim[i], want[i], 0.000006) << method << i;
    for (const char* key : {"/MediaBox", "/CropBox", "/BleedBox"}) {
      const std::vector<double> box = boxOf(page.filePath, key);
      ASSERT_EQ(box.size(), 4u) << key;
      EXPECT_NEAR(box[2], 216 * units::kPointsPerMM, 0.00001) << key;
      EXPECT_NEAR(box[3], 303 * units::kPointsPerMM, 0.00001) << key;
    }
    // At 144 dpi the left band is 17 px: a mirror shows the green strip next to the trim and
    // the red page beyond it; a stretch pulls the green strip over the whole band.
    auto shown = render::renderPage(page.filePath, 0, 144);
    ASSERT_TRUE(shown);
    const int mid = shown->height / 2;
    const bool mirrored = std::string(method) == "mirror";
    // 144 dpi is 2 px per point, so the 1 mm green strip is about 5.7 px wide. Mirrored, it fills
    // roughly px 11 to 17, so px 1 to 6 show red. Stretched, the 0.25 mm strip lies wholly inside
    // the green, so the band is green throughout.
    EXPECT_GT(shown->share(1, mid - 20, 6, mid + 20, mirrored ? kRed : kGreen), 0.95) << method;
    EXPECT_GT(shown->share(13, mid - 20, 16, mid + 20, kGreen), 0.95) << method;
    EXPECT_GT(shown->share(shown->width - 12, mid - 20, shown->width - 2, mid + 20, kRed), 0.95)
        << method;
  }
  EXPECT_EQ(f.tracked.size(), 2u);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

TEST_F(BleedTest, SkippedPagesAndFailuresLeaveNothingBehind) {
  OpsFixture f;
  const fs::path src = a4WithLeftStrip(f);
  const PageItem item = itemOf(src);

  PageBleedOptions target;
  target.sizeMode = "target";
  // The 200 mm width is less than the page's 210, so the page is skipped, although 303 mm would
  // let the height grow.
  target.targetWidthMM = 200;
  target.targetHeightMM = 303;
  auto skipped = addPageBleedWithOptions(f.ctx, {}, item, target);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_TRUE(skipped->skipped);
  EXPECT_EQ(skipped->page, item);

  // The wrong composition is refused even though the method here is stretch and not ai.
  PageBleedOptions badComposition = amount("stretch", 3);
  badComposition.aiComposition = "Overlay";
  auto refused = addPageBleedWithOptions(f.ctx, {}, item, badComposition);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(refused.error().message, "AI 결과 사용 방식을 확인하세요");
  auto badMethod = addPageBleedWithOptions(f.ctx, {}, item, amount("Mirror", 3));
  ASSERT_FALSE(badMethod);
  EXPECT_EQ(badMethod.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(badMethod.error().message, "도련 생성 방식이 올바르지 않습니다");

  // From here on the route that makes the sheet is set to fail, so the error comes from the
  // operation itself rather than from a check of its options. That is why the kind is failed and
  // not invalidArgument.
  f.ctx.seams.beforeRoute = testing::failRoutes({kBleedSheetRoute});
  auto failed = addPageBleedWithOptions(f.ctx, {}, item, amount("mirror", 3));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::failed);
  EXPECT_TRUE(failed.error().message.starts_with("도련 생성 실패: ")) << failed.error().message;
  EXPECT_TRUE(f.tracked.empty());
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// A provider that answers as a service would, recording what the operation handed it.
struct FakeProvider : AIBleedProvider {
  std::string key = "sk-test";
  // When set, buildSheet fails, but only after it has reported its usage.
  std::optional<Error> buildError;
  int builds = 0;

  // Knows the one id "gemini"; other ids fail, which the unknown provider row relies on.
  AIResult<aiBleedConfig> loadConfig(std::string_view id) override {
    if (id != "gemini") return std::unexpected(AIBleedError{Error("unknown provider"), {}});
    aiBleedConfig c;
    c.key = key;
    c.provider = "gemini";
    c.model = "image-model";
    return c;
  }
  // Reports in a fixed order: waiting, usage, received, then composing. An error comes after the
  // usage, so a test can see that usage is kept for an answer without a usable image.
  AIResult<pageimport::formSheet> buildSheet(const AIBleedSheetRequest& r) override {
    ++builds;
    r.config.onStage("waiting");
    AIBleedUsage usage;
    usage.provider = r.config.provider;
    usage.outputImageTokens = 1290;
    usage.status = "unknown";
    r.config.onUsage(usage);
    r.config.onStage("received");
    if (buildError) return std::unexpected(AIBleedError{*buildError, {}});
    r.config.onStage("composing");
    // Mirrored copies of the source page take the place of a painted image, so the sheet has the
    // right size and content without an image file.
    return pageimport::formSheet{
        units::mmToPt(r.widthMM + r.insets.left + r.insets.right),
        units::mmToPt(r.heightMM + r.insets.top + r.insets.bottom),
        bleedFormPlacesInsets(r.source.path, 1, "mirror", r.widthMM, r.heightMM, r.insets),
        {}};
  }
};

TEST_F(BleedTest, AiMethodReportsStagesAndUsageAndKeepsFailuresInsideTheResult) {
  OpsFixture f;
  const PageItem item = itemOf(a4WithLeftStrip(f));
  FakeProvider provider;
  std::vector<nlohmann::json> events;
  BleedServices services{&provider, [&events](std::string_view name, const nlohmann::json& p) {
                           EXPECT_EQ(name, "bleed-ai:stage");
                           events.push_back(p);
                         }};
  PageBleedOptions ai = amount("ai", 3);
  ai.aiProvider = "gemini";

  auto painted = addPageBleedWithOptions(f.ctx, services, item, ai);
  // With the ai method a failure comes back inside a successful Result, so the empty error text
  // has to be checked too.
  ASSERT_TRUE(painted) << painted.error().message;
  EXPECT_TRUE(painted->error.empty()) << painted->error;
  EXPECT_NEAR(painted->page.widthMM, 216, 1e-6);
  ASSERT_TRUE(painted->aiUsage);
  EXPECT_EQ(painted->aiUsage->outputImageTokens, 1290);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(
      events[0],
      (nlohmann::json{{"phase", "waiting"}, {"provider", "gemini"}, {"model", "image-model"}}));
  EXPECT_EQ(events[2]["phase"], "composing");
  EXPECT_EQ(boxOf(painted->page.filePath, "/TrimBox").size(), 4u);

  // Each row breaks one thing in a setup that otherwise works. Bad settings and a missing provider
  // are expected as configuration, an unusable answer as processing.
  struct Case {
    const char* name;
    PageBleedOptions options;
    AIBleedProvider* provider;
    bool buildFails;
    const char* category;
  };
  PageBleedOptions badAmount = ai;
  badAmount.bleedMM = 0.05;
  PageBleedOptions badComposition = ai;
  badComposition.aiComposition = "Overlay";
  PageBleedOptions unknown = ai;
  unknown.aiProvider = "other";
  const Case cases[] = {
      {"no provider connected", ai, nullptr, false, "configuration"},
      {"invalid amount", badAmount, &provider, false, "configuration"},
      {"invalid composition", badComposition, &provider, false, "configuration"},
      {"unknown provider", unknown, &provider, false, "configuration"},
      {"service answer unusable", ai, &provider, true, "processing"},
  };
  for (const Case& c : cases) {
    // The provider is shared by the rows, so its error is set or cleared for each one.
    provider.buildError = c.buildFails ? std::optional<Error>(Error("no image")) : std::nullopt;
    // The second member is empty: the stages are reported to no one, and the call has to cope with
    // that.
    auto answer = addPageBleedWithOptions(f.ctx, {c.provider, nullptr}, item, c.options);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    ASSERT_TRUE(answer->aiError) << c.name;
    EXPECT_EQ(answer->aiError->category, c.category) << c.name;
    EXPECT_EQ(answer->error, answer->aiError->text()) << c.name;
    EXPECT_TRUE(answer->page.filePath.empty()) << c.name;
    EXPECT_NE(answer->aiError->details.find("자동 재요청: 하지 않음"), std::string::npos);
    // The usage of a request that was answered is kept even when its image is not usable.
    EXPECT_EQ(answer->aiUsage.has_value(), c.buildFails) << c.name;
  }
  // The one entry is the painted page from the first call; none of the five failures adds a file.
  EXPECT_EQ(f.tracked.size(), 1u);
  EXPECT_TRUE(f.strayTempEntries().empty());
}

// Reads the guard's soft mask and colours back from its file.
struct GuardPixels {
  // rgb holds three bytes a pixel and alpha one, row by row without padding.
  int width = 0, height = 0;
  std::string rgb, alpha;
  // char may be signed, so without the cast an opaque 255 could read as -1.
  int alphaAt(int x, int y) const {
    return static_cast<unsigned char>(alpha[static_cast<size_t>(y * width + x)]);
  }
  int redAt(int x, int y) const {
    return static_cast<unsigned char>(rgb[static_cast<size_t>(y * width + x) * 3]);
  }
};

// Takes the first XObject of the first page as the guard picture; getStreamData returns its bytes
// with the filters decoded. The soft mask is indexed with the same width and height as the
// colours.
GuardPixels readGuard(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFObjectHandle page = pdf.getAllPages().front();
  QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
  QPDFObjectHandle image = xobjects.getKey(xobjects.getKeys().begin()->c_str());
  GuardPixels g;
  g.width = static_cast<int>(image.getDict().getKey("/Width").getIntValue());
  g.height = static_cast<int>(image.getDict().getKey("/Height").getIntValue());
  auto data = image.getStreamData();
  g.rgb.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  auto mask = image.getDict().getKey("/SMask").getStreamData();
  g.alpha.assign(reinterpret_cast<const char*>(mask->getBuffer()), mask->getSize());
  return g;
}

TEST_F(BleedTest, SeamGuardIsARingOfTheEdgeColourOnlyForPaintedEdges) {
  OpsFixture f;
  fx::FixtureDir work;
  // 100 x 100 mm red page, 5 mm bleed: a 110 mm sheet on a square canvas, 2048 grid pixels,
  // 0.0537 mm each; feather 0.35 mm.
  fx::FixturePage red = fx::pageMM(100, 100);
  red.content = "1 0 0 rg 0 0 283.4646 283.4646 re f";
  const fs::path painted = f.write("red.pdf", {red});
  const BleedInsets in{5, 5, 5, 5};
  const aiBleedLayout layout = makeAIBleedLayoutInsets(100, 100, in);
  auto guard = makeBleedSeamGuardInsets(painted, 1, work.path(), 100, 100, in, layout);
  ASSERT_TRUE(guard) << guard.error().message;
  ASSERT_TRUE(guard->has_value());
  EXPECT_EQ((*guard)->path, (work.path() / kSeamGuardFileName).string());
  EXPECT_NEAR((*guard)->w, units::mmToPt(110), 1e-6);
  EXPECT_FALSE((*guard)->hasClip);

  const GuardPixels g = readGuard((*guard)->path);
  ASSERT_EQ(g.width, 2048);
  ASSERT_EQ(g.height, 2048);
  const double px = 110.0 / 2048;
  // Truncates to the pixel that holds the position. The sheet is square, so it serves for rows as
  // well as columns.
  const auto col = [px](double mmFromSheetLeft) { return static_cast<int>(mmFromSheetLeft / px); };
  const int row = 1024;
  EXPECT_EQ(g.alphaAt(col(5.1), row), 255);  // just inside the trim
  EXPECT_EQ(g.redAt(col(5.1), row), 255);
  // 0.15 mm is a little under half of the 0.35 mm feather. The wide bounds show that the edge
  // fades without fixing the curve.
  const int fading = g.alphaAt(col(4.85), row);  // 0.15 mm out
  EXPECT_GT(fading, 40);
  EXPECT_LT(fading, 230);
  EXPECT_EQ(g.alphaAt(col(4.5), row), 0);      // past the feather
  EXPECT_EQ(g.alphaAt(col(55), row), 0);       // the page's centre is left to the page
  EXPECT_EQ(g.alphaAt(col(104.9), row), 255);  // the right edge too
  EXPECT_EQ(g.alphaAt(1024, col(5.1)), 255);   // and the top

  // Nothing painted at the edges: no guard and no file.
  const fs::path empty = f.write("empty.pdf", {fx::pageMM(100, 100)});
  // A folder of its own, because the first one already holds a guard and the check for no file
  // would find it.
  fx::FixtureDir work2;
  auto none = makeBleedSeamGuardInsets(empty, 1, work2.path(), 100, 100, in, layout);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(work2.path() / kSeamGuardFileName));

  // A missing file and a page past the end give the same kind and the same fixed message, so
  // callers cannot tell them apart.
  auto missing = renderAIBleedTransparent(work.path() / "gone.pdf", 1, 10, 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::failed);
  EXPECT_EQ(missing.error().message, kSeamRenderFailed);
  auto pastEnd = renderAIBleedTransparent(painted, 2, 10, 10);
  ASSERT_FALSE(pastEnd);
  EXPECT_EQ(pastEnd.error().kind, ErrorKind::failed);
  EXPECT_EQ(pastEnd.error().message, kSeamRenderFailed);
}

}  // namespace
}  // namespace tarvex::pageops
