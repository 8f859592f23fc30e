/*
 * Checks the layer reader, the text rule and the writing of default visibility against small PDFs
 * built from raw objects. Reader cases run in memory: a properties string and layer objects become
 * PDF bytes, and the ordered rows come back as flat text to compare with a table. Visibility cases
 * work on files, so a fixture writes numbered inputs, hands the writer a sink that records tracked
 * paths, and reads results back through the listing function. Some of them also compare the
 * input's bytes and count result files by prefix, to show that a failed or empty edit leaves
 * nothing behind.
 */
#include "layers/layer_list.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "layers/layer_edit.hpp"
#include "layers/layer_text.hpp"
#include "layers/layers_test_pdf.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::layers {
namespace {

using testpdf::layeredObjects;
using testpdf::layerObject;
using testpdf::RawObject;

// A row as "id|name|visible|locked|depth" ("H|label|depth" for a header), so a table names what
// differs.
std::string rowText(const PDFLayerInfo& row) {
  if (row.header) return fmt::format("H|{}|{}", row.name, row.depth);
  return fmt::format("{}|{}|{}|{}|{}", row.id, row.name, row.visible ? "on" : "off",
                     row.locked ? "locked" : "-", row.depth);
}

// Answers one odd row, "unreadable", when the built bytes do not open, so a broken fixture cannot
// pass for a document without layers, which gives an empty vector.
std::vector<std::string> rowsOf(const std::string& properties,
                                const std::vector<RawObject>& layers) {
  auto opened = testpdf::openBytes(testpdf::rawPdf(layeredObjects(properties, layers), "1.4"));
  if (!opened.pdf) return {"unreadable"};
  // `read.config` is a handle into `opened.pdf`, so the document has to stay alive until
  // orderViewLayers has walked /Order.
  const ViewLayers read = readViewLayers(*opened.pdf);
  std::vector<std::string> out;
  if (!read.found) return out;
  for (const auto& row : orderViewLayers(read)) out.push_back(rowText(row));
  return out;
}

// Objects 10 to 13, named A to D. The default list of ocgs() holds only 10 to 12, so D exists in
// the file but not in /OCGs and must not turn up in the rows.
const std::vector<RawObject> kFour{layerObject(10, "(A)"), layerObject(11, "(B)"),
                                   layerObject(12, "(C)"), layerObject(13, "(D)")};

std::string ocgs(const std::string& config, const std::string& list = "[10 0 R 11 0 R 12 0 R]") {
  return fmt::format("/OCProperties << /OCGs {} /D {} >>", list, config);
}

// Nested labelled groups `levels` deep with layer 11 at the bottom.
std::string deepOrder(int levels) {
  // Wraps from the inside out, so the highest number is the outermost label: two levels give [(g1)
  // [(g0) 11 0 R]].
  std::string order = "11 0 R";
  for (int i = 0; i < levels; ++i) order = fmt::format("[(g{}) {}]", i, order);
  return order;
}

// The expected rows fix the precedence of the states. Layer 11 named in both /ON and /OFF ends
// off, and a View usage state overrides either list: it hides 10 although /ON has it, and in the
// next case shows 10 although /OFF has it. A Print application leaves the default state alone.
TEST(LayerReader, StatesOrderAndNamesFollowTheConfiguration) {
  struct Case {
    std::string name;
    std::string properties;
    std::vector<RawObject> layers;
    std::vector<std::string> rows;
  };
  // The first four cases expect no rows, because a missing or wrongly typed /OCProperties, /OCGs
  // or /D means that no layers are found. An empty `properties` string leaves /OCProperties out.
  const std::vector<Case> cases{
      {"no /OCProperties", "", kFour, {}},
      {"no /D", "/OCProperties << /OCGs [10 0 R] >>", kFour, {}},
      {"/OCGs of a wrong type", "/OCProperties << /OCGs 5 /D << >> >>", kFour, {}},
      {"/D of a wrong type", "/OCProperties << /OCGs [10 0 R] /D [1] >>", kFour, {}},
      {"unnamed layers by generation",
       "/OCProperties << /OCGs [7 0 R 8 2 R] /D << >> >>",
       {layerObject(7, ""), layerObject(8, "()", 2)},
       {"7|레이어 7|on|-|0", "8:2|레이어 8:2|on|-|0"}},
      {"base OFF, /ON, both /ON and /OFF",
       ocgs("<< /BaseState /OFF /ON [10 0 R 11 0 R] /OFF [11 0 R] >>"),
       kFour,
       {"10|A|on|-|0", "11|B|off|-|0", "12|C|off|-|0"}},
      {"View usage application hides a layer /ON shows; a Print one does not",
       ocgs("<< /ON [10 0 R 11 0 R] /AS [<< /Event /View /Category [/View] /OCGs [10 0 R] >> "
            "<< /Event /Print /Category /Print /OCGs [11 0 R] >>] >>"),
       {layerObject(10, "(A)", 0, " /Usage << /View << /ViewState /OFF >> >>"),
        layerObject(11, "(B)", 0, " /Usage << /View << /ViewState /OFF >> >>"),
        layerObject(12, "(C)")},
       {"10|A|off|-|0", "11|B|on|-|0", "12|C|on|-|0"}},
      {"a later usage application wins; a missing /Event counts as View",
       ocgs("<< /OFF [10 0 R] /AS [<< /Category /View /OCGs [10 0 R] >>] >>"),
       {layerObject(10, "(A)", 0, " /Usage << /View << /ViewState /ON >> >>"),
        layerObject(11, "(B)"), layerObject(12, "(C)")},
       {"10|A|on|-|0", "11|B|on|-|0", "12|C|on|-|0"}},
      {"locked",
       ocgs("<< /Locked [11 0 R] >>"),
       kFour,
       {"10|A|on|-|0", "11|B|on|locked|0", "12|C|on|-|0"}},
      {"labelled group",
       ocgs("<< /Order [(Group A) 10 0 R [11 0 R] 12 0 R] >>"),
       kFour,
       {"H|Group A|0", "10|A|on|-|1", "11|B|on|-|1", "12|C|on|-|1"}},
      {"nesting without a label does not indent",
       ocgs("<< /Order [10 0 R [11 0 R 12 0 R]] >>"),
       kFour,
       {"10|A|on|-|0", "11|B|on|-|0", "12|C|on|-|0"}},
      {"named twice lists once; unlisted follows; unknown references dropped",
       ocgs("<< /Order [12 0 R 99 0 R [(Sub) 12 0 R 10 0 R]] >>"),
       kFour,
       {"12|C|on|-|0", "H|Sub|0", "10|A|on|-|1", "11|B|on|-|0"}},
      {"a label later in an array is a header at that depth",
       ocgs("<< /Order [10 0 R (Loose) 11 0 R] >>"),
       kFour,
       {"10|A|on|-|0", "H|Loose|0", "11|B|on|-|0", "12|C|on|-|0"}},
      {"layers below the depth limit follow flat",
       ocgs(fmt::format("<< /Order [10 0 R {}] >>", deepOrder(14))), kFour,
       [] {
         // Fourteen levels put g13 outermost at depth 0 and g0 innermost at depth 13.
         // kMaxOrderLabelDepth is 12, so g13 to g1 get headers at depths 0 to 12 and g0 gets none.
         // Layer 11 below it is then listed with the layers /Order did not reach, at depth 0 and
         // before 12, as in /OCGs.
         std::vector<std::string> rows{"10|A|on|-|0"};
         for (int i = 13; i >= 1; --i) rows.push_back(fmt::format("H|g{}|{}", i, 13 - i));
         rows.push_back("11|B|on|-|0");
         rows.push_back("12|C|on|-|0");
         return rows;
       }()},
      {"an /Order that holds itself ends",
       ocgs("<< /Order 20 0 R >>"),
       {kFour[0], kFour[1], kFour[2], {20, 0, "[10 0 R 20 0 R [20 0 R 11 0 R]]"}},
       {"10|A|on|-|0", "11|B|on|-|0", "12|C|on|-|0"}},
      {"repeated and non-dictionary /OCGs entries",
       "/OCProperties << /OCGs [10 0 R 10 0 R 21 0 R 11 0 R] /D << >> >>",
       {kFour[0], kFour[1], {21, 0, "42"}},
       {"10|A|on|-|0", "11|B|on|-|0"}},
      {"name encodings",
       "/OCProperties << /OCGs [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] /D << >> >>",
       {layerObject(10, "<feff00480069>"), layerObject(11, "<feff41>"),
        layerObject(12, "(Caf\\351)"), layerObject(13, "(Caf\\350)"),
        layerObject(14, "(Caf\\303\\251)"), layerObject(15, "<FEFFD83DDE00>"),
        layerObject(16, "(  padded  )")},
       {"10|Hi|on|-|0",
        "11|\xC3\xBE\xC3\xBF"
        "A|on|-|0",
        "12|Caf\xC3\xA9|on|-|0", "13|Caf\xC3\xA8|on|-|0", "14|Caf\xC3\xA9|on|-|0",
        "15|\xF0\x9F\x98\x80|on|-|0", "16|padded|on|-|0"}},
  };
  // A failed comparison does not stop the loop, so one run reports every case that differs; the
  // streamed name tells which one it was.
  for (const Case& c : cases) {
    EXPECT_EQ(rowsOf(c.properties, c.layers), c.rows) << c.name;
  }
}

// Takes the text rule through its fallbacks. In the first input FE is no UTF-8 lead byte either,
// so after UTF-16 fails the byte-order mark itself becomes two visible letters in front of the
// rest.
TEST(LayerText, IdsAndTextRule) {
  EXPECT_EQ(ocgLayerID(QPDFObjGen(12, 0)), "12");
  EXPECT_EQ(ocgLayerID(QPDFObjGen(12, 1)), "12:1");
  // An unpaired surrogate is no UTF-16: the bytes fall through to PDFDocEncoding.
  EXPECT_EQ(pdfTextFromBytes("\xFE\xFF\xDC\x41"),
            "\xC3\xBE\xC3\xBF\xC3\x9C"
            "A");
  EXPECT_EQ(pdfTextFromBytes(""), "");
  EXPECT_EQ(pdfTextFromBytes("\xE2\x82\xAC"), "\xE2\x82\xAC");  // valid UTF-8 stays
  // A0 is a continuation byte without a lead byte, so it is not valid UTF-8 and only the last
  // reading is left for it.
  EXPECT_EQ(pdfTextFromBytes("\xA0"), "\xE2\x82\xAC");          // PDFDocEncoding's euro
}

// Two names that differ only in a PDFDocEncoded letter stay two names.
TEST(LayerText, PdfDocEncodedNamesStayApart) {
  auto opened = testpdf::openBytes(testpdf::rawPdf(
      layeredObjects("/OCProperties << /OCGs [12 0 R 13 0 R] /D << >> >>",
                     {layerObject(12, "(Caf\\351)"), layerObject(13, "(Caf\\350)")}),
      "1.4"));
  ASSERT_TRUE(opened.pdf);
  // Octal 350 is byte E8, which is C3 A8 in UTF-8 and belongs to object 13; octal 351 is E9, C3
  // A9, and belongs to object 12.
  EXPECT_EQ(layerByName(*opened.pdf, "Caf\xC3\xA8"), QPDFObjGen(13, 0));
  EXPECT_EQ(layerByName(*opened.pdf, "Caf\xC3\xA9"), QPDFObjGen(12, 0));
  // EF BF BD is U+FFFD. If either name had been decoded with a replacement character, this lookup
  // would find a layer.
  EXPECT_FALSE(layerByName(*opened.pdf, "Caf\xEF\xBF\xBD"));
}

// Setup for the tests that go through files. The sink reads and fills the fixture's own fields, so
// a test steers a registration failure and sees what was tracked without an App.
class LayerVisibilityFile : public ::testing::Test {
 protected:
  // Numbers the inputs in1.pdf, in2.pdf and so on, so that a test can keep several side by side.
  std::filesystem::path write(const std::string& properties, const std::vector<RawObject>& layers,
                              const std::string& version = "1.4") {
    const auto path = dir_.file(fmt::format("in{}.pdf", ++count_));
    testpdf::writeFile(path, testpdf::rawPdf(layeredObjects(properties, layers), version));
    return path;
  }

