#include "core/services.hpp"

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace {

TEST(Services, EachOwnsItsStoresAndShutdownLeavesNoDocumentBehind) {
  testing::FixtureDir dir;
  const auto path = dir.file("doc.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {testing::pageMM(100, 100)}));

  Services services;
  {
    auto lock = services.previewContexts.lock();
    ASSERT_TRUE(services.previewContexts.previewPDFContextLocked(lock, path.string()));
  }
  ASSERT_TRUE(services.visibleInfo.fileVisibleInfo(path.string()));
  EXPECT_TRUE(services.visibleInfo.holds(path.string()));
  EXPECT_EQ(services.previewContexts.keys().size(), 1u);
  {
    Services other;
    EXPECT_FALSE(other.visibleInfo.holds(path.string())) << "no case sees another's documents";
  }

  services.shutdown();
  EXPECT_FALSE(services.visibleInfo.holds(path.string()));
  EXPECT_TRUE(services.previewContexts.keys().empty());
  // A request that outlives the shut-down is answered but keeps nothing.
  auto late = services.visibleInfo.fileVisibleInfo(path.string());
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ((*late)->dims.size(), 1u);
  EXPECT_FALSE(services.visibleInfo.holds(path.string()));
  EXPECT_TRUE(services.previewContexts.keys().empty());
  services.shutdown();  // again: nothing happens
}

}  // namespace
}  // namespace tarvex
