/*
 * Checks how content is split into tokens, how operands and number objects are read, and how a
 * rewritten stream is put back. The tokenizer tests reduce a token list in two ways, to its joined
 * bytes and to short kind-and-bytes strings, so a failure shows either lost bytes or a wrong
 * split. The object tests build a blank qpdf document in memory. The main write-back test also
 * saves that document, runs an outside check on it and reads it again, so the written file is
 * judged and not only the live handles.
 */
#include "printprep/prep_content.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/number_text.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

using namespace std::string_literals;

// A token dropped, repeated, cut short or out of order changes this string, so one comparison with
// the input checks both coverage and order.
std::string joined(const std::vector<pdfTok>& tokens) {
  std::string out;
  for (const pdfTok& tok : tokens) out += tok.raw;
  return out;
}

// "kind:raw" per token, whitespace tokens shown as "_".
std::vector<std::string> shape(const std::vector<pdfTok>& tokens) {
  std::vector<std::string> out;
  for (const pdfTok& tok : tokens) {
    out.push_back(tok.kind == kTokSpace ? "_"
                                        : std::string(1, tok.kind) + ":" + std::string(tok.raw));
  }
  return out;
}

TEST(PrepTokenizer, JoinedRawBytesAreTheInputWhateverItHolds) {
  // Inputs with NUL bytes need the `s` suffix, because a plain literal would end at the first NUL.
  // The image data is split after \xff since the following "E" is a hexadecimal digit and would
  // join the escape. The last input nests past kMaxPrepArrayNesting and is left unclosed.
  const std::vector<std::string> corpus = {
      "",
      "q\r\n1 0 0 1 10 20 cm\r\n/Im1 Do\r\nQ\r\n",
      "/P <</MCID 0>> BDC % comment\r(x) Tj EMC",
      "] ] > } { ) [1 2",
      "BI /W 2 /H 2 /BPC 8 /CS /G ID \x00\xff"
      "EI\x01\n\x80 EI Q"s,
      "q BI /W 4 ID \x00\x01\x02 no end here"s,
      "(unbalanced ( string \\",
      "<48 65 6c",
      "[(a) [1 [2 [3]]] <00> (b]) % ]\n]",
      "\x00\x00/F1 12 Tf\x00"s,
      "+ - . -. 1.2.3 12. d0 T* ' \" true false truex",
      std::string(200, '[') + "1" + std::string(3, ']'),
  };
  for (const std::string& input : corpus) {
    SCOPED_TRACE(::testing::PrintToString(input));
    EXPECT_EQ(joined(tokenizePrepContent(input)), input);
  }
}

