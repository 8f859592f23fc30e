#include "rendering/near_gray.hpp"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/services.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/rendering_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

struct Pixel {
  uint8_t r, g, b, a;
};

Bitmap rgbaOf(const std::vector<Pixel>& pixels) {
  Bitmap image{.width = static_cast<int>(pixels.size()),
               .height = 1,
               .stride = static_cast<int>(pixels.size()) * 4,
               .format = PixelFormat::rgba};
  for (const Pixel& p : pixels) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
  return image;
}

TEST(ImageIsNearGray, JudgesOpaquePixelsByTheirSpread) {
  struct Case {
    const char* name;
    std::vector<Pixel> pixels;
    int tolerance;
    bool gray;
  };
  const std::vector<Case> cases = {
      {"spread 8 at tolerance 8", {{100, 108, 104, 255}, {50, 50, 58, 255}}, 8, true},
      {"spread 8 at tolerance 7", {{100, 108, 104, 255}, {50, 50, 58, 255}}, 7, false},
      {"all transparent", {{255, 0, 0, 0}, {0, 0, 255, 127}}, 8, false},
      {"a colour pixel under half opaque is skipped", {{255, 0, 0, 127}, {9, 9, 9, 128}}, 1, true},
      {"tolerance 0 reads as 1", {{10, 11, 10, 255}}, 0, true},
      {"tolerance 25 reads as 20", {{10, 31, 10, 255}}, 25, false},
  };
  for (const auto& c : cases) {
    const Bitmap image = rgbaOf(c.pixels);
    EXPECT_EQ(imageIsNearGray(&image, c.tolerance), c.gray) << c.name;
  }
  EXPECT_FALSE(imageIsNearGray(nullptr, 8));
}

class NearGrayPages : public ::testing::Test {
 protected:
  void SetUp() override { installRenderEngine(std::make_shared<RenderEngine>()); }
  void TearDown() override { installRenderEngine(nullptr); }
};

TEST_F(NearGrayPages, TellsGrayFromColourAndSharesClampedEntries) {
  testing::FixtureDir dir;
  const auto path = dir.file("pages.pdf");
  auto page = [](std::string content) {
    auto p = testing::pageMM(50, 50);
    p.content = std::move(content);
    return p;
  };
  ASSERT_TRUE(testing::writeFixturePdf(
      path, {page("0.4 0.4 0.4 rg 0 0 200 200 re f"), page("1 0 0 rg 0 0 200 200 re f"),
             page("% paints nothing\n")}));
  App app;
  const auto ask = [&](int64_t pageNo, int64_t tolerance) {
    return IsPDFPageNearGray(app, path.string(), pageNo, tolerance);
  };
  EXPECT_EQ(ask(1, 8).value_or(false), true);
  EXPECT_EQ(ask(2, 8).value_or(true), false);
  // A page that paints nothing has no opaque pixel: it is not gray.
  EXPECT_EQ(ask(3, 8).value_or(true), false);
  const size_t before = app.services().nearGray.size();
  ASSERT_TRUE(ask(1, 25));
  ASSERT_TRUE(ask(1, 20));
  EXPECT_EQ(app.services().nearGray.size(), before + 1);

  for (int64_t bad : {0, 4}) {
    auto refused = ask(bad, 8);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "페이지 번호가 범위를 벗어났습니다");
  }
  auto missing = IsPDFPageNearGray(app, dir.file("gone.pdf").string(), 1, 8);
  EXPECT_FALSE(missing);
  std::ofstream(dir.file("broken.pdf")) << "%PDF-1.4 nothing here";
  auto broken = IsPDFPageNearGray(app, dir.file("broken.pdf").string(), 1, 8);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("PDF 열기 실패: ")) << broken.error().message;
}

}  // namespace
}  // namespace tarvex::rendering
