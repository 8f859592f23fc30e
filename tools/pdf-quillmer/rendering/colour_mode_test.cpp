/*
 * Tests the colour detection on two levels. The first tests give flags and short texts straight to
 * the pure functions. The others write small PDFs into a fixture directory, change them with qpdf
 * where needed and ask through an App, so path check, cache, document store and walkers all take
 * part. A fixture's content and resources are chosen so that the expected family can come only
 * from the route under test.
 */
#include "rendering/colour_mode.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/app.hpp"
#include "core/services.hpp"
#include "rendering/rendering_operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

using testing::FixturePage;

// Builds a page of fixed size from its content operators and a resource dictionary written as PDF
// text; an empty string leaves the resources to the fixture writer.
FixturePage contentPage(std::string content, std::string resources = "") {
  FixturePage page = testing::pageMM(100, 100);
  page.content = std::move(content);
  page.resources = std::move(resources);
  return page;
}

// Edits a written fixture with qpdf where the builder has no field for it (output intents,
// ICC streams, self-referring forms).
template <class Edit>
void editPdf(const std::filesystem::path& path, Edit edit) {
  QPDF pdf;
  pdf.processFile(path.string().c_str());
  edit(pdf);
  // The result goes to a second file first, because qpdf reads objects from the source on demand
  // and still needs it while the writer runs. The rename then puts the new file in its place.
  const auto temp = path.string() + ".tmp";
  QPDFWriter writer(pdf, temp.c_str());
  writer.write();
  std::filesystem::rename(temp, path);
}

// This intent has no /DestOutputProfile, so the detection reads 0 components and takes it as the
// press kind, setting both cmyk and outputIntent.
void addOutputIntent(QPDF& pdf) {
  pdf.getRoot().replaceKey(
      "/OutputIntents",
      QPDFObjectHandle::parse("[<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier "
                              "(FOGRA39) >>]"));
}

// An output intent whose destination profile declares `n` components, as PDF/A scanners
// write sRGB or gray intents and print files CMYK ones.
auto addProfiledOutputIntent(int n) {
  // n is captured by value because the edit runs after this function has returned.
  return [n](QPDF& pdf) {
    // The stream need not hold a real profile: the detection reads only /N from its dictionary.
    auto profile = QPDFObjectHandle::newStream(&pdf, "not a real profile");
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
    auto intent = QPDFObjectHandle::parse(
        "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (scan) >>");
    intent.replaceKey("/DestOutputProfile", pdf.makeIndirectObject(profile));
    pdf.getRoot().replaceKey("/OutputIntents", QPDFObjectHandle::newArray({intent}));
  };
}

// A failed request is reported with its message and gives a default ColorModeInfo, so the caller's
// comparisons can still run without touching a missing value.
ColorModeInfo askOk(App& app, const std::filesystem::path& path, int64_t page) {
  auto info = GetPDFColorMode(app, path.string(), page);
  EXPECT_TRUE(info) << (info ? "" : info.error().message);
  return info.value_or(ColorModeInfo{});
}

TEST(ClassifyColorFlags, FollowsTheTableInOrder) {
  struct Case {
    const char* name;
    // The rows fill this by position: rgb, cmyk, gray, outputIntent. Reordering the fields of
    // ColorFlags would silently change what they mean.
    ColorFlags flags;
    const char* mode;
    const char* label;
    const char* detail;
    // Expected separately from the flags, because an intent alone reports CMYK although its cmyk
    // flag is false. hasRGB simply follows its flag and is compared with it below.
    bool hasCMYK;
  };
  const std::vector<Case> cases = {
      {"rgb and cmyk",
       {true, true, false, false},
       "Mixed",
       "RGB+CMYK",
       "RGB와 CMYK가 함께 사용됨",
       true},
      {"intent with rgb",
       {true, true, false, true},
       "Mixed",
       "RGB+CMYK",
       "RGB와 CMYK가 함께 사용됨",
       true},
      {"raw intent leaves rgb", {true, false, false, true}, "RGB", "RGB", "RGB 색공간", false},
      {"rgb and gray", {true, false, true, false}, "RGB", "RGB", "RGB (+Gray)", false},
      {"intent wins over gray",
       {false, true, true, true},
       "CMYK",
       "CMYK",
       "CMYK · OutputIntent",
       true},
      {"raw intent alone",
       {false, false, false, true},
       "CMYK",
       "CMYK",
       "CMYK · OutputIntent",
       true},
      {"cmyk and gray", {false, true, true, false}, "CMYK", "CMYK", "CMYK (+Gray)", true},
      {"cmyk", {false, true, false, false}, "CMYK", "CMYK", "CMYK 색공간", true},
      {"gray", {false, false, true, false}, "Gray", "Gray", "회색조", false},
      {"nothing", {}, "Unknown", "색상 ?", "색공간 정보를 찾지 못함", false},
  };
  for (const auto& c : cases) {
    const ColorModeInfo info = classifyColorFlags(c.flags);
    EXPECT_EQ(info.mode, c.mode) << c.name;
    EXPECT_EQ(info.label, c.label) << c.name;
    EXPECT_EQ(info.detail, c.detail) << c.name;
    EXPECT_EQ(info.hasCMYK, c.hasCMYK) << c.name;
    EXPECT_EQ(info.hasRGB, c.flags.rgb) << c.name;
  }
}

