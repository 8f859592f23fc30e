/*
 * Runs the balanced merge on small PDFs generated for the purpose and checks what it writes,
 * reports and refuses. A test writes its inputs into a FixtureDir, merges them into a file in the
 * same directory, and then reads that file back through MergedReader or compares its bytes. Page
 * widths serve as the pages' identity: the fixtures use different widths, so a list of widths in
 * millimetres shows both which pages arrived and in what order. MergedReader numbers pages from 0,
 * as the expected destinations do, while MergeInput counts pages from 1. The failure cases look at
 * the error, at an output already standing at the path and, in one test, at files left beside it.
 */
#include "pdf/balanced_merge.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/units.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

namespace fs = std::filesystem;
using OH = QPDFObjectHandle;
using testing::FixtureAnnotation;
using testing::FixtureOptions;
using testing::FixtureOutline;
using testing::FixturePage;

// A file that cannot be opened yields an empty string rather than an error, so comparing with a
// known non-empty content also shows that the file is there.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next statement reads it. Earlier content is replaced.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads a merged file back the way a viewer would: pages, outline, named destinations, links.
class MergedReader {
 public:
  // Builds the page index once, from object id to position, because a destination names its page
  // by object and not by number. An unreadable file makes qpdf throw, which fails the test that is
  // running.
  explicit MergedReader(const fs::path& path) {
    pdf_.processFile(path.c_str());
    pages_ = QPDFPageDocumentHelper(pdf_).getAllPages();
    for (size_t i = 0; i < pages_.size(); ++i) {
      index_[pages_[i].getObjectHandle().getObjGen()] = static_cast<int>(i);
    }
  }

  // Takes the right edge of each /MediaBox as the width, which holds for boxes that start at 0.
  // getKey does not look at parent nodes, so the page itself must carry the box. Rounding to whole
  // millimetres absorbs what the conversion to points and back loses.
  std::vector<double> widthsMM() {
    std::vector<double> out;
    for (auto& page : pages_) {
      OH box = page.getObjectHandle().getKey("/MediaBox");
      out.push_back(std::round(units::ptToMM(box.getArrayItem(2).getNumericValue())));
    }
    return out;
  }

  // The 0-based merged page a destination (array, name, string or /D dictionary) leads to; -1
  // when it leads nowhere.
  int pageOf(OH dest) {
    // The two kinds of name live in different places: a name object is a key of the catalog's
    // /Dests dictionary, a string is looked up in the name tree under /Names. Either lookup may
    // give an array or a dictionary, so the result goes on through the same steps as a direct
    // destination.
    if (dest.isName()) {
      dest = pdf_.getRoot().getKey("/Dests").getKey(dest.getName());
    } else if (dest.isString()) {
      OH names = pdf_.getRoot().getKey("/Names");
      if (!names.isDictionary()) return -1;
      QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), pdf_);
      OH found;
      if (!tree.findObject(dest.getUTF8Value(), found)) return -1;
      dest = found;
    }
    if (dest.isDictionary()) dest = dest.getKey("/D");
    if (!dest.isArray() || dest.getArrayNItems() == 0) return -1;
    OH page = dest.getArrayItem(0);
    // A destination inside the document refers to its page as an indirect object; a plain page
    // number here counts as leading nowhere.
    if (!page.isIndirect()) return -1;
    auto it = index_.find(page.getObjGen());
    // An object that exists in the file but is not in the page tree gives -1 too, so a link to a
    // page copied without being listed shows up as a wrong target.
    return it == index_.end() ? -1 : it->second;
  }

  // One bookmark flattened into a row. The defaulted comparison lets a whole outline be compared
  // with one EXPECT_EQ, nesting and open state included: a closed item with one kid has count -1.
  struct Item {
    std::string title;
    int depth = 0;
    int page = -1;
    int count = 0;  // the item's /Count (0 without kids)
    bool operator==(const Item&) const = default;
  };

  // Lists the bookmarks in reading order, a parent before its kids and these before the parent's
  // next sibling. A document without an outline gives an empty list.
  std::vector<Item> outline() {
    std::vector<Item> out;
    OH root = pdf_.getRoot().getKey("/Outlines");
    if (root.isDictionary()) walk(root.getKey("/First"), 0, out);
    return out;
  }

  // The root's count covers the visible items only. In the "two files" case that is A1, A2 and B1,
  // so 3: A2a is hidden below the closed A2.
  int outlineRootCount() {
    return pdf_.getRoot().getKey("/Outlines").getKey("/Count").getIntValueAsInt();
  }

  // Link targets of every page that has links: page -> target pages.
  std::map<int, std::vector<int>> links() {
    // An entry is made only when a link is found, so pages without links are absent from the map.
    // A link that leads nowhere stays in as -1 and breaks the comparison.
    std::map<int, std::vector<int>> out;
    for (size_t i = 0; i < pages_.size(); ++i) {
      for (auto& annot : pages_[i].getAnnotations("/Link")) {
        OH dict = annot.getObjectHandle();
        // A link holds its target either directly in /Dest or inside a go-to action as /A /D; both
        // forms are followed.
        OH dest = dict.hasKey("/Dest") ? dict.getKey("/Dest") : dict.getKey("/A").getKey("/D");
        out[static_cast<int>(i)].push_back(pageOf(dest));
      }
    }
    return out;
  }

  size_t pageCount() const { return pages_.size(); }
  QPDF& pdf() { return pdf_; }

 private:
  void walk(OH item, int depth, std::vector<Item>& out) {
    // The guard counts the siblings of one level, so a /Next chain that loops back ends after 1000
    // items. The limit must stay above the longest outline tested, which has 300 items at the top
    // level.
    for (int guard = 0; item.isDictionary() && guard < 1000; ++guard) {
      OH dest = item.hasKey("/Dest") ? item.getKey("/Dest") : item.getKey("/A").getKey("/D");
      OH count = item.getKey("/Count");
      out.push_back({item.getKey("/Title").getUTF8Value(), depth, pageOf(dest),
                     count.isInteger() ? count.getIntValueAsInt() : 0});
      walk(item.getKey("/First"), depth + 1, out);
      item = item.getKey("/Next");
    }
  }

  // Declared before the page helpers, so it is destroyed after them: they refer to objects of this
  // document, which qpdf loads from the file as they are needed.
  QPDF pdf_;
  std::vector<QPDFPageObjectHelper> pages_;
  std::map<QPDFObjGen, int> index_;
};

