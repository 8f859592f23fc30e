#include "core/document_cache.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/preview_context_store.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using tarvex::testing::FixtureDir;
using tarvex::testing::pageMM;
using tarvex::testing::writeFixturePdf;
using ::testing::UnorderedElementsAre;

TEST(CanonicalCachePath, SpellingsOfOneFileMeet) {
  FixtureDir dir;
  const std::string base = fs::weakly_canonical(dir.path()).string();
  fs::create_directory(dir.file("sub"));
  std::ofstream(dir.file("a.pdf")) << "x";
  fs::create_symlink(dir.file("a.pdf"), dir.file("link.pdf"));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  struct Case {
    std::string_view name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty names no file", "", ""},
      {"blanks only", " \t ", ""},
      {"surrounding blanks trimmed", "  " + base + "/a.pdf \n", base + "/a.pdf"},
      {"relative made absolute", "a.pdf", base + "/a.pdf"},
      {"dot and dot-dot resolved", base + "/sub/../sub/./../a.pdf", base + "/a.pdf"},
      {"trailing separator dropped", base + "/a.pdf/", base + "/a.pdf"},
      {"doubled separators unified", base + "//sub///x.pdf", base + "/sub/x.pdf"},
      {"letter case kept", base + "/A.PDF", base + "/A.PDF"},
      {"symbolic link resolved", base + "/link.pdf", base + "/a.pdf"},
      {"missing file cleaned lexically", base + "/none/../b.pdf", base + "/b.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalCachePath(c.in), c.out) << c.name;
  fs::current_path(cwd);

  EXPECT_EQ(cacheKeyFilePath("/d/a.pdf#3#list2"), "/d/a.pdf");
  EXPECT_EQ(cacheKeyFilePath("/d/a.pdf"), "/d/a.pdf");
}

// A cache of page keys ("path#page") standing in for the caches of later subsystems; it logs the
// calls the release makes and what the shared state looked like then.
class FakePageCache {
 public:
  FakePageCache(DocumentCaches& caches, DocumentCacheStage stage, std::string name,
                std::vector<std::string>& log)
      : caches_(caches), name_(std::move(name)), log_(log) {
    registration_ = caches.registerCache(DocumentCacheMember{
        .name = name_,
        .stage = stage,
        .listFiles =
            [this](std::vector<std::string>& out) {
              std::lock_guard lock(mu_);
              for (const auto& key : keys_) out.emplace_back(cacheKeyFilePath(key));
            },
        .dropUnkept =
            [this](const CanonicalPathSet& kept) {
              std::lock_guard lock(mu_);
              log_.push_back(name_);
              generationAtDrop = caches_.generation();
              std::erase_if(keys_, [&](const std::string& key) {
                return !kept.keeps(cacheKeyFilePath(key));
              });
            },
    });
  }
  void add(const std::string& key) {
    std::lock_guard lock(mu_);
    keys_.insert(key);
  }
  std::set<std::string> keys() {
    std::lock_guard lock(mu_);
    return keys_;
  }
  uint64_t generationAtDrop = 0;

 private:
  DocumentCaches& caches_;
  std::string name_;
  std::vector<std::string>& log_;
  std::mutex mu_;
  std::set<std::string> keys_;
  DocumentCaches::Registration registration_;
};

TEST(ReleaseUnusedDocumentCaches, DropsUnusedFilesInOrderAndBlocksThem) {
  FixtureDir dir;
  const std::string a = dir.file("a.pdf").string();
  const std::string b = dir.file("b.pdf").string();
  const std::string c = dir.file("c.pdf").string();
  DocumentCaches caches;
  std::vector<std::string> log;
  // Registered out of order: the release follows the stages, not the registration order.
  FakePageCache geometry(caches, DocumentCacheStage::visibleGeometry, "geometry", log);
  FakePageCache gray(caches, DocumentCacheStage::nearGray, "gray", log);
  FakePageCache colour(caches, DocumentCacheStage::colourModes, "colour", log);
  FakePageCache composited(caches, DocumentCacheStage::compositedPreviews, "composited", log);
  FakePageCache images(caches, DocumentCacheStage::previewStores, "images", log);
  images.add(a + "#1");
  images.add(b + "#2#list3");
  colour.add(c + "#1");
  geometry.add(a);

  // Nothing unused: only unblocks, the counter stays.
  caches.releaseUnused(std::vector<std::string>{a, b, c});
  EXPECT_EQ(caches.generation(), 0u);
  EXPECT_TRUE(log.empty());

  // Another spelling of a kept file (trailing separator, blanks) still keeps it; other letter
  // case names another file on Linux.
  EXPECT_THAT(caches.unkeptPaths(canonicalPathSet(std::vector<std::string>{" " + a + "/ ", b})),
              UnorderedElementsAre(c));
  EXPECT_THAT(caches.unkeptPaths(
                  canonicalPathSet(std::vector<std::string>{dir.file("A.pdf").string(), b, c})),
              UnorderedElementsAre(a));

  caches.releaseUnused(std::vector<std::string>{b + "/"});
  EXPECT_EQ(caches.generation(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"images", "composited", "colour", "gray", "geometry"}));
  EXPECT_EQ(geometry.generationAtDrop, 1u) << "counter moves before the drops";
  EXPECT_THAT(images.keys(), UnorderedElementsAre(b + "#2#list3"));
  EXPECT_TRUE(colour.keys().empty());
  EXPECT_TRUE(geometry.keys().empty());
  EXPECT_TRUE(caches.blocked(a));
  EXPECT_TRUE(caches.blocked(" " + c + "/"));
  EXPECT_FALSE(caches.blocked(b));
  EXPECT_FALSE(caches.blocked(""));
  EXPECT_FALSE(caches.mayStore(1, a));
  EXPECT_FALSE(caches.mayStore(0, b)) << "a reader that noted the old counter never stores";
  EXPECT_TRUE(caches.mayStore(1, b));

  // An empty list drops everything that is left and blocks it; naming one file again unblocks
  // only that file.
  caches.releaseUnused({});
  EXPECT_EQ(caches.generation(), 2u);
  EXPECT_TRUE(images.keys().empty());
  EXPECT_TRUE(caches.blocked(b));
  caches.releaseUnused(std::vector<std::string>{a});
  EXPECT_EQ(caches.generation(), 2u) << "nothing left to drop";
  EXPECT_FALSE(caches.blocked(a));
  EXPECT_TRUE(caches.blocked(b));
  EXPECT_TRUE(caches.blocked(c));
}

TEST(ReleaseUnusedDocumentCaches, LeftCacheIsNoLongerCalled) {
  DocumentCaches caches;
  std::vector<std::string> log;
  {
    FakePageCache gone(caches, DocumentCacheStage::colourModes, "gone", log);
    gone.add("/x/a.pdf#1");
  }
  caches.releaseUnused({});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(caches.generation(), 0u);
}

// A cache may join on first use while its owner holds another cache's lock that a running
// release is waiting for; joining must not wait for that release.
TEST(ReleaseUnusedDocumentCaches, JoiningNeverWaitsForARelease) {
  DocumentCaches caches;
  std::promise<void> scanning;
  std::promise<void> proceed;
  auto resume = proceed.get_future().share();
  auto busy = caches.registerCache(DocumentCacheMember{
      .name = "busy",
      .stage = DocumentCacheStage::colourModes,
      .listFiles =
          [&](std::vector<std::string>& out) {
            out.push_back("/x/busy.pdf");
            scanning.set_value();
            resume.wait();
          },
      .dropUnkept = [](const CanonicalPathSet&) {},
  });
  auto release = std::async(std::launch::async, [&] { caches.releaseUnused({}); });
  scanning.get_future().wait();
  std::vector<std::string> log;
  FakePageCache joined(caches, DocumentCacheStage::nearGray, "joined", log);
  proceed.set_value();
  release.get();
  EXPECT_TRUE(caches.blocked("/x/busy.pdf"));
}

class PreviewContextStoreTest : public ::testing::Test {
 protected:
  Result<std::shared_ptr<pdf::OpenedPdf>> parse(const fs::path& path) {
    auto lock = store.lock();
    return store.previewPDFContextLocked(lock, path.string());
  }
  std::vector<std::string> parsed;
  DocumentCaches caches;
  PreviewContextStore store{
      caches, {.afterParse = [this](std::string_view key) { parsed.emplace_back(key); }}};
  FixtureDir dir;
};

TEST_F(PreviewContextStoreTest, KeepsTwoMostRecentAndReparsesChangedFiles) {
  std::vector<std::string> files;
  for (const char* name : {"one.pdf", "two.pdf", "three.pdf"}) {
    files.push_back(dir.file(name).string());
    ASSERT_TRUE(writeFixturePdf(files.back(), {pageMM(100, 100)}));
  }
  for (const auto& file : files) ASSERT_TRUE(parse(file));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{files[1], files[2]}));
  EXPECT_EQ(parsed.size(), 3u);

  // A hit moves the document to the recent end; the padded spelling is the same key.
  auto again = parse("  " + files[1] + " ");
  ASSERT_TRUE(again);
  EXPECT_EQ(parsed.size(), 3u);
  EXPECT_EQ(store.keys(), (std::vector<std::string>{files[2], files[1]}));

  // Same size, newer modification time: parsed again and replaced.
  fs::last_write_time(files[2], fs::last_write_time(files[2]) + std::chrono::seconds(5));
  auto changed = parse(files[2]);
  ASSERT_TRUE(changed);
  EXPECT_EQ(parsed.size(), 4u);
  EXPECT_EQ(store.keys(), (std::vector<std::string>{files[1], files[2]}));

  // A released file is parsed for the caller but not kept; the kept one stays.
  caches.releaseUnused(std::vector<std::string>{files[1]});
  EXPECT_EQ(store.keys(), (std::vector<std::string>{files[1]}));
  ASSERT_TRUE(parse(files[2]));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{files[1]}));
}

