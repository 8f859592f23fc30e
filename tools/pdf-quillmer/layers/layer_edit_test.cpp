/*
 * Runs layer edits on small hand-built PDFs and checks the files they leave. A test writes raw
 * objects into a numbered input, passes a change through the fixture's edit, which calls
 * finishLayerEdit with a recording sink, then opens the answered path again and inspects
 * dictionaries, list rows or raw bytes. An answer equal to the input path means that nothing was
 * written. Failing edits are judged by error kind and message, and several tests also count the
 * working files left behind. Object numbers hold only within one file, because the writer numbers
 * afresh, so layers in a result are found by name or by a new listing.
 */
#include "layers/layer_edit.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "layers/layer_list.hpp"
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

// Object numbers 10 to 13 double as the layer ids in the reorder cases, so id "12" is L3.
const std::vector<RawObject> kFour{layerObject(10, "(L1)"), layerObject(11, "(L2)"),
                                   layerObject(12, "(L3)"), layerObject(13, "(L4)")};

// /OCGs names all four layers whatever `order` holds, so a case can leave a layer out of /Order
// and still have it known to the document.
std::string properties(const std::string& order) {
  return fmt::format("/OCProperties << /OCGs [10 0 R 11 0 R 12 0 R 13 0 R] /D << /Order {} >> >>",
                     order);
}

// The /Order tree as text with layers by name: "[L1 [L2 L3] L4]", labels in parentheses, an
// array met again as "^".
std::string orderText(QPDFObjectHandle array, std::set<QPDFObjGen>& seen) {
  // Only indirect arrays are remembered, since a direct array cannot contain itself. With 20 = [10
  // 11 21] and 21 = [12 13 20], the text is "[L1 L2 [L3 L4 ^]]"; without the set the recursion
  // would not end.
  if (array.isIndirect() && !seen.insert(array.getObjGen()).second) return "^";
  std::string out = "[";
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    // A size above 1 means something already follows the opening bracket, so the first item gets
    // no space before it.
    if (out.size() > 1) out += ' ';
    if (item.isArray()) {
      // Arrays are tested before the layer branch because a nested array may itself be a
      // reference.
      out += orderText(item, seen);
    } else if (item.isString()) {
      out += "(" + item.getUTF8Value() + ")";
    } else {
      out += ocgDisplayName(item);
    }
  }
  return out + "]";
}

// Starts with an empty set on each call, so one array printed twice by separate calls is written
// out in full both times.
std::string orderText(QPDFObjectHandle array) {
  std::set<QPDFObjGen> seen;
  return orderText(array, seen);
}

// Holds what one test shares between its edits: the input folder, the registered paths and the
// switch that makes registration fail.
class LayerEditFile : public ::testing::Test {
 protected:
  // Each call takes the next number, so a test that loops over cases never overwrites an earlier
  // input. The default version 1.4 lies below the 1.5 that layers need, which lets a test see the
  // version being raised.
  std::filesystem::path write(const std::vector<RawObject>& objects,
                              const std::string& version = "1.4") {
    const auto path = dir_.file(fmt::format("in{}.pdf", ++count_));
    testpdf::writeFile(path, testpdf::rawPdf(objects, version));
    return path;
  }

  // The callback captures `this`, so the sink must not outlive the fixture. afterWrite stays
  // unset.
  LayerResultSink sink() {
    LayerResultSink s;
    s.trackResult = [this](std::string_view path) -> Status {
      // Fails before recording, so tracked_ lists only paths whose registration succeeded.
      if (failRegistration_) return fail("등록 실패");
      tracked_.emplace_back(path);
      return ok();
    };
    return s;
  }

  // Runs the change at once and to its end, which is why the tests' lambdas may capture locals by
  // reference.
  Result<std::string> edit(const std::filesystem::path& in, const LayerEdit& change) {
    return finishLayerEdit(in.string(), change, sink());
  }

  testing::ScopedTempRoot temp_;
  testing::FixtureDir dir_;
  int count_ = 0;
  // Read when the callback runs, not when the sink is built, so a test can set it at any point
  // before the edit.
  bool failRegistration_ = false;
  std::vector<std::string> tracked_;
};

// The name is captured by value because the returned edit runs after this function has ended.
LayerEdit adding(std::string name) {
  return [name](QPDF& doc) -> Result<bool> {
    auto added = addPDFLayer(doc, name);
    if (!added) return std::unexpected(added.error());
    // Adding is always a change, even when the name is already in use, so the frame must write a
    // new file.
    return true;
  };
}