// The dictionary text is only the starting point: the caller may still set a target page or the
// direct flag on annotations[0] of the returned page.
FixturePage linkPage(double widthMM, std::string linkDict) {
  FixturePage page = testing::pageMM(widthMM, 297);
  page.annotations.push_back(FixtureAnnotation{.dict = std::move(linkDict)});
  return page;
}

// A: three pages (100..102 mm wide), an outline with a closed branch, two named destinations,
// a link forward to page 3 and a link through a name (a direct annotation). C: the same with the
// older catalog names.
Status writeBookFixture(const fs::path& path, bool catalogNames) {
  // The first link has no /Dest in its text; it gets its target from destPage below. The second
  // one names its target as a name object or as a string, to match the place where the names are
  // kept.
  std::vector<FixturePage> pages = {
      linkPage(100, "<< /Subtype /Link /Rect [10 10 50 30] >>"),
      linkPage(101, catalogNames ? "<< /Subtype /Link /Rect [10 10 50 30] /Dest /a-end >>"
                                 : "<< /Subtype /Link /Rect [10 10 50 30] /Dest (a-end) >>"),
      testing::pageMM(102, 297)};
  // Counted from 0, so this is the third page, the one 102 mm wide.
  pages[0].annotations[0].destPage = 2;
  pages[1].annotations[0].direct = true;  // written inside /Annots, not as an object of its own
  FixtureOptions options;
  // A2a reaches its page through the name "a-end", so renaming that name in a merge must also
  // reach the bookmark. A2 is closed to show that a branch's state survives.
  options.outlines = {
      FixtureOutline{.title = "A1", .page = 0},
      FixtureOutline{.title = "A2",
                     .page = 2,
                     .open = false,
                     .kids = {FixtureOutline{.title = "A2a", .namedDest = "a-end"}}}};
  // The name "shared" is also used by the other fixture of the bookmark test, which forces a clash
  // when both are merged.
  options.namedDests = {{"a-end", 2}, {"shared", 1}};
  options.namedDestsInCatalog = catalogNames;
  return testing::writeFixturePdf(path, pages, options);
}