TEST_F(PreviewContextStoreTest, APageCopiedOutTooOftenGetsAFreshParse) {
  const auto file = dir.file("copied.pdf").string();
  ASSERT_TRUE(writeFixturePdf(file, {pageMM(100, 100)}));
  auto first = parse(file);
  ASSERT_TRUE(first);
  const auto copied = [&](const std::shared_ptr<pdf::OpenedPdf>& document, size_t times,
                          size_t pages) {
    auto lock = store.lock();
    for (size_t i = 0; i < times; ++i) store.notePageCopiedLocked(lock, document, pages);
  };
  copied(*first, PreviewContextStore::kMinPageCopiesPerParse - 1, 1);
  ASSERT_TRUE(parse(file));
  EXPECT_EQ(parsed.size(), 1u) << "one copy short of the bound keeps the parse";

  // The bound's copy forgets it: the next caller parses afresh, the holder keeps its own.
  copied(*first, 1, 1);
  EXPECT_TRUE(store.keys().empty());
  auto second = parse(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(parsed.size(), 2u);
  EXPECT_NE(second->get(), first->get());
  EXPECT_EQ((*first)->pdf->getAllPages().size(), 1u);

  // A long file keeps its parse for an eighth of its pages; a document the store does not
  // hold (the forgotten one) changes nothing.
  copied(*second, PreviewContextStore::kMinPageCopiesPerParse, 800);
  copied(*first, 1000, 1);
  ASSERT_TRUE(parse(file));
  EXPECT_EQ(parsed.size(), 2u);
  copied(*second, 100 - PreviewContextStore::kMinPageCopiesPerParse, 800);
  EXPECT_TRUE(store.keys().empty());
}

// A file released while no tab showed it and then shown again (a tab opened from entries, an
// undo): once the page names it, its parse is kept again, so an operation's many calls parse it
// once. A parse that began before a release keeps nothing, though its file is named as used
// again before it ends.
TEST(PreviewContextStoreRelease, ANamedAgainFileIsKeptButNotFromAParseBeforeTheRelease) {
  FixtureDir dir;
  const std::string file = dir.file("shown.pdf").string();
  const std::string other = dir.file("other.pdf").string();
  ASSERT_TRUE(writeFixturePdf(file, {pageMM(100, 100), pageMM(100, 100)}));
  ASSERT_TRUE(writeFixturePdf(other, {pageMM(100, 100)}));
  DocumentCaches caches;
  std::atomic<bool> pauseNext{false};
  std::promise<void> paused;
  std::promise<void> resume;
  std::atomic<int> parses{0};
  PreviewContextStore store{caches, {.afterParse = [&](std::string_view) {
                              ++parses;
                              if (pauseNext.exchange(false)) {
                                paused.set_value();
                                resume.get_future().wait();
                              }
                            }}};
  const auto parse = [&](const std::string& path) {
    auto lock = store.lock();
    return store.previewPDFContextLocked(lock, path).has_value();
  };

  ASSERT_TRUE(parse(file));
  caches.releaseUnused({});  // its tab closed
  ASSERT_TRUE(caches.blocked(file));
  ASSERT_TRUE(parse(file));
  ASSERT_TRUE(parse(file));
  EXPECT_EQ(parses, 3) << "a released file is parsed for every caller";
  caches.releaseUnused(std::vector<std::string>{file});  // a tab shows it again
  ASSERT_TRUE(parse(file));
  ASSERT_TRUE(parse(file));
  EXPECT_EQ(parses, 4) << "the file named again was not kept";
  EXPECT_EQ(store.keys(), std::vector<std::string>{file});

  // A parse of `other` pauses while a release drops `file` and the page names `other` again.
  pauseNext = true;
  auto stale = std::async(std::launch::async, [&] { return parse(other); });
  paused.get_future().wait();
  caches.releaseUnused({});
  caches.releaseUnused(std::vector<std::string>{other});
  EXPECT_FALSE(caches.blocked(other));
  resume.set_value();
  ASSERT_TRUE(stale.get());
  EXPECT_TRUE(store.keys().empty()) << "a parse begun before the release was kept";
  ASSERT_TRUE(parse(other));
  EXPECT_EQ(store.keys(), std::vector<std::string>{other});
}

// Callers that come while a whole parse of the file runs wait for it and share its document; a
// failed parse answers its waiters its failure.
TEST(PreviewContextStoreSharing, CallersDuringAParseShareItsAnswer) {
  FixtureDir dir;
  const std::string file = dir.file("long.pdf").string();
  const std::string broken = dir.file("broken.pdf").string();
  ASSERT_TRUE(writeFixturePdf(file, {pageMM(100, 100), pageMM(100, 100)}));
  std::ofstream(broken) << "%PDF-1.7\nnot a document\n";
  DocumentCaches caches;
  std::atomic<int> parses{0};
  std::promise<void> parsing;
  std::promise<void> resume;
  const std::shared_future<void> resumed = resume.get_future().share();
  std::promise<void> joined;
  std::atomic<bool> pause{true};
  PreviewContextStore store{caches,
                            {.afterParse =
                                 [&](std::string_view) {
                                   ++parses;
                                   if (pause.exchange(false)) {
                                     parsing.set_value();
                                     resumed.wait();
                                   }
                                 },
                             .joinedParse = [&](std::string_view) { joined.set_value(); }}};
  const auto parse = [&](const std::string& path) {
    auto lock = store.lock();
    return store.previewPDFContextLocked(lock, path);
  };

  auto first = std::async(std::launch::async, [&] { return parse(file); });
  parsing.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return parse(file); });
  joined.get_future().wait();
  resume.set_value();
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(parses, 1);

  // A failure is shared as well, and never kept: the next caller tries again.
  std::promise<void> brokenParsing;
  std::promise<void> brokenResume;
  const std::shared_future<void> brokenResumed = brokenResume.get_future().share();
  std::promise<void> brokenJoined;
  std::atomic<bool> brokenPause{true};
  std::atomic<int> brokenParses{0};
  PreviewContextStore failing{caches,
                              {.afterParse =
                                   [&](std::string_view) {
                                     ++brokenParses;
                                     if (brokenPause.exchange(false)) {
                                       brokenParsing.set_value();
                                       brokenResumed.wait();
                                     }
                                   },
                               .joinedParse = [&](std::string_view) { brokenJoined.set_value(); }}};
  const auto parseBroken = [&] {
    auto lock = failing.lock();
    return failing.previewPDFContextLocked(lock, broken);
  };
  auto one = std::async(std::launch::async, parseBroken);
  brokenParsing.get_future().wait();
  auto other = std::async(std::launch::async, parseBroken);
  brokenJoined.get_future().wait();
  brokenResume.set_value();
  const auto failed = one.get();
  const auto shared = other.get();
  ASSERT_FALSE(failed);
  ASSERT_FALSE(shared);
  EXPECT_EQ(failed.error().kind, ErrorKind::damaged);
  EXPECT_EQ(failed.error().message, shared.error().message);
  EXPECT_EQ(brokenParses, 1);
}