  LayerResultSink sink() {
    LayerResultSink s;
    // Captures `this`, so the sink must not outlive the fixture. The flag is read when the writer
    // calls, not when the sink is made, and a path is recorded only if registration succeeds.
    s.trackResult = [this](std::string_view path) -> Status {
      if (failRegistration_) return fail("등록 실패");
      tracked_.emplace_back(path);
      return ok();
    };
    return s;
  }

  // Rows without their ids: the writer numbers the objects of a new file afresh.
  std::vector<std::string> rowsOfFile(const std::string& path) {
    // An ASSERT macro returns void and cannot stand in a function that returns rows. After a
    // failed read the check is recorded and the result stays empty.
    auto rows = listPDFLayers(path);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> out;
    if (rows) {
      for (auto row : *rows) {
        row.id = "#";
        out.push_back(rowText(row));
      }
    }
    return out;
  }

  // Result files are counted here by their name prefix, while the inputs live in `dir_`.
  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  int count_ = 0;
  bool failRegistration_ = false;
  std::vector<std::string> tracked_;
};

// Layers 10 and 11 share a radio group and requests apply in order, so the last one shown wins: 10
// then 11 leaves A off and B on, 11 then 10 the reverse. C is outside the group and stays on. The
// padded " 11 " must still match its layer.
TEST_F(LayerVisibilityFile, RadioSiblingsTurnOffInRequestOrder) {
  const auto in = write(ocgs("<< /RBGroups [[10 0 R 11 0 R]] /OFF [11 0 R] >>"), kFour);
  // Both cases start from the same input file, so they are independent only as long as the writer
  // leaves its bytes alone; the comparison after the loop checks that.
  const std::string before = testing::fileBytes(in);
  struct Case {
    std::vector<PDFLayerVisibility> requests;
    std::vector<std::string> rows;
  } cases[] = {
      {{{"10", true}, {" 11 ", true}}, {"#|A|off|-|0", "#|B|on|-|0", "#|C|on|-|0"}},
      {{{"11", true}, {"10", true}}, {"#|A|on|-|0", "#|B|off|-|0", "#|C|on|-|0"}},
  };
  for (const Case& c : cases) {
    auto out = writePDFLayerVisibility(in.string(), c.requests, sink());
    ASSERT_TRUE(out) << out.error().message;
    // The second case ends where the input began, A on and B off, and a new file is still
    // required.
    ASSERT_NE(*out, in.string());
    EXPECT_EQ(rowsOfFile(*out), c.rows);
    EXPECT_TRUE(testing::checkWithQpdfTool(*out)) << *out;
    // Usage states follow the default, so viewers that print by usage agree.
    auto opened = pdf::openPdf(*out);
    ASSERT_TRUE(opened);
    // Looked up by name because the writer renumbers objects, so A need not be object 10 in the
    // result.
    QPDFObjectHandle a = opened->pdf->getObject(*layerByName(*opened->pdf, "A"));
    EXPECT_EQ(a.getKey("/Usage").getKey("/View").getKey("/ViewState").getName(),
              c.rows[0].find("|on|") != std::string::npos ? "/ON" : "/OFF");
    EXPECT_EQ(a.getKey("/Usage").getKey("/Print").getKey("/PrintState").getName(),
              a.getKey("/Usage").getKey("/View").getKey("/ViewState").getName());
    // The input has no /BaseState; the result has to spell out /ON.
    EXPECT_EQ(
        opened->pdf->getRoot().getKey("/OCProperties").getKey("/D").getKey("/BaseState").getName(),
        "/ON");
  }
  EXPECT_EQ(testing::fileBytes(in), before);
  EXPECT_EQ(tracked_.size(), 2u);
}

TEST_F(LayerVisibilityFile, NothingToChangeGivesTheSamePathAndNoFile) {
  const auto in = write(ocgs("<< /Locked [12 0 R] >>"), kFour);
  // In turn: no request, an unknown id, a locked layer, and two layers that are already shown.
  // Each counts as nothing to do, not as an error.
  const std::vector<std::vector<PDFLayerVisibility>> requests{
      {},
      {{"99", false}},
      {{"12", false}},
      {{"10", true}, {"11", true}},
  };
  for (const auto& r : requests) {
    // The path is padded on purpose: the answer must be the trimmed path.
    auto out = writePDFLayerVisibility("  " + in.string() + " ", r, sink());
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, in.string());
  }
  // Neither a result file nor a registration may come of it, or the unchanged input would be
  // tracked as an edit result.
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);
  EXPECT_TRUE(tracked_.empty());
}

