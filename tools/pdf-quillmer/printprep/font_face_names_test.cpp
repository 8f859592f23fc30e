/*
 * Checks the naming rules of a TrueType face on small tables of inputs: composing a display name,
 * judging style words, choosing between the two subfamily records and cleaning lists of texts. The
 * functions under test are pure, so the cases share no state and may run in any order. The table
 * loops print a row's own texts on failure, which tells the rows apart.
 */
#include "printprep/font_face_names.hpp"

#include <gtest/gtest.h>

namespace tarvex::printprep {
namespace {

// With family "Sans", full name "Sans Pro Light" and no style, the last word "Light" is added.
// "Sans_bold" with "Bold" stays as it is, because the underscore parts the words and case is
// ignored.
TEST(FontFaceNames, DisplayNameJoinsFamilyAndStyleOnce) {
  struct Case {
    std::string typographic, family, full, style, fallback, want;
  } cases[] = {
      {"Noto Sans KR", "Noto Sans KR Bold", "", "Bold", "f", "Noto Sans KR Bold"},
      {"", "Malgun Gothic Bold", "", "Bold", "f", "Malgun Gothic Bold"},
      {"", "Arial Regular", "", "", "f", "Arial"},
      {"", "Sans", "", "Regular", "f", "Sans"},
      {"", "Sans", "", "SemiBold", "f", "Sans SemiBold"},
      {"", "Sans", "", "700", "f", "Sans 700"},
      {"", "Sans", "", "Bold Italic", "f", "Sans"},           // not one style word
      {"", "Sans", "Sans Pro Light", "", "f", "Sans Light"},  // weight from the full name
      {"", "Sans_bold", "", "Bold", "f", "Sans_bold"},
      {"", "Boldface", "", "face", "f", "Boldface"},  // "face" is no style word
      {"  ", "", "", "", "File Family", "File Family"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ttfFaceDisplayName(c.typographic, c.family, c.full, c.style, c.fallback), c.want)
        << c.family << " / " << c.style;
  }
}

TEST(FontFaceNames, StyleWordsAndCarriedStyles) {
  struct Style {
    std::string text;
    bool meaningful;
  } styles[] = {
      {"Bold", true},         {" SB ", true},       {"ExtraLight", true}, {"300", true},
      {"3", false},           {"Regular", false},   {" book ", false},    {"", false},
      {"Bold Italic", false}, {"Condensed", false},
  };
  for (const Style& s : styles) EXPECT_EQ(isMeaningfulFontStyle(s.text), s.meaningful) << s.text;
  EXPECT_EQ(meaningfulFontStyle(" Medium "), "Medium");

  // In these rows a style is carried when it is the whole name or follows a space, "_" or "-". A
  // letter or digit before it, as in "GothicBold" and "Gothic3Bold", makes it part of a longer
  // word.
  struct Carried {
    std::string name, style;
    bool carried;
  } names[] = {
      {"Gothic", "", true},           {"bold", "Bold", true},        {"Gothic Bold", "bold", true},
      {"Gothic_bold", "Bold", true},  {"Gothic-Bold", "Bold", true}, {"GothicBold", "Bold", false},
      {"Gothic3Bold", "Bold", false}, {"Boldface", "face", false},
  };
  for (const Carried& n : names) {
    EXPECT_EQ(nameHasStyle(n.name, n.style), n.carried) << n.name << " / " << n.style;
  }
}

TEST(FontFaceNames, StyleOfTheNamingTablePrefersTheTypographicSubfamily) {
  const std::vector<TtfNameRec> both = {{3, 1033, kSubfamilyName, "Bold"},
                                        {3, 1033, kTypographicSubfamilyName, "Light"}};
  // Record 17 is preferred, but "Regular" is a default style, so the choice falls through to
  // record 2 and gives "Bold".
  const std::vector<TtfNameRec> defaultFirst = {{3, 1033, kSubfamilyName, "Bold"},
                                                {3, 1033, kTypographicSubfamilyName, "Regular"}};
  EXPECT_EQ(pickTTFStyle(both), "Light");
  EXPECT_EQ(pickTTFStyle(defaultFirst), "Bold");
  EXPECT_EQ(pickTTFStyle({{3, 1033, kSubfamilyName, "Bold Italic"}}), "");
}

TEST(FontFaceNames, UniqueNonEmptyTextsKeepTheirFirstOrder) {
  // " B " trims to "B", which makes the later "B" a repeat, while "a" differs from "A" in case and
  // stays.
  EXPECT_EQ(uniqNonEmptyStrings({" B ", "", "A", "B", "a", "  "}),
            (std::vector<std::string>{"B", "A", "a"}));
  EXPECT_EQ(firstNonEmptyString({" ", " x ", "y"}), "x");
  // A name that is nothing but the style word has no space before it, so it is not emptied.
  EXPECT_EQ(stripDefaultStyleSuffix("Regular"), "Regular");
  EXPECT_EQ(stripDefaultStyleSuffix("Serif Roman"), "Serif");
  EXPECT_EQ(stripDefaultStyleSuffix("Serif regular"), "Serif regular");
}

}  // namespace
}  // namespace tarvex::printprep
