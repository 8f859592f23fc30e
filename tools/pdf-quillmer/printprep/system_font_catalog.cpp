/*
 * Builds the font list by walking the font folders, filtering the files, naming and classifying
 * what is left, and then making the display names unique and sorting. Which file wins a clash
 * depends on the walking order, so the folder order and the sorting inside a folder are part of
 * the result. Steps build on each other: classification reads the names collected just before,
 * duplicates are settled while the list is still in walking order, and sorting comes last because
 * settling them can change names.
 */
#include "printprep/system_font_catalog.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "base/trim_text.hpp"
#include "pageimport/utf8_text.hpp"
#include "printprep/font_face_names.hpp"
#include "printprep/stamp_font.hpp"
#include "printprep/system_font_data.hpp"
#include "printprep/ttf_tables.hpp"

namespace tarvex::printprep {
namespace fs = std::filesystem;
namespace {

// Compared as substrings of the lower-cased names.
constexpr std::array<std::string_view, 37> kKoreanKeywords = {"malgun",
                                                              "맑은",
                                                              "gulim",
                                                              "굴림",
                                                              "batang",
                                                              "바탕",
                                                              "dotum",
                                                              "돋움",
                                                              "gungsuh",
                                                              "궁서",
                                                              "nanum",
                                                              "나눔",
                                                              "noto sans kr",
                                                              "notosanskr",
                                                              "noto serif kr",
                                                              "notoserifkr",
                                                              "spoqa",
                                                              "pretendard",
                                                              "ibm plex sans kr",
                                                              "applegothic",
                                                              "applesd",
                                                              "korean",
                                                              "hangul",
                                                              "ko-",
                                                              "-ko",
                                                              "kr-",
                                                              "seoul",
                                                              "namsan",
                                                              "hangang",
                                                              "서울",
                                                              "남산",
                                                              "한강",
                                                              "tmon",
                                                              "monsori",
                                                              "몬소리",
                                                              "chosun",
                                                              "조선"};
// Consulted after all the Korean tests, so a font that also covers enough Hangul never gets this
// far.
constexpr std::array<std::string_view, 8> kOtherScriptKeywords = {
    "chinese", "japanese", "meiryo", "yu gothic", "msyh", "simsun", "simhei", "mingliu"};

// A font whose character maps cover this many precomposed syllables is a Korean font whatever
// its names say.
constexpr int kHangulSyllableThreshold = 64;

struct KoreanFontName {
  std::string_view prefix;
  std::string_view name;
};
// Matched against the start of the lower-cased file name, so the prefixes must stay in lower case.
constexpr std::array<KoreanFontName, 5> kWindowsKoreanFonts = {{
    {"malgun", "맑은 고딕"},
    {"gulim", "굴림"},
    {"batang", "바탕"},
    {"dotum", "돋움"},
    {"gungsuh", "궁서"},
}};

// Tested in this order, so "extrabold" is found before "bold".
constexpr std::array<std::string_view, 12> kWeightEndings = {
    "extrabold", "ultrabold", "semibold", "demibold", "medium", "light",
    "black",     "heavy",     "bold",     "thin",     "italic", "oblique"};

// Beyond the modern syllables (0xAC00 to 0xD7A3, where 한 is 0xD55C) this takes in single letters,
// tone marks, parenthesised, circled and halfwidth forms, so a name written in any of them counts
// as Korean.
bool isHangul(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x302E && c <= 0x302F) ||
         (c >= 0x3131 && c <= 0x318E) || (c >= 0x3200 && c <= 0x321E) ||
         (c >= 0x3260 && c <= 0x327E) || (c >= 0xA960 && c <= 0xA97C) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xD7B0 && c <= 0xD7FB) ||
         (c >= 0xFFA0 && c <= 0xFFDC);
}

bool hasHangul(std::string_view text) {
  const std::u32string cps = pageimport::decodeUtf8(text);
  return std::any_of(cps.begin(), cps.end(), isHangul);
}

template <size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return text.find(k) != std::string_view::npos; });
}

// The name up to its last "." (a name without one is kept whole).
std::string_view withoutExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Sort order of the groups; a script value other than the two named ranks with "other".
int scriptRank(std::string_view script) {
  if (script == kHangulScript) return 0;
  if (script == kLatinScript) return 1;
  return 2;
}

// The form in which display names are compared, for duplicates as well as for sorting: " Foo" and
// "foo" are the same family.
std::string familyKey(std::string_view family) {
  return lowerAscii(trimWhiteSpace(family));
}