// Starts from a catalog with no /OCProperties, so each entry found afterwards was made by the
// edit. The surrounding spaces in "  Cut " must be gone from both the stored string and the listed
// name.
TEST_F(LayerEditFile, AddingToAFileWithoutLayersWritesTheWholeSkeleton) {
  const auto in = write(layeredObjects("", {}));
  const std::string before = testing::fileBytes(in);
  auto out = edit(in, adding("  Cut "));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(testing::checkWithQpdfTool(*out));
  // Comparing all bytes proves that the edit went to another file and not into its source.
  EXPECT_EQ(testing::fileBytes(in), before);
  const std::string bytes = testing::fileBytes(*out);
  EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.5");
  // FE FF is the byte order mark, then 0043, 0075 and 0074 are C, u and t as UTF-16BE units.
  EXPECT_NE(bytes.find("<feff004300750074>"), std::string::npos) << "stored name in hex";
  // Without object streams a classic table can reach each object; the next check looks for the
  // table's own keyword at the start of a line.
  EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
  EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);

  auto opened = pdf::openPdf(*out);
  ASSERT_TRUE(opened);
  QPDFObjectHandle ocp = opened->pdf->getRoot().getKey("/OCProperties");
  ASSERT_TRUE(ocp.isDictionary());
  ASSERT_EQ(ocp.getKey("/OCGs").getArrayNItems(), 1);
  QPDFObjectHandle layer = ocp.getKey("/OCGs").getArrayItem(0);
  EXPECT_EQ(layer.getKey("/Usage").getKey("/View").getKey("/ViewState").getName(), "/ON");
  EXPECT_EQ(layer.getKey("/Usage").getKey("/Print").getKey("/PrintState").getName(), "/ON");
  QPDFObjectHandle d = ocp.getKey("/D");
  EXPECT_EQ(d.getKey("/BaseState").getName(), "/ON");
  // /ON and /Order must refer to the very object in /OCGs. An equal copy of the dictionary would
  // be a different layer to a reader.
  EXPECT_EQ(d.getKey("/ON").getArrayItem(0).getObjGen(), layer.getObjGen());
  EXPECT_EQ(d.getKey("/Order").getArrayItem(0).getObjGen(), layer.getObjGen());
  auto rows = listPDFLayers(*out);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "Cut");
  EXPECT_TRUE((*rows)[0].visible);
  EXPECT_EQ(tracked_, std::vector<std::string>{*out});
}

// /Order and /ON are objects of their own here, so appending has to grow them in place. Replacing
// them with direct arrays would cut off anything else that refers to them.
TEST_F(LayerEditFile, AddingKeepsAnIndirectOrderAndAllowsDuplicates) {
  const auto in =
      write(layeredObjects("/OCProperties << /OCGs [10 0 R] /D << /Order 20 0 R /ON 21 0 R >> >>",
                           {layerObject(10, "(Cut)"), {20, 0, "[10 0 R]"}, {21, 0, "[10 0 R]"}}));
  auto out = edit(in, adding("Cut"));
  ASSERT_TRUE(out) << out.error().message;
  auto opened = pdf::openPdf(*out);
  ASSERT_TRUE(opened);
  QPDFObjectHandle d = opened->pdf->getRoot().getKey("/OCProperties").getKey("/D");
  // The writer numbers objects afresh; the arrays stay objects of their own.
  EXPECT_TRUE(d.getKey("/Order").isIndirect());
  EXPECT_EQ(d.getKey("/Order").getArrayNItems(), 2);
  EXPECT_TRUE(d.getKey("/ON").isIndirect());
  EXPECT_EQ(d.getKey("/ON").getArrayNItems(), 2);
  QPDFObjectHandle first = d.getKey("/Order").getArrayItem(0);
  // Both layers are called "Cut"; the lookup answers the first in /OCGs, which is the old one and
  // also leads /Order. The next check shows that the second entry is a new object.
  EXPECT_EQ(layerByName(*opened->pdf, "Cut"), first.getObjGen());
  EXPECT_NE(d.getKey("/Order").getArrayItem(1).getObjGen(), first.getObjGen());
  auto rows = listPDFLayers(*out);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].name, "Cut");
}

