#include "pdf/page_tree_walk.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/regular_file.hpp"
#include "pdf/direct_handles.hpp"
#include "pdf/direct_page_tree.hpp"
#include "pdf/qpdf_io.hpp"
#include "pdf/structure_check.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

namespace fs = std::filesystem;
using OH = QPDFObjectHandle;
using testing::FixtureDir;

// A tree that hands boxes, turns and units down through intermediate nodes:
//   root  /MediaBox [0 0 600 800] /Rotate 90
//   ├ A   /CropBox [10 10 500 700] /UserUnit 2
//   │ ├ p1                                   (everything inherited)
//   │ ├ p2  /MediaBox [0 0 300 400] /Rotate 0
//   │ └ C   /Rotate 180
//   │   ├ p3  /UserUnit 1.5
//   │   └ p4  /CropBox 0.5 pt wide          (measured by its media box)
//   ├ p5  /MediaBox [100 100 400 500]       (off the origin, no /Type)
//   └ B   /MediaBox [0 0 200 100] /Rotate 270
//     └ p6 .. p12
// `damage` may change the tree before it is written.
void writeTree(const fs::path& path, const std::function<void(QPDF&, OH root)>& damage = {},
               bool objectStreams = false) {
  QPDF pdf;
  pdf.emptyPDF();
  OH root = pdf.getRoot().getKey("/Pages");
  auto node = [&](OH parent, const std::string& entries) {
    OH made =
        pdf.makeIndirectObject(OH::parse("<< /Type /Pages /Kids [] /Count 0 " + entries + " >>"));
    made.replaceKey("/Parent", parent);
    return made;
  };
  auto page = [&](OH parent, const std::string& entries) {
    OH made = pdf.makeIndirectObject(OH::parse("<< " + entries + " >>"));
    made.replaceKey("/Parent", parent);
    made.replaceKey("/Contents", pdf.newStream("0 0 m 10 10 l S\n"));
    return made;
  };
  auto kids = [](OH parent, const std::vector<OH>& children, int count) {
    OH array = OH::newArray();
    for (const OH& child : children) array.appendItem(child);
    parent.replaceKey("/Kids", array);
    parent.replaceKey("/Count", OH::newInteger(count));
  };
  root.replaceKey("/MediaBox", OH::parse("[0 0 600 800]"));
  root.replaceKey("/Rotate", OH::newInteger(90));
  OH a = node(root, "/CropBox [10 10 500 700] /UserUnit 2");
  OH c = node(a, "/Rotate 180");
  OH b = node(root, "/MediaBox [0 0 200 100] /Rotate 270");
  kids(c, {page(c, "/Type /Page /UserUnit 1.5"), page(c, "/Type /Page /CropBox [5 5 5.5 90]")}, 2);
  kids(a, {page(a, "/Type /Page"), page(a, "/Type /Page /MediaBox [0 0 300 400] /Rotate 0"), c}, 4);
  std::vector<OH> rest;
  for (int i = 6; i <= 12; ++i) {
    rest.push_back(page(b, "/Type /Page /CropBox [0 0 " + std::to_string(50 + i) + " 90]"));
  }
  kids(b, rest, 7);
  kids(root, {a, page(root, "/MediaBox [100 100 400 500]"), b}, 12);
  if (damage) damage(pdf, root);
  QPDFWriter writer(pdf, path.c_str());
  if (objectStreams) writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
}

// What qpdf's page list reads: the geometry read the walk must agree with.
visibleFileInfo listedGeometry(const fs::path& path) {
  auto opened = openPdf(path);
  EXPECT_TRUE(opened) << opened.error().message;
  auto info = readVisibleGeometry(*opened->pdf);
  EXPECT_TRUE(info) << info.error().message;
  return *info;
}

