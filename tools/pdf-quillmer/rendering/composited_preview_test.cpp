/*
 * Checks the artwork test, the lookup and render path of previews, and the eviction rules of the
 * store. The first test builds PDFs in memory and asks for the verdict alone. The fixture writes
 * real files and lets a test replace the two hooks, live bytes and render, so renders can be
 * counted without an engine; the render test installs a real one. The last test drives the store
 * directly with made-up keys.
 */
#include "rendering/composited_preview.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64_text.hpp"
#include "core/services.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "rendering/page_main_image.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::ref;
using graytest::TestPdf;

// The process's rendering gate for one test.
struct InstalledRenderEngineForTest {
  // The engine is process-wide, so the destructor takes it away again even when an ASSERT leaves
  // the test early.
  InstalledRenderEngineForTest() { installRenderEngine(std::make_shared<RenderEngine>()); }
  ~InstalledRenderEngineForTest() { installRenderEngine(nullptr); }
};

// No /I entry, which the code under test reads as non-isolated.
constexpr std::string_view kGroup = "<< /S /Transparency >>";
// Two W operators and one Do, the smallest counts that pass as clipped artwork.
constexpr std::string_view kClipArt = "q 0 0 10 10 re W n 5 5 5 5 re W n /Im0 Do Q";

// Forms nested `levels` deep below the page, the innermost holding `art`.
std::string nestedForms(TestPdf& doc, int levels, std::string_view art) {
  // Built from the inside out: this form holds the artwork and each pass wraps it once, so six
  // levels take five passes.
  QPDFObjectHandle inner =
      doc.stream("<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>", std::string(art));
  for (int i = 1; i < levels; ++i) {
    // Wrappers hold a Do but no clip, so a true verdict can come from the innermost form alone.
    inner = doc.stream(fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] "
                                   "/Resources << /XObject << /F {} >> >> >>",
                                   ref(inner)),
                       "/F Do");
  }
  return fmt::format("<< /XObject << /F {} >> >>", ref(inner));
}

TEST(CompositedPreviewTest, NeedsANonIsolatedGroupAndClippedArtwork) {
  struct Case {
    std::string name;
    std::string group;
    std::string content;
    int formLevels = 0;  // the artwork sits this deep in forms instead
    bool needs;
  } const cases[] = {
      {"two clips and a paint", std::string(kGroup), std::string(kClipArt), 0, true},
      {"an isolated group", "<< /S /Transparency /I true >>", std::string(kClipArt), 0, false},
      {"no group", "", std::string(kClipArt), 0, false},
      {"a single clip", std::string(kGroup), "q 0 0 10 10 re W n /Im0 Do Q", 0, false},
      {"a shading in a compatibility section", std::string(kGroup), "BX /Sh0 sh EX", 0, true},
      {"artwork six forms down", std::string(kGroup), "/F Do", 6, true},
      {"artwork seven forms down", std::string(kGroup), "/F Do", 7, false},
  };
  // Six and seven levels sit on either side of the depth limit: the sixth form is found at depth
  // 5, the seventh would need depth 6.
  for (const Case& c : cases) {
    TestPdf doc;
    const std::string resources = c.formLevels > 0 ? nestedForms(doc, c.formLevels, kClipArt) : "";
    QPDFObjectHandle page = doc.addPage(c.content, resources);
    if (!c.group.empty()) page.replaceKey("/Group", QPDFObjectHandle::parse(c.group));
    EXPECT_EQ(pageNeedsEngineCompositedPreview(doc.pdf(), 1), c.needs) << c.name;
  }
}

class CompositedPreviews : public ::testing::Test {
 protected:
  fs::path writeGrouped(const std::string& name) {
    TestPdf doc;
    // The red fill comes before the clips, so the page centre is red for the pixel check; the two
    // clips and the Do make the content pass the artwork test.
    QPDFObjectHandle page =
        doc.addPage("q 1 0 0 rg 0 0 200 200 re f Q q 0 0 10 10 re W n 5 5 5 5 re W n /X Do Q", "");
    page.replaceKey("/Group", QPDFObjectHandle::parse(std::string(kGroup)));
    const fs::path path = dir_.file(name);
    EXPECT_TRUE(doc.write(path));
    return path;
  }
  // The hooks are copied at each call, so a test sets them first and then calls stores() again.
  CompositedPreviewStores stores() {
    return {services_.documentCaches, services_.previewContexts, services_.compositedPreviews,
            liveBytes_, renderFile_};
  }

  testing::FixtureDir dir_;
  Services services_;
  // Both hooks start empty: no page is under edit and the file is really rendered.
  std::function<std::optional<std::string>(const std::string&, int64_t)> liveBytes_;
  std::function<Result<EmbeddedPDFPageImage>(std::string_view, int64_t, int64_t)> renderFile_;
};

