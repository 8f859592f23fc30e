// The AI bleed from layout to sheet: fitting a returned picture, the mask, edge alignment and
// colour harmonisation on small pictures, and whole pages through the bleed operation against
// a fake image service on the loopback interface.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "ai/ai_bleed_canvas.hpp"
#include "ai/ai_bleed_edges.hpp"
#include "ai/ai_bleed_sheet.hpp"
#include "ai/ai_fake_service.hpp"
#include "base/base64_text.hpp"
#include "base/units.hpp"
#include "pageops/page_bleed.hpp"
#include "pageops/page_bleed_ai_seam.hpp"
#include "pageops/pageops_test_support.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using documents::RgbaImage;
using nlohmann::json;
using pageops::PixelRect;
using testing::FakeService;
using testing::pngOf;

// The product is computed in `size_t`, and the step of 4 visits one RGBA pixel at a time.
RgbaImage filled(int w, int h, std::array<uint8_t, 4> rgba) {
  RgbaImage image{static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                  std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    std::copy(rgba.begin(), rgba.end(), &image.pixels[i]);
  return image;
}

// Points at the pixel's four bytes, so [3] is its alpha. The coordinates are not checked and must
// lie inside the image, which must outlive the pointer.
const uint8_t* at(const RgbaImage& image, int x, int y) {
  return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
}

// Each case gives a provider and a returned size, with the content rectangle expected in that
// picture's own pixels or nothing when the size must be refused.
TEST(AIBleedFit, KeepsMapsOrRefusesAReturnedPicture) {
  // Canvas, content and page in this order. For a reply of 1264 px the factor is 1264 / 1536 =
  // 0.823, which takes the content's 50 to 41 and 1486 to 1223.
  const aiBleedLayout wide{{0, 0, 1536, 1024}, {50, 0, 1486, 1024}, {64, 14, 1472, 1010}};
  struct Case {
    const char* provider;
    uint32_t w, h;
    std::optional<PixelRect> content;  // nothing: refused
  };
  // The same 1264 x 848 is mapped for Gemini and refused for the empty provider, and OpenAI is
  // refused for a single missing pixel. The square reply shows that Gemini's tolerance does not
  // extend to another shape.
  const std::vector<Case> cases = {
      {"", 1536, 1024, PixelRect{50, 0, 1486, 1024}},
      {"openai", 1535, 1024, std::nullopt},
      {"gemini", 1264, 848, PixelRect{41, 0, 1223, 848}},
      {"gemini-pro", 1024, 1024, std::nullopt},
      {"", 1264, 848, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    auto fitted = fitAIBleedResultLayout(c.provider, c.w, c.h, wide);
    if (!c.content) {
      ASSERT_FALSE(fitted);
      EXPECT_EQ(fitted.error().kind, ErrorKind::failed);
      EXPECT_EQ(fitted.error().message, kAIResultShapeRefused);
      continue;
    }
    ASSERT_TRUE(fitted);
    // The canvas takes the size of the reply, not the size that was asked for.
    EXPECT_EQ(fitted->canvas, (PixelRect{0, 0, static_cast<int>(c.w), static_cast<int>(c.h)}));
    EXPECT_EQ(fitted->content, *c.content);
  }
}

// The mask's alpha is 255 over the protected centre and 0 where the service may paint. The probes
// sit on both sides of the border, so a shift of one pixel fails the test.
TEST(AIBleedMask, ProtectsThePageCentreFiveMillimetresIn) {
  const auto a4 = pageops::makeAIBleedLayoutInsets(210, 297, {3, 3, 3, 3});
  // The probe positions below are counted from this rectangle, so the test stops here if the
  // layout differs.
  ASSERT_EQ(a4.page, (PixelRect{14, 64, 1010, 1472}));
  const RgbaImage mask = makeAIBleedMask(210, 297, a4);
  const int midY = 700;
  // The page is 996 px for 210 mm, about 4.74 px per mm, so 5 mm is 23.7 px and rounds to 24.
  // Column 14 + 23 is still open and 14 + 24 is the first protected one.
  EXPECT_EQ(at(mask, 14 + 23, midY)[3], 0);
  EXPECT_EQ(at(mask, 14 + 24, midY)[3], 255);
  // On the right the end is exclusive: 1010 - 24 = 986 is already open, so 985 is the last
  // protected column.
  EXPECT_EQ(at(mask, 1010 - 25, midY)[3], 255);
  EXPECT_EQ(at(mask, 1010 - 24, midY)[3], 0);
  EXPECT_EQ(at(mask, 500, 64 + 23)[3], 0);
  EXPECT_EQ(at(mask, 500, 64 + 24)[3], 255);

  // Taking 5 mm from both sides of a 10 mm page leaves no centre, so the mask must be zero in
  // every byte, colour included.
  const auto narrow = pageops::makeAIBleedLayoutInsets(10, 297, {3, 3, 3, 3});
  const RgbaImage none = makeAIBleedMask(10, 297, narrow);
  EXPECT_TRUE(std::ranges::all_of(none.pixels, [](uint8_t b) { return b == 0; }));
}

// A canvas of 400 x 500 px with a 300 x 400 px page of 60 x 80 mm at (50, 50).
const aiBleedLayout kSmall{{0, 0, 400, 500}, {20, 20, 380, 480}, {50, 50, 350, 450}};

// Horizontal stripes, 6 px dark and 6 px light, with the first stripe starting at `phase`.
uint8_t stripe(int y, int phase) {
  // Adding 1200, an even number of 6 px stripes, keeps the dividend positive for rows above the
  // phase without changing the pattern. For example, stripe(200, 0) is 1400 / 6 = 233, odd and
  // therefore light.
  return ((y - phase + 1200) / 6) % 2 == 0 ? 30 : 220;
}

// The page and the painting share one stripe pattern, three pixels apart, so the expected shift is
// known exactly. The same inputs then check the shifting itself and the two cases in which no side
// may move.
TEST(AIBleedAlignment, LinesUpStripesPaintedThreePixelsLow) {
  rendering::Bitmap page{300, 400, 300 * 4, rendering::PixelFormat::rgba,
                         std::vector<uint8_t>(300 * 400 * 4)};
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 300; ++x) {
      uint8_t* px = page.pixels.data() + (static_cast<size_t>(y) * 300 + x) * 4;
      // Row y of the page render lies at canvas row y + 50, so the pattern is taken at the canvas
      // position and the two pictures can be compared directly.
      px[0] = px[1] = px[2] = stripe(y + 50, 0);
      px[3] = 255;
    }
  }
  RgbaImage painted = filled(400, 500, {0, 0, 0, 255});
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t* px = &painted.pixels[(static_cast<size_t>(y) * 400 + x) * 4];
      px[0] = px[1] = px[2] = stripe(y, 3);  // the page's stripes 3 px lower
    }
  }
  // The rectangle is the page of `kSmall`, and 300 px for 60 mm makes 5 px per mm in both
  // directions.
  const SideOffsets offsets = matchAIBleedEdges(page, painted, 50, 50, 350, 450, 60, 80);
  // The order is left, top, right, bottom. The stripes cross the left and right edges, which get
  // dy = 3, meaning that pixels are read from 3 px lower. They run parallel to the top and bottom,
  // which stay at zero.
  EXPECT_EQ(offsets, (SideOffsets{{{0, 3}, {0, 0}, {0, 3}, {0, 0}}}));

  const RgbaImage shifted = shiftAIBleed(painted, kSmall, offsets);
  // Column 30 lies in the left bleed, 20 px outside the page. Unshifted, row 200 would be dark
  // (1397 / 6 = 232, even); reading row 203 makes it light like the page.
  EXPECT_EQ(at(shifted, 30, 200)[0], at(painted, 30, 203)[0]) << "the left bleed from 3 px lower";
  EXPECT_EQ(at(shifted, 30, 200)[0], stripe(200, 0)) << "which continues the page's stripe";
  // 10 px beyond the left edge and 10 px beyond the top one: half of each side's shift.
  EXPECT_EQ(at(shifted, 40, 40)[0], at(painted, 40, 42)[0]);
  EXPECT_EQ(at(shifted, 100, 100)[0], at(painted, 100, 100)[0]) << "the page is not moved";

  // A picture that already continues the page keeps every side where it is.
  RgbaImage exact = painted;
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t* px = &exact.pixels[(static_cast<size_t>(y) * 400 + x) * 4];
      px[0] = px[1] = px[2] = stripe(y, 0);
    }
  }
  // Default offsets are zero, so this demands that no side moves when the stripes already meet.
  EXPECT_EQ(matchAIBleedEdges(page, exact, 50, 50, 350, 450, 60, 80), SideOffsets{});
  // A flat page has nothing to line up.
  std::fill(page.pixels.begin(), page.pixels.end(), 255);
  // Filling every byte with 255 makes the render opaque white. The painting still has stripes, so
  // the zero result comes from the page having none.
  EXPECT_EQ(matchAIBleedEdges(page, painted, 50, 50, 350, 450, 60, 80), SideOffsets{});
}