TEST(PrepTokenizer, TokenKindsFollowTheGrammar) {
  struct Case {
    std::string_view name;
    std::string input;
    std::vector<std::string> want;
  };
  // Whitespace-kind tokens are not merged: "] > ) }" gives seven, four closers and three spaces.
  // "<<" is one token while ">>" is two. In the inline image case "EIx" does not end the image,
  // because a word byte follows its "EI".
  const std::vector<Case> cases = {
      {"cm",
       "q 1 0 0 1 10 20 cm",
       {"o:q", "_", "n:1", "_", "n:0", "_", "n:0", "_", "n:1", "_", "n:10", "_", "n:20", "_",
        "o:cm"}},
      {"font selection", "/F1 12 Tf", {"/:/F1", "_", "n:12", "_", "o:Tf"}},
      {"digits end a word", "d0 T* ' \"", {"o:d", "n:0", "_", "o:T*", "_", "o:'", "_", "o:\""}},
      {"booleans", "true false", {"b:true", "_", "b:false"}},
      {"dictionary brackets", "<</A 1>>", {"_", "/:/A", "_", "n:1", "_", "_"}},
      {"lone closers", "] > ) }", {"_", "_", "_", "_", "_", "_", "_"}},
      {"signs without digits", "+ -.", {"_", "_", "_", "_"}},
      {"trailing point", "12.", {"n:12."}},
      {"hex and literal", "<41>(b)", {"s:<41>", "s:(b)"}},
      {"array then TJ", "[(a) -120 (b)] TJ", {"a:[(a) -120 (b)]", "_", "o:TJ"}},
      {"comment to line end", "%x y\nQ", {"_", "_", "o:Q"}},
      {"inline image", "BI /W 1 ID \x01 EIx EI Q", {"r:BI /W 1 ID \x01 EIx EI", "_", "o:Q"}},
      {"inline image cut", "BI /W 1 ID \x01\x02", {"r:BI /W 1 ID \x01\x02"}},
      {"BI inside a word", "BIx", {"o:BIx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape(tokenizePrepContent(c.input)), c.want);
  }
}

TEST(PrepTokenizer, TokensCarryDecodedValues) {
  // Values sit at the even indexes, with single spaces between them. In the literal, \101 is octal
  // for "A" and a backslash before a line end removes both. "<4 8 6>" has an odd digit count, so
  // the last digit is padded with 0: 48 60.
  const auto tokens = tokenizePrepContent(
      "/A#20B -.5 true (\\(x\\)\\\\\\101\\\n!) <48 65 6C 6C 6F> <4 8 6> [(a) -120 [1 2] (b)]");
  ASSERT_EQ(tokens.size(), 13u);
  EXPECT_EQ(tokens[0].word(), "A B");
  EXPECT_EQ(tokens[2].num, -0.5);
  EXPECT_EQ(tokens[4].num, 1);
  EXPECT_EQ(tokens[6].data(), "(x)\\A!");
  EXPECT_EQ(tokens[8].data(), "Hello");
  EXPECT_EQ(tokens[10].data(), "\x48\x60");
  const pdfTok& array = tokens[12];
  ASSERT_EQ(array.kind, kTokArray);
  ASSERT_EQ(array.items().size(), 4u);
  EXPECT_EQ(array.items()[0].data(), "a");
  EXPECT_EQ(array.items()[1].num, -120);
  EXPECT_EQ(array.items()[2].kind, kTokArray);
  EXPECT_EQ(array.items()[2].items().size(), 2u);
  EXPECT_EQ(array.items()[3].data(), "b");

  struct Literal {
    std::string raw;
    std::string data;
  };
  // An octal escape takes at most three digits, so \1234 is \123 (0x53) and then "4"; \777 is 511
  // and keeps its low byte, 0xff. A backslash cut off by the end yields nothing, and one before an
  // ordinary letter just disappears.
  const std::vector<Literal> literals = {
      {"(a\\nb\\r\\t\\b\\f)", "a\nb\r\t\b\f"},
      {"(\\0\\12\\1234)",
       "\x00\n\x53"
       "4"s},
      {"(\\777)", "\xff"},
      {"(one\\\r\ntwo)", "onetwo"},
      {"(keep (nested) )", "keep (nested) "},
      {"(cut \\", "cut "},
      {"(q\\z)", "qz"},
  };
  for (const Literal& l : literals) {
    SCOPED_TRACE(l.raw);
    const auto got = tokenizePrepContent(l.raw);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), l.data);
  }
}

TEST(PrepTokenizer, AnArrayCutByTheEndKeepsItsLastElement) {
  // The "]" inside the string does not close the array, so the array runs to the end of the input
  // and still lists the 3.
  const auto tokens = tokenizePrepContent("[1 (a]) 3");
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(tokens[0].items().size(), 3u);
  EXPECT_EQ(tokens[0].items()[1].data(), "a]");
  EXPECT_EQ(tokens[0].items()[2].num, 3);
}

TEST(PrepTokenizer, DeepArraysKeepTheirBytesWithoutRecursingForEver) {
  // Far beyond the nesting limit, where inner arrays list no items, so only the raw bytes can be
  // compared.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto tokens = tokenizePrepContent(deep);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].raw, deep);
}

TEST(PrepTokenizer, InlineImageTestLooksOutsideStringsAndComments) {
  struct Case {
    std::string input;
    bool want;
  };
  // Only what follows "BI" decides: "BIG" is refused, yet the names /BI and /XBI count. <42 49 20>
  // spells "BI " in hexadecimal and is skipped as a string.
  const std::vector<Case> cases = {
      {"q BI /W 1 ID x EI Q", true}, {"BI", true},   {"(BI ) Tj", false}, {"% BI \nQ", false},
      {"<42 49 20>", false},         {"BIG", false}, {"<</BI 1>>", true}, {"/XBI Do", true},
  };
  for (const Case& c : cases) EXPECT_EQ(hasInlineImage(c.input), c.want) << c.input;
}