TEST_F(CompositedPreviews, PixelSizesAreClampedAndFailuresAreNeverKept) {
  const std::string path = writeGrouped("g.pdf").string();
  std::vector<int64_t> asked;
  bool failNext = true;
  renderFile_ = [&](std::string_view, int64_t, int64_t pixels) -> Result<EmbeddedPDFPageImage> {
    asked.push_back(pixels);
    if (failNext) {
      failNext = false;
      return fail("페이지 렌더 실패: x");
    }
    EmbeddedPDFPageImage image;
    image.found = true;
    image.dataBase64 = "AAAA";
    return image;
  };
  EXPECT_FALSE(pageCompositedPreview(stores(), path, 1, 10));
  ASSERT_TRUE(pageCompositedPreview(stores(), path, 1, 10));  // tried again
  ASSERT_TRUE(pageCompositedPreview(stores(), path, 1, 20));  // the same clamped key: kept
  ASSERT_TRUE(pageCompositedPreview(stores(), path, 1, 10000));
  // Four calls, three renders: 10 becomes 32 and fails, 10 renders at 32, 20 also becomes 32 and
  // comes from the store, 10000 becomes 8192.
  EXPECT_EQ(asked, (std::vector<int64_t>{32, 32, 8192}));
  auto none = pageCompositedPreview(stores(), path, 0, 100);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
}

TEST_F(CompositedPreviews, RendersTheFileAndTheLiveBytesOfAnEditedPage) {
  InstalledRenderEngineForTest engine;
  const std::string path = writeGrouped("render.pdf").string();
  auto image = pageCompositedPreview(stores(), path, 1, 100);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_TRUE(image->found);
  EXPECT_EQ(image->mimeType, "image/jpeg");
  EXPECT_EQ(std::max(image->width, image->height), 100);
  auto pixels = decodePageImagePixels(image->dataBase64);
  ASSERT_TRUE(pixels);
  // JPEG is lossy, so the channels are held to bounds and not to exact values.
  const uint8_t* centre = pixels->at(pixels->width / 2, pixels->height / 2);
  EXPECT_GT(centre[0], 200);  // the red fill
  EXPECT_LT(centre[1], 60);

  // A page without a group needs nothing from its file, but its live edit is always rendered.
  TestPdf plain;
  plain.addPage("0 0 1 rg 0 0 200 200 re f", "");
  const fs::path plainPath = dir_.file("plain.pdf");
  ASSERT_TRUE(plain.write(plainPath));
  auto unneeded = pageCompositedPreview(stores(), plainPath.string(), 1, 100);
  ASSERT_TRUE(unneeded);
  EXPECT_FALSE(unneeded->found);
  const std::string live = testing::fileBytes(plainPath);
  int renders = 0;
  liveBytes_ = [&](const std::string&, int64_t) -> std::optional<std::string> {
    ++renders;
    return live;
  };
  // Two equal calls must ask for the bytes twice, which shows that no stored image answers for an
  // edited page.
  for (int i = 0; i < 2; ++i) {
    auto edited = pageCompositedPreview(stores(), plainPath.string(), 1, 64);
    ASSERT_TRUE(edited && edited->found);
  }
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(services_.compositedPreviews.imageCount(), 1u);  // only the file's own render
}

TEST(CompositedPreviewStoreTest, KeepsTheMostRecentlyUsedWithinItsBudget) {
  DocumentCaches caches;
  // The budget of 10 counts base64 characters: two images of 4 make 8, a third makes 12 and pushes
  // one out.
  CompositedPreviewStore store(caches, 10);
  EmbeddedPDFPageImage image;
  image.found = true;
  image.dataBase64 = "ABCD";
  store.storeImage(caches.generation(), "/a.pdf", "/a.pdf#1#32", image);
  store.storeImage(caches.generation(), "/a.pdf", "/a.pdf#2#32", image);
  ASSERT_TRUE(store.findImage("/a.pdf#1#32"));  // now the most recent
  store.storeImage(caches.generation(), "/a.pdf", "/a.pdf#3#32", image);
  EXPECT_TRUE(store.findImage("/a.pdf#1#32"));
  // Image 2 became the least recently used once image 1 had been looked up.
  EXPECT_FALSE(store.findImage("/a.pdf#2#32"));
  EXPECT_EQ(store.imageBytes(), 8u);
  image.dataBase64.assign(50, 'A');
  store.storeImage(caches.generation(), "/a.pdf", "/a.pdf#4#32", image);
  EXPECT_EQ(store.imageCount(), 1u);  // the newest stays even alone over budget

  // A stale generation or a released file stores nothing.
  store.storeImage(caches.generation() + 1, "/a.pdf", "/a.pdf#5#32", image);
  EXPECT_FALSE(store.findImage("/a.pdf#5#32"));
  // An empty list keeps no file, so /a.pdf is released and its images go.
  caches.releaseUnused({});
  EXPECT_EQ(store.imageCount(), 0u);
  // The generation is current here, so it is the released file that keeps the verdict out.
  store.storeNeed(caches.generation(), "/a.pdf", "/a.pdf#1", true);
  EXPECT_FALSE(store.findNeed("/a.pdf#1"));
}

}  // namespace
}  // namespace tarvex::rendering