TEST(BalancedMerge, BookmarksPointAtThePagesOfTheirOwnListing) {
  testing::FixtureDir dir;
  const fs::path a = dir.file("a.pdf"), b = dir.file("b.pdf"), c = dir.file("c.pdf");
  ASSERT_TRUE(writeBookFixture(a, false));
  ASSERT_TRUE(writeBookFixture(c, true));
  FixtureOptions bOptions;
  // The bookmark goes through the clashing name. It must lead to the second page of b, merged page
  // 3 + 1 = 4, and not to page 1, where the "shared" of a leads.
  bOptions.outlines = {FixtureOutline{.title = "B1", .namedDest = "shared"}};
  bOptions.namedDests = {{"shared", 1}};
  ASSERT_TRUE(testing::writeFixturePdf(b, {testing::pageMM(200, 297), testing::pageMM(201, 297)},
                                       bOptions));

  using Item = MergedReader::Item;
  struct Case {
    std::string name;
    std::vector<fs::path> inputs;
    std::vector<double> widths;
    std::vector<Item> outline;
    int outlineCount;
    // In these cases the suffix of a renamed destination is the position of its listing, not a
    // count of clashes. With a, b, a the second "a-end" becomes "a-end-3", although no "a-end-2"
    // exists, and leads to page 5 + 2 = 7.
    std::vector<std::pair<std::string, int>> treeNames;     // name -> merged page
    std::vector<std::pair<std::string, int>> catalogNames;  // name -> merged page
    std::map<int, std::vector<int>> links;
  };
  const std::vector<Case> cases = {
      {"two files",
       {a, b},
       {100, 101, 102, 200, 201},
       {{"A1", 0, 0, 0}, {"A2", 0, 2, -1}, {"A2a", 1, 2, 0}, {"B1", 0, 4, 0}},
       3,
       {{"a-end", 2}, {"shared", 1}, {"shared-2", 4}},
       {},
       {{0, {2}}, {1, {2}}}},
      {"the same file twice",
       {a, b, a},
       {100, 101, 102, 200, 201, 100, 101, 102},
       {{"A1", 0, 0, 0},
        {"A2", 0, 2, -1},
        {"A2a", 1, 2, 0},
        {"B1", 0, 4, 0},
        {"A1", 0, 5, 0},
        {"A2", 0, 7, -1},
        {"A2a", 1, 7, 0}},
       5,
       {{"a-end", 2}, {"a-end-3", 7}, {"shared", 1}, {"shared-2", 4}, {"shared-3", 6}},
       {},
       {{0, {2}}, {1, {2}}, {5, {7}}, {6, {7}}}},
      {"catalog names, listed twice",
       {c, c},
       {100, 101, 102, 100, 101, 102},
       {{"A1", 0, 0, 0},
        {"A2", 0, 2, -1},
        {"A2a", 1, 2, 0},
        {"A1", 0, 3, 0},
        {"A2", 0, 5, -1},
        {"A2a", 1, 5, 0}},
       4,
       {},
       {{"/a-end", 2}, {"/a-end-2", 5}, {"/shared", 1}, {"/shared-2", 4}},
       {{0, {2}}, {1, {2}}, {3, {5}}, {4, {5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.file("out.pdf");
    ASSERT_TRUE(mergePDFFilesBalancedProgress(c.inputs, out));
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    MergedReader reader(out);
    EXPECT_EQ(reader.widthsMM(), c.widths);
    EXPECT_EQ(reader.outline(), c.outline);
    EXPECT_EQ(reader.outlineRootCount(), c.outlineCount);
    for (const auto& [name, page] : c.treeNames) {
      // The string form sends the lookup through the name tree; the name form in the next loop
      // sends it through the catalog dictionary, which is why those expected names carry a slash.
      EXPECT_EQ(reader.pageOf(OH::newUnicodeString(name)), page) << name;
    }
    for (const auto& [name, page] : c.catalogNames) {
      EXPECT_EQ(reader.pageOf(OH::newName(name)), page) << name;
    }
    EXPECT_EQ(reader.links(), c.links);
  }
}

TEST(BalancedMerge, RepeatedPagesGetAnnotationsOfTheirOwn) {
  testing::FixtureDir dir;
  const fs::path in = dir.file("in.pdf"), out = dir.file("out.pdf");
  FixturePage page = testing::pageMM(100, 100);
  // A note and its popup refer to each other, and both refer to the page. Copying the page for its
  // second listing must therefore renew all of these references together.
  page.annotations.push_back(FixtureAnnotation{
      .dict = "<< /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>", .withPopup = true});
  ASSERT_TRUE(testing::writeFixturePdf(in, {page}));
  ASSERT_TRUE(mergePDFFilesBalancedProgress(std::vector<fs::path>{in, in}, out));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));

  MergedReader reader(out);
  std::set<QPDFObjGen> seen;
  for (QPDFPageObjectHelper& merged : QPDFPageDocumentHelper(reader.pdf()).getAllPages()) {
    OH pageObject = merged.getObjectHandle();
    std::set<QPDFObjGen> own;
    // Collected before the checks, because a partner may come later in the list. Two different ids
    // are expected; annotations written directly into the array would share the empty id and give
    // a size of 1.
    for (auto& annot : merged.getAnnotations()) own.insert(annot.getObjectHandle().getObjGen());
    ASSERT_EQ(own.size(), 2u);
    for (auto& annot : merged.getAnnotations()) {
      OH dict = annot.getObjectHandle();
      // The set spans both pages, so an annotation object used by the two listings is caught on
      // the second one.
      EXPECT_TRUE(seen.insert(dict.getObjGen()).second) << "an annotation on two pages";
      EXPECT_EQ(dict.getKey("/P").getObjGen(), pageObject.getObjGen());
      // The note points to its popup with /Popup and the popup points back with /Parent. The
      // partner must be among this page's own annotations, not those of the other copy.
      OH partner = dict.hasKey("/Popup") ? dict.getKey("/Popup") : dict.getKey("/Parent");
      EXPECT_TRUE(own.contains(partner.getObjGen())) << "popup and note on different pages";
    }
  }
}

TEST(BalancedMerge, MergesInGroupsOfSixteenLevelByLevel) {
  using Call = std::pair<int64_t, int64_t>;
  // The total is inputs times levels, and there is one call for each group. 17 inputs make groups
  // of 16 and 1 and then a final merge: two levels, a total of 34, and calls at 16, 17 and 34.
  struct Case {
    size_t inputs;
    size_t calls;
    std::vector<Call> lastCalls;  // the final calls, in order
  };
  // In the case of 300 inputs there are three levels, so the total is 900 and the calls number 19
  // + 2 + 1 = 22. The first group of the second level holds 16 groups of 16 files, so it reports
  // 300 + 256 = 556.
  const std::vector<Case> cases = {
      {2, 1, {{2, 2}}},
      {16, 1, {{16, 16}}},
      {17, 3, {{16, 34}, {17, 34}, {34, 34}}},
      {40, 4, {{16, 80}, {32, 80}, {40, 80}, {80, 80}}},
      // 19 groups at the first level, 2 at the second, then the final merge.
      {300, 22, {{288, 900}, {300, 900}, {556, 900}, {600, 900}, {900, 900}}},
  };
  testing::FixtureDir dir;
  std::vector<fs::path> files;
  // The files are written once and each case takes the first ones it needs. Both the width (100 +
  // i) and the bookmark title carry the file's index, so a page or bookmark out of place names
  // itself.
  for (size_t i = 0; i < 300; ++i) {
    files.push_back(dir.file("in-" + std::to_string(i) + ".pdf"));
    FixtureOptions options;
    options.outlines = {FixtureOutline{.title = "f" + std::to_string(i)}};
    ASSERT_TRUE(testing::writeFixturePdf(
        files.back(), {testing::pageMM(100 + static_cast<double>(i), 150)}, options));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    std::vector<Call> calls;
    BalancedMergeOptions options;
    options.progress = [&](int64_t done, int64_t total) { calls.emplace_back(done, total); };
    const fs::path out = dir.file("out.pdf");
    std::vector<fs::path> inputs(files.begin(), files.begin() + static_cast<long>(c.inputs));
    ASSERT_TRUE(mergePDFFilesBalancedProgress(inputs, out, options));
    // Must stop the test on a mismatch: the next check steps back from the end of the calls by the
    // length of the expected tail.
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(std::vector<Call>(calls.end() - static_cast<long>(c.lastCalls.size()), calls.end()),
              c.lastCalls);
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    MergedReader reader(out);
    ASSERT_EQ(reader.pageCount(), c.inputs);
    const std::vector<double> widths = reader.widthsMM();
    const std::vector<MergedReader::Item> outline = reader.outline();
    // The loop below indexes the widths and the outline by input, so both sizes are asserted
    // first.
    ASSERT_EQ(outline.size(), c.inputs);
    for (size_t i = 0; i < c.inputs; ++i) {
      EXPECT_EQ(widths[i], 100 + static_cast<double>(i)) << i;
      EXPECT_EQ(outline[i].title, "f" + std::to_string(i));
      EXPECT_EQ(outline[i].page, static_cast<int>(i));
    }
  }
}

TEST(BalancedMerge, BadInputsFailWithoutLeavingOutput) {
  testing::FixtureDir dir;
  const fs::path good = dir.file("good.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(good, {testing::pageMM(100, 100)}));
  const fs::path note = dir.file("note.pdf");
  writeBytes(note, "not a PDF at all\n");
  const fs::path garbage = dir.file("garbage.pdf");
  // Starts with a proper header but breaks off inside its first object. It therefore gets past the
  // format check that stops note.pdf and fails as damaged instead, with a different message.
  writeBytes(garbage, "%PDF-1.4\n1 0 obj << /Type /Cat");
  const fs::path locked = dir.file("locked.pdf");
  const std::string encrypt =
      "qpdf --encrypt user owner 256 -- '" + good.string() + "' '" + locked.string() + "'";
  // Encryption is left to the qpdf command, so it must be found by the shell; otherwise the test
  // stops here.
  ASSERT_EQ(std::system(encrypt.c_str()), 0);
  const fs::path missing = dir.file("missing.pdf");

  // Twenty inputs are needed to reach a first-level group: with 16 or fewer the only group is the
  // final merge, and the error would name that step instead.
  std::vector<fs::path> twenty(20, good);
  twenty[17] = missing;  // in the second group of the first level (inputs 17..20)

  struct Case {
    std::string name;
    std::vector<fs::path> inputs;
    std::string error;  // the start of the message
    ErrorKind kind;
  };
  // The message starts with the step that failed, except where no merge takes place: an empty list
  // and a single input, which is checked and copied, report the bare error.
  const std::vector<Case> cases = {
      {"no input", {}, "병합할 PDF가 없습니다", ErrorKind::empty},
      {"a missing file",
       {good, missing, good},
       "균형 병합 최종 단계 실패: PDF 파일을 찾을 수 없습니다: " + missing.string(),
       ErrorKind::notFound},
      {"a missing file in a first-level group", twenty,
       "균형 병합 1단계 2번째 묶음 실패: PDF 파일을 찾을 수 없습니다: " + missing.string(),
       ErrorKind::notFound},
      {"a single missing file",
       {missing},
       "PDF 파일을 찾을 수 없습니다: " + missing.string(),
       ErrorKind::notFound},
      {"not a PDF",
       {good, note},
       "균형 병합 최종 단계 실패: note.pdf: PDF 형식의 파일이 아닙니다",
       ErrorKind::damaged},
      {"a single input that is not a PDF",
       {note},
       "note.pdf: PDF 형식의 파일이 아닙니다",
       ErrorKind::damaged},
      {"damaged beyond repair",
       {garbage, good},
       "균형 병합 최종 단계 실패: garbage.pdf: 손상되었거나 올바르지 않은 PDF입니다",
       ErrorKind::damaged},
      {"needs a password",
       {good, locked},
       "균형 병합 최종 단계 실패: locked.pdf: 암호로 보호된 PDF입니다",
       ErrorKind::encrypted},
  };
  const fs::path out = dir.file("out.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs first with nothing at the output path and then over an old file. The old file
    // is removed at the end of the second run, so the next case starts without one again.
    for (bool oldOutput : {false, true}) {
      if (oldOutput) writeBytes(out, "old output");
      auto merged = mergePDFFilesBalancedProgress(c.inputs, out);
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error().kind, c.kind);
      EXPECT_TRUE(merged.error().message.starts_with(c.error)) << merged.error().message;
      if (oldOutput) {
        EXPECT_EQ(readBytes(out), "old output");
        fs::remove(out);
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      // A failed merge must also clean up its temporary file, which is recognised here by the
      // start of its name in the output's directory.
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".pdf-balanced-merge-"))
            << entry.path();
      }
    }
  }
}