// Display name and CSS names from the naming table, or from the file name when it has none.
void nameEntry(SystemFontInfo& info, const fs::path& file) {
  // Needs info.fileName to be set already. This name is both the fallback and one more CSS name
  // below.
  const std::string fileFamily = fontFamilyFromFileName(info.fileName);
  auto records = readTTFNameRecords(file);
  if (!records || records->empty()) {
    info.family = fileFamily;
    info.cssNames = {fileFamily};
    return;
  }
  const std::string typographic = pickTTFName(*records, kTypographicFamilyName);
  const std::string family = pickTTFName(*records, kFamilyName);
  const std::string full = pickTTFName(*records, kFullName);
  info.family = ttfFaceDisplayName(typographic, family, full, pickTTFStyle(*records), fileFamily);
  // The display name is added as well because it may be composed and so differ from each record.
  info.cssNames = uniqNonEmptyStrings(
      {typographic, family, full, pickTTFName(*records, kPostScriptName), info.family, fileFamily});
}

// Visits the files under `dir` depth first, each folder's entries sorted by name; a folder
// reached twice (through a link) is walked once. A link is followed, to a folder or a file, only
// when its target lies inside one of `roots` (the font folders' canonical forms): a link to "/"
// would otherwise offer every file of the system and walk it all.
template <class Visit>
void walkFontFolder(const fs::path& dir, const std::vector<fs::path>& roots,
                    std::set<fs::path>& walked, const Visit& visit) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  // Keyed by the canonical path, so two routes to one folder meet here; this also stops a link
  // that points back to a parent from recursing forever. A folder that cannot be resolved is
  // skipped.
  if (ec || !walked.insert(real).second) return;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  // Directory iteration has no defined order; without sorting, the file that wins a clash of names
  // could change from one machine to another.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& entry : entries) {
    std::error_code kind;
    if (entry.is_symlink(kind)) {
      // A dangling link fails to resolve and is skipped through the error code. Ordinary entries
      // need no such test, as they lie in the folder being walked.
      const fs::path target = fs::canonical(entry.path(), kind);
      if (kind || std::none_of(roots.begin(), roots.end(), [&](const fs::path& root) {
            return liesInsideFolder(target, root);
          })) {
        continue;
      }
    }
    if (entry.is_directory(kind)) {
      walkFontFolder(entry.path(), roots, walked, visit);
    } else if (!kind) {
      // Passes the path as walked, not its canonical form, so a file reached through a link is
      // listed under the link's path.
      visit(entry.path());
    }
  }
}

// Within the cap the page reads fonts up to (system_font_data.hpp).
bool withinFontSizeCap(const fs::path& file) {
  // A file of exactly the cap passes; one whose size cannot be read does not.
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return !ec && size <= kMaxSystemFontBytes;
}

}  // namespace

void to_json(nlohmann::json& j, const SystemFontInfo& info) {
  j = nlohmann::json{{"family", info.family},
                     {"fileName", info.fileName},
                     {"path", info.path},
                     {"script", info.script}};
  if (!info.cssNames.empty()) j["cssNames"] = info.cssNames;
}

std::string fontFamilyFromFileName(std::string_view fileName) {
  std::string name(withoutExtension(fileName));
  std::replace(name.begin(), name.end(), '_', ' ');
  std::replace(name.begin(), name.end(), '-', ' ');
  const std::string lower = lowerAscii(name);
  for (const KoreanFontName& font : kWindowsKoreanFonts) {
    // A prefix is enough: "gulimche.ttf" also becomes "굴림".
    if (!lower.starts_with(font.prefix)) continue;
    // "malgunbd.ttf" gives "맑은 고딕 Bold" and "malgun.ttf" plain "맑은 고딕"; the other families get no
    // such split.
    if (font.prefix == "malgun" &&
        (lower.find("bd") != std::string::npos || lower.find("bold") != std::string::npos)) {
      return std::string(font.name) + " Bold";
    }
    return std::string(font.name);
  }
  // For other fonts "Nanum_Gothic-Bold.ttf" ends here as "Nanum Gothic Bold".
  return std::string(trimWhiteSpace(name));
}

// Tries digits, then weight words, then capitals, and returns an empty string when none fits.
// "Sans300" gives "300", "Sans2" nothing, "Sans-SemiBold" gives "SemiBold" and "SansEB" gives
// "EB".
std::string fileNameWeightSuffix(std::string_view stem) {
  size_t digits = 0;
  while (digits < stem.size() && isAsciiDigit(stem[stem.size() - 1 - digits])) ++digits;
  // One trailing digit is never a weight and two or more always are, whatever precedes them.
  if (digits >= 2) return std::string(stem.substr(stem.size() - digits));
  if (digits == 1) return {};
  const std::string lower = lowerAscii(stem);
  for (std::string_view ending : kWeightEndings) {
    // The stem must be longer than the word: a file named just "Bold" has that as its name, not as
    // a weight.
    if (lower.size() > ending.size() && lower.ends_with(ending)) {
      return std::string(stem.substr(stem.size() - ending.size()));
    }
  }
  size_t capitals = 0;
  while (capitals < stem.size() && isAsciiUpper(stem[stem.size() - 1 - capitals])) ++capitals;
  // A stem all in capitals, such as "ABC", is a name with no visible border where a weight would
  // begin.
  if (capitals == 0 || capitals == stem.size()) return {};
  const std::string_view run = stem.substr(stem.size() - capitals);
  return isMeaningfulFontStyle(run) ? std::string(run) : std::string();
}

