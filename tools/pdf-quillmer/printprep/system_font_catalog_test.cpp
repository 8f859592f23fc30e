/*
 * Writes small made-up fonts into fixture folders, then checks what listSystemFonts offers from
 * them and what readSystemFontData hands over as base64. The listing tests reduce the results to
 * Listed rows, so that one comparison covers selection, naming, grouping and order. The rules for
 * names taken from files are also tested alone, without a folder. On the reading side a path must
 * first pass resolveStampFontPath and then the folder check, and the error text tells which of the
 * two refused it. The last test sends the same folders through listing and reading, to hold both
 * to the same answer.
 */
#include "printprep/system_font_catalog.hpp"

#include <gtest/gtest.h>

#include "base/base64_text.hpp"
#include "printprep/stamp_font.hpp"
#include "printprep/system_font_data.hpp"
#include "printprep/ttf_test_support.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using namespace testfonts;

// Leaves out path and cssNames, which the first test checks on a single font; the path depends on
// where the fixture folder lies.
struct Listed {
  std::string family;
  std::string fileName;
  std::string script;
  bool operator==(const Listed&) const = default;
};

// GoogleTest prints values through this operator, so a failed list comparison shows readable rows
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << "{" << l.family << ", " << l.fileName << ", " << l.script << "}";
}

std::vector<Listed> listed(const std::vector<SystemFontInfo>& fonts) {
  std::vector<Listed> out;
  for (const SystemFontInfo& f : fonts) out.push_back({f.family, f.fileName, f.script});
  return out;
}

// Two font folders with sub-folders, as Debian lays them out.
TEST(SystemFontCatalog, ListsEachUsableFontOnceGroupedByScriptAndName) {
  testing::FixtureDir system;
  testing::FixtureDir user;
  const std::string latin = namedFont(u"Plain Sans");
  writeFile(system.file("truetype/plain/PlainSans.ttf"), latin);
  writeFile(user.file("PlainSans.ttf"), namedFont(u"User Copy"));  // the first folder wins
  // The extension is matched without regard to case.
  writeFile(system.file("truetype/plain/PLAINMONO.TTF"), namedFont(u"Plain Mono"));
  // This file and the next hold the same usable bytes as PlainSans.ttf, so it is their extension
  // that keeps them out of the list.
  writeFile(system.file("other/Collection.ttc"), latin);
  writeFile(system.file("other/Cff.otf"), latin);
  // Here the extension is right but the first four bytes are not those of a TrueType font, so the
  // content is checked as well.
  writeFile(system.file("other/Otto.ttf"), "OTTO" + latin.substr(4));
  // Latin names only: 64 covered syllables make a Korean font, 63 do not.
  writeFile(user.file("syllables/Covered.ttf"), namedFont(u"Covered", u"", {{0xAC00, 0xAC3F}}));
  // 0xAC00 to 0xAC3E is 0x3F = 63 syllables, one fewer than the range above, and the font lands in
  // the latin group.
  writeFile(user.file("syllables/Short.ttf"), namedFont(u"Short", u"", {{0xAC00, 0xAC3E}}));
  // Made with the same defaults as Plain Sans and with a Latin family, so the hangul group can
  // come only from the file name.
  writeFile(user.file("XNotoSansKRThin.ttf"), namedFont(u"Xeno"));
  writeFile(system.file("truetype/ko/Gana.ttf"), namedFont(u"가나 고딕"));
  writeFile(system.file("cjk/SimSun.ttf"), namedFont(u"SimSun"));
  // Without a naming table the file name gives the family.
  writeFile(system.file("bare/My_Odd-Face.ttf"), sfnt({{"cmap", cmapFormat4({{0x20, 0x7E}})}}));

  // A folder that does not exist is passed over, and the folders after it are still searched.
  const auto fonts = listSystemFonts({system.path(), user.path() / "missing", user.path()});
  // Groups come in the order hangul, latin, other, and each is sorted by family, with Latin names
  // ahead of Korean ones. "User Copy" is absent because its file name was already taken by the
  // system folder.
  const std::vector<Listed> want = {
      {"Covered", "Covered.ttf", "hangul"},     {"Xeno", "XNotoSansKRThin.ttf", "hangul"},
      {"가나 고딕", "Gana.ttf", "hangul"},      {"My Odd Face", "My_Odd-Face.ttf", "latin"},
      {"Plain Mono", "PLAINMONO.TTF", "latin"}, {"Plain Sans", "PlainSans.ttf", "latin"},
      {"Short", "Short.ttf", "latin"},          {"SimSun", "SimSun.ttf", "other"},
  };
  EXPECT_EQ(listed(fonts), want);
  const auto plain = std::find_if(fonts.begin(), fonts.end(),
                                  [](const auto& f) { return f.family == "Plain Sans"; });
  // Must stop the test here, since the lines below dereference the iterator.
  ASSERT_NE(plain, fonts.end());
  EXPECT_EQ(plain->path, (system.path() / "truetype/plain/PlainSans.ttf").string());
  EXPECT_EQ(plain->cssNames, (std::vector<std::string>{"Plain Sans", "PlainSans"}));
  // Comparing whole dumps also catches an additional or missing key. The order in which the keys
  // are written here does not matter, because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(nlohmann::json(*plain).dump(),
            nlohmann::json({{"family", "Plain Sans"},
                            {"fileName", "PlainSans.ttf"},
                            {"path", plain->path},
                            {"script", "latin"},
                            {"cssNames", {"Plain Sans", "PlainSans"}}})
                .dump());
  // An empty cssNames list leaves the key out instead of writing an empty array.
  EXPECT_FALSE(
      nlohmann::json(SystemFontInfo{"A", "a.ttf", "/a.ttf", "latin", {}}).contains("cssNames"));
}

