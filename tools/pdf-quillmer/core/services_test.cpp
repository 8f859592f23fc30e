/*
 * Exercises the stores together through one `Services` object, since sharing, release and
 * shut-down depend on how they are wired. The first two cases fill several stores for the same
 * paths, trigger one event and then ask each store what it still holds. The last case races
 * threads on a single service slot and needs no document.
 */
#include "core/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace {

TEST(Services, EachOwnsItsStoresAndShutdownLeavesNoDocumentBehind) {
  testing::FixtureDir dir;
  const auto path = dir.file("doc.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {testing::pageMM(100, 100)}));

  Services services;
  {
    // Let go at the end of the block, because the geometry read that follows may take this same
    // lock.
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
  // The file is read afresh, as closing emptied the store; the closed flag then keeps the result
  // out, so it lives only as long as its callers hold it.
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ((*late)->dims.size(), 1u);
  EXPECT_FALSE(services.visibleInfo.holds(path.string()));
  EXPECT_TRUE(services.previewContexts.keys().empty());
  services.shutdown();  // again: nothing happens
}

// The release takes the page pictures of every file the page no longer names, whichever store
// holds them, and nothing of the files it names (in any spelling of their path).
TEST(Services, AReleaseDropsThePagePicturesOfUnusedFilesOnly) {
  testing::FixtureDir dir;
  const std::string kept = dir.file("kept.pdf").string();
  const std::string gone = dir.file("gone.pdf").string();
  Services services;
  EmbeddedPDFPageImage image;
  image.found = true;
  image.dataBase64 = "AAAA";
  {
    // Page images have no lock of their own, so the document store's lock is held and passed to
    // each call.
    auto held = services.previewContexts.lock();
    for (const std::string& path : {kept, gone}) {
      services.pageImages.storeLocked(held, mainPageImageKey(path, 1), image);
      services.pageImages.storeLocked(held, listPageImageKey(path, 1, 160), image);
      // An empty set still counts as an entry, which lets the lookups below tell a kept file from
      // a dropped one.
      services.pageImages.storeThumbnailsLocked(held, path, {});
    }
  }
  for (const std::string& path : {kept, gone}) {
    // Read just before storing: no release comes in between, so the answers are current and get
    // kept.
    const uint64_t now = services.documentCaches.generation();
    services.compositedPreviews.storeNeed(now, path, CompositedPreviewStore::needKey(path, 1),
                                          true);
    services.compositedPreviews.storeImage(now, path, CompositedPreviewStore::imageKey(path, 1, 64),
                                           image);
  }
  const uint64_t before = services.documentCaches.generation();
  // The added spaces and trailing slash must still match the plain path under which the pictures
  // were stored.
  services.documentCaches.releaseUnused(std::vector<std::string>{" " + kept + "/ "});
  // The counter moves once per release; a geometry read that began earlier compares it and does
  // not store its answer.
  EXPECT_EQ(services.documentCaches.generation(), before + 1);
  EXPECT_TRUE(services.documentCaches.blocked(gone));
  EXPECT_FALSE(services.documentCaches.blocked(kept));
  auto held = services.previewContexts.lock();
  // Four picture keys were stored, two for each file; only the kept file's pair remains.
  EXPECT_EQ(services.pageImages.keysLocked(held),
            (std::vector<std::string>{mainPageImageKey(kept, 1), listPageImageKey(kept, 1, 160)}));
  EXPECT_TRUE(services.pageImages.findThumbnailsLocked(held, kept));
  EXPECT_FALSE(services.pageImages.findThumbnailsLocked(held, gone));
  EXPECT_TRUE(services.compositedPreviews.findNeed(CompositedPreviewStore::needKey(kept, 1)));
  EXPECT_FALSE(services.compositedPreviews.findNeed(CompositedPreviewStore::needKey(gone, 1)));
  EXPECT_EQ(services.compositedPreviews.imageCount(), 1u);
}

// Installers that race agree on one service, made once; it stays when a later installer comes.
TEST(Services, AServiceIsInstalledOnceWhoeverAsksFirst) {
  class Engine final : public RenderEngineService {
   public:
    void warmUp() override {}
    void shutDown() override {}
  };
  Services services;
  EXPECT_EQ(services.renderEngine.get(), nullptr);
  std::atomic<int> made = 0;
  // Runs while the slot's lock is held, so it must not call `get` or `install` on the same slot.
  const auto make = [&]() -> std::unique_ptr<RenderEngineService> {
    ++made;
    return std::make_unique<Engine>();
  };
  // Sized before the threads start: each writes through a reference to its own element, so the
  // vector must not grow meanwhile.
  std::vector<RenderEngineService*> installed(8, nullptr);
  {
    // The threads are joined when this vector is destroyed at the end of the block, so every
    // answer is written before the checks read it.
    std::vector<std::jthread> installers;
    for (auto& answer : installed) {
      installers.emplace_back([&] { answer = &services.renderEngine.install(make); });
    }
  }
  EXPECT_EQ(made.load(), 1);
  for (RenderEngineService* answer : installed) EXPECT_EQ(answer, services.renderEngine.get());
  EXPECT_EQ(&services.renderEngine.install(make), installed[0]);
  EXPECT_EQ(made.load(), 1);
}

}  // namespace
}  // namespace tarvex