TEST(HasPDFColorOp, CountsOnlyWhiteSpaceDelimitedTokens) {
  struct Case {
    const char* text;
    const char* op;
    bool found;
  };
  // The rows cover each side of the token: "rg" alone has no neighbours and counts, "]rg" and
  // "/Fmrg" fail on the byte before, and "rgb" fails on the byte after.
  const std::vector<Case> cases = {
      {"1 0 0 rg", "rg", true},    {"1 0 0\nrg\n", "rg", true},  {"rg", "rg", true},
      {"0 0 0 1 k\tf", "k", true}, {"1 0 0]rg", "rg", false},    {"/Name/rg", "rg", false},
      {"/Fmrg f", "rg", false},    {"q 1 0 0 rgb", "rg", false}, {"1\fg", "g", true},
      {"(text) Tj\rG", "G", true}, {"1 0 0\0rg", "rg", false},   {"BT /F1 12 Tf ET", "g", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasPDFColorOp(c.text, c.op), c.found) << "[" << c.text << "] " << c.op;
  }
}

TEST(ScanColorText, ReadsProfilesDifferentlyInContentAndInRawBytes) {
  ColorFlags content;
  // The same profile text without a count is read twice: as content it must set no family, as raw
  // bytes it must count as CMYK.
  scanContentColorOps("/ICCBased /Length 9", content);
  EXPECT_FALSE(content.anyFamily());
  ColorFlags raw;
  scanRawColorText("/ICCBased /Length 9 /OutputIntents", raw);
  EXPECT_TRUE(raw.cmyk);
  EXPECT_TRUE(raw.outputIntent);
  ColorFlags n3;
  // A recognised count replaces the CMYK assumption of the raw scan, so "/N 3" must give rgb and
  // leave cmyk unset.
  scanRawColorText("[/ICCBased 5 0 R] << /N 3 >>", n3);
  EXPECT_TRUE(n3.rgb);
  EXPECT_FALSE(n3.cmyk);
}