TEST(SystemFontCatalog, FamiliesSharedByFilesAreToldApartByTheFileWeight) {
  testing::FixtureDir dir;
  // Three files claim one family. The plain file keeps "Famous", while the others get the ending
  // of their file names appended, "Bold" and "SB".
  writeFile(dir.file("Famous.ttf"), namedFont(u"Famous"));
  writeFile(dir.file("FamousBold.ttf"), namedFont(u"Famous"));
  writeFile(dir.file("FamousSB.ttf"), namedFont(u"Famous"));
  // Still one display name after that: listed once, the first in name order.
  writeFile(dir.file("Twin.ttf"), namedFont(u"Twin"));
  // "Copy" is no weight, so nothing can tell this file from Twin.ttf and it is dropped.
  writeFile(dir.file("TwinCopy.ttf"), namedFont(u"Twin"));
  // Already named with its weight: nothing appended.
  writeFile(dir.file("Heavy-Black.ttf"), namedFont(u"Heavy Black"));
  // Both files give "Heavy Black", and Heavy-Black.ttf is kept because a capital H sorts before a
  // small h. An order that ignored case would put the space before the hyphen and keep this file
  // instead.
  writeFile(dir.file("heavy black.ttf"), namedFont(u"Heavy Black"));

  const std::vector<Listed> want = {
      {"Famous", "Famous.ttf", "latin"},      {"Famous Bold", "FamousBold.ttf", "latin"},
      {"Famous SB", "FamousSB.ttf", "latin"}, {"Heavy Black", "Heavy-Black.ttf", "latin"},
      {"Twin", "Twin.ttf", "latin"},
  };
  EXPECT_EQ(listed(listSystemFonts({dir.path()})), want);
}