// A caller of one of a file's first pages is served a parse of its cross-reference table alone;
// whole-file callers never see that parse, and once the whole file is parsed it serves everyone.
TEST_F(PreviewContextStoreTest, FirstPagesAreServedWithoutCheckingTheWholeTree) {
  const auto file = dir.file("long.pdf");
  ASSERT_TRUE(writeFixturePdf(file, std::vector<testing::FixturePage>(70, pageMM(100, 100))));
  const std::string key = fs::weakly_canonical(file).string();
  const auto pageParse = [&](int64_t pageNo) {
    auto lock = store.lock();
    return store.previewPDFPageContextLocked(lock, file.string(), pageNo);
  };
  const auto stored = [&] {
    auto lock = store.lock();
    return store.storedDocumentLocked(lock, file.string());
  };

  auto first = pageParse(1);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE((*first)->pdf->everCalledGetAllPages());
  EXPECT_EQ(*pageParse(64), *first) << "the same parse serves the other first pages";
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(stored(), nullptr) << "a whole-file caller is not handed the unchecked parse";

  auto past = pageParse(65);
  ASSERT_TRUE(past);
  EXPECT_NE(*past, *first);
  EXPECT_TRUE((*past)->pdf->everCalledGetAllPages());
  EXPECT_EQ((*past)->pdf->getAllPages().size(), 70u);
  EXPECT_EQ(*parse(file), *past);
  EXPECT_EQ(*pageParse(1), *past) << "the checked parse now serves the first pages too";
  EXPECT_EQ(stored(), *past);
  EXPECT_EQ(parsed, (std::vector<std::string>{key, key}));

  // Asked for a page that is not there, the whole file is parsed: pages out of range are its
  // answer to give.
  store.clear();
  auto beyond = pageParse(0);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE((*beyond)->pdf->everCalledGetAllPages());
}

TEST_F(PreviewContextStoreTest, FailuresAreReturnedAndNotKept) {
  const auto text = dir.file("text.pdf");
  std::ofstream(text) << "plain text";
  for (int round = 0; round < 2; ++round) {
    auto r = parse(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::damaged);
    EXPECT_THAT(r.error().message, ::testing::HasSubstr("PDF"));
  }
  EXPECT_EQ(parsed.size(), 2u) << "a failure is tried again";
  EXPECT_FALSE(parse(dir.file("missing.pdf")));
  EXPECT_TRUE(store.keys().empty());

  std::unique_lock<std::mutex> notHeld;
  EXPECT_FALSE(store.previewPDFContextLocked(notHeld, text.string()));
  EXPECT_FALSE(store.previewPDFPageContextLocked(notHeld, text.string(), 1));
  // The first pages' way words a failure as the whole parse does.
  const Error whole = parse(text).error();
  auto lock = store.lock();
  auto page = store.previewPDFPageContextLocked(lock, text.string(), 1);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, whole.message);
  EXPECT_EQ(page.error().kind, whole.kind);
}

}  // namespace
}  // namespace tarvex