TEST(GetPDFColorMode, ReadsTheFamiliesOfFixtureDocuments) {
  testing::FixtureDir dir;
  const auto gray = dir.file("gray.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(
      gray,
      {contentPage("0.5 g 0 0 10 10 re f /CS0 cs", "<< /ColorSpace << /CS0 /DeviceGray >> >>")}));

  const auto cmyk = dir.file("cmyk.pdf");
  // The page uses both k and g and then gets an intent, so three flags are set; the expected
  // detail shows that the intent is named before gray.
  ASSERT_TRUE(testing::writeFixturePdf(cmyk, {contentPage("0 0 0 1 k 0 0 9 9 re f 0.2 g")}));
  editPdf(cmyk, addOutputIntent);

  const auto mixed = dir.file("mixed.pdf");
  // Only the second page holds RGB, through its image. Page 0 reads both pages and gives "Mixed",
  // while page 1 alone has gray and the document's intent and gives "CMYK".
  FixturePage withImage = contentPage("q 10 0 0 10 0 0 cm /Im1 Do Q");
  // One pixel of three bytes is enough, since the colour space is read from the image dictionary
  // and the samples are not looked at.
  withImage.images.push_back({.name = "Im1", .width = 1, .height = 1, .rgb = std::string(3, 'x')});
  ASSERT_TRUE(testing::writeFixturePdf(mixed, {contentPage("0.3 g"), withImage}));
  editPdf(mixed, addOutputIntent);

  const auto spot = dir.file("spot.pdf");
  // The alternate /DeviceRGB sets rgb and the separation itself sets cmyk, hence "Mixed". The
  // content uses only cs and scn, which name no family.
  ASSERT_TRUE(testing::writeFixturePdf(
      spot, {contentPage("/CS0 cs 1 scn 0 0 9 9 re f",
                         "<< /ColorSpace << /CS0 [/Separation /Spot /DeviceRGB << /FunctionType "
                         "2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>] >> >>")}));

  const auto icc = [&](const char* name, int n) {
    const auto path = dir.file(name);
    // The content holds no colour operator that names a family, so the answer can come only from
    // the profile's /N, reached through the resources added below.
    EXPECT_TRUE(testing::writeFixturePdf(path, {contentPage("/CS0 cs 0 0 9 9 re f")}));
    editPdf(path, [n](QPDF& pdf) {
      auto profile = QPDFObjectHandle::newStream(&pdf, "not a real profile");
      profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
      auto space = QPDFObjectHandle::newArray(
          {QPDFObjectHandle::newName("/ICCBased"), pdf.makeIndirectObject(profile)});
      QPDFObjectHandle page = pdf.getAllPages().at(0);
      page.getKey("/Resources")
          .replaceKey("/ColorSpace", QPDFObjectHandle::newDictionary({{"/CS0", space}}));
    });
    return path;
  };
  // A gray scan whose intent's profile has n components.
  const auto scan = [&](const char* name, int n) {
    const auto path = dir.file(name);
    EXPECT_TRUE(testing::writeFixturePdf(
        path,
        {contentPage("/CS0 cs 0.5 sc 0 0 9 9 re f", "<< /ColorSpace << /CS0 /DeviceGray >> >>")}));
    // The page itself is gray in each of these files, so only the profile's count differs: 3 adds
    // rgb, 1 adds nothing new and 4 adds the press intent.
    editPdf(path, addProfiledOutputIntent(n));
    return path;
  };
  const auto srgbScan = scan("srgb-scan.pdf", 3);
  const auto grayScan = scan("gray-scan.pdf", 1);
  const auto cmykScan = scan("cmyk-scan.pdf", 4);
  const auto icc3 = icc("icc3.pdf", 3);
  const auto icc4 = icc("icc4.pdf", 4);

  struct Case {
    const char* name;
    std::filesystem::path path;
    int64_t page;
    const char* mode;
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"gray only", gray, 1, "Gray", "회색조"},
      {"cmyk with intent and gray text", cmyk, 1, "CMYK", "CMYK · OutputIntent"},
      {"rgb image in an intent file", mixed, 0, "Mixed", "RGB와 CMYK가 함께 사용됨"},
      {"the intent's other page alone", mixed, 1, "CMYK", "CMYK · OutputIntent"},
      {"spot colour with an rgb alternate", spot, 1, "Mixed", "RGB와 CMYK가 함께 사용됨"},
      {"gray scan with an sRGB intent", srgbScan, 1, "RGB", "RGB (+Gray)"},
      {"gray scan with a gray intent", grayScan, 1, "Gray", "회색조"},
      {"gray scan with a CMYK intent", cmykScan, 1, "CMYK", "CMYK · OutputIntent"},
      {"icc with three components", icc3, 1, "RGB", "RGB 색공간"},
      {"icc with four components", icc4, 1, "CMYK", "CMYK 색공간"},
  };
  // One App serves all rows, so its stores carry over from row to row. The two requests for the
  // mixed file differ in page number and must not share an answer.
  App app;
  for (const auto& c : cases) {
    const ColorModeInfo info = askOk(app, c.path, c.page);
    EXPECT_EQ(info.mode, c.mode) << c.name;
    EXPECT_EQ(info.detail, c.detail) << c.name;
  }
}

TEST(GetPDFColorMode, ReadsOnlyTheFirstFortyPagesOfADocument) {
  testing::FixtureDir dir;
  const auto path = dir.file("sixty.pdf");
  std::vector<FixturePage> pages(60, contentPage("0 g 0 0 5 5 re f"));
  // Index 49 is page 50, which lies beyond the 40 pages that a whole-document request reads.
  pages[49] = contentPage("1 0 0 rg 0 0 5 5 re f");
  ASSERT_TRUE(testing::writeFixturePdf(path, pages));
  App app;
  EXPECT_EQ(askOk(app, path, 0).mode, "Gray");
  // Asking for the page directly is not bound by that limit. The earlier "Gray" was stored for
  // page 0 and must not answer this request.
  EXPECT_EQ(askOk(app, path, 50).mode, "RGB");
}