TEST(BalancedMerge, RecoversADamagedCrossReferenceTable) {
  testing::FixtureDir dir;
  const fs::path damaged = dir.file("damaged.pdf"), good = dir.file("good.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(damaged, {testing::pageMM(120, 100)}));
  ASSERT_TRUE(testing::writeFixturePdf(good, {testing::pageMM(130, 100)}));
  std::string bytes = readBytes(damaged);
  // The last startxref is the one a reader uses. The offset put in its place lies far beyond the
  // end of this small file, so the table cannot be found and qpdf has to rebuild it by scanning
  // for objects.
  const size_t at = bytes.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, std::string::npos, "startxref\n999999\n%%EOF\n");
  writeBytes(damaged, bytes);

  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(mergePDFFilesBalancedProgress(std::vector<fs::path>{damaged, good}, out));
  EXPECT_TRUE(testing::checkWithQpdfTool(out));
  EXPECT_EQ(MergedReader(out).widthsMM(), (std::vector<double>{120, 130}));
}

// Single pages of a file, some turned: every listing keeps its own turn, also when the same
// page is listed turned and unturned, and a whole listing of the file beside them is whole.
TEST(BalancedMerge, PageInputsTakeTheirPageWithTheirOwnTurn) {
  testing::FixtureDir dir;
  const fs::path in = dir.file("in.pdf"), out = dir.file("out.pdf");
  FixturePage turned = testing::pageMM(120, 100);
  // The third page has a turn of its own, which tells adding a rotation apart from replacing it: a
  // listing with 90 must give 180, and one with 0 must keep 90.
  turned.rotate = 90;
  ASSERT_TRUE(
      testing::writeFixturePdf(in, {testing::pageMM(100, 100), testing::pageMM(110, 100), turned}));
  struct Case {
    std::string name;
    std::vector<MergeInput> inputs;
    std::vector<double> widths;
    std::vector<int> turns;
  };
  // Listings of one page come in both orders, because a turn applied to a shared page object would
  // leak into another listing. In the last case the whole-file input expands to three pages, so
  // three inputs give five.
  const std::vector<Case> cases = {
      {"turned first, then as it is",
       {{in, 2, 90}, {in, 2, 0}, {in, 3, 90}, {in, 3, 0}},
       {110, 110, 120, 120},
       {90, 0, 180, 90}},
      {"as it is first, then turned",
       {{in, 1, 0}, {in, 1, 270}, {in, 1, 0}},
       {100, 100, 100},
       {0, 270, 0}},
      {"a single page", {{in, 3, 0}}, {120}, {90}},
      {"pages beside the whole file",
       {{in, 3, 180}, {in, 0, 0}, {in, 1, 0}},
       {120, 100, 110, 120, 100},
       {270, 0, 0, 90, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mergePDFInputsBalancedProgress(c.inputs, out));
    EXPECT_TRUE(testing::checkWithQpdfTool(out));
    MergedReader reader(out);
    EXPECT_EQ(reader.widthsMM(), c.widths);
    std::vector<int> turns;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(reader.pdf()).getAllPages()) {
      OH rotate = page.getObjectHandle().getKey("/Rotate");
      // A page without /Rotate counts as unturned, whether the merge writes a 0 or leaves the key
      // out.
      turns.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
    }
    EXPECT_EQ(turns, c.turns);
  }

  // The file has three pages, so page 4 is the first one out of range. The error must be about the
  // argument, not about a damaged file, and must mention the number.
  auto missing = mergePDFInputsBalancedProgress(std::vector<MergeInput>{{in, 1}, {in, 4}}, out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::invalidArgument);
  EXPECT_NE(missing.error().message.find("4"), std::string::npos) << missing.error().message;
}

