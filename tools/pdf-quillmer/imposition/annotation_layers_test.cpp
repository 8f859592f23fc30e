// Annotations on a layer, carried by the page writers: each stays on the layer its page's
// content is on, or on one the output's configuration lists, hidden as its source hides it.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "imposition/imposition_test_support.hpp"
#include "imposition/numbering_stamp.hpp"
#include "imposition/nup_pages.hpp"
#include "imposition/nup_sheets_write.hpp"
#include "imposition/stamp_pages.hpp"
#include "pageimport/crop_boxes.hpp"
#include "pageimport/page_render_check.hpp"
#include "pageimport/visible_flatten.hpp"
#include "pageops/join_pages.hpp"
#include "pageops/mask_page.hpp"
#include "pageops/page_transform.hpp"
#include "pageops/pageops_test_support.hpp"
#include "pageops/shift_pages.hpp"

namespace tarvex::imposition {
namespace {

namespace fs = std::filesystem;
namespace fx = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using OH = QPDFObjectHandle;
using pageops::testing::itemOf;
using pageops::testing::OpsFixture;

constexpr render::Rgb kBlue{0, 0, 255};

// A page whose content is on layer "A"; squares on "A", on "B" (a layer no content uses) and on
// no layer. Both layers are hidden, so only the last square shows.
fx::FixturePage layeredNotesPage() {
  fx::FixturePage page;
  page.mediaBox = {0, 0, 200, 100};
  page.content = "/OC /MC0 BDC 1 0 0 rg 0 0 200 100 re f EMC\n";
  page.layerProperties = {{"MC0", 0}};
  auto square = [](const std::string& rect, const std::string& layer) {
    fx::FixtureAnnotation note;
    note.dict = "<< /Subtype /Square /Rect [" + rect + "] " + layer + " >>";
    note.appearance = "0 0 1 rg 0 0 40 40 re f";
    note.appearanceBBox = {0, 0, 40, 40};
    return note;
  };
  page.annotations = {square("10 10 50 50", "/OC /L0"), square("80 10 120 50", "/OC /L1"),
                      square("150 10 190 50", "")};
  return page;
}

fx::FixtureOptions hiddenLayers() {
  fx::FixtureOptions options;
  options.layers = fx::FixtureLayers{};
  options.layers->layers = {{"A", ""}, {"B", ""}};
  options.layers->off = {0, 1};
  return options;
}

// Every layer the page's content reaches through its resources (forms included).
std::set<QPDFObjGen> contentLayers(OH page) {
  std::set<QPDFObjGen> out;
  std::set<QPDFObjGen> seen;
  std::function<void(OH)> walk = [&](OH resources) {
    if (!resources.isDictionary()) return;
    if (OH props = resources.getKey("/Properties"); props.isDictionary()) {
      for (const auto& key : props.getKeys()) {
        OH value = props.getKey(key);
        if (value.isDictionary() && value.getKey("/Type").isNameAndEquals("/OCG")) {
          out.insert(value.getObjGen());
        }
      }
    }
    if (OH xobjects = resources.getKey("/XObject"); xobjects.isDictionary()) {
      for (const auto& key : xobjects.getKeys()) {
        OH form = xobjects.getKey(key);
        if (!form.isStream() || !seen.insert(form.getObjGen()).second) continue;
        walk(form.getDict().getKey("/Resources"));
      }
    }
  };
  walk(page.getKey("/Resources"));
  return out;
}

std::set<QPDFObjGen> refsOf(OH array) {
  std::set<QPDFObjGen> out;
  if (!array.isArray()) return out;
  for (OH item : array.getArrayAsVector()) {
    if (item.isIndirect()) out.insert(item.getObjGen());
  }
  return out;
}

TEST(AnnotationLayers, AnnotationsKeepTheirLayersThroughThePageWriters) {
  struct Case {
    const char* name;
    std::set<std::string_view> failedRoutes;  // everything before the page writer
    std::function<Result<PageItem>(OpsFixture&, const PageItem&)> run;
  };
  const std::vector<Case> cases = {
      {"shift",
       {pageops::kShiftInPlaceRoute},
       [](OpsFixture& f, const PageItem& item) {
         return pageops::shiftPage(f.ctx, item, {.offsetXMM = 2, .offsetYMM = 0});
       }},
      {"transform",
       {pageops::kTransformInPlaceRoute, pageops::kTransformFormSheetRoute},
       [](OpsFixture& f, const PageItem& item) {
         return pageops::transformPage(f.ctx, item, {.scaleX = 0.5, .scaleY = 0.5});
       }},
      {"n-up",
       {kNUpFormRoute},
       [](OpsFixture& f, const PageItem& item) -> Result<PageItem> {
         testing::RecordingProgress progress;
         NUpOptions options;
         options.cols = 1;
         options.rows = 1;
         const std::vector<NUpSheet> sheets{NUpSheet{.items = {item}, .slots = {}}};
         auto items = nUpPageSet(f.ctx, progress, sheets, options);
         if (!items) return std::unexpected(items.error());
         return items->front();
       }},
      {"mask",
       {pageops::kMaskOverlayRoute, pageops::kMaskContentRoute},
       [](OpsFixture& f, const PageItem& item) {
         // A corner away from every square, so none is flattened under the tape.
         return pageops::maskPageRegion(f.ctx, item,
                                        {.left = 0, .top = 0, .right = 0.05, .bottom = 0.05});
       }},
      {"join",
       {pageops::kJoinFormSheetRoute},
       [](OpsFixture& f, const PageItem& item) {
         const fs::path plain =
             f.write("plain.pdf", {pageops::testing::solidPage(100, 100, "0 1 0")});
         return pageops::joinPages(f.ctx, {item, itemOf(plain)},
                                   pageops::JoinDirection::horizontal);
       }},
      {"stamp",
       {kStampOverlayRoute},
       [](OpsFixture& f, const PageItem& item) {
         NumberingOptions options;
         options.numbers = {7};
         options.boxes = {{0, 0, 0.2, 0.3}};
         return stampNumbering(f.ctx, item, options);
       }},
      {"visible flatten",
       {},
       [](OpsFixture& f, const PageItem& item) -> Result<PageItem> {
         // The sheet writer refuses the page, as it refuses a turned one: the template draws it.
         const fs::path out = f.sources.file("flattened.pdf");
         const pageimport::VisibleFlattenOptions refuseSheet{
             .sheetWriter = [](const pageimport::FlattenSheetPlacement&,
                               const fs::path&) -> Status { return fail("refused"); }};
         auto flat =
             pageimport::flattenVisiblePageForJoinPage(item.filePath, out, 1, item, refuseSheet);
         if (!flat) return std::unexpected(flat.error());
         return itemOf(out);
       }},
      {"crop",
       {},
       [](OpsFixture& f, const PageItem& item) -> Result<PageItem> {
         // The crop bake's redraw is a page writer of its own.
         const fs::path out = f.sources.file("cropped.pdf");
         if (auto st = pageimport::flattenImportedCropBox(item.filePath, out); !st) {
           return std::unexpected(st.error());
         }
         return itemOf(out);
       }},
  };
  for (const Case& c : cases) {
    OpsFixture f;
    const fs::path src = f.write("notes.pdf", {layeredNotesPage()}, hiddenLayers());
    f.ctx.seams.beforeRoute = pageops::testing::failRoutes(c.failedRoutes);
    auto result = c.run(f, itemOf(src));
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    const std::string out = result->filePath;
    EXPECT_TRUE(fx::checkWithQpdfTool(out)) << c.name;

    QPDF pdf;
    pdf.processFile(out.c_str());
    OH page = pdf.getAllPages().at(0);
    OH annots = page.getKey("/Annots");
    ASSERT_TRUE(annots.isArray()) << c.name;
    ASSERT_EQ(annots.getArrayNItems(), 3) << c.name;
    OH properties = pdf.getRoot().getKey("/OCProperties");
    const std::set<QPDFObjGen> listed = refsOf(properties.getKey("/OCGs"));
    const std::set<QPDFObjGen> off = refsOf(properties.getKey("/D").getKey("/OFF"));
    const std::set<QPDFObjGen> content = contentLayers(page);
    ASSERT_EQ(content.size(), 1u) << c.name;

    OH onA = annots.getArrayItem(0).getKey("/OC");
    OH onB = annots.getArrayItem(1).getKey("/OC");
    ASSERT_TRUE(onA.isIndirect() && onB.isIndirect()) << c.name;
    // The square on "A" is on the very layer the content is on; "B" is a layer of its own.
    EXPECT_EQ(onA.getObjGen(), *content.begin()) << c.name;
    EXPECT_NE(onB.getObjGen(), onA.getObjGen()) << c.name;
    EXPECT_EQ(onB.getKey("/Name").getUTF8Value(), "B") << c.name;
    for (OH layer : {onA, onB}) {
      EXPECT_TRUE(listed.contains(layer.getObjGen())) << c.name;
      EXPECT_TRUE(off.contains(layer.getObjGen())) << c.name;
    }
    // Two layers in all, so no copy of "A" stands beside the content's.
    EXPECT_EQ(listed.size(), 2u) << c.name;

    // Only the square on no layer is drawn: blue over its own rectangle's share of the page.
    OH rect = annots.getArrayItem(2).getKey("/Rect");
    ASSERT_TRUE(rect.isArray()) << c.name;
    const double shown =
        (rect.getArrayItem(2).getNumericValue() - rect.getArrayItem(0).getNumericValue()) *
        (rect.getArrayItem(3).getNumericValue() - rect.getArrayItem(1).getNumericValue());
    auto rendered = render::renderPage(out);
    ASSERT_TRUE(rendered) << c.name;
    const double pageArea = static_cast<double>(rendered->width) * rendered->height;
    const double blue = rendered->share(0, 0, rendered->width, rendered->height, kBlue);
    EXPECT_NEAR(blue * pageArea, shown, shown * 0.25) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::imposition
