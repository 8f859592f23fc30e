/*
 * Checks the colour code from small dictionaries parsed out of text, without a PDF on disk. Two
 * tables cover single functions: one parses colour spaces and converts a tint, the other probes
 * the white thresholds. The remaining tests build whole views, merge them, and run tokenized
 * operands through applyAltColor. The gold ink function is shared by several of them, so changing
 * its numbers changes the expected colours in more than one test.
 */
#include "printprep/prep_colors.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace tarvex::printprep {
namespace {

constexpr double kNear = 1e-9;

// The ASSERT leaves only this helper when there is no colour, which keeps the lines below from
// dereferencing an empty optional; the calling test carries on.
void expectCMYK(const std::optional<CMYK>& got, CMYK want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->c, want.c, kNear);
  EXPECT_NEAR(got->m, want.m, kNear);
  EXPECT_NEAR(got->y, want.y, kNear);
  EXPECT_NEAR(got->k, want.k, kNear);
}

// Tint 1 gives C1 itself, and 0.5 gives half of it: 0, 0.1, 0.4, 0.05.
constexpr const char* kGoldFunction =
    "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0.1] /N 1 >>";

TEST(PrepColourSpaces, SpacesAreReadAndTintsConvertOnlyWhereComputable) {
  QPDF pdf;
  pdf.emptyPDF();
  // A type 4 function has to be a stream, and a stream belongs to a document, so it cannot be
  // written inside the parsed text. It replaces the null in the array's fourth place further down.
  QPDFObjectHandle type4 = QPDFObjectHandle::newStream(&pdf, "{ 0 0 0 4 -1 roll }");
  type4.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
  struct Case {
    std::string_view name;
    QPDFObjectHandle space;
    bool spot, deviceN, convertible;
    std::string ink, alt;
    double tint;
    std::optional<CMYK> want;
  };
  auto parse = [](const std::string& text) { return QPDFObjectHandle::parse(text); };
  const std::string gold = std::string("[/Separation /Gold /DeviceCMYK ") + kGoldFunction + "]";
  QPDFObjectHandle withType4 = parse("[/Separation /Gold /DeviceCMYK null]");
  withType4.setArrayItem(3, type4);
  // Tints outside 0 to 1 are clamped, so 1.3 equals full gold and -1 gives no ink. The RGB case
  // has no N and so runs linearly: tint 1 is RGB 1, 0, 0, which is full magenta and yellow. With
  // exponent 2, tint 0.5 becomes 0.25, gray falls to 0.75 and K is 0.25. The case with too few
  // components is convertible and still yields no colour, because the count is checked only during
  // conversion.
  const std::vector<Case> cases = {
      {"gold at half", parse(gold), true, false, true, "Gold", "DeviceCMYK", 0.5,
       CMYK{0, 0.1, 0.4, 0.05}},
      {"gold above one", parse(gold), true, false, true, "Gold", "DeviceCMYK", 1.3,
       CMYK{0, 0.2, 0.8, 0.1}},
      {"gold below zero", parse(gold), true, false, true, "Gold", "DeviceCMYK", -1, CMYK{}},
      {"rgb alternate",
       parse("[/Separation /Red /DeviceRGB << /FunctionType 2 /C0 [1 1 1] /C1 [1 0 0] >>]"), true,
       false, true, "Red", "DeviceRGB", 1, CMYK{0, 1, 1, 0}},
      {"gray alternate",
       parse("[/Separation /Ink /DeviceGray << /FunctionType 2 /C0 [1] /C1 [0] /N 1 >>]"), true,
       false, true, "Ink", "DeviceGray", 0.25, CMYK{0, 0, 0, 0.25}},
      {"exponent 2",
       parse("[/Separation /Ink /DeviceGray << /FunctionType 2 /C0 [1] /C1 [0] /N 2 >>]"), true,
       false, true, "Ink", "DeviceGray", 0.5, CMYK{0, 0, 0, 0.25}},
      {"icc alternate",
       parse(std::string("[/Separation /Gold [/ICCBased << /N 4 >>] ") + kGoldFunction + "]"), true,
       false, false, "Gold", "", 0.5, std::nullopt},
      {"type 4 function", withType4, true, false, false, "Gold", "DeviceCMYK", 0.5, std::nullopt},
      {"no C0", parse("[/Separation /Gold /DeviceCMYK << /FunctionType 2 /C1 [0 0.2 0.8 0.1] >>]"),
       true, false, false, "Gold", "DeviceCMYK", 0.5, std::nullopt},
      {"too few components",
       parse("[/Separation /Gold /DeviceCMYK << /FunctionType 2 /C0 [0] /C1 [1] >>]"), true, false,
       true, "Gold", "DeviceCMYK", 0.5, std::nullopt},
      {"devicen", parse("[/DeviceN [/Cyan /Gold] /DeviceCMYK null]"), false, true, false, "CS0", "",
       0.5, std::nullopt},
      {"none colorant", parse(std::string("[/Separation /None /DeviceCMYK ") + kGoldFunction + "]"),
       false, false, false, "None", "DeviceCMYK", 1, std::nullopt},
      {"device space", parse("/DeviceCMYK"), false, false, false, "CS0", "", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CS0 shows up as the expected ink wherever no colorant is read, as for DeviceN and plain
    // device spaces.
    const prepSpace space = parsePrepSpace("CS0", c.space);
    EXPECT_EQ(space.spot, c.spot);
    EXPECT_EQ(space.deviceN, c.deviceN);
    EXPECT_EQ(space.convertible(), c.convertible);
    EXPECT_EQ(space.ink, c.ink);
    EXPECT_EQ(space.alt, c.alt);
    const std::vector<double> tints{c.tint};
    if (c.want) {
      expectCMYK(space.cmyk(tints), *c.want);
    } else {
      EXPECT_FALSE(space.cmyk(tints));
    }
  }
}

TEST(PrepColourSpaces, RgbToCmykTakesBlackOut) {
  expectCMYK(rgbToCMYK(0, 0, 0), {0, 0, 0, 1});
  expectCMYK(rgbToCMYK(1, 1, 1), {0, 0, 0, 0});
  // Here k is 0.9995, above the full black limit, so K must be exactly 1; plain division would
  // return 0.9995 and miss the tolerance.
  expectCMYK(rgbToCMYK(0.0005, 0.0005, 0.0005), {0, 0, 0, 1});
  expectCMYK(rgbToCMYK(1, 0.5, 0), {0, 0.5, 1, 0});
}

TEST(PrepPaint, WhiteStopsAtTheNearWhiteThresholds) {
  struct Case {
    prepPaint paint;
    bool white;
  };
  // Each limit is inclusive, so every kind has one case on it and one just past it. The RGB cases
  // move only the last component, which shows that one dark component is enough to lose white. The
  // kind "other" is not white even with every value at 1.
  const std::vector<Case> cases = {
      {{std::string(kPaintGray), {0.98, 0, 0, 0}}, true},
      {{std::string(kPaintGray), {0.97, 0, 0, 0}}, false},
      {{std::string(kPaintRGB), {1, 1, 0.98, 0}}, true},
      {{std::string(kPaintRGB), {1, 1, 0.97, 0}}, false},
      {{std::string(kPaintCMYK), {0.02, 0, 0, 0.02}}, true},
      {{std::string(kPaintCMYK), {0, 0, 0, 0.03}}, false},
      {{std::string(kPaintOther), {1, 1, 1, 1}}, false},
      {{}, false},  // the initial black
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.paint.white(), c.white)
        << c.paint.kind << " " << c.paint.v[0] << " " << c.paint.v[2] << " " << c.paint.v[3];
  }
}

