#include "rendering/rendering_operations.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "rendering/preview_file_server_handler.hpp"
#include "rendering/render_engine.hpp"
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

TEST(OpenPDFPreviewURL, ServesTheViewerCopyNamedByTheHook) {
  testing::FixtureDir dir;
  const auto original = dir.file("original.pdf");
  const auto copy = dir.file("viewer-copy.pdf");
  std::ofstream(original) << "original";
  std::ofstream(copy) << "repaired";
  App app;
  std::string asked;
  app.hooks.ensureViewerFontFile = [&](const std::string& p) {
    asked = p;
    return copy.string();
  };
  auto url = OpenPDFPreviewURL(app, original.string());
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(asked, original.string());
  EXPECT_EQ(bodyOf(servePDFPreview(previewTokensOf(app), {"GET", *url, {}}).body), "repaired");

  app.hooks.ensureViewerFontFile = nullptr;
  auto plain = OpenPDFPreviewURL(app, original.string());
  ASSERT_TRUE(plain);
  EXPECT_EQ(bodyOf(servePDFPreview(previewTokensOf(app), {"GET", *plain, {}}).body), "original");
}

TEST(RenderEngineHooks, WarmUpAndShutDownTheInstalledEngine) {
  const auto notReady = withRenderEngine([](RenderSession&) { return ok(); });
  ASSERT_FALSE(notReady);
  EXPECT_EQ(notReady.error().message, "렌더링 엔진이 준비되지 않았습니다");

  App app;
  installRenderEngineHooks(app.hooks);
  ASSERT_TRUE(app.hooks.warmupRenderEngine);
  ASSERT_TRUE(app.hooks.shutdownRenderEngine);
  app.hooks.warmupRenderEngine();  // nothing installed: nothing to warm
  {
    InstalledEngine installed;
    app.hooks.warmupRenderEngine();
    EXPECT_TRUE(withRenderEngine([](RenderSession&) { return ok(); }).has_value());
    app.hooks.shutdownRenderEngine();
    auto refused = withRenderEngine([](RenderSession&) { return ok(); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "렌더링 엔진이 종료되어 새 작업을 받지 않습니다");
  }
  EXPECT_FALSE(installedRenderEngine());
}

}  // namespace
}  // namespace tarvex::rendering