TEST(PageTreeWalk, FirstPagesAndWholeTreeMatchThePageList) {
  FixtureDir dir;
  const fs::path path = dir.file("tree.pdf");
  writeTree(path);
  const visibleFileInfo listed = listedGeometry(path);
  ASSERT_EQ(listed.dims.size(), 12u);
  // The fixture reaches the inheritance rules: boxes, turn and unit from two levels up, and a
  // crop too thin to show, measured by the media box inherited from the root.
  EXPECT_EQ(listed.dims[0], (PageSizePt{2 * 690, 2 * 490}));
  EXPECT_EQ(listed.dims[3], (PageSizePt{2 * 600, 2 * 800}));

  for (const size_t wanted : {size_t{1}, size_t{3}, size_t{8}, size_t{12}, size_t{0}}) {
    SCOPED_TRACE(wanted);
    auto opened = openPdfForPageWalk(path);
    ASSERT_TRUE(opened) << opened.error().message;
    auto walked = walkPageTreeGeometry(*opened->pdf, wanted);
    ASSERT_TRUE(walked);
    const size_t n = wanted == 0 ? listed.dims.size() : wanted;
    EXPECT_EQ(walked->wholeTree, wanted == 0);
    EXPECT_EQ(walked->declaredCount, 12);
    const auto prefix = [n](const auto& list) {
      return std::vector(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    };
    EXPECT_EQ(walked->info.dims, prefix(listed.dims));
    EXPECT_EQ(walked->info.nativeCrop, prefix(listed.nativeCrop));
    EXPECT_EQ(walked->info.rot, prefix(listed.rot));
  }
}

struct DamagedTree {
  std::string_view name;
  std::function<void(QPDF&, OH root)> damage;
};

// Trees whose page order or sizes only the full read may decide.
std::vector<DamagedTree> irregularTrees() {
  return {
      {"a node lists itself", [](QPDF&, OH root) { root.getKey("/Kids").appendItem(root); }},
      {"a page listed twice",
       [](QPDF&, OH root) {
         OH kids = root.getKey("/Kids");
         kids.appendItem(kids.getArrayItem(1));
       }},
      {"a direct kid",
       [](QPDF&, OH root) {
         root.getKey("/Kids").appendItem(OH::parse("<< /Type /Page /MediaBox [0 0 9 9] >>"));
       }},
      {"an untyped node",
       [](QPDF&, OH root) { root.getKey("/Kids").getArrayItem(2).removeKey("/Type"); }},
      {"a page without a size", [](QPDF&, OH root) { root.removeKey("/MediaBox"); }},
  };
}

TEST(PageTreeWalk, LeavesIrregularTreesToTheFullRead) {
  FixtureDir dir;
  for (const DamagedTree& c : irregularTrees()) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.file("damaged.pdf");
    writeTree(path, c.damage);
    auto opened = openPdfForPageWalk(path);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_FALSE(walkPageTreeGeometry(*opened->pdf, 0));
  }
}

