/*
 * Runs page import end to end: small PDFs with solid fills are written, their pages imported
 * through a `JoinImporter`, the templates drawn and the output rendered. The fill serves as
 * identity, so a wrong page, source or layer shows up as a wrong colour. Failures come either from
 * the importer's step hook, which can break a chosen step on a healthy file, or from real damage
 * to the file's bytes. User files and companions live in separate folders, so several cases list
 * both to see what an import left behind.
 */
#include "pageimport/join_import.hpp"

#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/temp_dir.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/saved_layers.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fx = tarvex::testing;
using testing::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// Page i of the book fills its 100 x 100 pt with colour i.
const char* const kPageColors[] = {"1 0 0", "0 1 0", "0 0 1", "1 1 0"};
// Kept in the order of `kPageColors`, since cases look up the expected fill by page number minus
// one: page 3 reads entry 2, blue.
const Rgb kRenderedColors[] = {kRed, kGreen, kBlue, Rgb{255, 255, 0}};

// The rectangle covers the whole media box, so any sampled part of a correctly imported page has
// the one colour.
fx::FixturePage coloredPage(const char* rgb) {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 100, 100};
  page.content = std::string(rgb) + " rg 0 0 100 100 re f\n";
  return page;
}

Status writeBook(const fs::path& path, std::vector<const char*> colors) {
  std::vector<fx::FixturePage> pages;
  for (const char* c : colors) pages.push_back(coloredPage(c));
  return fx::writeFixturePdf(path, pages);
}