// Uses flat colours, so the step between page and painting is the same along the whole edge and
// the corrected bleed has one expected value everywhere.
TEST(AIBleedHarmonisation, SpreadsTheMeasuredColourStepOverTheBleed) {
  rendering::Bitmap page{300, 400, 300 * 4, rendering::PixelFormat::rgba,
                         std::vector<uint8_t>(300 * 400 * 4)};
  for (size_t i = 0; i < page.pixels.size(); i += 4) {
    page.pixels[i] = 120, page.pixels[i + 1] = 130, page.pixels[i + 2] = 140,
    page.pixels[i + 3] = 255;
  }
  // Only red differs, 110 against the page's 120. Green must therefore come out unchanged while
  // red rises by 10.
  const RgbaImage tooDark = filled(400, 500, {110, 130, 140, 255});
  const RgbaImage out = harmonizeAIBleedWith(page, tooDark, kSmall);
  // The result is cut to the content: 380 - 20 = 360 wide and 480 - 20 = 460 high.
  ASSERT_EQ(out.width, 360u);
  ASSERT_EQ(out.height, 460u);
  // In the result's coordinates the page covers 30 to 329 across and 30 to 429 down. The points
  // are two opposite corners, the column just left of the page, and one spot each above and below
  // it.
  for (auto [x, y] : {std::pair{0, 0}, {29, 200}, {359, 459}, {200, 5}, {200, 440}}) {
    EXPECT_EQ(at(out, x, y)[0], 120) << x << "," << y;
    EXPECT_EQ(at(out, x, y)[1], 130);
  }
  EXPECT_EQ(at(out, 100, 100)[0], 110) << "the page's own pixels stay";

  // Corrections stop at 255, and a step past 60 is not measured: nothing changes then.
  const RgbaImage bright = filled(400, 500, {250, 60, 140, 255});
  std::fill(page.pixels.begin(), page.pixels.end(), 255);
  const RgbaImage untouched = harmonizeAIBleedWith(page, bright, kSmall);
  // Red alone would be within the limit; that it stays at 250 shows that a step too large in one
  // channel drops the measurement for the others too.
  EXPECT_EQ(at(untouched, 0, 0)[0], 250);
  EXPECT_EQ(at(untouched, 0, 0)[1], 60);
}