TEST(SystemFontCatalog, FileNamesGiveFamiliesAndWeights) {
  struct Family {
    std::string file, family;
  } families[] = {
      {"malgunbd.ttf", "맑은 고딕 Bold"},
      {"MALGUN.TTF", "맑은 고딕"},
      {"gulim.ttf", "굴림"},
      {"Nanum_Gothic-Bold.ttf", "Nanum Gothic Bold"},
      {"noext", "noext"},
  };
  // Known Windows file names map to Korean families in either case, with "bd" read as Bold. Other
  // names lose the extension and have their separators turned into spaces.
  for (const Family& f : families) EXPECT_EQ(fontFamilyFromFileName(f.file), f.family) << f.file;

  // The longest ending wins (ExtraBold, not Bold) and is returned in the case the file uses. Three
  // digits count as a weight even when they are the whole stem, but one digit does not, nor does
  // the word Bold standing alone. Capitals at the end are not enough: MT and ABC give nothing.
  struct Weight {
    std::string stem, weight;
  } weights[] = {
      {"Font300", "300"},
      {"300", "300"},
      {"Font3", ""},
      {"FontExtraBold", "ExtraBold"},
      {"fontbold", "bold"},
      {"Bold", ""},
      {"NanumGothicEB", "EB"},
      {"ArialMT", ""},
      {"ABC", ""},
      {"FontItalic", "Italic"},
  };
  for (const Weight& w : weights) EXPECT_EQ(fileNameWeightSuffix(w.stem), w.weight) << w.stem;
}

TEST(SystemFontData, OnlyFontsInsideTheFoldersReachThePage) {
  testing::FixtureDir root;
  const fs::path fonts = root.file("fonts");
  const std::string bytes = namedFont(u"Inside");
  writeFile(fonts / "truetype/Inside.ttf", bytes);
  writeFile(root.file("elsewhere/Outside.ttf"), bytes);
  writeFile(root.file("fonts2/Sibling.ttf"), bytes);  // a folder whose name extends "fonts"

  auto data = readSystemFontData((fonts / "truetype/Inside.ttf").string(), {fonts});
  ASSERT_TRUE(data) << data.error().message;
  // Decoding back to the same bytes shows that the file is handed over whole and unchanged.
  EXPECT_EQ(decodeBase64(*data).value(), bytes);
  // A folder given with a trailing separator holds the same files.
  EXPECT_TRUE(isAllowedSystemFontPath(fonts / "truetype/Inside.ttf", {fonts.string() + "/"}));

  // The first two paths resolve and are then refused by the folder check. The last two already
  // fail in resolveStampFontPath, whose errors pass through unchanged; the one with ".." is
  // refused although it would normalise to a font inside the folder.
  struct Case {
    std::string path, error;
  } cases[] = {
      {root.file("elsewhere/Outside.ttf").string(), "시스템 글꼴만 사용할 수 있습니다"},
      {root.file("fonts2/Sibling.ttf").string(), "시스템 글꼴만 사용할 수 있습니다"},
      {(fonts / "truetype/../truetype/Inside.ttf").string(), "글꼴 경로가 올바르지 않습니다"},
      {(fonts / "Missing.ttf").string(), "글꼴 파일을 찾을 수 없습니다"},
  };
  for (const Case& c : cases) {
    auto got = readSystemFontData(c.path, {fonts});
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message, c.error) << c.path;
  }
  // Stamping may still use the font that the page may not read.
  EXPECT_TRUE(resolveStampFontPath(root.file("elsewhere/Outside.ttf").string(), {fonts}));
}