// A page looked up by its number is the one qpdf's page list has there, whether the walk reads
// the tree or leaves it to the list; past the last page there is none.
TEST(PageTreeWalk, PageAtIsThePageListsPage) {
  std::vector<DamagedTree> trees = irregularTrees();
  trees.insert(trees.begin(), DamagedTree{"a regular tree", {}});
  FixtureDir dir;
  for (const DamagedTree& c : trees) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.file("tree.pdf");
    writeTree(path, c.damage);
    auto listedFile = openPdf(path);
    auto lookedUp = openPdf(path);
    // A tree the opening check refuses is never looked into.
    if (!listedFile) continue;
    ASSERT_TRUE(lookedUp);
    std::vector<OH> listed;
    try {
      listed = listedFile->pdf->getAllPages();
    } catch (const std::exception&) {
      // qpdf refuses the tree, and so does a lookup that reaches its damage.
      EXPECT_TRUE(pageAt(*lookedUp->pdf, 1).isInitialized());
      EXPECT_ANY_THROW(pageAt(*lookedUp->pdf, 13));
      continue;
    }
    ASSERT_GE(listed.size(), 12u);
    // A page the walk finds on a parse whose tree was never checked is the same page.
    auto unchecked = openPdfForPageWalk(path);
    ASSERT_TRUE(unchecked);
    // The straight reader's lookup finds, by the same walk, the same pages and no others.
    auto straightFile = openRegularFile(path);
    ASSERT_TRUE(straightFile);
    direct::Objects straight(std::move(*straightFile));
    for (int64_t n = 1; n <= static_cast<int64_t>(listed.size()) + 1; ++n) {
      SCOPED_TRACE(n);
      const OH page = pageAt(*lookedUp->pdf, n);
      const bool walked = pageFoundByWalk(*unchecked->pdf, n);
      const std::optional<direct::Handle> straightPage = direct::pageAt(straight, n);
      EXPECT_EQ(straightPage.has_value(), walked);
      if (n > static_cast<int64_t>(listed.size())) {
        EXPECT_FALSE(page.isInitialized());
        EXPECT_FALSE(walked);
      } else {
        ASSERT_TRUE(page.isInitialized());
        const QPDFObjGen expected = listed[static_cast<size_t>(n - 1)].getObjGen();
        EXPECT_EQ(page.getObjGen(), expected);
        if (!c.damage) {
          EXPECT_TRUE(walked);
        }
        if (walked) {
          EXPECT_EQ(pageAt(*unchecked->pdf, n).getObjGen(), expected);
        }
        if (straightPage) {
          EXPECT_EQ(straightPage->ref(), (direct::Ref{expected.getObj(), expected.getGen()}));
        }
      }
    }
    EXPECT_FALSE(pageAt(*lookedUp->pdf, 0).isInitialized());
  }
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Appends an update that gives page `pageNo` (1-based) a new /MediaBox: the object again, a
// table for it alone and a trailer whose /Prev names the file's last table.
void appendMediaBoxUpdate(const fs::path& path, int pageNo, const std::string& box) {
  std::string bytes = fileBytes(path);
  QPDF pdf;
  pdf.processFile(path.c_str());
  OH page = pdf.getAllPages().at(static_cast<size_t>(pageNo - 1));
  page.replaceKey("/MediaBox", OH::parse(box));
  const QPDFObjGen id = page.getObjGen();
  const size_t lastStart = bytes.rfind("startxref");
  const std::string prev =
      bytes.substr(lastStart + 10, bytes.find('\n', lastStart + 10) - lastStart - 10);
  const size_t offset = bytes.size();
  bytes += std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " obj\n" +
           page.unparseResolved() + "\nendobj\n";
  const size_t table = bytes.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu %05d n \n", offset, id.getGen());
  bytes += "xref\n" + std::to_string(id.getObj()) + " 1\n" + entry + "trailer\n<< /Size " +
           std::to_string(pdf.getObjectCount() + 1) + " /Root " +
           pdf.getRoot().getObjGen().unparse(' ') + " R /Prev " + prev + " >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
  writeBytes(path, bytes);
}