// The directory iterator promises no order, so callers compare the count or look at a single
// entry, not at a sequence.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Replaces page 1's content stream by raw (already encoded) bytes under `filter`.
void replaceRawContent(const fs::path& path, const std::string& raw, const char* filter) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFObjectHandle page = pdf.getAllPages().front();
  QPDFObjectHandle contents = page.getKey("/Contents");
  // qpdf takes the data as already encoded under the given filter and does not check it, which is
  // what lets a case store bytes that contradict their filter.
  contents.replaceStreamData(raw, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
  // qpdf reads objects from the source lazily while the writer runs, so writing straight onto
  // `path` would destroy the input halfway. The copy goes beside it and is renamed over it once
  // complete.
  const fs::path temp = path.string() + ".tmp";
  QPDFWriter writer(pdf, temp.c_str());
  // Without these two settings the writer could decode or recompress streams, and the planted
  // bytes have to reach the file as they are.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  fs::rename(temp, path);
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the compressed length, so the resize
  // below must follow this call to cut off the unused tail.
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Draws the templates side by side, 100 pt each, and renders the result.
Result<testing::RenderedPage> drawAndRender(PageWriter& writer, const std::vector<int>& ids,
                                            const fs::path& out) {
  // The page is as wide as all templates together and template i starts at 100 * i: with two, the
  // second covers x from 100 to 200, which is where callers sample it.
  writer.addPage(100.0 * static_cast<double>(ids.size()), 100);
  for (size_t i = 0; i < ids.size(); ++i) {
    writer.useTemplate(ids[i], TopLeftRect{100.0 * static_cast<double>(i), 0, 100, 100});
  }
  if (auto st = writer.write(out); !st) return std::unexpected(st.error());
  // The structure is checked before rendering, because a renderer may tolerate a malformed file
  // and hide the fault.
  if (auto st = fx::checkWithQpdfTool(out); !st) return std::unexpected(st.error());
  return testing::renderPage(out);
}

// The set is captured by value, since the returned function outlives this call's argument.
std::function<Status(ImportStep)> failing(std::set<ImportStep> steps) {
  return [steps](ImportStep step) -> Status {
    if (!steps.contains(step)) return ok();
    // Indexed by the enum's value, so the names must follow the order of `ImportStep`:
    // `vectorCopy` has value 4 and gives "injected vectorCopy".
    static const char* const kNames[] = {"direct",       "extract",    "compatCopy",
                                         "compatImport", "vectorCopy", "vectorImport"};
    return fail(std::string("injected ") + kNames[static_cast<int>(step)]);
  };
}

// Each row forces a set of steps to fail and states where the chain must end. With `direct` and
// `compatCopy` failing for page 3, the extract is made, the compatibility copy fails, and the
// re-encoded copy gives the template, leaving one .vector-fix.pdf file.
TEST(RobustImport, FallbacksRunInOrderAndTheFinalErrorNamesTheStep) {
  using S = ImportStep;
  struct Case {
    const char* name;
    int pageNo;
    std::set<ImportStep> failures;
    const char* error;  // nullptr: a template is expected
    bool rewritten;
    const char* keptCompanion;  // suffix of the one file left in the work folder, or ""
  };
  // The expected errors name the first failure and the step that ended the chain, not those
  // between: in the last row `compatImport` fails too but is absent from the message.
  const Case cases[] = {
      {"direct", 1, {}, nullptr, false, ""},
      {"compatibility copy", 1, {S::direct}, nullptr, false, ".compat.pdf"},
      {"re-encoded copy", 1, {S::direct, S::compatImport}, nullptr, true, ".vector-fix.pdf"},
      {"re-encoded after a failed copy",
       1,
       {S::direct, S::compatCopy},
       nullptr,
       true,
       ".vector-fix.pdf"},
      {"extract then copy", 3, {S::direct}, nullptr, false, ".compat.pdf"},
      {"extract then re-encoded", 3, {S::direct, S::compatCopy}, nullptr, true, ".vector-fix.pdf"},
      {"extract fails",
       3,
       {S::direct, S::extract},
       "표지 가져오기 실패: injected direct (페이지 추출도 실패: injected extract)",
       false,
       ""},
      {"rewrite fails",
       1,
       {S::direct, S::compatImport, S::vectorCopy},
       "표지 가져오기 실패: injected direct (벡터 호환 재작성도 실패: injected vectorCopy)",
       false,
       ""},
      {"last import fails",
       2,
       {S::direct, S::compatImport, S::vectorImport},
       "표지 가져오기 실패: injected direct (벡터 호환본도 실패: injected vectorImport)",
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh folders for each row, so a file left by one cannot satisfy or spoil the listing of the
    // next.
    fx::FixtureDir dir;
    const fs::path book = dir.file("book.pdf");
    ASSERT_TRUE(writeBook(book, {kPageColors[0], kPageColors[1], kPageColors[2]}));
    const std::string before = *pdf::readFileBytes(book);
    auto work = TempDir::create("pdf-merge-test-");
    ASSERT_TRUE(work);

    JoinImporter importer = newJoinImporter(JoinImportOptions{.stepHook = failing(c.failures)});
    PageWriter writer;
    auto imported = importPageForJoinWithFallbackPage(importer, writer, book.string(), c.pageNo, "",
                                                      *work, 35, 35, "표지");
    // Checked ahead of the error branch, so the source must stay untouched in failing rows as
    // well.
    EXPECT_EQ(*pdf::readFileBytes(book), before);
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);  // nothing beside the user's file
    const std::vector<std::string> left = filesIn(work->path());
    if (c.error != nullptr) {
      ASSERT_FALSE(imported);
      EXPECT_EQ(imported.error().kind, ErrorKind::failed);
      EXPECT_EQ(imported.error().message, c.error);
      // A chain that gave no template must also have removed every companion it wrote.
      EXPECT_TRUE(left.empty());
      continue;
    }
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->rewritten, c.rewritten);
    if (std::string_view(c.keptCompanion).empty()) {
      EXPECT_TRUE(left.empty());
    } else {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left[0].ends_with(c.keptCompanion)) << left[0];
      // For a page above 1 the companion is made from the one-page extract, whose name carries the
      // page number; for page 1 it is made from the source itself. The only row for page 2 expects
      // an error, so p3 is the one number needed here.
      EXPECT_TRUE(left[0].starts_with(c.pageNo > 1 ? "book-p3-" : "book.pdf-")) << left[0];
      // The companion that gave the template is the last file read and has to stay listed, because
      // the layer configuration works from the listed sources.
      EXPECT_EQ(importer.sourcePaths().back(), (work->path() / left[0]).string());
    }
    auto page = drawAndRender(writer, {imported->templateId}, dir.file("out.pdf"));
    ASSERT_TRUE(page) << page.error().message;
    // Sampling starts 2 pt inside the edges and accepts 98 percent, so blended border pixels do
    // not decide the result.
    EXPECT_GT(page->share(2, 2, 98, 98, kRenderedColors[c.pageNo - 1]), 0.98);
  }
}