// Composing renders the source page, so a render engine is installed before each test and taken
// out after it, which keeps tests from sharing one.
class AIBleedSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
  }
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  // An A4 page with a blue band along its left edge and dark stripes across it.
  fs::path a4(pageops::testing::OpsFixture& f) {
    ::tarvex::testing::FixturePage page;
    // The fills are painted in order, each over the last. The 596 x 842 base slightly exceeds A4's
    // 595.28 x 841.89 pt, so colour reaches every edge and gives the bleed something to match.
    page.content =
        "0.9 0.8 0.2 rg 0 0 596 842 re f 0 0 1 rg 0 0 30 842 re f "
        "0.1 0.1 0.1 rg 0 400 596 20 re f";
    return f.write("a4.pdf", {page});
  }

  // The config's callbacks write here, so a test can check which stages and usage reports
  // occurred, or that none did.
  std::vector<std::string> stages;
  std::vector<pageops::AIBleedUsage> usages;
  // The callbacks capture the fixture, so the returned config must not be used after the test has
  // ended.
  aiBleedConfig openAIConfig() {
    aiBleedConfig c;
    c.provider = "openai";
    c.key = "sk-test-key-000111222333";
    c.model = "gpt-image-2";
    c.quality = "high";
    c.timeout = 60s;
    c.onStage = [this](std::string_view s) { stages.emplace_back(s); };
    c.onUsage = [this](const pageops::AIBleedUsage& u) { usages.push_back(u); };
    return c;
  }
};

