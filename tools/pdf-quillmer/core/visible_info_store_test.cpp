#include "core/visible_info_store.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using tarvex::testing::FixtureDir;
using tarvex::testing::pageMM;
using tarvex::testing::writeFixturePdf;
using ::testing::Contains;
using ::testing::Not;

// A gate a paused reader waits at until the test opens it.
class Gate {
 public:
  void open() { opened_.set_value(); }
  void wait() { waiter_.wait(); }

 private:
  std::promise<void> opened_;
  std::shared_future<void> waiter_ = opened_.get_future().share();
};

// One store with its own registry and parsed-document store; hooks count reads and parses and
// can pause the first read of `pausedKey` between its read and its store.
struct Harness {
  explicit Harness(std::string pausedKey = {}) : paused(std::move(pausedKey)) {}

  std::string paused;
  Gate resume;
  std::promise<void> readDone;
  std::promise<void> waiting;
  std::atomic<bool> waited{false};
  std::atomic<int> reads{0};
  std::atomic<int> parses{0};
  std::atomic<int> walks{0};
  std::atomic<int> directReads{0};
  DocumentCaches caches;
  PreviewContextStore preview{caches, {.afterParse = [this](std::string_view) { ++parses; }}};
  VisibleInfoStore store{caches,
                         preview,
                         {.afterRead =
                              [this](std::string_view key) {
                                if (++reads == 1 && key == paused) {
                                  readDone.set_value();
                                  resume.wait();
                                }
                              },
                          .beforeWait =
                              [this](std::string_view) {
                                if (!waited.exchange(true)) waiting.set_value();
                              },
                          .beforeWalk = [this](std::string_view) { ++walks; },
                          .beforeDirectRead = [this](std::string_view) { ++directReads; }}};
};

TEST(FileVisibleInfo, ServesStoredGeometryUntilTheFileChanges) {
  FixtureDir dir;
  const std::string path = dir.file("doc.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, {pageMM(210, 297), pageMM(100, 50)}));
  Harness h;
  auto stamp = readFileStamp(path);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(h.store.storedVisibleInfo(path, *stamp), nullptr) << "a peek never reads";
  EXPECT_EQ(h.reads, 0);
  auto first = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)->size, static_cast<int64_t>(fs::file_size(path)));
  auto second = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get()) << "served from the store";
  EXPECT_EQ(h.reads, 1);
  EXPECT_EQ(h.store.storedVisibleInfo(path, *stamp), *first);

  // A newer modification time alone makes the next request read again.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
  auto touched = readFileStamp(path);
  ASSERT_TRUE(touched);
  EXPECT_EQ(h.store.storedVisibleInfo(path, *touched), nullptr) << "stored for the old stamp";
  ASSERT_TRUE(h.store.fileVisibleInfo(path));
  EXPECT_EQ(h.reads, 2);

  // Replaced by a file of another size: read again, new sizes.
  ASSERT_TRUE(writeFixturePdf(path, {pageMM(100, 100), pageMM(100, 100), pageMM(50, 50)}));
  auto replaced = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(h.reads, 3);
  EXPECT_EQ((*replaced)->dims.size(), 3u);

  // Geometry reads keep no parsed document: a large file would hold tens of megabytes.
  EXPECT_EQ(h.walks, 3);
  EXPECT_EQ(h.parses, 0);
  EXPECT_TRUE(h.preview.keys().empty());

  // A document the previews keep parsed is not read through qpdf's page list under previewMu:
  // the file's page dictionaries are read straight, and nothing is parsed again.
  {
    auto lock = h.preview.lock();
    ASSERT_TRUE(h.preview.previewPDFContextLocked(lock, path));
  }
  h.store.invalidateVisibleFileInfo(path);
  EXPECT_FALSE(h.store.holds(path));
  auto fromParsed = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(fromParsed);
  EXPECT_EQ((*fromParsed)->dims, (*replaced)->dims);
  EXPECT_EQ(h.reads, 4);
  EXPECT_EQ(h.walks, 4);
  EXPECT_EQ(h.parses, 1);
}

