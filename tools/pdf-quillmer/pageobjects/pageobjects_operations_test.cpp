/*
 * Exercises the page operations through the operation table, with the same JSON arguments a caller
 * would send, against small PDFs written for each test. The first fixture supplies an engine, a
 * table, an app and a page with two objects; the second adds helpers for building references and
 * calling edits. Edits are judged by opening the item's live bytes and looking for the exact
 * operators in the page content, so the tests pin how content is rewritten and not merely that a
 * call succeeded. An edit returns the item for its new revision, and later steps pass that item
 * on.
 */
#include "pageobjects/pageobjects_operations.hpp"

#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/services.hpp"
#include "pageimport/page_content.hpp"
#include "pageimport/single_page_context.hpp"
#include "pageobjects/object_edit_session.hpp"
#include "pageobjects/page_listing.hpp"
#include "pageobjects/page_objects.hpp"
#include "pdf/qpdf_io.hpp"
#include "rendering/render_engine.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageobjects {
namespace {

// Holds a fresh app and table for each test, so workspaces and revisions never carry over from one
// test to the next.
class PageObjectsOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine is process-wide and the operations run their work as rendering jobs, so it has to
    // be in place before the first call. TearDown removes it again.
    rendering::installRenderEngine(std::make_shared<rendering::RenderEngine>());
    registerPageObjectsOperations(table);
    testing::FixturePage page;
    page.mediaBox = {0, 0, 200, 100};
    // Object 0 is a blue square filling the left half of the page; object 1 is a black line from
    // (1, 1) to (50, 50). The tests refer to both by these positions.
    page.content = "0 0 1 rg 0 0 100 100 re f 0 g 1 1 m 50 50 l S";
    ASSERT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
    // The crop keeps the right half of the page, so both objects lie outside the window. Scale 2
    // doubles the shown width but not the height.
    item = {{"filePath", path.string()}, {"pageNo", 1},  {"cropLeft", 0.5}, {"cropRight", 1},
            {"cropBottom", 0},           {"cropTop", 1}, {"scaleX", 2}};
  }
  void TearDown() override { rendering::installRenderEngine(nullptr); }

  testing::FixtureDir dir;
  // Has to stay below `dir`: members are initialized in declaration order, and this one asks `dir`
  // for its file name.
  std::filesystem::path path = dir.file("page.pdf");
  OperationTable table;
  App app;
  nlohmann::json item;
};

TEST_F(PageObjectsOperations, InspectAndSnapThroughTheBridgeArguments) {
  auto listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  // Both objects are listed although the crop hides them, because the rectangle reaches far beyond
  // the window.
  ASSERT_EQ((*listed)["objects"].size(), 2u);
  EXPECT_EQ((*listed)["objects"][0]["type"], "path");
  EXPECT_EQ((*listed)["objects"][0]["path"], nlohmann::json::array({0}));
  // The square ends at the crop window's left edge (x 100 of 200).
  EXPECT_DOUBLE_EQ((*listed)["objects"][0]["bounds"]["right"].get<double>(), 0);
  // Half of 200 pt is 100 pt, about 35.28 mm, which scale 2 doubles to about 70.56 mm.
  EXPECT_NEAR((*listed)["pageWidthMM"].get<double>(), 0.5 * 200 * 0.3527777777777778 * 2, 1e-9);
  EXPECT_EQ((*listed)["skippedCount"], 0);

  // Within the window this corner covers x 190 to 200 and y 90 to 100 on the page, where neither
  // object reaches.
  auto none = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", 0.9}, {"top", 0.0}, {"right", 1}, {"bottom", 0.1}}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ((*none)["message"], std::string(kMsgNoObjects));
  // Ten page sizes wide, but wholly off the page; what normalizing leaves of it is refused as too
  // small.
  auto tiny = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({item, {{"left", 10}, {"top", 10}, {"right", 20}, {"bottom", 20}}}));
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error().kind, ErrorKind::invalidArgument);
  EXPECT_EQ(tiny.error().message, std::string(kMsgRectTooSmall));

  auto points = table.call(app, "ListPagePathSnapPoints", nlohmann::json::array({item}));
  ASSERT_TRUE(points.has_value()) << points.error().message;
  EXPECT_FALSE(points->empty());
}