TEST(PrepResourcesView, GraphicsStatesSpacesAndFontsAreReadAndMerged) {
  QPDF pdf;
  pdf.emptyPDF();
  // An indirect object, so that GS1 is read through a reference; it takes the place of the null in
  // the page text below.
  QPDFObjectHandle gs = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /OP true >>"));
  QPDFObjectHandle page = QPDFObjectHandle::parse(
      std::string("<< /ExtGState << /GS1 null /GS2 << /op 1 /OP false >> /GS3 7 >> "
                  "/ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK ") +
      kGoldFunction +
      "] >> "
      "/Font << /F1 << /Type /Font >> >> >>");
  page.getKey("/ExtGState").replaceKey("/GS1", gs);
  const prepResources own = prepResourcesFrom(&pdf, page);
  // GS3 is a number, not a dictionary, and gets no entry. GS2 keeps its entry although its op is
  // unusable.
  ASSERT_EQ(own.gs.size(), 2u);
  const prepGS gs1 = own.gs.at("GS1");
  EXPECT_TRUE(gs1.OP && gs1.hasOP);
  EXPECT_FALSE(gs1.op || gs1.hasOp);
  const prepGS gs2 = own.gs.at("GS2");
  EXPECT_FALSE(gs2.hasOp);  // 1 is no boolean
  EXPECT_TRUE(gs2.hasOP && !gs2.OP);
  EXPECT_TRUE(own.spaces.at("CS0").convertible());
  EXPECT_TRUE(own.fontObjs.contains("F1"));

  // Its GS1 clashes with the page's own, GS9 is an empty dictionary, and CS1 exists only here, so
  // the merge meets both a taken name and new ones.
  const prepResources inherited = prepResourcesFrom(
      &pdf, QPDFObjectHandle::parse("<< /ExtGState << /GS1 << /op true >> /GS9 << >> >> "
                                    "/ColorSpace << /CS1 [/DeviceN [/A] /DeviceGray null] >> >>"));
  prepResources merged = own;
  mergeMissing(merged, inherited);
  EXPECT_TRUE(merged.gs.at("GS1").OP);  // its own definition stays
  EXPECT_TRUE(merged.gs.contains("GS9"));
  EXPECT_TRUE(merged.spaces.at("CS1").deviceN);

  // A default view has loaded false, so the merge copies the inherited one whole: GS1 and GS9,
  // with loaded now true.
  prepResources none;
  mergeMissing(none, inherited);
  EXPECT_EQ(none.gs.size(), 2u);
  EXPECT_TRUE(none.loaded);

  // Null resources give empty maps but still count as loaded, unlike the default view above.
  const prepResources empty = prepResourcesFrom(&pdf, QPDFObjectHandle::newNull());
  EXPECT_TRUE(empty.loaded && empty.gs.empty() && empty.spaces.empty());
}