// A file the straight reader leaves to qpdf (here one whose startxref points nowhere, which qpdf
// repairs) is read straight once: the whole read after its first pages goes to qpdf at once.
// Once the file changes, it is tried straight again.
TEST(FileVisibleInfo, AFileTheDirectReaderLeftToQpdfGoesThereAtOnce) {
  FixtureDir dir;
  const std::string path = dir.file("doc.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, {pageMM(210, 297), pageMM(100, 50)}));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = bytes.rfind("startxref\n") + 10;
  bytes.replace(at, bytes.find('\n', at) - at, "1");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  Harness h;
  auto first = h.store.leadingVisibleInfo(path);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->info->dims.size(), 2u);
  EXPECT_EQ(h.directReads, 1);
  auto whole = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ((*whole)->dims, first->info->dims);
  EXPECT_EQ(h.directReads, 1) << "the whole read tried the straight reader again";

  ASSERT_TRUE(writeFixturePdf(path, {pageMM(100, 100), pageMM(100, 100), pageMM(50, 50)}));
  auto changed = h.store.fileVisibleInfo(path);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ((*changed)->dims.size(), 3u);
  EXPECT_EQ(h.directReads, 2);
}

// Two tasks ask for the same new file: one read, both get its answer exactly, success or failure.
TEST(FileVisibleInfo, OneReadPerFileSharedByEveryAsker) {
  FixtureDir dir;
  const std::string good = dir.file("good.pdf").string();
  const std::string bad = dir.file("bad.pdf").string();
  ASSERT_TRUE(writeFixturePdf(good, {pageMM(210, 297)}));
  std::ofstream(bad) << "%PDF-1.7 but nothing after it";
  for (const std::string& path : {good, bad}) {
    SCOPED_TRACE(path);
    Harness h(path);
    auto firstAsker = std::async(std::launch::async, [&] { return h.store.fileVisibleInfo(path); });
    h.readDone.get_future().wait();
    auto secondAsker =
        std::async(std::launch::async, [&] { return h.store.fileVisibleInfo(path); });
    h.waiting.get_future().wait();  // the second asker waits for the first read
    h.resume.open();
    auto a = firstAsker.get();
    auto b = secondAsker.get();
    EXPECT_EQ(h.reads, 1);
    EXPECT_EQ(h.walks, 1);
    // A file the walk cannot read gets one full parse, which reports its fault.
    EXPECT_EQ(h.parses, path == bad ? 1 : 0);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
      EXPECT_EQ(a->get(), b->get());
      EXPECT_EQ((*a)->dims.size(), 1u);
    } else {
      EXPECT_EQ(a.error().message, b.error().message);
      EXPECT_THAT(a.error().message, ::testing::HasSubstr("PDF 페이지 크기 확인 실패: "));
    }
  }
}

// A file whose open or parse takes long (a stalled network mount) holds up no other file: the
// shared parsed-document lock is not held while a file is opened and parsed.
TEST(FileVisibleInfo, ASlowParseDoesNotHoldUpOtherFiles) {
  FixtureDir dir;
  const std::string slow = dir.file("slow.pdf").string();
  const std::string quick = dir.file("quick.pdf").string();
  ASSERT_TRUE(writeFixturePdf(slow, {pageMM(210, 297)}));
  ASSERT_TRUE(writeFixturePdf(quick, {pageMM(100, 50)}));
  Gate resume;
  std::promise<void> parsing;
  std::once_flag paused;
  // The slow file stalls in whichever read reaches it first: the page-tree walk, or the full
  // parse when the walk leaves the file to it.
  auto stall = [&](std::string_view key) {
    if (key != slow) return;
    std::call_once(paused, [&] {
      parsing.set_value();
      resume.wait();
    });
  };
  DocumentCaches caches;
  PreviewContextStore preview{caches, {.afterParse = stall}};
  VisibleInfoStore store{caches, preview, {.beforeWalk = stall}};
  auto stuck = std::async(std::launch::async, [&] { return store.fileVisibleInfo(slow); });
  parsing.get_future().wait();
  auto other = std::async(std::launch::async, [&] { return store.fileVisibleInfo(quick); });
  const bool answered = other.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  resume.open();
  EXPECT_TRUE(answered) << "another file waited for the slow one";
  auto sizes = other.get();
  ASSERT_TRUE(sizes) << sizes.error().message;
  EXPECT_EQ((*sizes)->dims.size(), 1u);
  EXPECT_TRUE(stuck.get());
}