// The limit applies to code points after trimming, not to bytes.
TEST_F(LayerEditFile, NamesCountCodePoints) {
  std::string hangul80;
  // Each syllable takes three bytes, so the name is 240 bytes long yet exactly 80 code points and
  // still allowed. With the added space and tab it would be 82, so trimming has to come before
  // counting.
  for (int i = 0; i < 80; ++i) hangul80 += "\xEA\xB0\x80";  // 가
  EXPECT_EQ(cleanLayerName(" " + hangul80 + "\t").value(), hangul80);
  EXPECT_EQ(cleanLayerName(hangul80 + "\xEA\xB0\x80").error().message, kLayerNameTooLong);
  EXPECT_EQ(cleanLayerName(" \n ").error().message, kEmptyLayerName);
  // 80 stray bytes are 80 characters; one more is too many.
  EXPECT_TRUE(cleanLayerName(std::string(80, '\xFF')));
  EXPECT_FALSE(cleanLayerName(std::string(81, '\xFF')));
  // A name past the Basic Multilingual Plane is stored as a surrogate pair.
  EXPECT_EQ(layerNameObject("\xF0\x9F\x98\x80").getStringValue(),
            std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
}

// Each case puts a wrong type where adding needs a dictionary or an array. The edit must refuse it
// rather than replace what the file holds.
TEST_F(LayerEditFile, AddRefusesWhatItCannotExtend) {
  struct Case {
    std::string name;
    std::string catalogExtra;
    std::vector<RawObject> extra;
    std::string message;
  } cases[] = {
      {"/D not a dictionary", "/OCProperties << /OCGs [] /D 5 >>", {}, kLayerConfigUnreadable},
      {"/Order a reference to a number",
       "/OCProperties << /OCGs [] /D << /Order 20 0 R >> >>",
       {{20, 0, "7"}},
       kNotALayerList},
      {"/ON a direct number", "/OCProperties << /OCGs [] /D << /ON 3 >> >>", {}, kNotALayerList},
  };
  for (const Case& c : cases) {
    const auto in = write(layeredObjects(c.catalogExtra, c.extra));
    auto out = edit(in, adding("X"));
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, ErrorKind::damaged);
    EXPECT_EQ(out.error().message, c.message) << c.name;
  }
  // Checked once after the loop, so it covers all the cases together.
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);
}

// The comparison uses the trimmed name: " Cut " equals the stored "Cut", so the input path comes
// back and no file appears.
TEST_F(LayerEditFile, RenameWritesOnlyARealChange) {
  const auto in = write(layeredObjects("/OCProperties << /OCGs [10 0 R 7 0 R] /D << >> >>",
                                       {layerObject(10, "(Cut)"), layerObject(7, "")}));
  auto same = edit(in, [](QPDF& doc) { return renamePDFLayer(doc, "10", " Cut "); });
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, in.string());
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);

  // The default list text of an unnamed layer is not its name.
  auto named = edit(in, [](QPDF& doc) { return renamePDFLayer(doc, "7", "레이어 7"); });
  ASSERT_TRUE(named) << named.error().message;
  ASSERT_NE(*named, in.string());
  auto listed = listPDFLayers(*named);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  ASSERT_EQ((*listed)[0].name, "Cut");
  // The id is read from the new listing because writing may have given the layer another object
  // number. The added spaces check that ids are trimmed too.
  const std::string cutId = " " + (*listed)[0].id + " ";
  auto renamed = edit(*named, [&](QPDF& doc) { return renamePDFLayer(doc, cutId, "Crease"); });
  ASSERT_TRUE(renamed) << renamed.error().message;
  // Saved and read again, each layer lists once under its new name.
  auto rows = listPDFLayers(*renamed);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "Crease");
  EXPECT_EQ((*rows)[1].name, "레이어 7");
  EXPECT_TRUE(testing::checkWithQpdfTool(*renamed));

  // Object 10 is a layer, but the id "10:1" names none in this file, so it must not fall back to
  // "10".
  auto unknown = edit(in, [](QPDF& doc) { return renamePDFLayer(doc, "10:1", "X"); });
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::notFound);
  EXPECT_EQ(unknown.error().message, kLayerNotFound);
  // A document without any layers gets a message of its own, distinct from an unknown id.
  const auto none = write(layeredObjects("", {}));
  EXPECT_EQ(edit(none, [](QPDF& doc) { return renamePDFLayer(doc, "10", "X"); }).error().message,
            kNoLayers);
}

