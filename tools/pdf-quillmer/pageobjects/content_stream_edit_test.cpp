/*
 * Checks the tokenizer and the segmenter on short literal contents that can be traced by hand. The
 * error tables compare the error kind and the exact message. Other tests cut the reported ranges
 * back out of the input, so a shifted offset shows up as wrong text. Positions and token indices
 * in the expectations depend on the literals, so changing an input means counting them again.
 */
#include "pageobjects/content_stream_edit.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tarvex::pageobjects {
namespace {

// An empty list gives "", which is how a test states that nothing was painted.
std::string kinds(const std::vector<ContentObj>& objects) {
  std::string out;
  for (const ContentObj& o : objects) {
    if (!out.empty()) out += ' ';
    out += contentObjKindName(o.kind);
  }
  return out;
}

// Needs 0 <= from <= to, so it does not suit the range of a block without ET, where the end is -1.
std::string_view bytesOf(std::string_view content, int from, int to) {
  return content.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

TEST(ContentTokenizer, ErrorsNameTheirCause) {
  struct Case {
    std::string_view name;
    std::string_view content;
    std::string_view message;  // empty: reads without error
  };
  // The rows pin the limits of each rule. In the second one the backslash takes the ")" with it,
  // so the string is unclosed but still accepted. The NUL row gives its length because a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"backslash at the end of a string", "(abc\\", kMsgStringCut},
      {"backslash before the last byte", "(a\\)", ""},
      {"hex string without close", "<00ff", kMsgHexCut},
      {"single greater-than", "1 > 2", kMsgBadMark},
      {"greater-than at the very end", "<< >", kMsgBadMark},
      {"two numbers run together", "1.2.3 w", kMsgBadNumber},
      {"brace", "{ 1 }", kMsgUnreadable},
      {"lone sign", "- 1 w", kMsgUnreadable},
      {"NUL byte", std::string_view("q\0Q", 3), kMsgUnreadable},
      {"high byte", "q \xC3 Q", kMsgUnreadable},
      {"0x85 and 0xA0 are white space", "q\x85Q\xA0", ""},
      {"unclosed string runs to the end", "(never (closed) Tj", ""},
      {"inline image without EI", "BI /W 1 ID \x01\x02", kMsgUnreadable},
  };
  for (const Case& c : cases) {
    auto tokens = tokenizeContent(c.content);
    if (c.message.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a result that holds tokens.
      EXPECT_TRUE(tokens.has_value()) << c.name << ": " << tokens.error().message;
    } else {
      // ASSERT rather than EXPECT: the next lines call error(), which requires that there is one.
      ASSERT_FALSE(tokens.has_value()) << c.name;
      EXPECT_EQ(tokens.error().kind, ErrorKind::damaged);
      EXPECT_EQ(tokens.error().message, c.message) << c.name;
    }
  }
}

TEST(ContentTokenizer, TokensCarryTheirBytesAndValues) {
  const std::string_view content = "/F1 12 Tf (a(b)c) Tj <0A> [-.5 +3 1e2] d0 % note\n' \"";
  auto tokens = tokenizeContent(content);
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
  std::string seen;
  for (const ContentTok& t : *tokens) {
    seen += std::string(tokKindName(t.kind)) + ":" + std::string(bytesOf(content, t.start, t.end));
    if (t.kind == TokKind::num) seen += "=" + std::to_string(t.num);
    seen += ' ';
  }
  // The "% note" comment leaves no token, and to_string prints each value with six decimals.
  EXPECT_EQ(seen,
            "name:/F1 num:12=12.000000 op:Tf str:(a(b)c) op:Tj hex:<0A> mark:[ num:-.5=-0.500000 "
            "num:+3=3.000000 num:1e2=100.000000 mark:] op:d num:0=0.000000 op:' op:\" ");
  // Empty content is valid and gives no tokens, not an error.
  EXPECT_TRUE(tokenizeContent("").value().empty());
}

TEST(ContentTokenizer, NumberStarts) {
  const std::string_view data = "1 +2 -.5 .x + . 7";
  const struct {
    size_t pos;
    bool start;
  } cases[] = {{0, true}, {2, true}, {5, true}, {9, false}, {12, false}, {14, false}, {16, true}};
  // Position 9 is a point before a letter, 12 and 14 are a sign and a point before a space.
  // Position 16 is the last byte, where a digit is enough by itself.
  for (const auto& c : cases) EXPECT_EQ(isContentNumberStart(data, c.pos), c.start) << c.pos;
  // A sign as the last byte has no digit after it to look at.
  EXPECT_FALSE(isContentNumberStart("1 -", 2));
}

TEST(ContentTokenizer, InlineImageDataIsOneToken) {
  // The data holds bytes that would read as operators ("f", "Q") and an unreadable byte.
  const std::string content = std::string("BI /W 2 /H 1 /BPC 8 /CS /G ID ") + "f Q\xFF" + " EI Q";
  auto tokens = tokenizeContent(content);
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
  std::string ops;
  for (const ContentTok& t : *tokens)
    if (t.kind == TokKind::op) ops += t.op + ' ';
  // Only the Q after "EI" appears; the one inside the data would add a second.
  EXPECT_EQ(ops, "BI ID EI Q ");
}

TEST(ContentSegmenter, ObjectsOfShortContents) {
  {
    const std::string_view c = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
    auto objects = segmentContentObjects(c).value();
    ASSERT_EQ(kinds(objects), "text");
    EXPECT_EQ(objects[0].bt, 0);
    EXPECT_TRUE(objects[0].simple);
    // BT is the first word and ET the last, so the block's range is the whole content.
    EXPECT_EQ(bytesOf(c, objects[0].btFrom, objects[0].btTo), c);
    EXPECT_EQ(objects[0].tm, (PdfMatrix{1, 0, 0, 1, 72, 700}));
  }
  {
    auto objects = segmentContentObjects("BT 72 700 Td 0 -14 TD T* (x) Tj ET").value();
    ASSERT_EQ(kinds(objects), "text");
    EXPECT_EQ(objects[0].tm.e, 72);
    // 700 - 14 from TD, then - 14 from T*, which reuses the leading that TD set.
    EXPECT_EQ(objects[0].tm.f, 672);
  }
  {
    auto objects = segmentContentObjects("BT (a) Tj (b) ' ET BT (c) Tj ET").value();
    ASSERT_EQ(kinds(objects), "text text text");
    // This text was shown before the ' operator, yet it shares the block and so is not simple
    // either.
    EXPECT_FALSE(objects[0].simple);
    EXPECT_FALSE(objects[1].simple);
    EXPECT_TRUE(objects[2].simple);
    EXPECT_EQ(objects[2].bt, 1);
  }
  {
    const std::string_view c = "q 0 0 m 100 0 l S Q";
    auto objects = segmentContentObjects(c).value();
    ASSERT_EQ(kinds(objects), "path");
    // The range takes in the operands of the first m but neither q nor Q.
    EXPECT_EQ(bytesOf(c, objects[0].wrapFrom, objects[0].wrapTo), "0 0 m 100 0 l S");
  }
  // W followed by n only clips, so no object is listed; the next two lines show that n without W,
  // and W with a fill, each give a path.
  EXPECT_EQ(kinds(segmentContentObjects("0 0 100 100 re W n").value()), "");
  EXPECT_EQ(kinds(segmentContentObjects("0 0 m 10 10 l n").value()), "path");
  EXPECT_EQ(kinds(segmentContentObjects("0 0 9 9 re W f").value()), "path");
  {
    const std::string_view c = "q 2 0 0 2 0 0 cm /Im1 Do Q";
    auto objects = segmentContentObjects(c).value();
    ASSERT_EQ(kinds(objects), "xobject");
    EXPECT_EQ(objects[0].ctm, (PdfMatrix{2, 0, 0, 2, 0, 0}));
    // The operands of cm belong to cm, so the range starts at the name.
    EXPECT_EQ(bytesOf(c, objects[0].wrapFrom, objects[0].wrapTo), "/Im1 Do");
  }
  {
    // Seven numbers before cm use the last six; the matrix applies before the current one.
    auto objects = segmentContentObjects("1 0 0 1 5 5 cm 9 2 0 0 2 0 0 cm /Sh sh").value();
    ASSERT_EQ(kinds(objects), "shading");
    EXPECT_EQ(objects[0].ctm, (PdfMatrix{2, 0, 0, 2, 5, 5}));
  }
  {
    const std::string_view c = "q 4 0 0 4 0 0 cm BI /W 1 /H 1 ID \x01 EI Q";
    auto objects = segmentContentObjects(c).value();
    ASSERT_EQ(kinds(objects), "xobject");
    EXPECT_EQ(bytesOf(c, objects[0].wrapFrom, objects[0].wrapTo), "BI /W 1 /H 1 ID \x01 EI");
  }
  // A missing ET is not an error; the block's end just stays -1.
  EXPECT_EQ(segmentContentObjects("BT (a) Tj").value()[0].btTo, -1);
}

TEST(ContentSegmenter, ErrorsEndTheCall) {
  // The matrix rows fail in two ways: too few numbers, or a name among them. In "BT ET (x) '" a
  // block exists but is already closed. The last row is a tokenizer error passed on by the
  // segmenter.
  const struct {
    std::string_view content;
    std::string_view message;
  } cases[] = {
      {"q Q Q", kMsgUnbalancedQ},
      {"(x) Tj", kMsgTextOutsideBlock},
      {"BT ET (x) '", kMsgTextOutsideBlock},
      {"1 0 0 1 5 cm", kMsgBadCm},
      {"1 0 0 1 5 /N cm", kMsgBadCm},
      {"BT 1 0 0 1 5 Tm ET", kMsgBadTm},
      {"BT 5 Td ET", kMsgBadTd},
      {"BT /F 5 Td ET", kMsgBadTd},
      {"(a\\", kMsgStringCut},
  };
  for (const auto& c : cases) {
    auto objects = segmentContentObjects(c.content);
    ASSERT_FALSE(objects.has_value()) << c.content;
    EXPECT_EQ(objects.error().kind, ErrorKind::damaged);
    EXPECT_EQ(objects.error().message, c.message) << c.content;
  }
}

TEST(ContentSegmenter, MatrixBeforeStopsAtOperatorsAndOtherKinds) {
  auto tokens = tokenizeContent("q 1 2 3 4 5 6 7 cm /N 1 2 cm").value();
  std::vector<double> values;
  // Token 0 is q, 1 to 7 are the numbers and 8 is cm; six values are taken from the right, so the
  // 1 is left out.
  ASSERT_TRUE(matrixBefore(tokens, 8, 6, values));
  EXPECT_EQ(values, (std::vector<double>{2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(matrixBefore(tokens, 12, 3, values));  // the name stands in between
  // The name is token 9, but with n = 2 the walk stops at token 10 and does not reach it.
  EXPECT_TRUE(matrixBefore(tokens, 12, 2, values));
  EXPECT_EQ(values, (std::vector<double>{1, 2}));
  EXPECT_FALSE(matrixBefore(tokens, 1, 1, values));  // only an operator before
}

}  // namespace
}  // namespace tarvex::pageobjects
