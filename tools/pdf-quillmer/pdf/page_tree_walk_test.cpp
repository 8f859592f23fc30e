#include "pdf/page_tree_walk.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/qpdf_io.hpp"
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
void writeTree(const fs::path& path, const std::function<void(QPDF&, OH root)>& damage = {}) {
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
    for (int64_t n = 1; n <= static_cast<int64_t>(listed.size()) + 1; ++n) {
      SCOPED_TRACE(n);
      const OH page = pageAt(*lookedUp->pdf, n);
      const bool walked = pageFoundByWalk(*unchecked->pdf, n);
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
      }
    }
    EXPECT_FALSE(pageAt(*lookedUp->pdf, 0).isInitialized());
  }
}

}  // namespace
}  // namespace tarvex::pdf