// A move swaps two layer references and leaves labels and sub-arrays in their slots. In [L1 [L2
// L3] L4], moving L4 earlier skips the sub-array and swaps with L1, giving [L4 [L2 L3] L1].
TEST_F(LayerEditFile, ReorderSwapsNeighboursWithinTheirArray) {
  struct Case {
    std::string order;
    std::string id;
    int delta;
    std::string after;  // empty: unchanged, the input path comes back
  } cases[] = {
      {"[10 0 R [11 0 R 12 0 R] 13 0 R]", "13", -1, "[L4 [L2 L3] L1]"},
      {"[10 0 R [11 0 R 12 0 R] 13 0 R]", "12", -1, "[L1 [L3 L2] L4]"},
      {"[(Label) 10 0 R 11 0 R 12 0 R 13 0 R]", "11", -1, "[(Label) L2 L1 L3 L4]"},
      {"[10 0 R 11 0 R 12 0 R 13 0 R]", "10", -1, ""},
      {"[10 0 R 11 0 R 12 0 R 13 0 R]", "13", 1, ""},
      // First in its sub-array and the enclosing array has no slot for it: no move.
      {"[10 0 R [11 0 R 12 0 R] 13 0 R]", "11", -1, ""},
      // A layer /Order does not name is appended at the top level first.
      {"[10 0 R 11 0 R 12 0 R]", "13", -1, "[L1 L2 L4 L3]"},
      // An /Order that holds itself: the walk ends, the swap is made.
      {"20 0 R", "10", 1, "[L2 L1 [L3 L4 ^]]"},
  };
  for (const Case& c : cases) {
    // Objects 20 and 21 are in each input, but only the case whose order is "20 0 R" reaches them.
    const auto in = write(layeredObjects(properties(c.order), {kFour[0],
                                                               kFour[1],
                                                               kFour[2],
                                                               kFour[3],
                                                               {20, 0, "[10 0 R 11 0 R 21 0 R]"},
                                                               {21, 0, "[12 0 R 13 0 R 20 0 R]"}}));
    auto out = edit(in, [&](QPDF& doc) { return reorderPDFLayer(doc, c.id, c.delta); });
    ASSERT_TRUE(out) << c.order << " " << c.id << ": " << out.error().message;
    // The edit answered false, so the path is the input's and there is no result to open.
    if (c.after.empty()) {
      EXPECT_EQ(*out, in.string()) << c.order << " " << c.id;
      continue;
    }
    ASSERT_NE(*out, in.string()) << c.order << " " << c.id;
    auto opened = pdf::openPdf(*out);
    ASSERT_TRUE(opened);
    EXPECT_EQ(
        orderText(opened->pdf->getRoot().getKey("/OCProperties").getKey("/D").getKey("/Order")),
        c.after)
        << c.order << " " << c.id;
  }
  // The layer exists, so the step of 2 alone causes the first error; the second has a valid step
  // but an unknown id.
  const auto in = write(layeredObjects(properties("[10 0 R]"), kFour));
  EXPECT_EQ(edit(in, [](QPDF& doc) { return reorderPDFLayer(doc, "10", 2); }).error().message,
            kReorderFailed);
  EXPECT_EQ(edit(in, [](QPDF& doc) { return reorderPDFLayer(doc, "99", 1); }).error().message,
            kLayerNotFound);
}

// Covers a missing file, an empty path and a refused registration. The last fails latest, after
// the result has been written, so it shows that a finished file is removed as well.
TEST_F(LayerEditFile, PathReadAndRegistrationFailuresLeaveNothing) {
  const auto in = write(layeredObjects("", {}));
  const std::string before = testing::fileBytes(in);
  EXPECT_FALSE(edit(dir_.file("gone.pdf"), adding("X")));
  EXPECT_FALSE(finishLayerEdit("", adding("X"), sink()));
  failRegistration_ = true;
  auto out = edit(in, adding("X"));
  ASSERT_FALSE(out);
  // The callback's error must arrive unchanged, with the kind that a plain fail(message) carries.
  EXPECT_EQ(out.error().kind, ErrorKind::failed);
  EXPECT_EQ(out.error().message, "등록 실패");
  EXPECT_EQ(testing::fileBytes(in), before);
  EXPECT_EQ(temp_.countPrefixed("pdf-merge-layers-"), 0);
}

}  // namespace
}  // namespace tarvex::layers