TEST(BalancedMerge, CopiesASingleInputAsItIs) {
  testing::FixtureDir dir;
  const fs::path in = dir.file("in.pdf"), out = dir.file("out.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(in, {testing::pageMM(100, 100), testing::pageMM(90, 90)}));
  std::vector<std::pair<int64_t, int64_t>> calls;
  BalancedMergeOptions options;
  options.progress = [&](int64_t done, int64_t total) { calls.emplace_back(done, total); };
  ASSERT_TRUE(mergePDFFilesBalancedProgress(std::vector<fs::path>{in}, out, options));
  // Byte equality shows that the file was copied rather than parsed and written anew. Progress is
  // still reported, as one input on one level.
  EXPECT_EQ(readBytes(out), readBytes(in));
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
}

// A caller that parsed an input already hands its document over; the merge takes the pages
// from it, also for a second listing, and parses only the inputs it was not given.
TEST(BalancedMerge, TakesPagesFromDocumentsTheCallerParsed) {
  testing::FixtureDir dir;
  const fs::path given = dir.file("given.pdf"), other = dir.file("other.pdf");
  const fs::path out = dir.file("out.pdf");
  // The file at this path has one page of 100 mm, while the document handed over for it has pages
  // of 120 and 130 mm. The resulting widths thus show which of the two was read.
  ASSERT_TRUE(testing::writeFixturePdf(given, {testing::pageMM(100, 100)}));
  ASSERT_TRUE(testing::writeFixturePdf(other, {testing::pageMM(140, 100)}));
  const fs::path parsedFrom = dir.file("parsed.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(parsedFrom, {testing::pageMM(120, 100), testing::pageMM(130, 100)}));
  auto parsed = openPdfBlockRead(parsedFrom);
  ASSERT_TRUE(parsed);
  auto document = std::make_shared<OpenedPdf>(std::move(*parsed));
  int asked = 0;
  BalancedMergeOptions options;
  options.parsedInput = [&](const fs::path& file) -> std::shared_ptr<OpenedPdf> {
    ++asked;
    // Null tells the merge to parse the file itself, here for the other input.
    return file == given ? document : nullptr;
  };
  const std::vector<MergeInput> inputs = {{given, 2}, {other, 0}, {given, 1}};
  ASSERT_TRUE(mergePDFInputsBalancedProgress(inputs, out, options));
  // The pages are the handed document's, not those of the file the input names.
  EXPECT_EQ(MergedReader(out).widthsMM(), (std::vector<double>{130, 140, 120}));
  // Three inputs name two files, so the second listing of the given file must reuse the first
  // answer.
  EXPECT_EQ(asked, 2) << "asked once per distinct input file";
}

// A document the caller built in memory reads no file: the path only names it, and nothing has
// to be there. A handed document that reads its file still needs that file.
TEST(BalancedMerge, TakesADocumentBuiltInMemoryWithoutAFileAtItsPath) {
  testing::FixtureDir dir;
  const fs::path from = dir.file("from.pdf"), other = dir.file("other.pdf");
  ASSERT_TRUE(
      testing::writeFixturePdf(from, {testing::pageMM(120, 100), testing::pageMM(130, 100)}));
  ASSERT_TRUE(testing::writeFixturePdf(other, {testing::pageMM(140, 100)}));
  // Kept in scope through the merge below, since qpdf may fetch the stream data of pages copied
  // from this document only when they are written.
  auto source = openPdfBlockRead(from);
  ASSERT_TRUE(source);
  auto built = std::make_shared<OpenedPdf>();
  built->builtInMemory = true;
  built->pdf = std::make_unique<QPDF>();
  // A new QPDF object has no catalog or page tree; emptyPDF makes the minimal document that pages
  // can be added to.
  built->pdf->emptyPDF();
  QPDFPageDocumentHelper builtPages(*built->pdf);
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source->pdf).getAllPages()) {
    // The false means "not first", so pages are appended and keep their order. A page that belongs
    // to another document is copied in.
    builtPages.addPage(page, false);
  }
  const fs::path inMemory = dir.file("never-written.pdf");
  const fs::path removed = dir.file("removed.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(removed, {testing::pageMM(150, 100)}));
  auto fileBacked = openPdfBlockRead(removed);
  ASSERT_TRUE(fileBacked);
  auto backed = std::make_shared<OpenedPdf>(std::move(*fileBacked));
  // Removed only after parsing, so the merge is handed a document that opened properly but whose
  // file has gone. Without the builtInMemory flag that must fail.
  fs::remove(removed);
  BalancedMergeOptions options;
  options.parsedInput = [&](const fs::path& file) -> std::shared_ptr<OpenedPdf> {
    if (file == inMemory) return built;
    return file == removed ? backed : nullptr;
  };
  const fs::path out = dir.file("out.pdf");
  const std::vector<MergeInput> inputs = {{inMemory, 2}, {other, 0}, {inMemory, 1}};
  ASSERT_TRUE(mergePDFInputsBalancedProgress(inputs, out, options));
  EXPECT_EQ(MergedReader(out).widthsMM(), (std::vector<double>{130, 140, 120}));
  EXPECT_FALSE(fs::exists(inMemory));

  const std::vector<MergeInput> gone = {{removed, 1}, {other, 0}};
  // A separate path, because the successful merge above has already created out.pdf and its
  // absence could no longer be checked.
  const fs::path refused = dir.file("refused.pdf");
  EXPECT_FALSE(mergePDFInputsBalancedProgress(gone, refused, options));
  EXPECT_FALSE(fs::exists(refused));
}

// The layer carry-over sees each distinct file once, in the order first listed, with every page
// made from it, in the merged document before its one write; its failure fails the merge and
// leaves the output as it was, an earlier one untouched and none made.
TEST(BalancedMerge, ShowsTheMergedDocumentToTheLayerCarryOverBeforeWritingIt) {
  testing::FixtureDir dir;
  const fs::path a = dir.file("a.pdf"), b = dir.file("b.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(a, {testing::pageMM(100, 100), testing::pageMM(110, 100)}));
  ASSERT_TRUE(testing::writeFixturePdf(b, {testing::pageMM(120, 100)}));
  struct Case {
    const char* name;
    std::vector<MergeInput> inputs;
    // Pages are expected in output order within each file, not in the file's own order: listing
    // a's page 2, then b, then a's pages 2 and 1 gives 110, 110, 100 for a.
    std::vector<std::vector<double>> widths;  // of the pages made from a, then from b
    bool attachFails;
    bool outputBefore;  // an earlier output stands at the path
    bool fileList;      // merged as a list of whole files (mergePDFFilesBalancedProgress)
  };
  const Case cases[] = {
      {"pages of a file listed apart",
       {{a, 2}, {b, 0}, {a, 2}, {a, 1}},
       {{110, 110, 100}, {120}},
       false,
       false,
       false},
      {"whole files, one listed twice",
       {{a, 0}, {b, 0}, {a, 0}},
       {{100, 110, 100, 110}, {120}},
       false,
       false,
       true},
      {"a failed attach over an earlier output",
       {{a, 2}, {b, 0}},
       {{110}, {120}},
       true,
       true,
       false},
      {"a failed attach with no output before",
       {{a, 0}, {b, 0}, {a, 0}},
       {{100, 110, 100, 110}, {120}},
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.file("out.pdf");
    // A successful case leaves its output behind, which would spoil the check that a failed merge
    // creates none.
    fs::remove(out);
    if (c.outputBefore) {
      ASSERT_TRUE(testing::writeFixturePdf(out, {testing::pageMM(50, 50)}));
    }
    const std::string before = c.outputBefore ? readBytes(out) : std::string();
    // Filled by the callback and checked after the merge. As both lists only grow, a second call
    // would add the files again and break the comparison with a and b.
    std::vector<fs::path> files;
    std::vector<std::vector<double>> widths;
    BalancedMergeOptions options;
    options.layers.attachToMerged = [&](QPDF& merged,
                                        std::span<const MergedInputDocument> inputs) -> Status {
      for (const MergedInputDocument& input : inputs) {
        files.push_back(input.file);
        EXPECT_NE(input.doc, nullptr);
        auto& made = widths.emplace_back();
        for (OH page : input.mergedPages) {
          // The pages shown must already belong to the merged document; handles into the input
          // would let the carry-over change the wrong file.
          EXPECT_EQ(page.getOwningQPDF(), &merged);
          made.push_back(std::round(
              units::ptToMM(page.getKey("/MediaBox").getArrayItem(2).getNumericValue())));
        }
      }
      // A mark for the written file: finding it there afterwards shows that the callback's changes
      // came before the write.
      merged.getRoot().replaceKey("/Marked", OH::newBool(true));
      if (c.attachFails) return fail("레이어 기록 실패");
      return ok();
    };
    std::vector<fs::path> listed;
    // The file list has no place for page numbers, so cases that use it list whole files only.
    for (const MergeInput& input : c.inputs) listed.push_back(input.file);
    auto merged = c.fileList ? mergePDFFilesBalancedProgress(listed, out, options)
                             : mergePDFInputsBalancedProgress(c.inputs, out, options);
    // Checked for the failing cases as well, which shows that the merge got as far as the
    // carry-over before it failed.
    EXPECT_EQ(files, (std::vector<fs::path>{a, b}));
    EXPECT_EQ(widths, c.widths);
    if (c.attachFails) {
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error().kind, ErrorKind::failed);
      // The callback's error comes back unchanged, without the step name that errors from reading
      // the inputs carry.
      EXPECT_EQ(merged.error().message, "레이어 기록 실패");
      EXPECT_EQ(fs::exists(out), c.outputBefore);
      if (c.outputBefore) {
        EXPECT_EQ(readBytes(out), before);
      }
    } else {
      ASSERT_TRUE(merged) << merged.error().message;
      size_t pages = 0;
      for (const auto& made : c.widths) pages += made.size();
      EXPECT_EQ(MergedReader(out).pageCount(), pages);
      // Opened anew from disk, so the mark can only come from what was written.
      QPDF written;
      written.processFile(out.c_str());
      EXPECT_TRUE(written.getRoot().getKey("/Marked").isBool());
    }
  }
}

}  // namespace
}  // namespace tarvex::pdf