// Appends an update, in a cross-reference stream, that gives page `pageNo` (1-based) the entry
// `key` by reference to `value`, the last object of an object stream of its own and written
// without white space after it: the value's token ends exactly where the stream's data does.
void appendObjectStreamValue(const fs::path& path, int pageNo, const std::string& key,
                             const std::string& value) {
  std::string bytes = fileBytes(path);
  QPDF pdf;
  pdf.processFile(path.c_str());
  OH page = pdf.getAllPages().at(static_cast<size_t>(pageNo - 1));
  const int pageNum = page.getObjGen().getObj();
  const int streamNum = pdf.getTrailer().getKey("/Size").getIntValueAsInt();
  const int valueNum = streamNum + 1;
  const int xrefNum = streamNum + 2;
  page.removeKey(key);
  std::string dict = page.unparseResolved();
  dict.replace(dict.rfind(">>"), 2, key + " " + std::to_string(valueNum) + " 0 R >>");
  const size_t lastStart = bytes.rfind("startxref");
  const std::string prev =
      bytes.substr(lastStart + 10, bytes.find('\n', lastStart + 10) - lastStart - 10);

  const size_t pageAt = bytes.size();
  bytes += std::to_string(pageNum) + " 0 obj\n" + dict + "\nendobj\n";
  const size_t streamAt = bytes.size();
  const std::string header = std::to_string(valueNum) + " 0 ";
  const std::string data = header + value;
  bytes += std::to_string(streamNum) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const size_t xrefAt = bytes.size();
  std::string rows;
  auto row = [&rows](int type, uint64_t first, int second) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((first >> shift) & 0xff);
    rows += static_cast<char>((second >> 8) & 0xff);
    rows += static_cast<char>(second & 0xff);
  };
  row(1, pageAt, 0);
  row(1, streamAt, 0);
  row(2, static_cast<uint64_t>(streamNum), 0);
  row(1, xrefAt, 0);
  bytes += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" +
           std::to_string(pageNum) + " 1 " + std::to_string(streamNum) + " 3] /Size " +
           std::to_string(xrefNum + 1) + " /Root " + pdf.getRoot().getObjGen().unparse(' ') +
           " R /Prev " + prev + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  writeBytes(path, bytes);
}

