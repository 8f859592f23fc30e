/*
 * Checks which size, own crop and rotation are read for each page of a PDF, and which files are
 * refused. The geometry test writes small PDFs from a table and reads each one twice, through
 * VisibleInfoStore::fileVisibleInfo for the visible size and through pdf::pdfPageDimsFile for the
 * media size. The refusal test starts from one good file and damages, encrypts or edits copies of
 * it, then checks that a failed answer is not cached. The last test calls pdf::dictPositiveNumber
 * directly on a small dictionary.
 */
#include "pdf/page_geometry.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "core/visible_info_store.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex {
namespace {

using tarvex::testing::Box;
using tarvex::testing::FixtureDir;
using tarvex::testing::FixtureOptions;
using tarvex::testing::FixturePage;
using tarvex::testing::FixturePagesNode;
using tarvex::testing::writeFixturePdf;
using ::testing::HasSubstr;

// Corners are given as left, bottom, right, top in points, so this page is 595 wide and 842 high.
constexpr Box kA4{0, 0, 595, 842};

// A rotate of 0 means the page has no rotation of its own: the inheritance case below builds its
// first page this way and expects the 90 of its /Pages node.
FixturePage page(Box media, std::optional<Box> crop = std::nullopt, int rotate = 0,
                 std::optional<double> userUnit = std::nullopt) {
  FixturePage p;
  p.mediaBox = media;
  p.cropBox = crop;
  p.rotate = rotate;
  p.userUnit = userUnit;
  return p;
}

// Both sizes are expected after rotation and user unit: A4 turned by 90 is 842 x 595 in visible
// and in media alike.
struct Expected {
  pdf::PageSizePt visible;  // fileVisibleInfo dims
  pdf::PageSizePt media;    // pdf::pdfPageDimsFile
  // True when the crop box cuts away more than 0.75 pt at some edge. It stays true for a crop too
  // thin to measure, where visible falls back to the media size.
  bool nativeCrop;
  int rot;
};

// expected holds one entry per page, in page order; a file with four pages needs four entries or
// the count checks fail.
struct GeometryCase {
  std::string_view name;
  std::vector<FixturePage> pages;
  FixtureOptions options;
  std::vector<Expected> expected;
};

// Builds depth nested nodes, outermost first, with the inner ones left without values, so a value
// set on the outermost has to be found through the whole chain. depth must be at least 1, because
// front() needs an element.
std::vector<FixturePagesNode> chain(int depth, FixturePagesNode outermost) {
  std::vector<FixturePagesNode> nodes(static_cast<size_t>(depth));
  nodes.front() = outermost;
  return nodes;
}

// The geometry every size request is built on, read through the real cache path (parsed-document
// store included) and through the plain media-box reader.
TEST(PageGeometry, VisibleAndMediaSizesFollowThePdfRules) {
  // Some rows worked through: a crop of -50..300 by 100..900 on a 600 x 800 page keeps 0..300 by
  // 100..800, so 300 x 700. With a node unit of 2, a 100 x 200 page becomes 200 x 400; the page's
  // own 3 gives 300 x 600, while 0 and -1 fall back to the node's 2. A crop ending at 841.24
  // leaves 0.76 of 842 and counts as an own crop; one 0.75 in from each edge does not, yet still
  // sets the visible size to 593.5 x 840.5.
  const std::vector<GeometryCase> cases = {
      {"rotation 0", {page(kA4)}, {}, {{{595, 842}, {595, 842}, false, 0}}},
      {"rotation 90 swaps", {page(kA4, {}, 90)}, {}, {{{842, 595}, {842, 595}, false, 90}}},
      {"rotation 180 keeps", {page(kA4, {}, 180)}, {}, {{{595, 842}, {595, 842}, false, 180}}},
      {"rotation 270 swaps", {page(kA4, {}, 270)}, {}, {{{842, 595}, {842, 595}, false, 270}}},
      {"rotation -90 reads as 270",
       {page(kA4, {}, -90)},
       {},
       {{{842, 595}, {842, 595}, false, 270}}},
      {"crop smaller than media",
       {page(kA4, Box{50, 60, 350, 460})},
       {},
       {{{300, 400}, {595, 842}, true, 0}}},
      {"crop with rotation",
       {page(kA4, Box{50, 60, 350, 460}, 90)},
       {},
       {{{400, 300}, {842, 595}, true, 90}}},
      {"crop 0.5 pt wide measured by media",
       {page(kA4, Box{100, 100, 100.5, 500})},
       {},
       {{{595, 842}, {595, 842}, true, 0}}},
      {"crop partly outside media is clipped",
       {page(Box{0, 0, 600, 800}, Box{-50, 100, 300, 900})},
       {},
       {{{300, 700}, {600, 800}, true, 0}}},
      {"crop enclosing media shows media",
       {page(Box{0, 0, 600, 800}, Box{-10, -10, 610, 810})},
       {},
       {{{600, 800}, {600, 800}, false, 0}}},
      {"crop outside media entirely shows media",
       {page(Box{0, 0, 600, 800}, Box{700, 900, 900, 1000})},
       {},
       {{{600, 800}, {600, 800}, false, 0}}},
      {"inverted crop corners normalised",
       {page(kA4, Box{350, 460, 50, 60})},
       {},
       {{{300, 400}, {595, 842}, true, 0}}},
      {"media off the origin",
       {page(Box{100, 200, 400, 700}), page(Box{100, 200, 400, 700}, Box{150, 250, 350, 650})},
       {},
       {{{300, 500}, {300, 500}, false, 0}, {{200, 400}, {300, 500}, true, 0}}},
      {"crop within 0.75 pt is no own crop, 0.76 is",
       {page(kA4, Box{0.75, 0.75, 594.25, 841.25}), page(kA4, Box{0, 0, 595, 841.24})},
       {},
       {{{593.5, 840.5}, {595, 842}, false, 0}, {{595, 841.24}, {595, 842}, true, 0}}},
      {"user unit on a /Pages node, page overrides, bad units ignored",
       {page(Box{0, 0, 100, 200}), page(Box{0, 0, 100, 200}, {}, 0, 3.0),
        page(Box{0, 0, 100, 200}, {}, 0, 0.0), page(Box{0, 0, 100, 200}, {}, 0, -1.0)},
       {.pagesNodes = {{.userUnit = 2.0}}},
       {{{200, 400}, {200, 400}, false, 0},
        {{300, 600}, {300, 600}, false, 0},
        {{200, 400}, {200, 400}, false, 0},
        {{200, 400}, {200, 400}, false, 0}}},
      {"nearer node overrides outer node",
       {page(Box{0, 0, 100, 200})},
       {.pagesNodes = {{.userUnit = 2.0}, {.userUnit = 4.0}}},
       {{{400, 800}, {400, 800}, false, 0}}},
      {"rotation inherited from a /Pages node, page overrides",
       {page(Box{0, 0, 100, 200}), page(Box{0, 0, 100, 200}, {}, 180)},
       {.pagesNodes = {{.rotate = 90}}},
       {{{200, 100}, {200, 100}, false, 90}, {{100, 200}, {100, 200}, false, 180}}},
      {"tree 64 levels deep still reads its units",
       {page(Box{0, 0, 100, 200})},
       {.pagesNodes = chain(63, {.userUnit = 2.0})},
       {{{200, 400}, {200, 400}, false, 0}}},
  };

  FixtureDir dir;
  // The store is built on the two objects before it, so they are declared first and destroyed
  // after it.
  DocumentCaches caches;
  PreviewContextStore preview(caches);
  VisibleInfoStore store(caches, preview);
  // The store is shared by the whole table, so each case gets a file name of its own; under a
  // reused path an answer cached for an earlier case could be returned.
  int index = 0;
  for (const GeometryCase& c : cases) {
    const auto path = dir.file("case" + std::to_string(index++) + ".pdf");
    ASSERT_TRUE(writeFixturePdf(path, c.pages, c.options)) << c.name;
    auto info = store.fileVisibleInfo(path.string());
    ASSERT_TRUE(info) << c.name << ": " << info.error().message;
    auto media = pdf::pdfPageDimsFile(path);
    ASSERT_TRUE(media) << c.name << ": " << media.error().message;
    // The loop below indexes four lists by page, so a wrong length has to end the test here
    // instead of reading past an end.
    ASSERT_EQ((*info)->dims.size(), c.expected.size()) << c.name;
    ASSERT_EQ((*info)->nativeCrop.size(), c.expected.size()) << c.name;
    ASSERT_EQ((*info)->rot.size(), c.expected.size()) << c.name;
    ASSERT_EQ(media->size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Expected& e = c.expected[i];
      SCOPED_TRACE(::testing::Message() << c.name << ", page " << i + 1);
      // The tolerance absorbs floating-point rounding and is still finer than the 0.01 pt between
      // the two crop edges tested at 841.25 and 841.24.
      EXPECT_NEAR((*info)->dims[i].width, e.visible.width, 1e-3);
      EXPECT_NEAR((*info)->dims[i].height, e.visible.height, 1e-3);
      EXPECT_NEAR((*media)[i].width, e.media.width, 1e-3);
      EXPECT_NEAR((*media)[i].height, e.media.height, 1e-3);
      EXPECT_EQ((*info)->nativeCrop[i], e.nativeCrop);
      EXPECT_EQ((*info)->rot[i], e.rot);
    }
  }
}

using ::tarvex::testing::fileBytes;

// Files that cannot be measured: each answer is a Korean error, never a crash, hang or a guess.
TEST(PageGeometry, BadFilesAreRefusedWithTheirCause) {
  FixtureDir dir;
  const auto good = dir.file("good.pdf");
  ASSERT_TRUE(writeFixturePdf(good, {page(kA4), page(kA4)}));
  const std::string bytes = fileBytes(good);
  // Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of its
  // statement, so the file is complete before its path is returned.
  auto write = [&](const char* name, const std::string& content) {
    const auto path = dir.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  const auto encrypted = dir.file("encrypted.pdf");
  {
    QPDF pdf;
    pdf.processFile(good.c_str());
    QPDFWriter writer(pdf, encrypted.c_str());
    // The user password must not be empty: a PDF with only an owner password opens without asking,
    // and the refusal would not be reached.
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
  }
  const auto noMediaBox = dir.file("no-media-box.pdf");
  {
    QPDF pdf;
    pdf.processFile(good.c_str());
    // Index 1 is the second page, the same one that dims.at(1) checks at the end; the first page
    // keeps its box.
    QPDFObjectHandle second = pdf.getAllPages().at(1);
    second.removeKey("/MediaBox");
    QPDFWriter writer(pdf, noMediaBox.c_str());
    writer.write();
  }
  const auto selfKid = dir.file("self-kid.pdf");
  ASSERT_TRUE(writeFixturePdf(selfKid, {page(kA4)}, {.rootListsItself = true}));
  const auto tooDeep = dir.file("too-deep.pdf");
  // chain(63) is the 64-level tree the geometry test still reads, so chain(64) is the first depth
  // that is refused.
  ASSERT_TRUE(writeFixturePdf(tooDeep, {page(kA4)}, {.pagesNodes = chain(64, {})}));

  // message needs only to occur somewhere in the error text, while kind must match exactly. Three
  // rows give just the common prefix, so for them kind alone tells the cause.
  struct Case {
    std::string_view name;
    std::filesystem::path path;
    std::string_view message;
    ErrorKind kind;
  } cases[] = {
      {"not a PDF", write("text.pdf", "just some words, no PDF here"),
       "PDF 페이지 크기 확인 실패: ", ErrorKind::damaged},
      {"empty file", write("empty.pdf", ""), "PDF 페이지 크기 확인 실패: ", ErrorKind::empty},
      {"truncated to the header", write("short.pdf", bytes.substr(0, 40)),
       "PDF 페이지 크기 확인 실패: ", ErrorKind::damaged},
      {"password protected", encrypted, "PDF 페이지 크기 확인 실패: 암호로 보호된 PDF입니다",
       ErrorKind::encrypted},
      {"page tree lists itself", selfKid, "PDF 페이지 크기 확인 실패: PDF 페이지 트리에 순환",
       ErrorKind::damaged},
      {"page tree 65 levels deep", tooDeep,
       "PDF 페이지 크기 확인 실패: PDF 페이지 트리가 너무 깊습니다", ErrorKind::tooLarge},
      {"missing file", dir.file("missing.pdf"), "missing.pdf: 파일 또는 폴더가 없습니다",
       ErrorKind::notFound},
  };
  DocumentCaches caches;
  PreviewContextStore preview(caches);
  VisibleInfoStore store(caches, preview);
  for (const Case& c : cases) {
    auto info = store.fileVisibleInfo(c.path.string());
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error().kind, c.kind) << c.name;
    EXPECT_THAT(info.error().message, HasSubstr(std::string(c.message))) << c.name;
    EXPECT_FALSE(store.holds(c.path.string())) << c.name << ": failures are not kept";
    // The plain media-box reader must refuse the same files, but its kind and message are not
    // compared.
    EXPECT_FALSE(pdf::pdfPageDimsFile(c.path)) << c.name;
  }

  // A damaged cross-reference table is recovered, as viewers do.
  std::string broken = bytes;
  // The last startxref is the one a reader begins from. The word has 9 characters and the line
  // break one more, so +10 lands on the first digit of the offset, and overwriting three digits
  // makes it point to the wrong place.
  broken.replace(broken.rfind("startxref") + 10, 3, "999");
  const auto recovered = write("recovered.pdf", broken);
  auto info = store.fileVisibleInfo(recovered.string());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ((*info)->dims.size(), 2u);
  EXPECT_TRUE((*info)->needsRewrite) << "a copy would keep the broken table";

  // A page without a media box shows as US Letter, as viewers show it; a copy of the file would
  // leave every other reader guessing, so it is marked for a rewrite too.
  auto lettered = store.fileVisibleInfo(noMediaBox.string());
  ASSERT_TRUE(lettered) << lettered.error().message;
  EXPECT_EQ((*lettered)->dims.at(1), (pdf::PageSizePt{612, 792}));
  EXPECT_TRUE((*lettered)->needsRewrite);
  // The undamaged file is the counter-check: without it, a needsRewrite that was true for every
  // file would pass.
  EXPECT_FALSE((*store.fileVisibleInfo(good.string()))->needsRewrite);
}

// A result of 0 stands for "no usable number": zero, a negative, a text, an absent key and a null
// object in place of the dictionary all give it.
TEST(PageGeometry, DictPositiveNumberResolvesReferencesAndRefusesNonPositive) {
  QPDF pdf;
  pdf.emptyPDF();
  auto dict = QPDFObjectHandle::parse("<< /A 2.5 /B 0 /C -3 /D (text) /F 7 >>");
  // /E holds a reference rather than a number, so the lookup has to resolve it. The object belongs
  // to pdf, which therefore has to live as long as dict is used.
  dict.replaceKey("/E", pdf.makeIndirectObject(QPDFObjectHandle::newReal(1.5, 2)));
  struct Case {
    const char* key;
    double value;
  } cases[] = {{"/A", 2.5}, {"/B", 0}, {"/C", 0}, {"/D", 0}, {"/E", 1.5}, {"/F", 7}, {"/G", 0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(pdf::dictPositiveNumber(dict, c.key), c.value) << c.key;
  EXPECT_DOUBLE_EQ(pdf::dictPositiveNumber(QPDFObjectHandle::newNull(), "/A"), 0);
}

}  // namespace
}  // namespace tarvex