std::string classifyFontScript(std::string_view displayName, std::string_view fileName,
                               const std::vector<std::string>& cssNames, const fs::path& fontFile) {
  // The blanks between the names keep a keyword without spaces from matching across the end of one
  // name and the start of the next.
  std::string joined = std::string(displayName) + " " + std::string(fileName);
  for (const std::string& name : cssNames) joined += " " + name;
  if (hasHangul(joined)) return std::string(kHangulScript);
  const std::string lower = lowerAscii(joined);
  if (containsAny(lower, kKoreanKeywords)) return std::string(kHangulScript);
  // Opens the font file, so it runs after the cheaper name tests have failed, yet before the
  // other-script keywords: a font with "japanese" in its name but 64 or more syllables is still
  // Korean.
  if (ttfHangulSyllableCount(fontFile) >= kHangulSyllableThreshold)
    return std::string(kHangulScript);
  if (containsAny(lower, kOtherScriptKeywords)) return std::string(kOtherScript);
  return std::string(kLatinScript);
}

void uniquifyDuplicateFontFamilies(std::vector<SystemFontInfo>& fonts) {
  std::unordered_map<std::string, int> counts;
  // Counted in full before any name changes, so the first file of a shared family is treated like
  // the later ones.
  for (const SystemFontInfo& font : fonts) ++counts[familyKey(font.family)];
  for (SystemFontInfo& font : fonts) {
    if (counts[familyKey(font.family)] < 2) continue;
    const std::string suffix =
        meaningfulFontStyle(fileNameWeightSuffix(withoutExtension(font.fileName)));
    // With Foo.ttf and Foo-Bold.ttf both showing "Foo", the first has no suffix and stays, the
    // second becomes "Foo Bold". The CSS names keep what they had.
    if (!suffix.empty() && !nameHasStyle(font.family, suffix)) font.family += " " + suffix;
  }
  // A second pass, as a new suffix can itself produce a name another entry already has; the
  // earlier entry stays.
  std::unordered_set<std::string> seen;
  std::erase_if(fonts, [&](const SystemFontInfo& font) {
    return !seen.insert(familyKey(font.family)).second;
  });
}

std::vector<SystemFontInfo> listSystemFonts(const std::vector<fs::path>& fontDirs) {
  std::vector<SystemFontInfo> fonts;
  // Two keys, because the same file name in another folder has a different path but still counts
  // as the same font.
  std::unordered_set<std::string> seenPaths;
  std::unordered_set<std::string> seenNames;
  std::set<fs::path> walked;
  // Taken from all folders before the first walk, so a link in an early folder may lead into a
  // later one.
  const std::vector<fs::path> roots = canonicalFontFolders(fontDirs);
  for (const fs::path& dir : fontDirs) {
    walkFontFolder(dir, roots, walked, [&](const fs::path& file) {
      // Runs before the names are recorded, so a broken Foo.ttf in the first folder does not hide
      // a good one in the next.
      if (!withinFontSizeCap(file) || !isUsableStampTTF(file)) return;
      SystemFontInfo info;
      info.fileName = file.filename().string();
      info.path = file.string();
      std::string pathKey = lowerAscii(info.path);
      std::string nameKey = lowerAscii(info.fileName);
      if (seenPaths.contains(pathKey) || seenNames.contains(nameKey)) return;
      seenPaths.insert(std::move(pathKey));
      seenNames.insert(std::move(nameKey));
      nameEntry(info, file);
      // Must follow nameEntry, which fills the family and CSS names judged here.
      info.script = classifyFontScript(info.family, info.fileName, info.cssNames, file);
      fonts.push_back(std::move(info));
    });
  }
  // Has to see the list in walking order, since it keeps the earliest of equal names; after
  // sorting, folder priority would be lost.
  uniquifyDuplicateFontFamilies(fonts);
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const SystemFontInfo& a, const SystemFontInfo& b) {
                     const int ra = scriptRank(a.script);
                     const int rb = scriptRank(b.script);
                     if (ra != rb) return ra < rb;
                     // Compares bytes of the lower-cased names, not the collation of any locale,
                     // so the order is the same on every system.
                     return familyKey(a.family) < familyKey(b.family);
                   });
  return fonts;
}

}  // namespace tarvex::printprep