// Optional content belongs to PDF 1.5 and later, so the result of a 1.4 input must declare 1.5,
// while a 1.7 input must not be lowered. The first 8 bytes of the file hold that header.
TEST_F(LayerVisibilityFile, VersionRisesTo15OnlyFromBelow) {
  for (const auto& [version, expected] :
       std::vector<std::pair<std::string, std::string>>{{"1.4", "%PDF-1.5"}, {"1.7", "%PDF-1.7"}}) {
    const auto in = write(ocgs("<< >>"), kFour, version);
    auto out = writePDFLayerVisibility(in.string(), {{"10", false}}, sink());
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(testing::fileBytes(*out).substr(0, 8), expected) << version;
  }
}

// The same request to hide layer 10 runs on every input, so the failure comes from the input or
// from the sink, not from the request.
TEST_F(LayerVisibilityFile, BadInputFailsWithItsMessageAndLeavesNothing) {
  const auto noLayers = write("", kFour);
  const auto noDefault = write("/OCProperties << /OCGs [10 0 R] >>", kFour);
  // The writer records view and print states under /Usage, which it cannot do when that entry is
  // the number 5.
  const auto badUsage = write(ocgs("<< >>", "[10 0 R]"), {layerObject(10, "(A)", 0, " /Usage 5")});
  const auto good = write(ocgs("<< >>"), kFour);
  const auto damaged = dir_.file("damaged.pdf");
  testpdf::writeFile(damaged, "%PDF-1.4\nnot really\n");
  const auto encrypted = dir_.file("locked.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(encrypted, {testing::pageMM(50, 50)}, {.userPassword = "pw"}));
  struct Case {
    std::string name;
    std::string path;
    std::string message;
    bool failRegistration = false;
  } cases[] = {
      {"empty path", "  ", kNoPdfFile},
      {"no layers", noLayers.string(), kNoLayers},
      {"no /D", noDefault.string(), kNoLayers},
      {"usage not a dictionary", badUsage.string(), kLayerInfoNotWritten},
      {"missing file", dir_.file("gone.pdf").string(), "파일 또는 폴더가 없습니다"},
      {"damaged", damaged.string(), "PDF"},
      {"encrypted", encrypted.string(), "암호로 보호된 PDF입니다"},
      {"registration fails", good.string(), "등록 실패", true},
  };
  for (const Case& c : cases) {
    failRegistration_ = c.failRegistration;
    const std::string before = testing::fileBytes(c.path);
    auto out = writePDFLayerVisibility(c.path, {{"10", false}}, sink());
    ASSERT_FALSE(out) << c.name;
    // Matched as a part of the message, so the damaged file needs only "PDF" to appear and the
    // test does not depend on the reader's exact wording.
    EXPECT_NE(out.error().message.find(c.message), std::string::npos)
        << c.name << ": " << out.error().message;
    EXPECT_EQ(testing::fileBytes(c.path), before) << c.name;
    // Counted inside the loop, so a file left behind is blamed on the case that made it.
    EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0) << c.name;
  }
  // An injected write failure removes the file it had begun.
  failRegistration_ = false;
  // The last case left the flag set; with it cleared, the error can only come from the write hook
  // below.
  LayerResultSink failing = sink();
  failing.afterWrite = [](const std::filesystem::path&) -> Status { return fail("쓰기 실패"); };
  auto out = writePDFLayerVisibility(good.string(), {{"10", false}}, failing);
  ASSERT_FALSE(out);
  // The hook's error must come back unchanged, in kind as well as in text.
  EXPECT_EQ(out.error().kind, ErrorKind::failed);
  EXPECT_EQ(out.error().message, "쓰기 실패");
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);
  EXPECT_TRUE(tracked_.empty());
}

TEST_F(LayerVisibilityFile, ListingReadsFilesAndAnswersAnEmptyList) {
  const auto none = write("", kFour);
  auto rows = listPDFLayers(none.string());
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  // No layers is a success, and the page receives an empty array rather than null.
  EXPECT_EQ(nlohmann::json(*rows).dump(), "[]");
  const auto one = write(ocgs("<< >>", "[10 0 R]"), kFour);
  auto listed = listPDFLayers(" " + one.string() + "\n");
  ASSERT_TRUE(listed);
  // The JSON library keeps object keys sorted, so the expected text is alphabetical and not in the
  // order of the struct's fields.
  EXPECT_EQ(nlohmann::json(*listed).dump(),
            R"([{"depth":0,"header":false,"id":"10","locked":false,"name":"A","visible":true}])");
  // An empty path and a missing file have different kinds, so a caller can tell them apart without
  // reading the message.
  EXPECT_EQ(listPDFLayers("").error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(listPDFLayers(dir_.file("gone.pdf").string()).error().kind, ErrorKind::notFound);
}

}  // namespace
}  // namespace tarvex::layers