// Composes directly from a flat blue picture of canvas size, without any service, so the order and
// geometry of the places can be checked alone.
TEST_F(AIBleedSheetTest, ComposesTheOverlaySheetInItsOrderAndTheFullSheetAlone) {
  pageops::testing::OpsFixture f;
  const fs::path source = a4(f);
  const pageops::BleedInsets insets{3, 3, 3, 3};
  const auto layout = pageops::makeAIBleedLayoutInsets(210, 297, insets);
  const RgbaImage painted = filled(1024, 1536, {0, 0, 255, 255});
  auto sheet = composeAIBleedConfiguredSheet(source, 1, "overlay", f.sources.path(), painted, 210,
                                             297, insets, layout);
  ASSERT_TRUE(sheet) << sheet.error().message;
  // 216 x 303 mm, the page with 3 mm on each side, converted at 72 / 25.4 pt per mm.
  EXPECT_NEAR(sheet->wpt, 612.2835, 1e-4);
  EXPECT_NEAR(sheet->hpt, 858.8976, 1e-4);
  const std::string background = (f.sources.path() / kAIBackgroundFileName).string();
  // Four strips and the page are certain; the seam guard is optional and makes a sixth.
  ASSERT_GE(sheet->places.size(), 5u);
  const double b = units::mmToPt(3);
  // Top, bottom, left, right, in the order the places are added. The first two have the sheet's
  // full width and the others only the page's height.
  const std::vector<std::array<double, 4>> strips = {
      {0, 0, sheet->wpt, b},
      {0, b + units::mmToPt(297), sheet->wpt, b},
      {0, b, b, units::mmToPt(297)},
      {b + units::mmToPt(210), b, b, units::mmToPt(297)}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& p = sheet->places[i];
    EXPECT_EQ(p.path, background);
    EXPECT_TRUE(p.hasClip);
    EXPECT_NEAR(p.clipX, strips[i][0], 1e-9);
    EXPECT_NEAR(p.clipY, strips[i][1], 1e-9);
    EXPECT_NEAR(p.clipW, strips[i][2], 1e-9);
    EXPECT_NEAR(p.clipH, strips[i][3], 1e-9);
  }
  // The page must be the last place so that it covers the strips and the guard. Its origin is 3
  // mm, or 8.5039 pt, from the sheet's corner.
  const auto& page = sheet->places.back();
  EXPECT_EQ(page.path, source.string());
  EXPECT_NEAR(page.x, 8.5039, 1e-4);
  EXPECT_NEAR(page.y, 8.5039, 1e-4);
  EXPECT_NEAR(page.w, 595.2756, 1e-4);
  EXPECT_NEAR(page.h, 841.8898, 1e-4);
  // Index 4 is the slot after the strips and before the page.
  if (sheet->places.size() == 6) {
    EXPECT_EQ(sheet->places[4].path, (f.sources.path() / pageops::kSeamGuardFileName).string());
  }
  {
    // The block closes the PDF before the next composition writes to the same file name in the
    // same directory.
    QPDF pdf;
    pdf.processFile(background.c_str());
    ASSERT_EQ(pdf.getAllPages().size(), 1u);
  }

  const pageops::BleedInsets sidesOnly{3, 0, 3, 0};
  auto sides = composeAIBleedConfiguredSheet(source, 1, "overlay", f.sources.path(), painted, 210,
                                             297, sidesOnly,
                                             pageops::makeAIBleedLayoutInsets(210, 297, sidesOnly));
  ASSERT_TRUE(sides);
  EXPECT_NEAR(sides->places[0].clipX, 0, 1e-9)
      << "the left strip comes first without top and bottom";
  // The left strip and the top strip both begin at x = 0, so only the width, 3 mm instead of the
  // full sheet, tells them apart.
  EXPECT_NEAR(sides->places[0].clipW, b, 1e-9);

  // In this mode the source page is not placed at all, so a single place without a clip is the
  // whole sheet.
  auto full = composeAIBleedConfiguredSheet(source, 1, "full", f.sources.path(), painted, 210, 297,
                                            insets, layout);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->places.size(), 1u);
  EXPECT_EQ(full->places[0].path, background);
  EXPECT_FALSE(full->places[0].hasClip);
}