TEST_F(PageObjectsOperations, LiveBytesAreWhatTheToolsRead) {
  // Three squares here against two objects in the file on disk, so the count alone tells which
  // bytes a listing read.
  testing::FixturePage live;
  live.mediaBox = {0, 0, 200, 100};
  live.content = "0 0 1 1 re f 5 5 1 1 re f 9 9 1 1 re f";
  const auto livePath = dir.file("live.pdf");
  ASSERT_TRUE(testing::writeFixturePdf(livePath, {live}).has_value());
  // Built by hand instead of through an edit, and stored under the key of its source item, which
  // is where the operations look it up.
  auto w = std::make_shared<ObjectEditWorkspace>();
  w->source = item.get<PageItem>();
  w->pdfBytes = std::make_shared<const std::string>(testing::fileBytes(livePath));
  {
    // The inner block ends the lock before the table is called. The operation locks the same
    // non-recursive mutex, so holding it any longer would deadlock the test.
    const ObjectEditState state = objectEditStateOf(app);
    std::lock_guard lock(*state.mu);
    (*state.pages)[objectEditKey(w->source)] = w;
  }
  // The lookup still finds the workspace stored for the cropped item, which shows that the left
  // crop plays no part in the key.
  nlohmann::json whole = item;
  whole.erase("cropLeft");
  auto listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({whole, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ((*listed)["objects"].size(), 3u);

  // The clean-up's discard forgets workspaces of files out of use: the file is read again.
  app.services().objectEdits.get()->discardWorkspaces({});
  listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({whole, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ((*listed)["objects"].size(), 2u);
}

// The sampled point is the left edge of the crop window at half height, x 100 and y 50 on the
// page. That is the right edge of the blue square, so the answer is its fill colour with a blue
// value of 255.
TEST_F(PageObjectsOperations, EyedropperAnswersTheStoredColour) {
  auto s = table.call(app, "SamplePDFPageColor", nlohmann::json::array({item, 0.0, 0.5}));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ((*s)["found"], true);
  EXPECT_EQ((*s)["source"], "path");
  EXPECT_EQ((*s)["b"], 255);
  EXPECT_EQ((*s)["detail"], "패스 채우기색(표시 RGB)");
}

// A one-page fixture, optionally changed through qpdf before it is written again.
std::filesystem::path writePage(const testing::FixtureDir& dir, const std::string& name,
                                testing::FixturePage page,
                                const std::function<void(QPDF&, QPDFObjectHandle)>& change = {}) {
  const auto path = dir.file(name);
  EXPECT_TRUE(testing::writeFixturePdf(path, {page}).has_value());
  if (change) {
    auto opened = pdf::openPdfBytes(testing::fileBytes(path), "test");
    EXPECT_TRUE(opened.has_value());
    change(*opened->pdf,
           QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle());
    auto bytes = pageimport::writeContextBytes(*opened->pdf);
    EXPECT_TRUE(bytes.has_value());
    // Truncates, so the changed document replaces the first version under the same name.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
  }
  return path;
}

// The page handle belongs to the document in `opened`, so the two travel together and the handle
// must not be used after the document is gone.
struct LivePage {
  std::string content;
  QPDFObjectHandle page;
  std::unique_ptr<pdf::OpenedPdf> opened;
};
// Opens what the service currently holds for an item. If there are no live bytes or they cannot be
// parsed, the content stays empty and the caller's text comparison fails visibly.
LivePage livePage(App& app, const PageItem& item) {
  LivePage out;
  auto bytes = app.services().objectEdits.get()->liveItemBytes(item);
  if (!bytes) return out;
  auto opened = pdf::openPdfBytes(*bytes, "test");
  if (!opened) return out;
  out.opened = std::make_unique<pdf::OpenedPdf>(std::move(*opened));
  // Taken after the document has moved into `out`, so the handle refers to the copy that the
  // caller keeps.
  out.page = QPDFPageDocumentHelper(*out.opened->pdf).getAllPages().at(0).getObjectHandle();
  auto content = pageimport::readPageContent(out.page);
  if (content && *content) out.content = **content;
  return out;
}

class ObjectEdits : public PageObjectsOperations {
 protected:
  // Sets neither crop nor scale, so offsets in the tests using it are content distances unless
  // they set a scale themselves.
  PageItem itemFor(const std::filesystem::path& path) {
    PageItem i;
    i.filePath = path.string();
    i.pageNo = 1;
    return i;
  }
  // Each path leads from the page down to the object: {1, 2} is child 2 of the form at position 1.
  // The index repeats the first step, and an empty type leaves the kind of object unchecked.
  nlohmann::json refs(std::initializer_list<std::vector<int64_t>> paths, std::string type = "") {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : paths) out.push_back({{"index", p[0]}, {"type", type}, {"path", p}});
    return out;
  }
  Result<nlohmann::json> call(const char* op, const PageItem& i, nlohmann::json options) {
    return table.call(app, op, nlohmann::json::array({i, std::move(options)}));
  }
};

TEST_F(ObjectEdits, OptionChecksComeBeforeAnyWork) {
  const PageItem i = itemFor(path);
  // Some cases sit just past a limit: 360.05 degrees folds to 0.05, and widening 0.01 to 1.01 is a
  // ratio of 101. The last one passes the option checks and fails only once the page has been
  // listed and position 7 is not found.
  const struct {
    const char* op;
    nlohmann::json options;
    std::string message;
  } cases[] = {
      {"MovePageObjects",
       {{"objects", nlohmann::json::array()}, {"offsetXMM", 1}},
       "이동할 객체를 선택하세요"},
      {"MovePageObjects", {{"objects", refs({{0}})}}, "이동할 거리(mm)를 입력하세요"},
      {"MovePageObjects",
       {{"objects", refs({{0}})}, {"offsetXMM", 5000.001}},
       "이동 거리는 ±5000 mm 이내여야 합니다"},
      {"DeletePageObjects", {{"objects", nlohmann::json::array()}}, "삭제할 객체를 선택하세요"},
      {"TransformPageObjects",
       {{"objects", nlohmann::json::array()}},
       "크기를 바꿀 객체를 선택하세요"},
      {"TransformPageObjects",
       {{"objects", refs({{0}})},
        {"old", {{"left", 0.1}, {"top", 0.1}, {"right", 0.3}, {"bottom", 0.3}}},
        {"new", {{"left", 0.1}, {"top", 0.1}, {"right", 0.3}, {"bottom", 0.3}}}},
       "바꿀 크기나 위치가 없습니다"},
      {"TransformPageObjects",
       {{"objects", refs({{0}})},
        {"old", {{"left", 0.1}, {"top", 0.1}, {"right", 0.11}, {"bottom", 0.3}}},
        {"new", {{"left", 0.1}, {"top", 0.1}, {"right", 1.11}, {"bottom", 0.3}}}},
       std::string(kMsgBadRatio)},
      {"RotatePageObjects",
       {{"objects", nlohmann::json::array()}, {"angleDegrees", 10}},
       "회전할 객체를 선택하세요"},
      {"RotatePageObjects",
       {{"objects", refs({{0}})}, {"angleDegrees", 36000.5}},
       std::string(kMsgAngleRange)},
      {"RotatePageObjects",
       {{"objects", refs({{0}})}, {"angleDegrees", 360.05}},
       std::string(kMsgAngleTooSmall)},
      {"RotatePageObjects",
       {{"objects", refs({{7}})}, {"angleDegrees", 10}},
       "회전할 객체를 찾지 못했습니다. 다시 선택하세요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto out = call(c.op, i, c.options);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, c.message);
  }
  // Nothing above stored a version.
  const ObjectEditState state = objectEditStateOf(app);
  std::lock_guard lock(*state.mu);
  // The last rotation may have loaded a workspace, so the map need not be empty; what matters is
  // that no revision was counted.
  for (const auto& [key, w] : *state.pages) EXPECT_EQ(w->rev, 0) << key;
}

TEST_F(ObjectEdits, StaleOrMistypedRefsChangeNothing) {
  const PageItem i = itemFor(path);
  // Deletion checks nothing but an empty list itself, so these errors all come from resolving the
  // references against the workspace page.
  const struct {
    const char* name;
    nlohmann::json objects;
    std::string message;
    ErrorKind kind;
  } cases[] = {
      {"huge index", refs({{999999999}}), "객체 조회 실패: 객체를 찾지 못했습니다",
       ErrorKind::notFound},
      {"inside a form that is not there", refs({{0, 4}}),
       "Form 안 객체 조회 실패: 객체를 찾지 못했습니다", ErrorKind::notFound},
      {"type that does not fit", refs({{0}}, "image"),
       "객체 정보가 페이지와 일치하지 않습니다. 다시 선택하세요", ErrorKind::unsupported},
      {"negative index", refs({{-1}}), std::string(kMsgBadIndex), ErrorKind::invalidArgument},
      {"annotation that is not there", refs({{4242}}, "annotation"), "주석을 찾지 못했습니다",
       ErrorKind::notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = call("DeletePageObjects", i, {{"objects", c.objects}});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, c.kind);
    EXPECT_EQ(out.error().message, c.message);
  }
  const ObjectEditState state = objectEditStateOf(app);
  std::lock_guard lock(*state.mu);
  ASSERT_TRUE(*state.current);
  // The workspace was loaded, yet a failed edit leaves revision 0 and no history, so there is no
  // empty step for an undo to take back.
  EXPECT_EQ((*state.current)->rev, 0);
  EXPECT_TRUE((*state.current)->history.empty());
}

TEST_F(ObjectEdits, ResizeAndTurnReachThePage) {
  const PageItem i = itemFor(path);
  // Exactly 5000 mm is still allowed; the option test above shows 5000.001 refused.
  auto limit = call("MovePageObjects", i, {{"objects", refs({{1}})}, {"offsetXMM", 5000}});
  ASSERT_TRUE(limit.has_value()) << limit.error().message;
  // Doubling about the top-left corner gives scale 2 on both axes. The top edge at y 100 must
  // stay, so the vertical offset is 100 - 2 * 100 = -100.
  auto grown = call("TransformPageObjects", limit->get<PageItem>(),
                    {{"objects", refs({{0}})},
                     {"old", {{"left", 0}, {"top", 0}, {"right", 0.5}, {"bottom", 0.5}}},
                     {"new", {{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}}});
  ASSERT_TRUE(grown.has_value()) << grown.error().message;
  // Twice the size, the top-left corner (0, 100) kept in place.
  EXPECT_NE(livePage(app, grown->get<PageItem>()).content.find("q 2 0 0 2 0 -100 cm"),
            std::string::npos)
      << livePage(app, grown->get<PageItem>()).content;
  auto turned = call("RotatePageObjects", grown->get<PageItem>(),
                     {{"objects", refs({{0}})}, {"angleDegrees", 90}});
  ASSERT_TRUE(turned.has_value()) << turned.error().message;
  // Move, resize and rotation each counted one revision, because each call was given the item
  // returned by the one before.
  EXPECT_EQ(turned->get<PageItem>().objectEditRev, 3);
  EXPECT_NE(livePage(app, turned->get<PageItem>()).content.find("q 0 -1 1 0 "), std::string::npos)
      << livePage(app, turned->get<PageItem>()).content;
}

TEST_F(ObjectEdits, AnglesFoldAndTurnClockwise) {
  const struct {
    double in, out;
  } folds[] = {{370, 10}, {-190, 170}, {180, 180}, {-180, -180}, {0.1, 0.1}};
  for (const auto& f : folds) EXPECT_DOUBLE_EQ(*normalizeObjectRotateAngle(f.in), f.out) << f.in;
  // The point lies 10 to the right of the centre (50, 40). A quarter turn clockwise, with y
  // pointing up, puts it 10 below, at (50, 30).
  const PdfPoint p = clockwisePageMatrix(90, 50, 40).apply({60, 40});
  EXPECT_NEAR(p.x, 50, 1e-9);
  EXPECT_NEAR(p.y, 30, 1e-9);
}

TEST_F(ObjectEdits, MoveSplicesAndKeepsStreamsResourcesAndAnnotations) {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.trimBox = testing::Box{5, 5, 195, 95};
  page.content = "0.1 0.2 0.3 0.4 k 0 0 10 10 re f";
  page.annotations.push_back({"<< /Subtype /Square /Rect [150 50 160 60] >>"});
  // Splits the content over two streams, with the line in the second. Object positions run on
  // across the streams, so the line is object 1.
  const auto src = writePage(dir, "two.pdf", page, [](QPDF& pdf, QPDFObjectHandle p) {
    QPDFObjectHandle second = QPDFObjectHandle::newStream(&pdf, " 20 20 m 30 30 l S");
    p.replaceKey("/Contents", QPDFObjectHandle::newArray(
                                  {p.getKey("/Contents"), pdf.makeIndirectObject(second)}));
  });
  PageItem i = itemFor(src);
  i.scaleX = 2;
  auto moved = call("MovePageObjects", i, {{"objects", refs({{1}}, "path")}, {"offsetXMM", 10}});
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  const PageItem live = moved->get<PageItem>();
  EXPECT_TRUE(live.objectEditLive);
  EXPECT_EQ(live.objectEditRev, 1);
  LivePage shown = livePage(app, live);
  // 10 mm on a page shown at twice its size: 5 mm of content.
  EXPECT_NE(shown.content.find("q 1 0 0 1 14.17323 0 cm 20 20 m 30 30 l S Q"), std::string::npos)
      << shown.content;
  // The CMYK fill operator of the untouched first object must come through as written, not
  // converted to another colour space.
  EXPECT_NE(shown.content.find("0.1 0.2 0.3 0.4 k"), std::string::npos);
  EXPECT_TRUE(shown.page.getKey("/TrimBox").isArray());
  EXPECT_EQ(shown.page.getKey("/Annots").getArrayNItems(), 1);

  // An annotation and a path in one request: one version.
  auto both = call("MovePageObjects", live,
                   {{"objects",
                     {{{"index", 0}, {"type", "path"}},
                      {{"index", shown.page.getKey("/Annots").getArrayItem(0).getObjectID()},
                       {"type", "annotation"}}}},
                    {"offsetYMM", 5}});
  ASSERT_TRUE(both.has_value()) << both.error().message;
  // The annotation is addressed by its object number, read from the live page, while the path uses
  // its position. Both change under a single new revision.
  EXPECT_EQ(both->get<PageItem>().objectEditRev, 2);
  LivePage after = livePage(app, both->get<PageItem>());
  EXPECT_NE(after.content.find("q 1 0 0 1 0 14.17323 cm"), std::string::npos) << after.content;
  // The lower edge started at 50 and 5 mm is about 14.17 pt, so it must end above 64.
  EXPECT_GT(after.page.getKey("/Annots")
                .getArrayItem(0)
                .getKey("/Rect")
                .getArrayItem(1)
                .getNumericValue(),
            50 + 14);
}

TEST_F(ObjectEdits, DeletesOnGroupPagesCutTheirObjectOnly) {
  // In the third case the deleted path also sets the clip for what follows. Its fill operator `f`
  // becomes `n`, which paints nothing but still ends the path and keeps the clip.
  const struct {
    const char* name;
    std::string content;
    std::string expected;
  } cases[] = {
      {"a block per object: the block goes",
       "q 0 0 10 10 re f Q q 20 0 10 10 re f Q q 40 0 10 10 re f Q",
       "q 0 0 10 10 re f Q  q 40 0 10 10 re f Q"},
      {"q A Q B q C Q: B goes, C stays", "q 0 0 10 10 re f Q 20 0 10 10 re f q 40 0 10 10 re f Q",
       "q 0 0 10 10 re f Q  q 40 0 10 10 re f Q"},
      {"a clip that a deleted path sets stays", "0 0 50 50 re W f 1 1 m 2 2 l S",
       "0 0 50 50 re W n 1 1 m 2 2 l S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FixturePage page;
    page.mediaBox = {0, 0, 200, 100};
    page.content = c.content;
    // A transparency group entry makes this a group page, and the edit has to leave that entry in
    // place.
    const auto src = writePage(dir, "group.pdf", page, [](QPDF& pdf, QPDFObjectHandle p) {
      p.replaceKey("/Group",
                   QPDFObjectHandle::parse(&pdf, "<< /S /Transparency /CS /DeviceRGB >>"));
    });
    // Every case writes the same file name, so the workspace of the previous case would otherwise
    // be found again and its old page edited.
    discardObjectEditSession(objectEditStateOf(app));
    // The clip case deletes its first object; the other two delete the middle one of three.
    const bool clipCase = c.content.find(" W ") != std::string::npos;
    auto out = call("DeletePageObjects", itemFor(src), {{"objects", refs({{clipCase ? 0 : 1}})}});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    LivePage shown = livePage(app, out->get<PageItem>());
    // Compared whole, so even the two spaces left where the block was cut out are part of the
    // expected result.
    EXPECT_EQ(shown.content, c.expected);
    EXPECT_TRUE(shown.page.getKey("/Group").isDictionary());
  }
}

TEST_F(ObjectEdits, FormChildrenAreEditedInACopyOfTheirForm) {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.forms.push_back({"Fm1", "0 0 10 10 re f 20 0 10 10 re f 40 0 10 10 re f", {0, 0, 50, 10}});
  // One form is drawn twice, which makes positions 0 and 1 on the page two uses of the same
  // stream. Changing that stream itself would alter both.
  page.content = "q 1 0 0 1 0 0 cm /Fm1 Do Q q 1 0 0 1 0 50 cm /Fm1 Do Q";
  const auto src = writePage(dir, "form.pdf", page);
  auto deleted = call("DeletePageObjects", itemFor(src), {{"objects", refs({{0, 1}})}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  const PageItem live = deleted->get<PageItem>();
  auto listed = table.call(
      app, "InspectPageObjects",
      nlohmann::json::array({live, {{"left", -2}, {"top", -2}, {"right", 3}, {"bottom", 3}}}));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  std::vector<std::string> paths;
  // After the deletion the former child 2 of the first use is listed as [0,1], so references taken
  // earlier no longer fit this item.
  for (const auto& o : (*listed)["objects"]) paths.push_back(o["path"].dump());
  // The first use lost its middle child; the second use of the form is as it was.
  EXPECT_EQ(paths, (std::vector<std::string>{"[0,0]", "[0,1]", "[1,0]", "[1,1]", "[1,2]"}));

  // Two children covering at least two thirds of the form move the whole form.
  auto hoisted =
      call("MovePageObjects", live, {{"objects", refs({{1, 0}, {1, 2}})}, {"offsetXMM", 10}});
  ASSERT_TRUE(hoisted.has_value()) << hoisted.error().message;
  LivePage shown = livePage(app, hoisted->get<PageItem>());
  // The form keeps its name and gains an outer q and Q, which shows that the use was wrapped on
  // the page without copying the form.
  EXPECT_NE(shown.content.find("cm /Fm1 Do Q Q"), std::string::npos) << shown.content;
  // One child alone moves in a copy.
  auto single = call("MovePageObjects", hoisted->get<PageItem>(),
                     {{"objects", refs({{1, 0}})}, {"offsetXMM", 10}});
  ASSERT_TRUE(single.has_value()) << single.error().message;
  EXPECT_NE(livePage(app, single->get<PageItem>()).content.find("/TvxEdit"), std::string::npos);
}

TEST_F(ObjectEdits, ANestedChildMovesOnThePageAsFarAsTheUserMovedIt) {
  testing::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.forms.push_back({"Fm1", "0 0 10 10 re f 20 0 10 10 re f 40 0 10 10 re f", {0, 0, 50, 10}});
  // The form is drawn at twice its size, so a distance inside it appears doubled on the page.
  page.content = "q 2 0 0 2 0 0 cm /Fm1 Do Q";
  const auto src = writePage(dir, "scaled.pdf", page);
  // The item sets no scale, so 10 mm is about 28.35 pt on the page; divided by the form's 2 it
  // becomes the 14.17 pt expected in the copy.
  auto moved =
      call("MovePageObjects", itemFor(src), {{"objects", refs({{0, 0}})}, {"offsetXMM", 10}});
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  LivePage shown = livePage(app, moved->get<PageItem>());
  QPDFObjectHandle xobjects = shown.page.getKey("/Resources").getKey("/XObject");
  ASSERT_TRUE(xobjects.hasKey("/TvxEdit1"));
  ASSERT_TRUE(xobjects.hasKey("/Fm1"));  // the original stays for any other use
  const std::string copy = *pdf::decodeStreamLimited(xobjects.getKey("/TvxEdit1"));
  // 10 mm on the page are 5 mm in a form drawn at twice its size.
  EXPECT_NE(copy.find("q 1 0 0 1 14.17323 0 cm 0 0 10 10 re f Q"), std::string::npos) << copy;
  // The two siblings stay outside the wrapped part, with their operators unchanged.
  EXPECT_NE(copy.find("20 0 10 10 re f 40 0 10 10 re f"), std::string::npos) << copy;
}

TEST_F(ObjectEdits, UndoFlushAndSaveCommitTheLivePage) {
  const PageItem i = itemFor(path);
  auto moved = call("MovePageObjects", i, {{"objects", refs({{1}})}, {"offsetXMM", 3}});
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  // Undo is given the item that the move returned, since it steps back only when the item shows
  // the current revision.
  auto undone = table.call(app, "UndoObjectEditSession", nlohmann::json::array({*moved}));
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(*undone, true);
  // Starts again from the original item, which fits because the undo has brought the workspace
  // back to the state before the move.
  auto again = call("MovePageObjects", i, {{"objects", refs({{1}})}, {"offsetXMM", 3}});
  ASSERT_TRUE(again.has_value());
  auto saved = app.services().objectEdits.get()->flushItems({again->get<PageItem>()});
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  ASSERT_EQ(saved->size(), 1u);
  // Reads the file named by the returned item, not the live bytes, so this proves that the page
  // reached the disk.
  auto opened = pdf::openPdfBytes(testing::fileBytes((*saved)[0].filePath), "test");
  ASSERT_TRUE(opened.has_value());
  auto content = pageimport::readPageContent(
      QPDFPageDocumentHelper(*opened->pdf).getAllPages().at(0).getObjectHandle());
  ASSERT_TRUE(content && *content);
  // 3 mm is 8.50394 pt. The same value after two moves shows that the undone one left nothing
  // behind; both together would give about 17.
  EXPECT_NE((*content)->find("q 1 0 0 1 8.50394 0 cm"), std::string::npos) << **content;
  auto closed = table.call(app, "CloseObjectEditSession", nlohmann::json::array());
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, nlohmann::json::array());
}

}  // namespace
}  // namespace tarvex::pageobjects
