/*
 * Checks opening documents, measuring, rendering and copying pages against small PDFs written on
 * the spot. A typical test writes a fixture into its own FixtureDir, runs a job on a private
 * RenderEngine and copies plain results out through captured references, so the assertions can run
 * once the job and its documents are gone. Errors inside a job travel back as its Status, which
 * the test asserts first, because the captured results are only filled in on success. Expected
 * pixels are counted from the top left, while fixture coordinates are PDF points from the bottom
 * left. qpdf alters fixtures in ways the fixture writer is not asked to, and serves as a second
 * reader for a copied page.
 */
#include "rendering/render_session.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "rendering/render_engine.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using testing::Box;
using testing::FixtureDir;
using testing::FixturePage;

// Stream buffer iterators take the bytes raw, where formatted extraction would skip whitespace
// bytes. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `body` on the first page of `path` inside a job of a private engine.
template <class Body>
Status onFirstPage(const std::filesystem::path& path, Body body) {
  // The engine lives only for this call, so repeated calls share no engine state. Whatever the
  // body wants to keep must be copied or moved into variables of the caller.
  RenderEngine engine;
  return engine.run([&](RenderSession& session) -> Status {
    auto doc = session.openDocument(path);
    // An open failure becomes the job's status and the body never runs, so a caller must check the
    // returned status before it trusts its captured variables.
    if (!doc) return std::unexpected(doc.error());
    return body(*doc);
  });
}

// The error text of a failed result, "" for a success.
template <class T>
std::string errorOf(const Result<T>& result) {
  // The empty string for a success lets a test compare against the expected message directly: an
  // unexpected success then shows up as a mismatch, and error() is never read from a result that
  // holds a value.
  return result ? std::string() : result.error().message;
}
// The kind of a failed result, nothing for a success.
template <class T>
std::optional<ErrorKind> kindOf(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().kind;
}

// Looks at the first three bytes only, so it works on both RGB and RGBA pixels and ignores alpha.
// The margin of 20 levels leaves room for small colour differences; isWhite mirrors it at the
// other end.
bool isBlack(const uint8_t* p) {
  return p[0] < 20 && p[1] < 20 && p[2] < 20;
}
bool isWhite(const uint8_t* p) {
  return p[0] > 235 && p[1] > 235 && p[2] > 235;
}

// The black square marks one corner, so every rotation puts it somewhere else. Upright, it covers
// rows 150 to 199 of a 200 px high image, hence black at (10, 190). Turned 90 clockwise, the lower
// left corner becomes the upper left one and (10, 10) is black. In the crop case only 50 x 100 pt
// remain and the square fills rows 50 to 99, so (25, 75) is black and (25, 25) white.
TEST(RenderSession, PageBoundsAndPixelsFollowBoxesAndRotation) {
  struct Case {
    std::string_view name;
    Box mediaBox;
    std::optional<Box> cropBox;
    int rotate;
    double widthPt, heightPt;            // as shown
    int blackX, blackY, whiteX, whiteY;  // pixels at 72 dpi, from the top left
  };
  // A 100 x 200 pt page whose black 50 x 50 square sits in the lower left corner of the media box.
  const Case cases[] = {
      {"upright", {0, 0, 100, 200}, {}, 0, 100, 200, 10, 190, 90, 10},
      {"turned 90 clockwise", {0, 0, 100, 200}, {}, 90, 200, 100, 10, 10, 190, 90},
      {"turned 180", {0, 0, 100, 200}, {}, 180, 100, 200, 90, 10, 10, 190},
      {"turned 270", {0, 0, 100, 200}, {}, 270, 200, 100, 190, 90, 10, 10},
      {"media box off the origin", {100, 100, 200, 300}, {}, 0, 100, 200, 10, 190, 90, 10},
      {"crop box: left half, lower half shown",
       {0, 0, 100, 200},
       Box{0, 0, 50, 100},
       0,
       50,
       100,
       25,
       75,
       25,
       25},
  };
  FixtureDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixturePage page;
    page.mediaBox = c.mediaBox;
    page.cropBox = c.cropBox;
    page.rotate = c.rotate;
    // The square starts at the media box's own corner, not at 0 0. For the box at 100, 100 this
    // gives "0 0 0 rg 100 100 50 50 re f", which still lands in the lower left of the image only
    // if the render subtracts the box origin.
    page.content = "0 0 0 rg " + std::to_string(int(c.mediaBox.llx)) + " " +
                   std::to_string(int(c.mediaBox.lly)) + " 50 50 re f\n";
    const auto path = dir.file("page.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());

    PageBounds bounds;
    Bitmap bitmap;
    // Inside a job, failures are returned instead of asserted: the ASSERT macros return void,
    // which does not compile in a lambda that returns Status.
    auto status = onFirstPage(path, [&](EngineDocument& doc) -> Status {
      auto b = doc.pageBounds(0);
      if (!b) return std::unexpected(b.error());
      bounds = *b;
      auto r = doc.renderPage(0, {.size = RenderSize::byScale(1)});
      if (!r) return std::unexpected(r.error());
      bitmap = std::move(*r);
      return ok();
    });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_NEAR(bounds.widthPt, c.widthPt, 0.01);
    EXPECT_NEAR(bounds.heightPt, c.heightPt, 0.01);
    EXPECT_EQ(bounds.rotation, c.rotate);
    // Read after the job ended: the pixels are ours.
    ASSERT_EQ(bitmap.width, int(c.widthPt));
    // The size is asserted, not merely expected, because the pixel reads below use coordinates
    // that exist only in an image of this size.
    ASSERT_EQ(bitmap.height, int(c.heightPt));
    // The default format is RGB, so a row is three bytes per pixel with no padding: 100 px give a
    // stride of 300.
    EXPECT_EQ(bitmap.stride, bitmap.width * 3);
    EXPECT_TRUE(isBlack(bitmap.at(c.blackX, c.blackY)));
    EXPECT_TRUE(isWhite(bitmap.at(c.whiteX, c.whiteY)));
  }
}