// What a font folder holds decides what the page is offered and may read: links count only when
// they end inside a font folder (compared by path components, not by text), and no font is
// larger than the cap. The big fonts are sparse files: a valid font, then a hole.
TEST(SystemFontFolders, LinksAndTheSizeCapDecideWhatIsListedAndRead) {
  testing::FixtureDir root;
  const fs::path fonts = root.file("fonts");
  const fs::path more = root.file("more");  // a second font folder
  const std::string bytes = namedFont(u"Inside");
  writeFile(fonts / "real/Plain.ttf", bytes);
  writeFile(more / "Other.ttf", namedFont(u"Other"));
  writeFile(root.file("outside/Outside.ttf"), namedFont(u"Outside"));
  writeFile(root.file("fonts2/Sibling.ttf"), namedFont(u"Sibling"));
  // Growing the file leaves the font's tables at the front, so it still parses, and the added part
  // reads as zeros. The size must not be below that of the font, or resize_file would cut it.
  const auto sized = [&](const fs::path& path, std::u16string family, uintmax_t size) {
    writeFile(path, namedFont(std::move(family)));
    fs::resize_file(path, size);
  };
  // The cap is 64 << 20 = 67,108,864 bytes and the check is "greater than", so this size passes
  // and one byte more fails.
  sized(fonts / "AtCap.ttf", u"At Cap", kMaxSystemFontBytes);
  sized(fonts / "OverCap.ttf", u"Over Cap", kMaxSystemFontBytes + 1);
  // Gives Plain.ttf a second route within the same font folder.
  fs::create_directory_symlink(fonts / "real", fonts / "again");
  fs::create_symlink(more / "Other.ttf", fonts / "ToOther.ttf");
  // A walk that followed this link would go through the whole file system and meet the outside
  // fonts there too.
  fs::create_directory_symlink("/", fonts / "everything");
  fs::create_directory_symlink(root.file("outside"), fonts / "away");
  fs::create_symlink(root.file("outside/Outside.ttf"), fonts / "Leak.ttf");
  fs::create_symlink(root.file("fonts2/Sibling.ttf"), fonts / "Sib.ttf");
  const std::vector<fs::path> dirs = {fonts, more};

  constexpr std::string_view kRefused = "시스템 글꼴만 사용할 수 있습니다";
  // The path through "everything" is joined as text, because operator/ with an absolute right side
  // would drop the font folder in front. The expected error is only a beginning, since the message
  // for a file that is too large ends with its path.
  struct Case {
    std::string_view name;
    fs::path path;
    bool listed;
    std::string_view error;  // empty: read
    ErrorKind kind = ErrorKind::invalidArgument;
  } cases[] = {
      {"a font in the folder", fonts / "real/Plain.ttf", true, ""},
      {"a link to a font of another font folder", fonts / "ToOther.ttf", true, ""},
      {"the cap itself", fonts / "AtCap.ttf", true, ""},
      {"one byte past the cap", fonts / "OverCap.ttf", false, "글꼴 파일을 읽지 못했습니다: 파일이",
       ErrorKind::tooLarge},
      {"a link to a font outside", fonts / "Leak.ttf", false, kRefused},
      {"a link to a folder outside", fonts / "away/Outside.ttf", false, kRefused},
      {"through a link to the root",
       fonts / ("everything" + root.file("outside/Outside.ttf").string()), false, kRefused},
      {"a folder whose name extends the font folder's", fonts / "Sib.ttf", false, kRefused},
  };
  const auto fontsListed = listSystemFonts(dirs);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Canonical forms are compared because a font may be listed under its real path or under a
    // link to it. fs::canonical throws for a missing file, so the path of each case has to exist.
    const bool listed = std::any_of(fontsListed.begin(), fontsListed.end(), [&](const auto& f) {
      return fs::canonical(f.path) == fs::canonical(c.path);
    });
    EXPECT_EQ(listed, c.listed);
    auto data = readSystemFontData(c.path.string(), dirs);
    if (c.error.empty()) {
      ASSERT_TRUE(data) << data.error().message;
      // Sizes are enough here and spare a comparison of 64 MiB of content; file_size follows
      // links, so it gives the size of the target.
      EXPECT_EQ(decodeBase64(*data).value().size(), fs::file_size(c.path));
    } else {
      ASSERT_FALSE(data);
      EXPECT_TRUE(data.error().message.starts_with(c.error)) << data.error().message;
      EXPECT_EQ(data.error().kind, c.kind) << data.error().message;
    }
  }
  // The folder reached again through a link is walked once; nothing else comes through links.
  std::vector<std::string> families;
  for (const auto& f : fontsListed) families.push_back(f.family);
  std::sort(families.begin(), families.end());
  // "Inside" is reachable through real and again, and "Other" through its own folder and
  // ToOther.ttf, yet each appears once.
  EXPECT_EQ(families, (std::vector<std::string>{"At Cap", "Inside", "Other"}));
}

}  // namespace
}  // namespace tarvex::printprep
