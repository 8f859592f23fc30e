#include "pageimport/join_import.hpp"

#include <zlib.h>

#include <filesystem>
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
const Rgb kRenderedColors[] = {kRed, kGreen, kBlue, Rgb{255, 255, 0}};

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
  contents.replaceStreamData(raw, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
  const fs::path temp = path.string() + ".tmp";
  QPDFWriter writer(pdf, temp.c_str());
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  fs::rename(temp, path);
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// Draws the templates side by side, 100 pt each, and renders the result.
Result<testing::RenderedPage> drawAndRender(PageWriter& writer, const std::vector<int>& ids,
                                            const fs::path& out) {
  writer.addPage(100.0 * static_cast<double>(ids.size()), 100);
  for (size_t i = 0; i < ids.size(); ++i) {
    writer.useTemplate(ids[i], TopLeftRect{100.0 * static_cast<double>(i), 0, 100, 100});
  }
  if (auto st = writer.write(out); !st) return std::unexpected(st.error());
  if (auto st = fx::checkWithQpdfTool(out); !st) return std::unexpected(st.error());
  return testing::renderPage(out);
}

std::function<Status(ImportStep)> failing(std::set<ImportStep> steps) {
  return [steps](ImportStep step) -> Status {
    if (!steps.contains(step)) return ok();
    static const char* const kNames[] = {"direct",       "extract",    "compatCopy",
                                         "compatImport", "vectorCopy", "vectorImport"};
    return fail(std::string("injected ") + kNames[static_cast<int>(step)]);
  };
}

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
    EXPECT_EQ(*pdf::readFileBytes(book), before);
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);  // nothing beside the user's file
    const std::vector<std::string> left = filesIn(work->path());
    if (c.error != nullptr) {
      ASSERT_FALSE(imported);
      EXPECT_EQ(imported.error().kind, ErrorKind::failed);
      EXPECT_EQ(imported.error().message, c.error);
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
      EXPECT_TRUE(left[0].starts_with(c.pageNo > 1 ? "book-p3-" : "book.pdf-")) << left[0];
      EXPECT_EQ(importer.sourcePaths().back(), (work->path() / left[0]).string());
    }
    auto page = drawAndRender(writer, {imported->templateId}, dir.file("out.pdf"));
    ASSERT_TRUE(page) << page.error().message;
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
  ASSERT_TRUE(writeBook(first, {"1 1 1", "1 1 1", "1 1 1", kPageColors[0]}));
  ASSERT_TRUE(writeBook(second, {"1 1 1", "1 1 1", "1 1 1", kPageColors[2]}));
  auto work = TempDir::create("pdf-merge-test-");
  ASSERT_TRUE(work);
  for (auto failures : {std::set<ImportStep>{ImportStep::direct},
                        std::set<ImportStep>{ImportStep::direct, ImportStep::compatImport}}) {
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
  EXPECT_EQ(filesIn(dir.file("a")).size(), 1u);
  EXPECT_EQ(filesIn(dir.file("b")).size(), 1u);
}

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

}  // namespace
}  // namespace tarvex::pageimport