// The page's 10 mm side falls below 32 px on the canvas, and the build must give up before
// anything is rendered or sent.
TEST_F(AIBleedSheetTest, APageTooNarrowOnTheCanvasSendsNothing) {
  FakeService service;
  pageops::testing::OpsFixture f;
  ::tarvex::testing::FixturePage page = ::tarvex::testing::pageMM(10, 500);
  const fs::path source = f.write("narrow.pdf", {page});
  pageops::AIBleedSheetRequest request{
      {source.string(), 1, 10, 500}, f.sources.path(), 10, 500, {3, 3, 3, 3}, {}, openAIConfig()};
  auto sheet =
      buildAIBleedConfiguredSheet(AIImageClient(CancelToken{}, service.endpoints()), request);
  ASSERT_FALSE(sheet);
  ASSERT_TRUE(sheet.error().info);
  EXPECT_EQ(sheet.error().info->category, "processing");
  // The user's message travels in the details, while the category names only the step that failed.
  EXPECT_NE(sheet.error().info->details.find(kAIAspectUnsuitable), std::string::npos);
  // The fake service records what it receives, so an empty list proves that no request left; the
  // callbacks must have stayed silent as well.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(stages.empty());
  EXPECT_TRUE(usages.empty());
}

// The bleed operation with the service plugged in, over a fake whose answer the test sets.
struct BleedRun {
  // The fixture and the service are held by reference and must outlive the run.
  pageops::testing::OpsFixture& f;
  FakeService& service;
  // Handed to the image client in `run`; cancelling it from the test ends a request that is still
  // waiting.
  CancelToken shutdown;
  std::vector<json> events;
  // Guards `events` while the operation reports its progress.
  std::mutex eventsMu;

  // Goes through the public bleed operation, so settings, request, composing and the final commit
  // are all exercised.
  Result<pageops::PageBleedResult> run(const fs::path& source, const std::string& provider) {
    AISettingsPlaces places;
    places.settingsFile = f.sources.path() / "config" / "ai-connections.dat";
    places.programDir = f.sources.path();
    // Keys and the model come from this function instead of the machine's environment; any other
    // name reads as unset.
    places.environment = [provider](const std::string& name) -> std::optional<std::string> {
      if (name == "OPENAI_API_KEY") return "sk-test-key-000111222333";
      if (name == "GEMINI_API_KEY") return "AIzaTestKey0123456789";
      if (name == "OPENAI_IMAGE_MODEL") return "gpt-image-2";
      return std::nullopt;
    };
    AIBleedService ai(places, AIImageClient(shutdown, service.endpoints()));
    // `services` holds a plain pointer to `ai`, so both have to live until the operation returns.
    pageops::BleedServices services{&ai, [this](std::string_view, const json& payload) {
                                      std::lock_guard lock(eventsMu);
                                      events.push_back(payload);
                                    }};
    pageops::PageBleedOptions options;
    options.method = "ai";
    options.bleedMM = 3;
    options.aiProvider = provider;
    return pageops::addPageBleedWithOptions(f.ctx, services, pageops::testing::itemOf(source),
                                            options);
  }
};