// Two sources named book.pdf in different folders, both needing the fallback for page 4:
// each import must end with its own page 4.
TEST(RobustImport, SourcesSharingABaseNameNeverShareACompanion) {
  fx::FixtureDir dir;
  fs::create_directories(dir.file("a"));
  fs::create_directories(dir.file("b"));
  const fs::path first = dir.file("a") / "book.pdf";
  const fs::path second = dir.file("b") / "book.pdf";
  // Pages 1 to 3 are white in both books, so a wrong page number shows as white and a mixed-up
  // source as the other book's colour.
  ASSERT_TRUE(writeBook(first, {"1 1 1", "1 1 1", "1 1 1", kPageColors[0]}));
  ASSERT_TRUE(writeBook(second, {"1 1 1", "1 1 1", "1 1 1", kPageColors[2]}));
  auto work = TempDir::create("pdf-merge-test-");
  ASSERT_TRUE(work);
  // The first round ends at the compatibility copy, the second at the re-encoded one. Both use the
  // same work folder, so the second also runs beside the first round's companions.
  for (auto failures : {std::set<ImportStep>{ImportStep::direct},
                        std::set<ImportStep>{ImportStep::direct, ImportStep::compatImport}}) {
    // A new importer each round, since one that remembers its answers would return the first
    // round's templates without running the steps.
    JoinImporter importer = newJoinImporter(JoinImportOptions{.stepHook = failing(failures)});
    PageWriter writer;
    auto a =
        importPageForJoinWithFallbackPage(importer, writer, first.string(), 4, "", *work, 0, 0, "");
    auto b = importPageForJoinWithFallbackPage(importer, writer, second.string(), 4, "", *work, 0,
                                               0, "");
    ASSERT_TRUE(a && b);
    auto page = drawAndRender(writer, {a->templateId, b->templateId}, dir.file("out.pdf"));
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_GT(page->share(2, 2, 98, 98, kRed), 0.98);
    EXPECT_GT(page->share(102, 2, 198, 98, kBlue), 0.98);
  }
  // The output went to the parent folder, so each source folder must still hold just its own book.
  EXPECT_EQ(filesIn(dir.file("a")).size(), 1u);
  EXPECT_EQ(filesIn(dir.file("b")).size(), 1u);
}