TEST(GetPDFColorMode, WalksASelfReferringFormOnce) {
  testing::FixtureDir dir;
  const auto path = dir.file("loop.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {contentPage("/Fm0 Do")}));
  editPdf(path, [](QPDF& pdf) {
    // The form must be an indirect object: the visited set knows objects by number, and a direct
    // object could not refer back to itself. Its content holds the only colour operator in the
    // file.
    auto form = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, "1 0 0 rg /Fm0 Do"));
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    auto xobjects = QPDFObjectHandle::newDictionary({{"/Fm0", form}});
    // Closes the loop: the form's own resources name the form again. The second meeting must stop
    // at the visited set, and the "rg" in the form's content must still be found.
    form.getDict().replaceKey("/Resources",
                              QPDFObjectHandle::newDictionary({{"/XObject", xobjects}}));
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    page.getKey("/Resources").replaceKey("/XObject", xobjects);
  });
  App app;
  EXPECT_EQ(askOk(app, path, 1).mode, "RGB");
}

TEST(GetPDFColorMode, AnswersAFileRewrittenInPlaceAfresh) {
  testing::FixtureDir dir;
  const auto path = dir.file("rewritten.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, {contentPage("0 g 0 0 5 5 re f")}));
  App app;
  EXPECT_EQ(askOk(app, path, 1).mode, "Gray");
  // Two writes in quick succession could get the same time on a coarse clock, so the new time is
  // set from this one, two seconds later.
  const auto before = std::filesystem::last_write_time(path);
  ASSERT_TRUE(testing::writeFixturePdf(path, {contentPage("0 0 1 rg 0 0 5 5 re f")}));
  // Same size is possible; the modification time tells the files apart.
  std::filesystem::last_write_time(path, before + std::chrono::seconds(2));
  // The same App still holds the "Gray" answer under the same key, so "RGB" shows that the changed
  // stamp made the request detect again.
  EXPECT_EQ(askOk(app, path, 1).mode, "RGB");
}

TEST(GetPDFColorMode, CachesEachRequestedPageNumberAndNoError) {
  testing::FixtureDir dir;
  const auto path = dir.file("four.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(path, std::vector<FixturePage>(4, contentPage("0 g"))));
  const auto locked = dir.file("locked.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(locked, {contentPage("0 g")}, {.userPassword = "pw"}));
  const auto damaged = dir.file("damaged.pdf");
  std::ofstream(damaged) << "%PDF-1.7\nthis is no pdf\n";
  App app;
  auto& store = app.services().colourModes;

  // The file has four pages. The range error is expected with its bare message, without the prefix
  // that the refused documents below carry.
  auto past = GetPDFColorMode(app, path.string(), 5);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(past.error().message, "페이지 번호가 범위를 벗어났습니다");
  // Both files fail while the document is being opened, so the message starts with the general
  // prefix, yet the error kind must still tell a locked file from a damaged one.
  for (const auto& [bad, kind] :
       {std::pair{locked, ErrorKind::encrypted}, std::pair{damaged, ErrorKind::damaged}}) {
    auto refused = GetPDFColorMode(app, bad.string(), 1);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, kind) << bad;
    EXPECT_TRUE(refused.error().message.starts_with("색상모드 확인 실패: "))
        << refused.error().message;
  }
  auto missing = GetPDFColorMode(app, dir.file("missing.pdf").string(), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::notFound);
  // Four requests have failed by now, each for a different reason, and none may leave an entry
  // behind.
  EXPECT_EQ(store.size(), 0u);

  const ColorModeInfo zero = askOk(app, path, 0);
  // The spaces around the path are trimmed before the key is built, and -1 means the whole
  // document just as 0 does, so both answers must be equal.
  const ColorModeInfo minus = askOk(app, std::filesystem::path("  " + path.string() + " "), -1);
  EXPECT_EQ(zero, minus);
  // There are two entries, not one, because the key keeps the page number as requested: "#0" and
  // "#-1" are stored apart.
  EXPECT_EQ(store.size(), 2u);
}

}  // namespace
}  // namespace tarvex::rendering