TEST_F(AIBleedSheetTest, PaintsAnA4PageIntoATrimmedSheet) {
  pageops::testing::OpsFixture f;
  const fs::path source = a4(f);
  FakeService service;
  // The reply has exactly the canvas size of a portrait A4 page, as OpenAI's answer is refused in
  // any other.
  service.answerJson(200, {{"data", {{{"b64_json", encodeBase64(pngOf(1024, 1536))}}}}});
  BleedRun run{f, service, {}, {}, {}};
  auto result = run.run(source, "openai");
  ASSERT_TRUE(result) << result.error().message;
  // A failed AI step still yields a result, with the failure inside it, so a value alone does not
  // prove success.
  ASSERT_FALSE(result->aiError) << result->error;
  EXPECT_NEAR(result->page.widthMM, 216, 0.01);
  EXPECT_NEAR(result->page.heightMM, 303, 0.01);
  ASSERT_TRUE(result->aiUsage);
  EXPECT_EQ(result->aiUsage->status, "unknown") << "the reply gave no usage";
  // Waiting, received and composing, each once; the count is asserted first because the lines
  // below index the list.
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[0],
            (json{{"phase", "waiting"}, {"provider", "openai"}, {"model", "gpt-image-2"}}));
  EXPECT_EQ(run.events[1]["phase"], "received");
  EXPECT_EQ(run.events[2]["phase"], "composing");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests.front();
  EXPECT_EQ(sent.get_file_value("size").content, "1024x1536");
  auto input = documents::decodeImageBytes(sent.get_file_value("image").content);
  ASSERT_TRUE(input);
  // Byte 3 is the alpha of the canvas's top-left pixel, which lies outside the page. The next
  // check reads column 500 of row 700, inside the page, where the input must be opaque.
  EXPECT_EQ(input->pixels[3], 0) << "the bleed is sent transparent";
  EXPECT_EQ(input->pixels[(static_cast<size_t>(700) * 1024 + 500) * 4 + 3], 255);

  EXPECT_TRUE(::tarvex::testing::checkWithQpdfTool(result->page.filePath));
  QPDF pdf;
  pdf.processFile(result->page.filePath.c_str());
  auto pageObject = pdf.getAllPages().front();
  // The box is left, bottom, right, top. Its width must be the original 210 mm and its left edge
  // must lie 3 mm into the enlarged sheet.
  auto trim = pageObject.getKey("/TrimBox").getArrayAsVector();
  ASSERT_EQ(trim.size(), 4u);
  EXPECT_NEAR(trim[2].getNumericValue() - trim[0].getNumericValue(), units::mmToPt(210), 0.01);
  EXPECT_NEAR(trim[0].getNumericValue(), units::mmToPt(3), 0.01);
  auto media = pageObject.getKey("/MediaBox").getArrayAsVector();
  EXPECT_NEAR(media[3].getNumericValue() - media[1].getNumericValue(), 858.8976, 0.01);
}

// The service is made to hang, which leaves the bleed waiting mid-request. The test then renders
// from its own thread and finally cancels, timing both.
TEST_F(AIBleedSheetTest, RendersGoOnWhileTheServiceIsWaitedForAndShutDownEndsTheWait) {
  pageops::testing::OpsFixture f;
  const fs::path source = a4(f);
  FakeService service;
  service.answer([&service](const httplib::Request&, httplib::Response& res) {
    service.stall();
    res.set_content("{}", "application/json");
  });
  BleedRun run{f, service, {}, {}, {}};
  std::optional<Result<pageops::PageBleedResult>> result;
  // The worker thread writes `result`, and the test reads it only after the join. The loop below
  // waits until the request has arrived, so the timing starts during the wait.
  std::thread bleed([&] { result = run.run(source, "gemini"); });
  while (service.requests().empty()) std::this_thread::sleep_for(5ms);

  const auto start = std::chrono::steady_clock::now();
  // Renders pass through the shared gate, so this would be held up if the bleed kept its job
  // during the request.
  auto render = pageops::renderAIBleedTransparent(source, 1, 100, 141);
  EXPECT_TRUE(render) << "no render job is held while the service is waited for";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  const auto quit = std::chrono::steady_clock::now();
  run.shutdown.cancel();
  bleed.join();
  // The wait has to end through the cancellation and not by running into the request's own
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - quit, 1s);
  // Cancelling also gives a result with a value; the failure is in `aiError`, and the empty file
  // path shows that no page was made.
  ASSERT_TRUE(result && *result);
  ASSERT_TRUE((*result)->aiError);
  EXPECT_EQ((*result)->aiError->category, "cancelled");
  EXPECT_EQ((*result)->aiError->provider, "gemini");
  EXPECT_TRUE((*result)->page.filePath.empty());
  EXPECT_TRUE(f.tracked.empty()) << "nothing is committed";
  EXPECT_TRUE(f.strayTempEntries().empty());
}

}  // namespace
}  // namespace tarvex::ai
