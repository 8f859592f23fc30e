/*
 * Checks byte by byte how objects of a content stream are put on a layer or taken off. Content
 * strings, object indices and a property name go through rewriteObjectsOntoLayer, and the tables
 * compare the exact output and count, or the refusal. The scanner and the edit step beneath it are
 * also called directly, so a broken offset shows up there first. Generated content has no expected
 * text: its output is segmented and scanned again, and the result must satisfy general rules. The
 * tests share only constants and can run in any order.
 */
#include "layers/object_layer_content.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::layers {
namespace {

// Three squares inside layer A's sequence.
constexpr std::string_view kThreeInA = "/OC /A BDC 0 0 1 1 re f 2 2 1 1 re f 4 4 1 1 re f EMC";

TEST(ObjectLayerContent, RewritesSequencesAroundTheChosenObjects) {
  struct Case {
    std::string name;
    std::string in;
    std::vector<int64_t> indices;
    std::string property;
    std::string out;  // empty: unchanged
    // Counts objects, not edits or chosen indices: one chosen show in a block of three gives 3,
    // and an object freed from two nested sequences gives 1.
    int count;
  };
  // Expected strings keep every leftover blank, since edits touch only marks. For objects 0 and 1
  // of three in A, the sequence also holds object 2, so it is split. Object 1 gets an EMC and B's
  // opening before it, then an EMC and A's opening after it. Nothing precedes object 0, so A's
  // name becomes B there and A reopens behind it. That leaves an empty A sequence between the two.
  const std::vector<Case> cases{
      {"a lone object's sequence is renamed in place",
       "/OC /A BDC 0 0 5 5 re f EMC",
       {0},
       "B",
       "/OC /B BDC 0 0 5 5 re f EMC",
       1},
      {"a lone object taken off loses both marks",
       "/OC /A BDC 0 0 5 5 re f EMC",
       {0},
       "",
       " 0 0 5 5 re f ",
       1},
      {"the middle of three",
       std::string(kThreeInA),
       {1},
       "B",
       "/OC /A BDC 0 0 1 1 re f EMC\n/OC /B BDC\n2 2 1 1 re f\nEMC\n/OC /A BDC\n 4 4 1 1 re f EMC",
       1},
      {"the middle of three taken off",
       std::string(kThreeInA),
       {1},
       "",
       "/OC /A BDC 0 0 1 1 re f EMC\n2 2 1 1 re f\n/OC /A BDC\n 4 4 1 1 re f EMC",
       1},
      {"two adjacent: B closes after the first and A reopens, then A closes for the second",
       std::string(kThreeInA),
       {0, 1},
       "B",
       "/OC /B BDC 0 0 1 1 re f\nEMC\n/OC /A BDC\n EMC\n/OC /B BDC\n2 2 1 1 re f\nEMC\n"
       "/OC /A BDC\n 4 4 1 1 re f EMC",
       2},
      {"two adjacent without a byte between close the first before opening the second",
       "/OC /A BDC 0 0 1 1 re f/X1 Do/X2 Do EMC",
       {1, 2},
       "B",
       "/OC /A BDC 0 0 1 1 re f\nEMC\n/OC /B BDC\n/X1 Do\nEMC\n/OC /A BDC\nEMC\n/OC /B BDC\n"
       "/X2 Do EMC",
       2},
      {"the last of three",
       std::string(kThreeInA),
       {2},
       "B",
       "/OC /A BDC 0 0 1 1 re f 2 2 1 1 re f EMC\n/OC /B BDC\n4 4 1 1 re f EMC",
       1},
      {"every object of the sequence: relabelled as a whole",
       std::string(kThreeInA),
       {0, 1, 2},
       "B",
       "/OC /B BDC 0 0 1 1 re f 2 2 1 1 re f 4 4 1 1 re f EMC",
       3},
      {"an rg right before the path moves with it",
       "/OC /A BDC 0 0 1 1 re f 1 0 0 rg 2 2 1 1 re f EMC",
       {1},
       "B",
       "/OC /A BDC 0 0 1 1 re f EMC\n/OC /B BDC\n1 0 0 rg 2 2 1 1 re f EMC",
       1},
      {"outside every sequence: wrapped",
       "0 0 1 1 re f 2 2 1 1 re f",
       {1},
       "B",
       "0 0 1 1 re f /OC /B BDC\n2 2 1 1 re f\nEMC\n",
       1},
      {"outside every sequence, taken off: nothing", "0 0 1 1 re f", {0}, "", "", 0},
      {"already on the layer", std::string(kThreeInA), {1}, "A", "", 0},
      {"taken off every layer, the enclosing ones too",
       "/OC /A BDC /OC /B BDC 0 0 1 1 re f EMC EMC",
       {0},
       "",
       "  0 0 1 1 re f  ",
       1},
      {"one show of three moves its whole block, counting three",
       "BT /F1 9 Tf (a) Tj (b) Tj (c) Tj ET",
       {1},
       "B",
       "/OC /B BDC\nBT /F1 9 Tf (a) Tj (b) Tj (c) Tj ET\nEMC\n",
       3},
      {"a property read #xx-decoded is the one asked for",
       "/OC /MC#200 BDC 0 0 1 1 re f EMC",
       {0},
       "MC 0",
       "",
       0},
      {"a property with a space is written encoded",
       "0 0 1 1 re f",
       {0},
       "X Y",
       "/OC /X#20Y BDC\n0 0 1 1 re f\nEMC\n",
       1},
      {"a sequence nested in the layer's keeps its own objects",
       "/OC /A BDC 0 0 1 1 re f /OC /C BDC 2 2 1 1 re f EMC EMC",
       {0},
       "B",
       "/OC /B BDC 0 0 1 1 re f\nEMC\n/OC /A BDC\n /OC /C BDC 2 2 1 1 re f EMC EMC",
       1},
  };
  for (const Case& c : cases) {
    auto got = rewriteObjectsOntoLayer(c.in, c.indices, c.property);
    // Stops the test at the first refusal, because a failed result has no content to read below.
    // The comparisons after it only record a failure, so later cases still run.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->content, c.out.empty() ? c.in : c.out) << c.name;
    EXPECT_EQ(got->count, c.count) << c.name;
  }
}

TEST(ObjectLayerContent, RefusesWhatItCannotRewriteSoundly) {
  struct Case {
    std::string name;
    std::string in;
    std::vector<int64_t> indices;
    // When empty, only the refusal itself is checked, not its message.
    std::string error;
  };
  // The /Span case is refused because that sequence has no property, so the holder found is A. A
  // also holds object 0 and must be split, but an EMC written before object 1 would close /Span
  // instead. In the straddling case the object reaches past A's EMC, so no layer holds it, and
  // wrapping it would enclose a close without its opening.
  const std::vector<Case> cases{
      {"an index past the objects", "0 0 1 1 re f", {1}, kObjectMismatch},
      {"a negative index", "0 0 1 1 re f", {-1}, kObjectMismatch},
      {"a show outside any block has no span", "(a) Tj", {0}, ""},
      {"an object inside a sequence nested in its layer's (split: the wrong EMC)",
       "/OC /A BDC 0 0 1 1 re f /Span BMC 2 2 1 1 re f EMC EMC",
       {1},
       kMarksOverlap},
      {"an object that straddles a sequence's end",
       "/OC /A BDC 0 0 1 1 re EMC f",
       {0},
       kMarksOverlap},
      {"unbalanced q and Q", "0 0 1 1 re f Q", {0}, std::string(pageobjects::kMsgUnbalancedQ)},
  };
  for (const Case& c : cases) {
    auto got = rewriteObjectsOntoLayer(c.in, c.indices, "B");
    ASSERT_FALSE(got) << c.name << " gave " << got->content;
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().message, c.error) << c.name;
    }
  }
  // The explicit length 3 keeps the NUL in the view; built from the bare literal, it would end
  // after "A" and be a valid name.
  auto nul =
      rewriteObjectsOntoLayer("0 0 1 1 re f", std::vector<int64_t>{0}, std::string_view("A\0B", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(nul.error().message, kBadLayerMark);
}

TEST(ObjectLayerContent, ScansOpeningsAndNamesAsTheyStand) {
  const std::string content =
      "/OC /MC#200 BDC /Span <</MCID 1>> BDC EMC /OC <</Type /OCMD>> BDC "
      "EMC EMC EMC /X BMC";
  auto tokens = pageobjects::tokenizeContent(content);
  ASSERT_TRUE(tokens);
  const auto ranges = scanMarkedContent(*tokens, content);
  // Sequences come out in closing order: the /Span one first, then the inline dictionary's, and
  // the outermost last, at index 2.
  ASSERT_EQ(ranges.size(), 3u) << "a stray EMC is ignored, an unclosed BMC dropped";
  EXPECT_EQ(ranges[0].prop, "") << "a span's dictionary is no layer";
  EXPECT_EQ(ranges[1].prop, "") << "an inline membership dictionary names no property";
  EXPECT_EQ(ranges[2].prop, "MC 0");
  // The name offsets cover the raw token, slash and escape included, because a rename replaces
  // exactly these bytes while prop holds the decoded form.
  EXPECT_EQ(content.substr(static_cast<size_t>(ranges[2].nameFrom),
                           static_cast<size_t>(ranges[2].nameTo - ranges[2].nameFrom)),
            "/MC#200");
  // The opening starts at its first operand, /OC, not at BDC; removing it from there leaves no
  // stray operands.
  EXPECT_EQ(ranges[2].openFrom, 0);
  EXPECT_EQ(content.substr(static_cast<size_t>(ranges[2].closeFrom), 3), "EMC");
}

TEST(ObjectLayerContent, EditsApplyFromTheEndAndNeverOverlap) {
  auto applied =
      applyContentEdits("(a)(b)(c)", {{3, 3, "[Y]", 1}, {0, 3, "<X>"}, {3, 3, "[Z]", 0}});
  ASSERT_TRUE(applied);
  // Sorting by start, end and rank puts the replacement of bytes 0 to 3 first, then both
  // insertions at 3, whatever order they were given in.
  EXPECT_EQ(*applied, "<X>[Z][Y](b)(c)") << "edits may touch; the lower rank first";
  // The first edit ends at 4 and the second starts at 3, so they share a byte.
  auto overlap = applyContentEdits("(a)(b)(c)", {{1, 4, ""}, {3, 5, ""}});
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error().kind, ErrorKind::unsupported);
  EXPECT_EQ(overlap.error().message, kMarksOverlap);
  auto past = applyContentEdits("abc", {{2, 4, ""}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, ErrorKind::failed);
  EXPECT_EQ(past.error().message, kBadContentPosition);
  // An operator written against another word would read as one operator ("fEMC").
  auto glued = applyContentEdits("0 0 1 1 re f/X Do", {{12, 12, "EMC"}, {17, 17, "EMC"}});
  ASSERT_TRUE(glued);
  // At 12 a line feed parts "f" from "EMC", but none follows, as "/" already ends a word. At 17,
  // the end of the content, only the side towards "Do" needs one.
  EXPECT_EQ(*glued, "0 0 1 1 re f\nEMC/X Do\nEMC");
}

// Contents pieced together from fragments (sequences opened and closed anywhere, shows, paths,
// colours, forms), with chosen objects moved on and off a layer: a rewrite either refuses or
// gives content that still segments into the same kinds of objects in the same order, with
// the chosen ones on the layer.
TEST(ObjectLayerContent, RewritesOfPiecedContentKeepTheObjects) {
  // The last piece has no trailing blank, so a following "EMC " fuses with it into "gEMC", while a
  // piece starting with "/" stays separate.
  const std::vector<std::string> pieces{"/OC /A BDC ",
                                        "/OC /B BDC ",
                                        "/Span BMC ",
                                        "EMC ",
                                        "0 0 1 1 re f ",
                                        "1 0 0 rg ",
                                        "0 0 1 RG 0 0 m 5 5 l S ",
                                        "BT /F1 9 Tf (a) Tj (b) Tj ET ",
                                        "/X1 Do ",
                                        "q ",
                                        "Q ",
                                        "/Sh sh ",
                                        "/OC /MC#200 BDC ",
                                        "0 0 1 1 re W n ",
                                        "1 g"};
  // The fixed seed and plain remainders, instead of library distributions, repeat the same
  // contents on each run.
  std::mt19937 random(20261217);
  int rewritten = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) content += pieces[random() % pieces.size()];
    auto before = pageobjects::segmentContentObjects(content);
    // Content that the segmenter refuses, such as an unmatched Q, or that holds no object gives
    // nothing to move.
    if (!before || before->empty()) continue;
    std::vector<int64_t> chosen;
    for (size_t i = 0; i < before->size(); ++i) {
      if (random() % 2) chosen.push_back(static_cast<int64_t>(i));
    }
    if (chosen.empty()) chosen.push_back(0);
    // Off every layer, B and "MC 0" come up about equally often; both names also occur in the
    // pieces, so some objects already lie on the target.
    const std::string property = random() % 3 == 0 ? "" : (random() % 2 ? "B" : "MC 0");
    auto got = rewriteObjectsOntoLayer(content, chosen, property);
    if (!got) continue;
    ++rewritten;
    auto after = pageobjects::segmentContentObjects(got->content);
    ASSERT_TRUE(after) << content << " became " << got->content;
    // Equal counts let the old indices name the same objects in the new content, which the checks
    // below rely on.
    ASSERT_EQ(after->size(), before->size()) << content << " became " << got->content;
    for (size_t i = 0; i < after->size(); ++i) {
      ASSERT_EQ((*after)[i].kind, (*before)[i].kind) << content << " became " << got->content;
    }
    auto tokens = pageobjects::tokenizeContent(got->content);
    ASSERT_TRUE(tokens);
    const auto ranges = scanMarkedContent(*tokens, got->content);
    for (int64_t index : chosen) {
      const ObjectSpan span = objectSpan((*after)[static_cast<size_t>(index)]);
      const MarkedRange* range = holdingRange(ranges, span);
      // holdingRange skips sequences without a property, so an empty result means that no layer
      // encloses the object, not even an outer one.
      EXPECT_EQ(range ? range->prop : std::string(), property)
          << content << " became " << got->content << " (object " << index << ")";
    }
  }
  // Skipped and refused rounds pass silently; this floor keeps the test from succeeding without
  // having checked enough rewrites.
  EXPECT_GT(rewritten, 500);
}

}  // namespace
}  // namespace tarvex::layers