// The first `n` entries of a list (all of it when n is 0 or past its end).
template <typename List>
List firstOf(const List& list, size_t n) {
  if (n == 0 || n >= list.size()) return list;
  return List(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
}

// Page `index` (0-based) of the fixture tree, found without qpdf's page list (which would add
// the /Type the fixture leaves out on purpose).
OH pageBelow(OH node, int& left) {
  OH kids = node.getKey("/Kids");
  if (!kids.isArray()) return left-- == 0 ? node : OH();
  for (OH kid : kids.aitems()) {
    if (OH found = pageBelow(kid, left); found.isInitialized()) return found;
  }
  return OH();
}

OH treePage(OH root, int index) {
  return pageBelow(root, index);
}

struct DirectCase {
  std::string_view name;
  std::function<void(QPDF&, OH root)> damage;
  bool objectStreams = false;
  std::function<void(const fs::path&)> edit;  // applied to the written file's bytes
  bool read = true;                           // the direct reader answers (else qpdf reads it)
  bool needsRewrite = false;
};

// The reader that skips qpdf answers what the walk over qpdf's objects answers, page for page,
// for the first pages and the whole tree, with the page-tree check's verdict; a file it does
// not read plainly is left to qpdf.
TEST(DirectPageTree, AnswersAsTheQpdfWalkOrLeavesTheFileToIt) {
  auto setOnPage = [](int index, const char* key, const char* value) {
    return [=](QPDF&, OH root) { treePage(root, index).replaceKey(key, OH::parse(value)); };
  };
  std::vector<DirectCase> cases = {
      {"boxes, turns and units inherited through two levels", {}},
      {"the same tree in object and cross-reference streams", {}, true},
      {"a crop box larger than its media box", setOnPage(4, "/CropBox", "[0 0 900 900]")},
      {"a crop box beside its media box", setOnPage(4, "/CropBox", "[500 500 600 600]")},
      {"a real /Rotate and a turn past a full circle",
       [](QPDF&, OH root) {
         treePage(root, 0).replaceKey("/Rotate", OH::parse("90.0"));
         treePage(root, 1).replaceKey("/Rotate", OH::parse("-450"));
       }},
      {"boxes given by reference",
       [](QPDF& pdf, OH root) {
         root.replaceKey("/MediaBox", pdf.makeIndirectObject(OH::parse("[0 0 610 810]")));
         treePage(root, 5).replaceKey("/CropBox", pdf.makeIndirectObject(OH::parse("[0 0 70 90]")));
       }},
      {"a root /Count of 9,999,999,999",
       [](QPDF&, OH root) { root.replaceKey("/Count", OH::newInteger(9'999'999'999)); },
       false,
       {},
       true,
       true},
      {"a node's /Count one short",
       [](QPDF&, OH root) {
         root.getKey("/Kids").getArrayItem(2).replaceKey("/Count", OH::newInteger(6));
       },
       false,
       {},
       true,
       true},
      {"a page without /Type (qpdf's page list retypes it)",
       [](QPDF&, OH root) { treePage(root, 4).removeKey("/Type"); },
       false,
       {},
       true,
       true},
      {"an update that changes a page's media box",
       {},
       false,
       [](const fs::path& path) { appendMediaBoxUpdate(path, 2, "[0 0 250 350]"); }},
      {"a number that ends its object stream",
       {},
       false,
       [](const fs::path& path) { appendObjectStreamValue(path, 2, "/Rotate", "270"); }},
      {"a name that ends its object stream",
       {},
       false,
       [](const fs::path& path) { appendObjectStreamValue(path, 3, "/Type", "/Page"); }},
      {"a startxref pointing nowhere",
       {},
       false,
       [](const fs::path& path) {
         std::string bytes = fileBytes(path);
         const size_t at = bytes.rfind("startxref\n") + 10;
         bytes.replace(at, bytes.find('\n', at) - at, "1");
         writeBytes(path, bytes);
       },
       false},
      {"a table entry pointing at another object",
       {},
       false,
       [](const fs::path& path) {
         std::string bytes = fileBytes(path);
         // The entries of objects 3 and 4 swapped: each header names the other number.
         const size_t table = bytes.rfind("\nxref\n") + 1;
         const size_t first = bytes.find('\n', bytes.find('\n', table) + 1) + 1;
         const size_t third = first + 3 * 20;
         const std::string a = bytes.substr(third, 20);
         bytes.replace(third, 20, bytes.substr(third + 20, 20));
         bytes.replace(third + 20, 20, a);
         writeBytes(path, bytes);
       },
       false},
  };
  for (const DamagedTree& tree : irregularTrees()) {
    cases.push_back({tree.name, tree.damage, false, {}, false});
  }
  FixtureDir dir;
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.file("tree.pdf");
    writeTree(
        path,
        [&](QPDF& pdf, OH root) {
          treePage(root, 4).replaceKey("/Type", OH::newName("/Page"));
          if (c.damage) c.damage(pdf, root);
        },
        c.objectStreams);
    if (c.edit) c.edit(path);
    for (const size_t wanted : {size_t{1}, size_t{5}, size_t{0}}) {
      SCOPED_TRACE(wanted);
      auto direct = readPageTreeDirect(path, wanted);
      // A damaged file is never read; an irregular tree only up to where it turns irregular,
      // as far as the qpdf walk reads it.
      if (!c.read && (wanted == 0 || c.edit)) {
        EXPECT_FALSE(direct);
        continue;
      }
      auto opened = openPdfForPageWalk(path);
      ASSERT_TRUE(opened) << opened.error().message;
      auto walked = walkPageTreeGeometry(*opened->pdf, wanted);
      ASSERT_EQ(direct.has_value(), walked.has_value());
      if (!direct) continue;
      EXPECT_EQ(direct->info.dims, walked->info.dims);
      EXPECT_EQ(direct->info.nativeCrop, walked->info.nativeCrop);
      EXPECT_EQ(direct->info.rot, walked->info.rot);
      EXPECT_EQ(direct->declaredCount, walked->declaredCount);
      EXPECT_EQ(direct->wholeTree, walked->wholeTree);
      if (wanted == 0) {
        // The whole tree as qpdf's page list reads it, and the same verdict on a byte copy.
        const visibleFileInfo listed = listedGeometry(path);
        EXPECT_EQ(direct->info.dims, listed.dims);
        EXPECT_EQ(direct->info.needsRewrite, c.needsRewrite);
        EXPECT_EQ(pageTreeNeedsRewrite(*opened), c.needsRewrite);
      }
    }
  }
}

// Table rows written other than as the format lays them out are read one token at a time, beside
// the rows that are: the pages are those qpdf lists.
TEST(DirectPageTree, ReadsTableRowsWrittenLoosely) {
  FixtureDir dir;
  const fs::path path = dir.file("loose.pdf");
  writeTree(
      path, [](QPDF&, OH root) { treePage(root, 4).replaceKey("/Type", OH::newName("/Page")); },
      false);
  // "0000000015 00000 n \n" becomes "15 0 n\r\n", ahead of the rows that stay as written.
  std::string bytes = fileBytes(path);
  const size_t table = bytes.rfind("\nxref\n") + 1;
  const size_t end = bytes.find("trailer", table);
  std::istringstream rows(bytes.substr(table, end - table));
  std::string rewritten;
  std::string line;
  for (int row = 0; std::getline(rows, line); ++row) {
    long long offset = 0;
    int generation = 0;
    char type = 0;
    if (line.size() >= 18 && row % 2 == 0 &&
        std::sscanf(line.c_str(), "%lld %d %c", &offset, &generation, &type) == 3) {
      line = std::to_string(offset) + " " + std::to_string(generation) + " " + type + "\r";
    }
    rewritten += line + "\n";
  }
  bytes.replace(table, end - table, rewritten);
  writeBytes(path, bytes);
  ASSERT_NE(fileBytes(path).find(" 0 n\r\n"), std::string::npos);
  auto direct = readPageTreeDirect(path, 0);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->info.dims, listedGeometry(path).dims);
}

// Each page's /Rotate as pdfinfo reads it.
std::vector<int> popplerRotations(const fs::path& path) {
  const std::string command = "pdfinfo -f 1 -l 1000 '" + path.string() + "' 2>/dev/null";
  std::vector<int> turns;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return turns;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    int page = 0;
    int turn = 0;
    if (std::sscanf(line, "Page %d rot: %d", &page, &turn) == 2) turns.push_back(turn);
  }
  ::pclose(pipe);
  return turns;
}

// Beside poppler's reading of the same file: boxes inherited from a node, turns of the node
// and the pages, a crop inside, beyond and across the media box.
TEST(DirectPageTree, SizesAreThoseThatPopplerShows) {
  using testing::Box;
  using testing::FixturePage;
  std::vector<FixturePage> pages(4);
  pages[1].cropBox = Box{20, 30, 320, 530};
  pages[2].cropBox = Box{-100, -100, 2000, 2000};
  pages[3].cropBox = Box{400, 700, 900, 1200};
  pages[3].rotate = 180;
  testing::FixtureOptions options;
  options.pagesNodes.push_back({.userUnit = std::nullopt, .rotate = 90});
  for (const bool streams : {false, true}) {
    SCOPED_TRACE(streams);
    options.objectStreams = streams;
    FixtureDir dir;
    const fs::path path = dir.file("boxes.pdf");
    ASSERT_TRUE(testing::writeFixturePdf(path, pages, options));
    auto direct = readPageTreeDirect(path, 0);
    ASSERT_TRUE(direct);
    // pdfinfo gives the shown box before the turn, and the turn beside it.
    auto poppler = testing::popplerPageSizes(path);
    ASSERT_TRUE(poppler) << poppler.error().message;
    EXPECT_EQ(direct->info.rot, popplerRotations(path));
    ASSERT_EQ(direct->info.dims.size(), poppler->size());
    for (size_t i = 0; i < poppler->size(); ++i) {
      SCOPED_TRACE(i + 1);
      const bool across = direct->info.rot[i] % 180 != 0;
      const PageSizePt& size = direct->info.dims[i];
      EXPECT_NEAR(across ? size.height : size.width, (*poppler)[i].first, 0.01);
      EXPECT_NEAR(across ? size.width : size.height, (*poppler)[i].second, 0.01);
    }
    EXPECT_EQ(direct->info.rot, (std::vector<int>{90, 90, 90, 180}));
  }
}

}  // namespace
}  // namespace tarvex::pdf