// The damage here is in the file itself and no step is injected, so the chain has to find the
// failure on its own.
TEST(RobustImport, DamagedSourcesEitherImportOrFailNamingTheStep) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    size_t limit;
    const char* errorPart;  // nullptr: a template is expected
  };
  const Case cases[] = {
      {"broken cross-reference offsets",
       [](const fs::path& p) {
         std::string bytes = *pdf::readFileBytes(p);
         // The last "startxref" is the one a reader starts from. Adding 10 skips its nine letters
         // and the line break, so the digits up to the next line break are replaced with an offset
         // that does not lead to the table.
         const size_t at = bytes.rfind("startxref");
         bytes.replace(at + 10, bytes.find('\n', at + 10) - (at + 10), "999999");
         ASSERT_TRUE(replaceFileContents(p, bytes));
       },
       pdf::kMaxDecodedStreamBytes, nullptr},
      {"undecodable content",
       [](const fs::path& p) { replaceRawContent(p, "this is not deflate data", "/FlateDecode"); },
       pdf::kMaxDecodedStreamBytes, "(벡터 호환 재작성도 실패: 페이지 콘텐츠 읽기 실패: "},
      {"content past the limit",
       [](const fs::path& p) {
         // 4 MiB of spaces deflate to a few kilobytes while the row's limit is 1 MiB, so only the
         // decoded size can cause the refusal.
         replaceRawContent(p, deflate(std::string(4 << 20, ' ')), "/FlateDecode");
       },
       size_t{1} << 20, "(벡터 호환 재작성도 실패: 페이지 콘텐츠 읽기 실패: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::FixtureDir dir;
    const fs::path book = dir.file("book.pdf");
    ASSERT_TRUE(writeBook(book, {kPageColors[1]}));
    c.damage(book);
    // Read after the damage: the import must leave even a broken source byte for byte as it found
    // it.
    const std::string before = *pdf::readFileBytes(book);
    auto work = TempDir::create("pdf-merge-test-");
    ASSERT_TRUE(work);
    JoinImporter importer = newJoinImporter(JoinImportOptions{.maxDecodedStreamBytes = c.limit});
    PageWriter writer;
    auto imported =
        importPageForJoinWithFallbackPage(importer, writer, book.string(), 1, "", *work, 0, 0, "");
    EXPECT_EQ(*pdf::readFileBytes(book), before);
    if (c.errorPart == nullptr) {
      ASSERT_TRUE(imported) << imported.error().message;
      auto page = drawAndRender(writer, {imported->templateId}, dir.file("out.pdf"));
      ASSERT_TRUE(page) << page.error().message;
      EXPECT_GT(page->share(2, 2, 98, 98, kGreen), 0.98);
      continue;
    }
    ASSERT_FALSE(imported);
    const std::string& message = imported.error().message;
    // The empty label falls back to the default word. Finding the text at position 0 makes this a
    // prefix check.
    EXPECT_EQ(message.rfind("페이지 가져오기 실패: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.errorPart), std::string::npos) << message;
    EXPECT_TRUE(filesIn(work->path()).empty());
    if (c.limit != pdf::kMaxDecodedStreamBytes) {
      // The same file within the default limit: it was the limit that refused it.
      JoinImporter roomy = newJoinImporter();
      EXPECT_TRUE(importPageForJoin(roomy, writer, book.string(), ""));
    }
  }
}

TEST(JoinImporter, OddResourcesImportAndRender) {
  struct Case {
    const char* name;
    fx::FixturePage page;
  };
  fx::FixturePage bare = coloredPage(kPageColors[2]);
  bare.noResources = true;
  fx::FixturePage cyclic = coloredPage(kPageColors[2]);
  // The form draws a square and then itself: a cycle through its own resources.
  cyclic.forms = {fx::FixtureForm{"Fm1", "0 0 1 rg 0 0 100 100 re f /Fm1 Do", {0, 0, 100, 100}}};
  // The page paints nothing itself, so blue can only come from the form. The form fills its square
  // before calling itself, so the colour is there however early the recursion is cut.
  cyclic.content = "/Fm1 Do\n";
  const Case cases[] = {{"no resources at all", bare}, {"form drawing itself", cyclic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::FixtureDir dir;
    const fs::path src = dir.file("src.pdf");
    ASSERT_TRUE(fx::writeFixturePdf(src, {c.page}));
    JoinImporter importer = newJoinImporter();
    PageWriter writer;
    auto id = importPageForJoin(importer, writer, src.string(), "");
    ASSERT_TRUE(id) << id.error().message;
    auto page = drawAndRender(writer, {*id}, dir.file("out.pdf"));
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_GT(page->share(2, 2, 98, 98, kBlue), 0.98);
  }
}

// The pages have a 100 pt media box and a crop box from 10 to 60, so the template width, 100 or
// 50, tells which box was used.
TEST(JoinImporter, ReadsEachFileOnceAndDefaultsToTheMediaBox) {
  fx::FixtureDir dir;
  const fs::path book = dir.file("book.pdf");
  fx::FixturePage cropped = coloredPage(kPageColors[0]);
  cropped.cropBox = fx::Box{10, 10, 60, 60};
  ASSERT_TRUE(fx::writeFixturePdf(book, {cropped, cropped, cropped}));
  JoinImporter importer = newJoinImporter();
  PageWriter writer;
  auto first = importPageForJoinPage(importer, writer, book.string(), 3, "");
  auto again = importPageForJoinPage(importer, writer, book.string(), 3, "/MediaBox");
  auto crop = importPageForJoinPage(importer, writer, book.string(), 2, "/CropBox");
  ASSERT_TRUE(first && again && crop);
  // An empty box means "/MediaBox", so both calls ask for the same page and box and must share one
  // template.
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(importer.sourcePaths(), std::vector<std::string>{book.string()});
  EXPECT_DOUBLE_EQ(writer.templateSize(*first)->widthPt, 100);
  EXPECT_DOUBLE_EQ(writer.templateSize(*crop)->widthPt, 50);

  auto missing = importPageForJoin(importer, writer, dir.file("gone.pdf").string(), "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  EXPECT_NE(missing.error().message.find("gone.pdf"), std::string::npos);
  EXPECT_FALSE(importPageForJoinPage(importer, writer, book.string(), 4, ""));
}

// A page of 100 x 100 pt filled with `rgb` under the layer of its /Properties name MC0.
fx::FixturePage layeredPage(const char* rgb) {
  fx::FixturePage page = coloredPage(rgb);
  // `coloredPage` ends its content with a line break, which keeps EMC a separate operator.
  page.content = "/OC /MC0 BDC " + page.content + "EMC\n";
  page.layerProperties = {{"MC0", 0}};
  return page;
}

// What happens to the entries of one folder while it is watched: opens and renames onto them,
// counted by name from the kernel's file events.
class FolderEvents {
 public:
  // Non-blocking, so reading an empty queue returns at once instead of hanging the test.
  explicit FolderEvents(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_MOVED_TO);
  }
  // The object owns the descriptor; a copy would close it a second time.
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;
  ~FolderEvents() {
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return fd_ >= 0; }

  // "open" and "moved" counts of `name` since the last call.
  std::map<std::string, int> of(const std::string& name) {
    // Both keys exist from the start, so a caller can compare the whole map even when nothing
    // happened.
    std::map<std::string, int> counts{{"open", 0}, {"moved", 0}};
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    // Reads until the queue is empty. Events of other names are consumed and dropped too, so
    // asking for one name loses the pending events of the rest.
    for (ssize_t n; (n = read(fd_, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        // An event on the folder itself carries no name and has length 0.
        if (event->len > 0 && name == event->name) {
          if (event->mask & IN_OPEN) ++counts["open"];
          if (event->mask & IN_MOVED_TO) ++counts["moved"];
        }
        // Records vary in size: the fixed header is followed by `len` bytes of name including
        // padding.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return counts;
  }

 private:
  int fd_;
};

// Two sources whose layers are alike in every key, one hidden, and a third whose layer its
// catalog does not list. Each template keeps its own source's layer with that source's state,
// however it was imported: a companion's copy is taken back to its origin's layer when the
// importer read the origin, else it stays a layer of its own as the companion configures it.
// The configuration is written before the one write, from the documents in memory: the sources
// are gone by then, and the output is neither opened again nor replaced a second time.
TEST(ImportedLayers, EachTemplateKeepsItsOwnSourcesLayerWrittenOnce) {
  struct Case {
    const char* name;
    int failDirectFrom;  // the direct import fails from this call on (1-based); 0: never
    const char* configuration;
    std::vector<std::string> pageLayers;
  };
  // The number after # tells layers of equal name apart. The first two rows expect the same
  // result, since a companion's layer returns to its origin's; in the third, b.pdf is never read,
  // so its two companions each bring a Cut of their own.
  const Case cases[] = {
      {"every page as it is",
       0,
       "OCGs Cut#0 Cut#1 Extra#2; ON Cut#1 Extra#2; OFF Cut#0; Order Cut#0 Cut#1 Extra#2",
       {"MC0=Cut#0", "MC0=Cut#1", "MC0=Cut#1", "MC0=Extra#2"}},
      {"a page of a read source through a companion",
       3,
       "OCGs Cut#0 Cut#1 Extra#2; ON Cut#1 Extra#2; OFF Cut#0; Order Cut#0 Cut#1 Extra#2",
       {"MC0=Cut#0", "MC0=Cut#1", "MC0=Cut#1", "MC0=Extra#2"}},
      {"companions of a source never read",
       2,
       // The one-page extract behind the second companion wrote a panel order of its own, the
       // sources none: its layer still takes its place after theirs.
       "OCGs Cut#0 Cut#1 Cut#2 Extra#3; ON Cut#1 Cut#2 Extra#3; OFF Cut#0; "
       "Order Cut#0 Cut#1 Cut#2 Extra#3",
       {"MC0=Cut#0", "MC0=Cut#1", "MC0=Cut#2", "MC0=Extra#3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::FixtureDir dir;
    fx::FixtureOptions hidden;
    hidden.layers = fx::FixtureLayers{.layers = {{.name = "Cut"}}, .off = {0}};
    fx::FixtureOptions shown;
    shown.layers = fx::FixtureLayers{.layers = {{.name = "Cut"}}};
    fx::FixtureOptions unlisted;
    unlisted.layers = fx::FixtureLayers{.layers = {{.name = "Extra"}}, .writeCatalog = false};
    const fs::path a = dir.file("a.pdf");
    const fs::path b = dir.file("b.pdf");
    const fs::path extra = dir.file("extra.pdf");
    ASSERT_TRUE(fx::writeFixturePdf(a, {layeredPage(kPageColors[0])}, hidden));
    ASSERT_TRUE(
        fx::writeFixturePdf(b, {layeredPage(kPageColors[2]), layeredPage(kPageColors[1])}, shown));
    ASSERT_TRUE(fx::writeFixturePdf(extra, {layeredPage(kPageColors[3])}, unlisted));
    auto work = TempDir::create("pdf-merge-test-");
    ASSERT_TRUE(work);

    int directCalls = 0;
    JoinImporter importer =
        newJoinImporter(JoinImportOptions{.stepHook = [&](ImportStep step) -> Status {
          if (step != ImportStep::direct) return ok();
          ++directCalls;
          // Direct calls are numbered in page order. From 3 on, only page 2 of b.pdf is diverted;
          // from 2 on, both its pages are. The fourth call, for extra.pdf, goes through in every
          // row.
          if (c.failDirectFrom > 0 && directCalls >= c.failDirectFrom && directCalls < 4) {
            return fail("injected direct");
          }
          return ok();
        }});
    PageWriter writer;
    const std::pair<fs::path, int> pages[] = {{a, 1}, {b, 1}, {b, 2}, {extra, 1}};
    for (const auto& [path, pageNo] : pages) {
      auto imported = importPageForJoinWithFallbackPage(importer, writer, path.string(), pageNo, "",
                                                        *work, 0, 0, "");
      ASSERT_TRUE(imported) << imported.error().message;
      writer.addPage(100, 100);
      writer.useTemplate(imported->templateId, TopLeftRect{0, 0, 100, 100});
    }
    // With the sources gone, layer states and stream data can only come from what the importer
    // holds in memory.
    for (const fs::path& source : {a, b, extra}) fs::remove(source);

    const fs::path out = dir.file("out.pdf");
    // The watch starts after the fixtures are written and removed, so the close below is the first
    // thing that can touch out.pdf under it.
    FolderEvents events(dir.path());
    ASSERT_TRUE(events.watching());
    ASSERT_TRUE(closeImportedPDF(importer, writer, out));
    // One move and no open means the file was completed under another name and renamed into place.
    // This has to be read before the checks below, which open the output themselves.
    EXPECT_EQ(events.of("out.pdf"), (std::map<std::string, int>{{"open", 0}, {"moved", 1}}));

    EXPECT_TRUE(fx::checkWithQpdfTool(out));
    fx::SavedLayers layers(out);
    EXPECT_EQ(layers.configuration(), c.configuration);
    EXPECT_EQ(layers.pageReferences(), c.pageLayers);
    // The hidden layer's red is not drawn; the shown layers' blue, green and yellow are.
    for (int i = 0; i < 4; ++i) {
      auto shown = testing::renderPage(out, i);
      ASSERT_TRUE(shown) << shown.error().message;
      // The pages are a 1, b 1, b 2 and extra 1, so the colour indices run 2, 1, 3 after the
      // first. Page 1 is expected white because its layer is off, and its array entry goes unused.
      const Rgb expected = i == 0 ? Rgb{255, 255, 255} : kRenderedColors[std::array{0, 2, 1, 3}[i]];
      EXPECT_GT(shown->share(2, 2, 98, 98, expected), 0.98) << "page " << i + 1;
    }
  }
}

}  // namespace
}  // namespace tarvex::pageimport