// A read that began before a release of its file returns its sizes but stores nothing, even when
// no other cache holds the file any more; once the page names the file again it is kept.
TEST(FileVisibleInfo, ReadRacingAReleaseStoresNothing) {
  FixtureDir dir;
  const std::string path = dir.file("doc.pdf").string();
  const std::string other1 = dir.file("other1.pdf").string();
  const std::string other2 = dir.file("other2.pdf").string();
  for (const auto& p : {path, other1, other2}) ASSERT_TRUE(writeFixturePdf(p, {pageMM(100, 200)}));

  struct Case {
    std::string_view name;
    bool evictParsedDocument;  // the read is then the only holder of the file
  } cases[] = {{"parsed document still stored", false}, {"only the read in flight", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(path);
    {
      // The previews parsed the file; the geometry read takes their document.
      auto lock = h.preview.lock();
      ASSERT_TRUE(h.preview.previewPDFContextLocked(lock, path));
    }
    auto reader = std::async(std::launch::async, [&] { return h.store.fileVisibleInfo(path); });
    h.readDone.get_future().wait();
    std::vector<std::string> inUse;
    if (c.evictParsedDocument) {
      auto lock = h.preview.lock();
      ASSERT_TRUE(h.preview.previewPDFContextLocked(lock, other1));
      ASSERT_TRUE(h.preview.previewPDFContextLocked(lock, other2));
      inUse = {other1, other2};
    }
    if (c.evictParsedDocument) {
      ASSERT_THAT(h.preview.keys(), Not(Contains(path)));
    } else {
      ASSERT_THAT(h.preview.keys(), Contains(path));
    }
    h.caches.releaseUnused(inUse);
    EXPECT_EQ(h.caches.generation(), 1u);
    h.resume.open();
    auto info = reader.get();
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_NEAR((*info)->dims.at(0).height, 200 * 72 / 25.4, 1e-3);
    EXPECT_FALSE(h.store.holds(path));
    EXPECT_THAT(h.preview.keys(), Not(Contains(path)));

    // Asked again while still released: read, answered, not kept.
    ASSERT_TRUE(h.store.fileVisibleInfo(path));
    EXPECT_FALSE(h.store.holds(path));
    EXPECT_EQ(h.reads, 2);

    // Named as used again: the next read is kept.
    h.caches.releaseUnused(std::vector<std::string>{path});
    ASSERT_TRUE(h.store.fileVisibleInfo(path));
    EXPECT_TRUE(h.store.holds(path));
    EXPECT_EQ(h.reads, 3);
  }
}

// A new import of a released file unblocks it at once, but a read that began before the release
// still stores nothing: what the release dropped does not come back from a stale read.
TEST(FileVisibleInfo, AnImportAfterAReleaseUnblocksWithoutKeepingAStaleRead) {
  FixtureDir dir;
  const std::string path = dir.file("doc.pdf").string();
  ASSERT_TRUE(writeFixturePdf(path, {pageMM(100, 200)}));
  Harness h(path);
  auto stale = std::async(std::launch::async, [&] { return h.store.fileVisibleInfo(path); });
  h.readDone.get_future().wait();
  h.caches.releaseUnused({});  // its tab closed
  ASSERT_TRUE(h.caches.blocked(path));
  h.caches.unblock(" " + path + "/");  // opened again, under another spelling
  EXPECT_FALSE(h.caches.blocked(path));
  h.resume.open();
  ASSERT_TRUE(stale.get());
  EXPECT_FALSE(h.store.holds(path));

  ASSERT_TRUE(h.store.fileVisibleInfo(path));
  EXPECT_TRUE(h.store.holds(path));
  EXPECT_EQ(h.reads, 2);
}

TEST(FileVisibleInfo, ManyTasksAtOnceOverSeveralFiles) {
  FixtureDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.file("f" + std::to_string(i) + ".pdf").string());
    ASSERT_TRUE(
        writeFixturePdf(files.back(), std::vector(static_cast<size_t>(i + 1), pageMM(100, 100))));
  }
  Harness h;
  std::atomic<int> wrong{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const size_t i = static_cast<size_t>((t + round) % 4);
        if (round % 7 == 3) h.caches.releaseUnused(std::vector<std::string>{files[i]});
        auto info = h.store.fileVisibleInfo(files[i]);
        if (!info || (*info)->dims.size() != i + 1) ++wrong;
      }
    });
  }
  for (auto& task : tasks) task.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tarvex
