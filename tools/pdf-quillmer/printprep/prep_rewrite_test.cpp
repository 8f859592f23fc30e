/*
 * Checks the rewrite by exact output bytes, counts and resource entries, on small streams run
 * against in-memory documents. The rewrite() helper builds a view from a resource dictionary and
 * rewrites one stream. A table of snippets covers the colour rules, and further tests cover inline
 * images, reuse of the overprint dictionaries, the summary text, the walk over forms and very deep
 * nesting. Expected strings include the spaces and line breaks, since untouched tokens have to
 * come back as they were.
 */
#include "printprep/prep_rewrite.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {
namespace {

// A bare colour space array, placed under another name in a form's own resources. C0 is all zero
// and N is 1, so the ink is the tint times C1: tint 1 gives 0 0.2 0.8 0.1.
constexpr const char* kGold =
    "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /C0 [0 0 0 0] /C1 [0 0.2 0.8 0.1] /N 1 >>]";
// OPon switches both sides on, OPfill the fill alone, and OPoff both off. Gold and Red can be
// computed as CMYK; Mix (DeviceN) and Icc (ICC alternate) cannot, so settings in them must stay.
constexpr const char* kResources =
    "<< /ExtGState << /OPon << /op true /OP true >> /OPfill << /op true >>"
    " /OPoff << /op false /OP false >> >>"
    " /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK"
    " << /FunctionType 2 /C0 [0 0 0 0] /C1 [0 0.2 0.8 0.1] /N 1 >>]"
    " /Red [/Separation /Red /DeviceGray << /FunctionType 2 /C0 [1] /C1 [0] >>]"
    " /Mix [/DeviceN [/Cyan /Gold] /DeviceCMYK null]"
    " /Icc [/Separation /Gold [/ICCBased << /N 4 >>]"
    " << /FunctionType 2 /C0 [0 0 0 0] /C1 [0 0.2 0.8 0.1] >>] >> >>";

// The wrap as written when the plain base names are free; a resource dictionary with the name
// taken gets a numbered one instead.
constexpr const char* kFillOff = "\n/TvxFillOPOff gs\n";
constexpr const char* kFillOn = "\n/TvxFillOPOn gs\n";

struct Rewritten {
  std::string content;
  prepStats stats;
};

// Makes a new view on each call, so anything shared between two calls has to come from the
// resource dictionary itself.
Rewritten rewrite(QPDF& pdf, QPDFObjectHandle resources, std::string_view content,
                  PrepColorSwitches switches) {
  prepResources view = prepResourcesFrom(&pdf, resources);
  auto [out, stats] = rewritePrepStream(content, &view, switches);
  return {out, stats};
}

// Each case runs on its own document and resources and compares the whole output, so a misplaced
// space or line break fails as much as a wrong colour.
TEST(PrepColorRewrite, SnippetsAreRewrittenExactlyAsThePrintRulesSay) {
  const PrepColorSwitches both{true, true};
  const PrepColorSwitches overprintOnly{true, false};
  const PrepColorSwitches spotOnly{false, true};
  // Unset counts mean that no fix is expected.
  struct Case {
    std::string_view name;
    std::string in;
    PrepColorSwitches switches;
    std::string want;  // empty: unchanged
    int overprint = 0;
    int spot = 0;
  };
  // The space before f is one of its operand tokens, so it lands inside the wrap, after the "off"
  // line.
  const std::string wrappedF = std::string(kFillOff) + " f" + kFillOn;
  // Numbers worth knowing: K 0.02 beside C 0.01 still counts as white and K 0.03 does not, and RGB
  // passes at 0.98. Gold at tint 0.3 gives 0 0.06 0.24 0.03. Red runs from gray 1 to gray 0, so
  // tint 0.25 is gray 0.75 and becomes K 0.25.
  const std::vector<Case> cases = {
      {"white gray fill overprinting", "/OPon gs 1 g 0 0 9 9 re f", overprintOnly,
       "/OPon gs 1 g 0 0 9 9 re" + wrappedF, 1, 0},
      {"half gray is no white", "/OPon gs 0.5 g 0 0 9 9 re f", overprintOnly, "", 0, 0},
      {"no overprint, no wrap", "1 g 0 0 9 9 re f", overprintOnly, "", 0, 0},
      {"cmyk at the white limit", "/OPon gs 0.01 0 0 0.02 k 0 0 9 9 re f", overprintOnly,
       "/OPon gs 0.01 0 0 0.02 k 0 0 9 9 re" + wrappedF, 1, 0},
      {"cmyk just past it", "/OPon gs 0 0 0 0.03 k 0 0 9 9 re f", overprintOnly, "", 0, 0},
      {"white rgb", "/OPon gs 0.98 1 1 rg 0 0 9 9 re f*", overprintOnly,
       "/OPon gs 0.98 1 1 rg 0 0 9 9 re" + std::string(kFillOff) + " f*" + kFillOn, 1, 0},
      {"white stroke with only fill overprint", "/OPfill gs 1 G 0 0 m 9 9 l S", overprintOnly, "",
       0, 0},
      {"both sides white and overprinting, counted once", "/OPon gs 1 g 1 G 0 0 9 9 re B",
       overprintOnly,
       "/OPon gs 1 g 1 G 0 0 9 9 re\n/TvxFillOPOff gs\n/TvxStrokeOPOff gs\n B\n/TvxFillOPOn "
       "gs\n/TvxStrokeOPOn gs\n",
       1, 0},
      {"white text in mode 0", "/OPfill gs 1 g BT /F1 9 Tf (A) Tj ET", overprintOnly,
       "/OPfill gs 1 g BT /F1 9 Tf" + std::string(kFillOff) + " (A) Tj" + kFillOn + " ET", 1, 0},
      {"white text stroked only", "/OPfill gs 1 g BT 1 Tr (A) Tj ET", overprintOnly, "", 0, 0},
      {"invisible text", "/OPon gs 1 g 1 G BT 3 Tr (A) Tj ET", overprintOnly, "", 0, 0},
      {"overprint switched off again", "/OPon gs /OPoff gs 1 g 0 0 9 9 re f", overprintOnly, "", 0,
       0},
      {"q and Q restore the overprint", "q /OPon gs Q 1 g 0 0 9 9 re f", overprintOnly, "", 0, 0},
      {"gray set through cs is black", "/OPon gs /DeviceGray cs 1 sc 0 0 9 9 re f", overprintOnly,
       "", 0, 0},
      {"white rg does not carry past cs", "/OPon gs 1 1 1 rg /Gold cs 0 0 9 9 re f", overprintOnly,
       "", 0, 0},
      {"a spot at tint 0 prints white", "/OPon gs /Gold cs 0 scn 0 0 9 9 re f", overprintOnly,
       "/OPon gs /Gold cs 0 scn 0 0 9 9 re" + wrappedF, 1, 0},
      {"a colour operator without numbers changes nothing", "/OPon gs 1 g g 0 0 9 9 re f",
       overprintOnly, "/OPon gs 1 g g 0 0 9 9 re" + wrappedF, 1, 0},
      {"cs and scn become one k", "q /Gold cs 0.5 scn 0 0 9 9 re f Q", spotOnly,
       "q\n0 0.1 0.4 0.05 k\n 0 0 9 9 re f Q", 0, 1},
      {"later settings in the space follow", "/Gold cs 0.5 scn 0 0 9 9 re f 0.3 scn f", spotOnly,
       "\n0 0.1 0.4 0.05 k\n 0 0 9 9 re f\n0 0.06 0.24 0.03 k\n f", 0, 2},
      {"stroke side", "/Gold CS 1 SCN 0 0 m 9 9 l S", spotOnly, "\n0 0.2 0.8 0.1 K\n 0 0 m 9 9 l S",
       0, 1},
      {"gray alternate", "/Red cs 0.25 scn f", spotOnly, "\n0 0 0 0.25 k\n f", 0, 1},
      {"a q between cs and scn keeps both", "/Gold cs q 0.5 scn f Q", spotOnly, "", 0, 0},
      {"Q ends the converted space", "q /Gold cs 0.5 scn Q 0.3 scn f", spotOnly,
       "q\n0 0.1 0.4 0.05 k\n Q 0.3 scn f", 0, 1},
      {"g ends the converted space", "/Gold cs 0.5 scn 0 g 0.3 scn f", spotOnly,
       "\n0 0.1 0.4 0.05 k\n 0 g 0.3 scn f", 0, 1},
      {"of two held cs only the second is kept", "/Gold cs /Red cs 0 0 m /Gold cs 1 scn f",
       spotOnly, " /Red  cs 0 0 m\n0 0.2 0.8 0.1 k\n f", 0, 1},
      {"devicen is never converted", "/Mix cs 0.5 0.5 scn f", spotOnly, "", 0, 0},
      {"icc alternate is never converted", "/Icc cs 0.5 scn f", spotOnly, "", 0, 0},
      {"an unknown space", "/Nope cs 0.5 scn f", spotOnly, "", 0, 0},
      {"converted white still overprints", "/OPon gs /Gold cs 0 scn 0 0 9 9 re f", both,
       "/OPon gs\n0 0 0 0 k\n 0 0 9 9 re" + wrappedF, 1, 1},
      {"inline image content stays", "/OPon gs 1 g BI /W 1 /H 1 /CS /G /BPC 8 ID x EI 0 0 9 9 re f",
       both, "", 0, 0},
      {"nothing switched on", "/OPon gs 1 g 0 0 9 9 re f", {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPDF pdf;
    pdf.emptyPDF();
    // Parsed anew for each case, because a wrap adds entries that the last check below would
    // otherwise find from an earlier case.
    QPDFObjectHandle resources = QPDFObjectHandle::parse(kResources);
    const Rewritten got = rewrite(pdf, resources, c.in, c.switches);
    EXPECT_EQ(got.content, c.want.empty() ? c.in : c.want);
    EXPECT_EQ(got.stats.overprintFixes, c.overprint);
    EXPECT_EQ(got.stats.spotFixes, c.spot);
    // The switches are added at the first wrap, so a case without one must leave the resources as
    // they were.
    EXPECT_EQ(resources.getKey("/ExtGState").hasKey("/TvxFillOPOff"), c.overprint > 0);
  }
}

// White paint under overprint would normally be wrapped; the inline image has to stop that and be
// the one thing reported.
TEST(PrepColorRewrite, InlineImageContentIsCountedAndOtherwiseUntouched) {
  QPDF pdf;
  pdf.emptyPDF();
  // The byte 0xff stands for image data that is no text. The space after it also ends the hex
  // escape in the literal.
  const std::string content = "/OPon gs 1 g BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI 0 0 9 9 re f";
  const Rewritten got =
      rewrite(pdf, QPDFObjectHandle::parse(kResources), content, PrepColorSwitches{true, true});
  EXPECT_EQ(got.content, content);
  EXPECT_EQ(got.stats.skippedInline, 1);
  EXPECT_EQ(got.stats.message(), "인라인 이미지가 있는 내용은 유지.");
}

// Covers both ways to a switch: reuse of one already added, and a new one beside an entry that is
// not ours.
TEST(PrepColorRewrite, OverprintDictionariesAreAddedOncePerResourceDictionaryUnderFreeNames) {
  QPDF pdf;
  pdf.emptyPDF();
  // A name of ours already taken by something else, and a category held by reference.
  QPDFObjectHandle states = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /OPon << /op true /OP true >> /TvxFillOPOff << /LW 3 >> >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/ExtGState", states);
  const PrepColorSwitches switches{true, false};
  // Two paints in one stream: both wraps use the names found at the first.
  const Rewritten first = rewrite(pdf, resources, "/OPon gs 1 g f 1 g f", switches);
  // A second view on the same dictionary remembers nothing of the first call, so finding the
  // switches again depends on the search in the dictionary.
  const Rewritten second = rewrite(pdf, resources, "/OPon gs 1 g f", switches);
  EXPECT_EQ(first.stats.overprintFixes, 2);
  EXPECT_EQ(second.stats.overprintFixes, 1);
  EXPECT_EQ(states.getKeys().size(), 6u);  // the two there plus four
  // The entry that held the name first keeps its content, which is why the new switch is numbered.
  EXPECT_EQ(states.getKey("/TvxFillOPOff").getKey("/LW").getIntValue(), 3);
  ASSERT_TRUE(states.hasKey("/TvxFillOPOff2"));
  EXPECT_FALSE(states.getKey("/TvxFillOPOff2").getKey("/op").getBoolValue());
  EXPECT_TRUE(states.getKey("/TvxFillOPOn").getKey("/op").getBoolValue());
  EXPECT_NE(second.content.find("/TvxFillOPOff2 gs"), std::string::npos);

  // Without any resources the category is made.
  QPDFObjectHandle bare = QPDFObjectHandle::parse("<< /ExtGState << /OPon << /op true >> >> >>");
  // Leaves a dictionary with no ExtGState at all, so the first wrap has to create the category.
  bare.removeKey("/ExtGState");
  prepResources view = prepResourcesFrom(&pdf, bare);
  // Entered by hand, since the dictionary no longer defines OPon and the stream's gs would
  // otherwise not switch overprint on.
  view.gs["OPon"] = prepGS{.op = true, .hasOp = true};
  auto [out, stats] = rewritePrepStream("/OPon gs 1 g f", &view, switches);
  EXPECT_EQ(stats.overprintFixes, 1);
  EXPECT_TRUE(bare.getKey("/ExtGState").hasKey("/TvxFillOPOn"));
}

// Goes from the empty message to one with colour fixes, skipped fonts and a skipped inline image,
// merged through add().
TEST(PrepColorRewrite, MessagesJoinTheirPartsInOrder) {
  prepStats stats;
  EXPECT_EQ(stats.message(), "바꿀 내용이 없습니다.");
  stats.overprintFixes = 2;
  stats.spotFixes = 1;
  EXPECT_EQ(stats.message(), "흰색 오버프린트 2곳 해제. 별색 1곳 CMYK 변환.");
  prepStats more;
  // One font with a reason and one without, which must be listed by its name alone.
  more.skippedFonts = {{"글자", "윤곽을 읽지 못함"}, {"ABC+Font", ""}};
  more.skippedInline = 1;
  prepStats first;
  first.skippedFonts = {{"글자", "first reason"}};
  // Added before `more`, so its reason for the shared font is the one that stays.
  stats.add(first);
  stats.add(more);
  // Byte order puts the Latin name first, as the UTF-8 bytes of Hangul are all above ASCII.
  EXPECT_EQ(stats.skippedFontList(), (std::vector<std::string>{"ABC+Font", "글자 (first reason)"}));
  EXPECT_EQ(
      stats.message(),
      "흰색 오버프린트 2곳 해제. 별색 1곳 CMYK 변환. 곡선으로 바꾸지 않은 글꼴: ABC+Font, 글자 "
      "(first reason). 인라인 이미지가 있는 내용은 유지.");
}

// A form drawn with the page's resources, one with its own, nested, and one reaching itself.
TEST(PrepColorRewrite, EveryFormIsRewrittenOnceWithItsOwnResources) {
  QPDF pdf;
  pdf.emptyPDF();
  // Makes a form stream; `dict` adds entries such as /Resources, and left empty the form relies on
  // its parent's resources.
  auto form = [&](const std::string& content, const std::string& dict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf, content);
    s.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] " +
                                          dict + " >>"));
    return s;
  };
  // G2 is defined only here, so its conversion shows that the form's own resources were used, not
  // the page's.
  QPDFObjectHandle inner =
      form("/G2 cs 1 scn f", "/Resources << /ColorSpace << /G2 " + std::string(kGold) + " >> >>");
  // Has no resources, so Gold must be found in the page's.
  QPDFObjectHandle shared = form("/Gold cs 0.5 scn f", "");
  QPDFObjectHandle own = form("/OPon gs 1 g f /Inner Do",
                              "/Resources << /ExtGState << /OPon << "
                              "/op true >> >> >>");
  // The XObject entries are set through handles, so they refer to the very streams made above;
  // that is what lets /Self close the loop.
  own.getDict().getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
  own.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Inner", inner);
  own.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Self", own);
  // An XObject that is no form; the walk must pass it by on its /Subtype.
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, "x");
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::parse(kResources);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  // The same stream under two names, to be rewritten and counted once.
  xobjects.replaceKey("/A", shared);
  xobjects.replaceKey("/B", shared);
  xobjects.replaceKey("/C", own);
  xobjects.replaceKey("/Im", image);
  resources.replaceKey("/XObject", xobjects);

  prepResources view = prepResourcesFrom(&pdf, resources);
  prepStats stats;
  std::set<QPDFObjGen> visited;
  ASSERT_TRUE(rewritePrepForms(pdf, view, stats, visited, PrepColorSwitches{true, true}));
  EXPECT_EQ(stats.spotFixes, 2);  // shared once, inner once
  // From the form `own`, whose white f runs under its own OPon.
  EXPECT_EQ(stats.overprintFixes, 1);
  auto data = [](QPDFObjectHandle s) { return *pdf::decodeStreamLimited(s); };
  EXPECT_EQ(data(pdf.getObject(shared.getObjGen())), "\n0 0.1 0.4 0.05 k\n f");
  EXPECT_EQ(data(pdf.getObject(inner.getObjGen())), "\n0 0.2 0.8 0.1 k\n f");
  // The Do is written back as it was; the nested form it draws is changed in its own stream.
  EXPECT_EQ(data(pdf.getObject(own.getObjGen())),
            "/OPon gs 1 g" + std::string(kFillOff) + " f" + kFillOn + " /Inner Do");
  EXPECT_EQ(data(image), "x");
  // The wrap's dictionaries went to the form's own resources, not to the page's.
  EXPECT_TRUE(pdf.getObject(own.getObjGen())
                  .getDict()
                  .getKey("/Resources")
                  .getKey("/ExtGState")
                  .hasKey("/TvxFillOPOff"));
  EXPECT_FALSE(resources.getKey("/ExtGState").hasKey("/TvxFillOPOff"));
  EXPECT_FALSE(pdf.getObject(own.getObjGen()).getDict().hasKey("/Filter"));
}

// The nesting goes far past the tracked depth: of the 200,000 levels 4096 are stored and the other
// 195,904 only counted.
TEST(PrepColorRewrite, DeepNestingAndLongStreamsStayLinear) {
  QPDF pdf;
  pdf.emptyPDF();
  std::string content;
  for (int i = 0; i < 200'000; ++i) content += "q ";
  // The overprint is set at the innermost level, where levels are merely counted, and must still
  // be seen by the paint after it.
  content += "/OPon gs 1 g 0 0 9 9 re f";
  for (int i = 0; i < 200'000; ++i) content += " Q";
  const Rewritten got =
      rewrite(pdf, QPDFObjectHandle::parse(kResources), content, PrepColorSwitches{true, true});
  EXPECT_EQ(got.stats.overprintFixes, 1);
  // Growth by exactly one "off" and one "on" shows that the hundreds of thousands of q and Q came
  // back without added bytes.
  EXPECT_EQ(got.content.size(),
            content.size() + std::string(kFillOff).size() + std::string(kFillOn).size());
}

}  // namespace
}  // namespace tarvex::printprep