TEST(RenderSession, UserUnitEnlargesTheShownPage) {
  FixtureDir dir;
  FixturePage page;
  page.mediaBox = {0, 0, 100, 200};
  page.userUnit = 2;
  const auto path = dir.file("unit.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  auto status = onFirstPage(path, [&](EngineDocument& doc) -> Status {
    auto b = doc.pageBounds(0);
    if (!b) return std::unexpected(b.error());
    // A user unit of 2 doubles both sides of the 100 x 200 box.
    EXPECT_NEAR(b->widthPt, 200, 0.01);
    EXPECT_NEAR(b->heightPt, 400, 0.01);
    return ok();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

TEST(RenderSession, RenderSizes) {
  struct Case {
    std::string_view name;
    RenderSize size;
    int width, height;
    std::string_view error;  // empty when the render succeeds
  };
  // Fit takes the smaller of the two ratios: a 300 x 300 box allows 3 across but 1.5 down, giving
  // 150 x 300, and 300 x 100 allows 0.5 down, giving 50 x 100. Scale 0.001 yields 0.1 x 0.2 px,
  // which is raised to 1 x 1. Scale 1000 asks for 100000 x 200000 px, beyond kMaxRenderSidePx. The
  // width and height of failing cases are not read.
  const Case cases[] = {
      {"half scale", RenderSize::byScale(0.5), 50, 100, ""},
      {"fit into a square box", RenderSize::fitInto(300, 300), 150, 300, ""},
      {"fit into a wide box", RenderSize::fitInto(300, 100), 50, 100, ""},
      {"exact box stretches", RenderSize::exactly(40, 40), 40, 40, ""},
      {"tiny scale keeps a pixel", RenderSize::byScale(0.001), 1, 1, ""},
      {"zero scale", RenderSize::byScale(0), 0, 0, "렌더링 배율이 올바르지 않습니다: 0"},
      {"empty box", RenderSize::fitInto(0, 10), 0, 0, "렌더링 크기가 올바르지 않습니다: 0x10"},
      {"too large", RenderSize::byScale(1000), 0, 0,
       "렌더링 크기가 너무 큽니다: 100000x200000 픽셀"},
  };
  FixtureDir dir;
  FixturePage page;
  page.mediaBox = {0, 0, 100, 200};
  const auto path = dir.file("sizes.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  auto status = onFirstPage(path, [&](EngineDocument& doc) -> Status {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto bitmap = doc.renderPage(0, {.size = c.size});
      if (c.error.empty()) {
        EXPECT_TRUE(bitmap.has_value()) << bitmap.error().message;
        // EXPECT_TRUE records a failure without stopping, so the loop has to skip the reads of a
        // bitmap that does not exist.
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        // The buffer must hold the pixels exactly, for example 50 * 100 * 3 = 15000 bytes at half
        // scale.
        EXPECT_EQ(bitmap->pixels.size(), size_t(c.width) * size_t(c.height) * 3);
      } else {
        EXPECT_EQ(errorOf(bitmap), c.error);
      }
    }
    return ok();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

TEST(RenderSession, RgbaCarriesStraightAlphaOverTransparentOrWhite) {
  FixtureDir dir;
  FixturePage page;
  page.mediaBox = {0, 0, 100, 100};
  // Red up to x = 50.5: pixel column 50 is half covered.
  page.content = "1 0 0 rg 0 0 50.5 100 re f\n";
  const auto path = dir.file("red.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  Bitmap clear;
  Bitmap white;
  auto status = onFirstPage(path, [&](EngineDocument& doc) -> Status {
    auto a = doc.renderPage(0, {.size = RenderSize::byScale(1),
                                .format = PixelFormat::rgba,
                                .background = Background::transparent});
    auto b = doc.renderPage(0, {.size = RenderSize::byScale(1), .format = PixelFormat::rgba});
    // The format is left at its default, RGB, which has no channel to carry transparency, so this
    // request must fail.
    auto refused =
        doc.renderPage(0, {.size = RenderSize::byScale(1), .background = Background::transparent});
    EXPECT_EQ(errorOf(refused), "투명 배경은 RGBA로만 렌더링할 수 있습니다");
    if (!a) return std::unexpected(a.error());
    if (!b) return std::unexpected(b.error());
    clear = std::move(*a);
    white = std::move(*b);
    return ok();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // 100 px at four bytes each; the fourth byte, index 3, is the alpha read below.
  ASSERT_EQ(clear.stride, 400);
  const uint8_t* inside = clear.at(20, 50);
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(inside[3], 255);
  EXPECT_EQ(clear.at(80, 50)[3], 0);
  const uint8_t* edge = clear.at(50, 50);
  // Half coverage puts alpha near 128; the wide range allows for differences in antialiasing.
  // Straight alpha keeps red near 255 there, while a premultiplied pixel would show red near 128
  // as well.
  EXPECT_GT(edge[3], 60);
  EXPECT_LT(edge[3], 200);
  EXPECT_GE(edge[0], 250) << "colour must not stay premultiplied by alpha";
  EXPECT_LE(edge[1], 2);

  EXPECT_EQ(white.at(80, 50)[3], 255);
  EXPECT_TRUE(isWhite(white.at(80, 50)));
  // Over white the half covered column is a blend of red and white, yet it must be fully opaque.
  EXPECT_EQ(white.at(50, 50)[3], 255);
}

// Adds a square annotation with a black appearance over the upper right quarter of page 1.
void addBlackSquareAnnotation(const std::filesystem::path& path) {
  // Rewrites the file in place. The appearance is a 50 x 50 form drawn from its own origin; since
  // /BBox and /Rect have the same size, a viewer only shifts it by 50, 50 to place it.
  QPDF pdf;
  pdf.processFile(path.c_str());
  auto appearance = QPDFObjectHandle::newStream(&pdf, "0 0 0 rg 0 0 50 50 re f\n");
  auto apDict = appearance.getDict();
  apDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  apDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  apDict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 50 50]"));
  auto annot = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [50 50 100 100] /F 4 >>"));
  auto ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", appearance);
  annot.replaceKey("/AP", ap);
  auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
  // Replaces the whole /Annots array, so annotations already on the page would be dropped.
  page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{annot}));
  // qpdf reads objects from the source file on demand while it writes, so writing straight onto
  // that path would destroy its own input. The result goes to a neighbouring file that is then
  // renamed over the original.
  const auto out = path.string() + ".tmp";
  QPDFWriter writer(pdf, out.c_str());
  writer.write();
  std::filesystem::rename(out, path);
}

// The two squares do not overlap: the page content fills the lower left quarter and the annotation
// the upper right one. Pixel (75, 25) from the top is point (75, 75) on the page, so it depends on
// the annotation alone, while (25, 75) proves that hiding annotations leaves the contents in
// place.
TEST(RenderSession, AnnotationsShownOrHidden) {
  FixtureDir dir;
  FixturePage page;
  page.mediaBox = {0, 0, 100, 100};
  page.content = "0 0 0 rg 0 0 50 50 re f\n";
  const auto path = dir.file("annot.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  addBlackSquareAnnotation(path);
  for (Annotations annotations : {Annotations::show, Annotations::hide}) {
    Bitmap bitmap;
    auto status = onFirstPage(path, [&](EngineDocument& doc) -> Status {
      auto r = doc.renderPage(0, {.size = RenderSize::byScale(1), .annotations = annotations});
      if (!r) return std::unexpected(r.error());
      bitmap = std::move(*r);
      return ok();
    });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_TRUE(isBlack(bitmap.at(25, 75))) << "page contents always drawn";
    if (annotations == Annotations::show) {
      EXPECT_TRUE(isBlack(bitmap.at(75, 25)));
    } else {
      EXPECT_TRUE(isWhite(bitmap.at(75, 25)));
    }
  }
}

TEST(RenderSession, OpensFromBytesAndFromPathsWithoutExtension) {
  FixtureDir dir;
  FixturePage page = testing::pageMM(100, 100);
  const auto path = dir.file("two.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {page, page}).has_value());
  const auto bare = dir.file("working-copy");
  std::filesystem::copy_file(path, bare);

  RenderEngine engine;
  auto status = engine.run([&](RenderSession& session) -> Status {
    auto fromBytes = [&]() {
      // The vector dies when this inner lambda returns, before the document is first used. The
      // page count and render below therefore work only if the session holds its own copy.
      const std::vector<uint8_t> bytes = readBytes(path);
      return session.openDocumentFromBytes(bytes);  // the bytes go away right after
    }();
    auto fromBare = session.openDocument(bare);
    // Iterates over pointers because these results hold a move-only document and cannot be copied
    // into a list.
    for (auto* doc : {&fromBytes, &fromBare}) {
      if (!*doc) return std::unexpected(doc->error());
      auto count = (*doc)->pageCount();
      if (!count) return std::unexpected(count.error());
      EXPECT_EQ(*count, 2);
      // Index 1 is the second page. The page is square, so it fills the 50 x 50 box completely.
      auto bitmap = (*doc)->renderPage(1, {.size = RenderSize::fitInto(50, 50)});
      if (!bitmap) return std::unexpected(bitmap.error());
      EXPECT_EQ(bitmap->width, 50);
    }
    return ok();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
}

// An empty user password gives a file that opens without asking, although it is still encrypted;
// any other one locks it. The target must differ from the source, which qpdf is still reading.
void writeEncrypted(const std::filesystem::path& from, const std::filesystem::path& to,
                    const char* userPassword) {
  QPDF pdf;
  pdf.processFile(from.c_str());
  QPDFWriter writer(pdf, to.c_str());
  // The six flags together with qpdf_r3p_full grant every permission, so only the user password
  // decides whether the file can be read; the last argument encrypts the metadata too.
  writer.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
}

TEST(RenderSession, RefusesWhatCannotBeOpenedOrRead) {
  FixtureDir dir;
  const auto plain = dir.file("plain.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(plain, {testing::pageMM(50, 50)}).has_value());
  const auto locked = dir.file("locked.pdf");
  writeEncrypted(plain, locked, "secret");
  const auto ownerOnly = dir.file("owner-only.pdf");
  writeEncrypted(plain, ownerOnly, "");

  RenderEngine engine;
  // Declared after the engine and therefore destroyed before it, so the handle never outlives the
  // engine it came from.
  std::optional<EngineDocument> escaped;
  auto status = engine.run([&](RenderSession& session) -> Status {
    const std::string garbage = "this is no document at all";
    // Opened with the default type, PDF. Content that is no document must be reported as damaged,
    // whereas the missing path below must give notFound under the same message prefix.
    auto fromGarbage = session.openDocumentFromBytes(
        std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
    EXPECT_TRUE(errorOf(fromGarbage).starts_with("문서를 열 수 없습니다: "))
        << errorOf(fromGarbage);
    EXPECT_EQ(kindOf(fromGarbage), ErrorKind::damaged);

    auto missing = session.openDocument(dir.file("missing.pdf"));
    EXPECT_TRUE(errorOf(missing).starts_with("문서를 열 수 없습니다: ")) << errorOf(missing);
    EXPECT_EQ(kindOf(missing), ErrorKind::notFound);

    auto withPassword = session.openDocument(locked);
    EXPECT_EQ(errorOf(withPassword), "암호로 보호된 문서는 열 수 없습니다");
    EXPECT_EQ(kindOf(withPassword), ErrorKind::encrypted);

    // The empty user password lets the engine in without being given one, so encryption by itself
    // is no reason to refuse a document.
    auto readable = session.openDocument(ownerOnly);
    EXPECT_TRUE(readable.has_value() && readable->renderPage(0, {}).has_value());

    auto doc = session.openDocument(plain);
    if (!doc) return std::unexpected(doc.error());
    // The two indexes lie just outside the only valid one, 0. Messages count from 1, so -1 is
    // reported as page 0 and 1 as page 2.
    for (int index : {-1, 1}) {
      EXPECT_EQ(errorOf(doc->pageBounds(index)),
                "페이지 번호가 범위를 벗어났습니다: " + std::to_string(index + 1) + " (전체 1쪽)");
    }
    auto closedEarly = session.openDocument(plain);
    if (!closedEarly) return std::unexpected(closedEarly.error());
    // An explicit close leaves the handle itself usable: later calls answer with an error. The
    // other handle on the same file, doc, stays open.
    closedEarly->close();
    EXPECT_EQ(errorOf(closedEarly->pageCount()), "이미 닫힌 문서입니다");

    // The move leaves doc empty, so its destruction does not close the document; that is left to
    // the end of the session.
    escaped = std::move(*doc);
    return ok();
  });
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // The job's end closed the handle that was smuggled out of it.
  ASSERT_TRUE(escaped.has_value());
  auto late = escaped->renderPage(0, {});
  ASSERT_FALSE(late.has_value());
  // The kind is internal, unlike the damaged, notFound and encrypted kinds above, which describe
  // the file: using a handle after its job is a mistake in the calling code.
  EXPECT_EQ(late.error().kind, ErrorKind::internal);
}

}  // namespace
}  // namespace tarvex::rendering

namespace tarvex::rendering {
namespace {

TEST(RenderSession, CopiesOnePageAloneAsAWholeNewPdf) {
  FixtureDir dir;
  std::vector<FixturePage> pages(3);
  // The widths are 100, 110 and 120 pt, so the size of a copied page tells which one it was.
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].mediaBox = {0, 0, 100.0 + 10.0 * static_cast<double>(i), 50};
    pages[i].content = "0 0 9 9 re f";
  }
  ASSERT_TRUE(testing::writeFixturePdf(dir.file("three.pdf"), pages).has_value());
  RenderEngine engine;
  std::string copy;
  auto st = engine.run([&](RenderSession& session) -> Status {
    auto doc = session.openDocument(dir.file("three.pdf"));
    if (!doc) return std::unexpected(doc.error());
    // Index 7 is page 8 of 3 and must be refused. A copy that succeeds is turned into a failed
    // job, which the assertion on the status then reports.
    if (doc->copyPageAsPdf(7)) return fail("page 8 of 3 was copied");
    auto bytes = doc->copyPageAsPdf(1);
    if (!bytes) return std::unexpected(bytes.error());
    copy = std::move(*bytes);
    return ok();
  });
  ASSERT_TRUE(st.has_value()) << st.error().message;
  // An independent reader sees one page of the second page's size.
  QPDF pdf;
  // qpdf reads from this buffer without copying it, so the string must stay alive and unchanged
  // while pdf is in use. It is declared earlier and thus destroyed later.
  pdf.processMemoryFile("copy", copy.data(), copy.size());
  auto all = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(all.size(), 1u);
  // Item 2 of the box is its right edge. With the left edge at 0 it equals the width, and 110
  // belongs to index 1 alone.
  EXPECT_DOUBLE_EQ(all[0].getMediaBox().getArrayItem(2).getNumericValue(), 110);
}

}  // namespace
}  // namespace tarvex::rendering