TEST(PrepOperands, NumsTailReadsTheLastNumbers) {
  const auto tokens = tokenizePrepContent("0 0 1 ");
  // The trailing space is a token too; numsTail passes over it, while opsRaw keeps it and adds its
  // own, hence two spaces at the end.
  EXPECT_EQ(numsTail(tokens, 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(numsTail(tokens, 1), (std::vector<double>{1}));
  EXPECT_FALSE(numsTail(tokens, 4));
  EXPECT_FALSE(numsTail(tokenizePrepContent("/Cs1 0.5"), 2));
  EXPECT_EQ(opsRaw(tokens), "0 0 1  ");
  EXPECT_EQ(opsRaw({}), "");
}

TEST(PrepOperands, NumbersAreWrittenWithAtMostFourDecimals) {
  struct Case {
    double value;
    std::string_view want;
  };
  // The fifth decimal decides the rounding: 0.00004 falls to 0, written without a sign or point,
  // and -0.00006 becomes -0.0001.
  for (const Case& c : {Case{0.00004, "0"}, Case{-0.00006, "-0.0001"}, Case{100, "100"},
                        Case{0.123456, "0.1235"}, Case{1.5, "1.5"}, Case{-0.25, "-0.25"}}) {
    EXPECT_EQ(pdfNumber(c.value, 4), c.want) << c.value;
  }
}

TEST(PrepObjects, NumbersAndNumberArraysFollowReferences) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle array = pdf.makeIndirectObject(QPDFObjectHandle::parse("[0.5 1]"));
  EXPECT_EQ(pdfFloatArray(array), (std::vector<double>{0.5, 1}));
  // One element that is not a number empties the whole result, so a caller never gets a shortened
  // array.
  EXPECT_TRUE(pdfFloatArray(QPDFObjectHandle::parse("[0 1 /N]")).empty());
  EXPECT_TRUE(pdfFloatArray(QPDFObjectHandle::parse("7")).empty());
  EXPECT_EQ(pdfObjFloat(pdf.makeIndirectObject(QPDFObjectHandle::newInteger(3))), 3);
  EXPECT_FALSE(pdfObjFloat(QPDFObjectHandle::parse("/Three")));
}

TEST(PrepWriteBack, CompressedStreamComesBackPlainWithItsOtherEntries) {
  testing::FixtureDir dir;
  QPDF pdf;
  pdf.emptyPDF();
  Pl_Buffer packed("packed");
  Pl_Flate deflate("deflate", &packed, Pl_Flate::a_deflate);
  deflate.writeString("0 0 m 10 10 l S");
  // The buffer can be taken only after finish, which flushes the compressor and passes the end on
  // to `packed`.
  deflate.finish();
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf);
  form.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << >> >> "
      "/DL 15 >>"));
  // Puts /Filter and /DecodeParms into the dictionary, so there is something to remove. Predictor
  // 1 means no prediction, so the data still decodes to its 15 bytes.
  form.replaceStreamData(packed.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"),
                         QPDFObjectHandle::parse("<< /Predictor 1 /Columns 1 >>"));
  pdf.getRoot().replaceKey("/TestForm", form);
  pdf.getRoot().replaceKey("/SecondReference", form);
  ASSERT_EQ(form.getStreamData()->getSize(), 15u);

  ASSERT_TRUE(writeBackPrepStream(pdf, form.getObjGen(), form.getDict(), "q 1 0 0 RG Q"));
  const auto out = dir.file("out.pdf");
  QPDFWriter writer(pdf, out.c_str());
  // By default the writer compresses unfiltered streams, which would bring /Filter back and break
  // the checks below.
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.write();
  ASSERT_TRUE(testing::checkWithQpdfTool(out));

  QPDF reread;
  reread.processFile(out.c_str());
  QPDFObjectHandle got = reread.getRoot().getKey("/TestForm");
  ASSERT_TRUE(got.isStream());
  QPDFObjectHandle dict = got.getDict();
  for (const char* gone : {"/Filter", "/DecodeParms", "/DL"}) {
    EXPECT_FALSE(dict.hasKey(gone)) << gone;
  }
  EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Form");
  EXPECT_EQ(dict.getKey("/Type").getName(), "/XObject");
  EXPECT_EQ(dict.getKey("/BBox").unparse(), "[ 0 0 10 10 ]");
  EXPECT_TRUE(dict.getKey("/Resources").getKey("/Font").isDictionary());
  auto raw = got.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
            "q 1 0 0 RG Q");
  EXPECT_EQ(reread.getRoot().getKey("/SecondReference").getObjGen(), got.getObjGen());
}

TEST(PrepWriteBack, NoStreamUnderTheReferenceLeavesTheDocumentAlone) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /XObject >>");
  // In turn: a direct object, a number the document does not have, and an object that exists but
  // is a dictionary, not a stream.
  for (QPDFObjGen ref : {QPDFObjGen(0, 0), QPDFObjGen(999, 0), pdf.getRoot().getObjGen()}) {
    auto written = writeBackPrepStream(pdf, ref, dict, "Q");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::failed);
    EXPECT_EQ(written.error().message, kMsgWriteBackFailed);
  }
  EXPECT_EQ(pdf.getRoot().getKey("/Type").getName(), "/Catalog");
}

}  // namespace
}  // namespace tarvex::printprep