TEST(PrepPaint, SpotTintsAreTrackedAsTheirProcessColour) {
  QPDF pdf;
  pdf.emptyPDF();
  const prepResources view = prepResourcesFrom(
      &pdf,
      QPDFObjectHandle::parse(std::string("<< /ColorSpace << /CS0 [/Separation /Gold "
                                          "/DeviceCMYK ") +
                              kGoldFunction + "] /CS1 [/DeviceN [/A] /DeviceGray null] >> >>"));
  prepPaint paint;
  // The trailing space becomes a token of its own, which numsTail skips on its way back to the
  // number.
  applyAltColor(paint, &view, "CS0", tokenizePrepContent("0.5 "));
  EXPECT_EQ(paint.kind, kPaintCMYK);
  // Yellow is 0.8 at full tint, so half a tint gives 0.4.
  EXPECT_NEAR(paint.v[2], 0.4, kNear);
  // CS1 is found but is a DeviceN space, while Missing is not in the map; both must leave the
  // initial gray paint as it was.
  for (std::string_view space : {"CS1", "Missing"}) {
    prepPaint untouched;
    applyAltColor(untouched, &view, space, tokenizePrepContent("0.5 "));
    EXPECT_EQ(untouched.kind, kPaintGray) << space;
  }
  prepPaint named;
  // The last operand is a name, so numsTail finds no tint and the paint stays gray even though CS0
  // is convertible.
  applyAltColor(named, &view, "CS0", tokenizePrepContent("/P1 "));
  EXPECT_EQ(named.kind, kPaintGray);
  prepPaint noView;
  applyAltColor(noView, nullptr, "CS0", tokenizePrepContent("1 "));
  EXPECT_EQ(noView.kind, kPaintGray);
}

}  // namespace
}  // namespace tarvex::printprep
