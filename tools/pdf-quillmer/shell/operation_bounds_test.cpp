// The bounds every bound operation shares, over the program's whole operation table: page
// numbers that would wrap in the width the code holds them in, and lists past their caps, are
// refused by the decoding, naming the argument, before the operation runs; a page past the end
// of a real document is refused with the same kind whichever subsystem reads it.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/page_item.hpp"
#include "shell/operations.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::shell {
namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own App and a
// table filled by the real registration, and nothing a call leaves in `app_` reaches the next
// test. The table comes from registerAllOperations and not from a hand-made list, so a newly
// registered operation is seen by these tests without a change here.
class OperationBoundsTest : public ::testing::Test {
 protected:
  OperationBoundsTest() { registerAllOperations(table_); }

  App app_;
  OperationTable table_;
};

// "@" in `args` stands for the page number, count or index under test, ITEM for a page item
// with it as its page number.
struct PageCase {
  // One row is one place where a number can be sent, so an operation with several such places has
  // several rows: OverlayPage has three. The views point at string literals, which live as long as
  // the program.
  std::string_view op;
  // JSON text of the whole positional argument array, parsed only after the placeholders are
  // filled in.
  std::string_view args;
  // The top-level argument, even when the number sits deeper: a bad `overlayPageNo` is expected to
  // be reported as "options".
  std::string_view argument;  // the argument the refusal names
};

// The "@" is left in here on purpose, so an expanded ITEM still has to go through withNumber.
constexpr std::string_view kItem = R"({"filePath": "/nowhere/a.pdf", "pageNo": @})";

// Replaces each "@" with the digits as text, so the number reaches the JSON parser exactly as
// written and no C++ integer type on this side can narrow it first.
std::string withNumber(std::string_view text, std::string_view number) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += number;
    } else {
      out += c;
    }
  }
  return out;
}

// Expands each ITEM into `kItem`. It has to run before withNumber, because the expansion brings in
// new "@" marks that would otherwise stay in the text and break the JSON.
std::string withItem(std::string_view args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // Near the end of the text substr returns fewer than four characters, which simply compare
    // unequal, so the loop needs no separate length check.
    if (args.substr(i, 4) == "ITEM") {
      out += kItem;
      // Together with the loop's own step this skips the four letters: in "[ITEM, {}]" the match
      // is at 1, this moves `i` to 4, and the loop goes on at 5, the comma.
      i += 3;
    } else {
      out += args[i];
    }
  }
  return out;
}

// Every operation that takes a page, with the page in each place it can be sent.
const std::vector<PageCase>& pageCases() {
  // Built on the first call and shared by the tests that walk it. Where a row needs another page
  // number beside the one under test, that one is a plain 1, as in `[1, @]`, so that it gives no
  // reason of its own for a refusal.
  static const std::vector<PageCase> cases{
      // Documents.
      {"GetPDFPageSizes", R"(["/nowhere/a.pdf", @, 2])", "start"},
      {"GetPDFPageSizes", R"(["/nowhere/a.pdf", 1, @])", "end"},
      {"CreateSamplePDF", R"([@, []])", "count"},
      {"ApplySavedPDFToVelmo", R"(["/nowhere/a.pdf", @])", "groupSize"},
      {"SelectImageExportFolder", R"([[ITEM]])", "items"},
      {"ExportImagePages", R"(["/nowhere", "t", @, []])", "fileCount"},
      {"ExportImagePages", R"(["/nowhere", "t", 1, [{"item": ITEM}]])", "pages"},
      {"SaveDraggedPagesPDFToFolder", R"([[ITEM], "/nowhere"])", "items"},
      {"SaveCombinedPDF", R"([[ITEM]])", "items"},
      {"SelectCombinedPDFSavePath", R"([[ITEM]])", "items"},
      {"SaveCombinedPDFToPath", R"([[ITEM], "/nowhere/out.pdf"])", "items"},
      {"SaveCombinedPDFAs", R"([[ITEM]])", "items"},
      {"SaveSelectedPagesPDF", R"([[ITEM]])", "items"},
      {"SelectSelectedPagesPDFSavePath", R"([[ITEM]])", "items"},
      {"SelectDraggedPagesPDFSavePath", R"([[ITEM]])", "items"},
      {"SaveSelectedPagesPDFToPath", R"([[ITEM], "/nowhere/out.pdf"])", "items"},
      {"SelectPDFPageThumbnailSavePath", R"([[ITEM]])", "items"},
      {"SavePDFWithPageThumbnailsToPath", R"([[ITEM], "/nowhere/out.pdf"])", "items"},
      // Imposition.
      {"DrawPageRects", R"([[ITEM], {}])", "items"},
      {"NUpPageSet", R"([[{"items": [ITEM]}], {}])", "sheets"},
      {"NUpPages", R"([[ITEM], {}])", "items"},
      {"SaddleStitchPages", R"([[ITEM], {}])", "items"},
      {"StampNumbering", R"([ITEM, {}])", "item"},
      {"StampNumberingPages", R"([[{"item": ITEM}]])", "jobs"},
      {"StampPageNumber", R"([ITEM, {}])", "item"},
      {"StampPageNumberPages", R"([[{"item": ITEM}]])", "jobs"},
      {"TilePages", R"([ITEM, {}])", "item"},
      // Page objects and annotations.
      {"InspectPageObjects", R"([ITEM, {}])", "item"},
      {"ListPagePathSnapPoints", R"([ITEM])", "item"},
      {"MovePageObjects", R"([ITEM, {}])", "item"},
      {"DeletePageObjects", R"([ITEM, {}])", "item"},
      {"TransformPageObjects", R"([ITEM, {}])", "item"},
      {"RotatePageObjects", R"([ITEM, {}])", "item"},
      {"UndoObjectEditSession", R"([ITEM])", "item"},
      {"SamplePDFPageColor", R"([ITEM, 0.5, 0.5])", "item"},
      {"ListPageAnnotations", R"([ITEM])", "item"},
      {"AddPageAnnotation", R"([ITEM, {}])", "item"},
      {"RemovePageAnnotation", R"([ITEM, {}])", "item"},
      {"UpdatePageAnnotation", R"([ITEM, {}])", "item"},
      {"InspectPageObjects",
       R"([{"filePath": "/nowhere/a.pdf", "pageNo": 1, "objectEditFromPage": @}, {}])", "item"},
      // Page operations.
      {"ShiftPage", R"([ITEM, {}])", "item"},
      {"TransformPage", R"([ITEM, {}])", "item"},
      {"PlacePageOnBoard", R"([ITEM, 210, 297])", "item"},
      {"JoinPagesHorizontal", R"([[ITEM]])", "items"},
      {"JoinPagesVertical", R"([[ITEM]])", "items"},
      {"MaskPageRegions", R"([[ITEM], []])", "items"},
      {"MaskPageRegion", R"([ITEM, {}])", "item"},
      {"ErasePageBorders", R"([ITEM, 5])", "item"},
      {"OverlayPage", R"([ITEM, "/nowhere/b.pdf", {}])", "item"},
      {"OverlayPage", R"([{"filePath": "/nowhere/a.pdf", "pageNo": 1}, "/nowhere/b.pdf",
                          {"overlayPageNo": @}])",
       "options"},
      {"OverlayPage", R"([{"filePath": "/nowhere/a.pdf", "pageNo": 1}, "/nowhere/b.pdf",
                          {"overlayPageNo": 1, "overlayPageNo2": @}])",
       "options"},
      {"AddPageBleedWithOptions", R"([ITEM, {}])", "page"},
      {"AddPageBleedToSize", R"([ITEM, 3, "mirror", 216, 303])", "page"},
      {"AddPageBleed", R"([ITEM, 3, "mirror"])", "page"},
      // Rendering.
      {"GetPDFPageMainImage", R"(["/nowhere/a.pdf", @])", "pageNo"},
      {"GetPDFPageListImage", R"(["/nowhere/a.pdf", @, 160])", "pageNo"},
      {"GetPDFPageEmbeddedThumbnail", R"(["/nowhere/a.pdf", @])", "pageNo"},
      {"GetPDFPageNeedsCompositedPreview", R"(["/nowhere/a.pdf", @])", "pageNo"},
      {"GetPDFPageCompositedPreview", R"(["/nowhere/a.pdf", @, 256])", "pageNo"},
      {"GetPDFPageThumbnailRenders", R"(["/nowhere/a.pdf", [1, @], 120, "jpeg"])", "pageNos"},
      {"GetPDFColorMode", R"(["/nowhere/a.pdf", @])", "pageNo"},
      {"CheckGrayConversion", R"(["/nowhere/a.pdf", [1, @]])", "pageNos"},
      // Fonts and printing.
      {"ListDocumentFonts", R"([[ITEM]])", "pages"},
      {"InspectPrintPrep", R"([[ITEM], []])", "items"},
      {"InspectPrintPrep", R"([[{"filePath": "/nowhere/a.pdf", "pageNo": 1}], [1, @]])",
       "pageNumbers"},
      {"ApplyPrintPrep", R"([ITEM, {"clearWhiteOverprint": true}])", "item"},
      {"OutlinePageFonts", R"([ITEM])", "item"},
      {"PreparePrintPDF", R"([[ITEM]])", "items"},
      {"IsPDFPageNearGray", R"(["/nowhere/a.pdf", @, 5])", "pageNo"},
      {"ArePDFPagesNearGray", R"(["/nowhere/a.pdf", [1, @], 5])", "pageNos"},
      // Layers.
      {"ReorderPDFLayer", R"(["/nowhere/a.pdf", "12", @])", "delta"},
      {"MovePDFPaintToLayer", R"(["/nowhere/a.pdf", {"pageNos": [1, @]}])", "move"},
      {"ReadPageObjectPaints", R"([ITEM, [{"index": 0}]])", "item"},
      {"ReadPageObjectLayer", R"(["/nowhere/a.pdf", {"pageNo": @}])", "query"},
      {"MovePageObjectsToLayer", R"(["/nowhere/a.pdf", {"pageNo": @}])", "move"},
      {"MeasureFooterNumberShifts", R"([[{"filePath": "/nowhere/a.pdf", "pageNo": @}]])",
       "requests"},
      {"MeasureScanDeskew", R"([[{"filePath": "/nowhere/a.pdf", "pageNo": @}]])", "requests"},
  };
  return cases;
}

// Operations that take no page, count or index; a new operation must join one of the lists.
const std::set<std::string, std::less<>> kNoPage{
    "AddPDFLayer",
    "CheckForUpdate",
    "BeginPrintJob",
    "CancelPrintJob",
    "CleanupPrintPDF",
    "CleanupWorkingPDFs",
    "EndPrintJob",
    "GetAIConnectionSettings",
    "ListPrinters",
    "OpenPrinterPreferences",
    "PrintPDF",
    "SaveAIConnectionSettings",
    "SendAIChat",
    "CloseObjectEditSession",
    "ConfirmClose",
    "ConvertImageToPDF",
    "DeleteSavedOutput",
    "DownloadAndStartUpdate",
    "EnsurePhysicalCropBoxes",
    "ExternalDropControlPressed",
    "FlushObjectEditSession",
    "GetAppID",
    "GetAppVersion",
    "GetFeatureScript",
    "GetFeatureUI",
    "GetLaunchFilePaths",
    "GetPDFEmbeddedThumbnails",
    "GetPDFFileData",
    "GetPDFPageCount",
    "GetPluginScript",
    "GetPluginUI",
    "GetSystemFontData",
    "GetUpdateServerURL",
    "ImportExcelPageList",
    "InstallWebView2Runtime",
    "InvalidatePDFPageDimsCache",
    "ListFeatures",
    "ListPDFLayers",
    "ListNUpPresets",
    "ListPageNumPresets",
    "ListPlugins",
    "ListSystemFonts",
    "LoadNUpPreset",
    "LoadNUpPresetPath",
    "LoadPageNumPreset",
    "LoadPageNumPresetPath",
    "MakeBookCover",
    "OpenPDFPreviewURL",
    "PDFFileBytes",
    "PDFHasJPEG2000",
    "PrepareCombinedPDF",
    "PreparePDFPageLookups",
    "QuitApp",
    "RebuildWorkingPDFFromJPEGPages",
    "RenamePDFLayer",
    "ReleaseUnusedDocumentCaches",
    "ResolveExternalDropFolder",
    "SaveImageExportFiles",
    "SaveNUpPreset",
    "SavePageNumPreset",
    "SelectOverlayPDF",
    "SelectOverlayPDFs",
    "SelectPDFFiles",
    "SetDocumentDirty",
    "SetPDFLayerVisibility",
};

// Compares the lists above with the registered table in both directions, so adding, renaming or
// removing an operation fails here until the lists follow. The checks are EXPECTs, so one run
// reports every name that is out of step.
TEST_F(OperationBoundsTest, EveryOperationIsEitherInThePageTableOrTakesNoPage) {
  // The transparent comparator `std::less<>` lets these sets be searched with a string_view,
  // without building a string for each lookup.
  std::set<std::string, std::less<>> covered(kNoPage.begin(), kNoPage.end());
  for (const auto& c : pageCases()) {
    // An operation listed as taking no page must not also have a page row, or the two lists would
    // contradict each other.
    EXPECT_FALSE(kNoPage.contains(c.op)) << c.op;
    // Several rows of one operation collapse into one name in the set.
    covered.insert(std::string(c.op));
  }
  // The first loop finds registered operations that neither list mentions; the second finds listed
  // names that are no longer registered, such as the old name after a rename.
  for (const auto& name : table_.names()) EXPECT_TRUE(covered.contains(name)) << name;
  for (const auto& name : covered) EXPECT_TRUE(table_.contains(name)) << name;
}

// 2^31 read as int is -2147483648, 2^32 + 1 is 1 and -4294967295 is 1 again; 2^63 - 1 is no
// page either. Each is refused by name before the operation looks at a file.
TEST_F(OperationBoundsTest, WrappedPageNumbersAreRefusedNamingTheArgument) {
  // The second and third number matter most: cut to 32 bits both become 1, a valid page, so a
  // range check made after the narrowing would let them through. The last one has its low 32 bits
  // all set and would become -1.
  for (std::string_view number :
       {"2147483648", "4294967297", "-4294967295", "9223372036854775807"}) {
    for (const auto& c : pageCases()) {
      // For ErasePageBorders and the first number, `[ITEM, 5]` becomes `[{"filePath":
      // "/nowhere/a.pdf", "pageNo": 2147483648}, 5]`.
      const std::string args = withNumber(withItem(c.args), number);
      const auto out = table_.call(app_, c.op, nlohmann::json::parse(args));
      const std::string what = std::string(c.op) + " " + args;
      // ASSERT, because the lines below read `error()`, which needs a failed result. The streamed
      // text is evaluated only when the assertion fails, and so `out->dump()` runs only when there
      // is an answer to print.
      ASSERT_FALSE(out) << what << " answered " << out->dump();
      EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument) << what;
      // The parentheses are part of the search so that similar names stay apart: a plain "item"
      // would also be found in "items", while "(item)" is not in "(items)".
      EXPECT_NE(out.error().message.find("(" + std::string(c.argument) + ")"), std::string::npos)
          << what << ": " << out.error().message;
      // The message must quote the number as it was sent. One that quoted the wrapped value, 1 for
      // 4294967297, would fail here.
      EXPECT_NE(out.error().message.find(number), std::string::npos)
          << what << ": " << out.error().message;
    }
  }
}

// Page 3 of a two-page file, through one operation of each subsystem that reads a page: each
// refuses it as an argument that does not fit the document, never as something missing.
TEST_F(OperationBoundsTest, APagePastTheEndIsAnInvalidArgumentInEverySubsystem) {
  testing::FixtureDir dir;
  const auto two = dir.file("two.pdf");
  // Without a readable two-page file the cases below would test a failed open and not a page past
  // the end.
  ASSERT_TRUE(
      testing::writeFixturePdf(two, {testing::pageMM(100, 100), testing::pageMM(100, 100)}));
  const nlohmann::json path = two.string();
  // Page 3 is positive and fits every integer width, so only a comparison with the document's page
  // count can refuse it.
  const nlohmann::json item = {
      {"filePath", two.string()}, {"pageNo", 3}, {"widthMM", 100}, {"heightMM", 100}};
  // A braced list turns into a JSON object only when each of its elements is a pair that starts
  // with a string. `{path, 3}` is therefore an argument array, while `{{"pageNo", 3}}` is an
  // object.
  const struct {
    std::string_view op;
    nlohmann::json args;
  } cases[] = {
      {"GetPDFPageSizes", {path, 3, 3}},
      {"GetPDFColorMode", {path, 3}},
      {"ListPageAnnotations", {item}},
      {"TransformPage", {item, nlohmann::json::object()}},
      {"StampPageNumber", {item, nlohmann::json::object()}},
      {"OutlinePageFonts", {item}},
      {"ReadPageObjectLayer", {path, {{"pageNo", 3}}}},
  };
  for (const auto& c : cases) {
    const auto out = table_.call(app_, c.op, c.args);
    ASSERT_FALSE(out) << c.op << " answered " << out->dump();
    // The kind is printed by name on failure, which shows at once which other kind a subsystem
    // chose for the same mistake.
    EXPECT_EQ(out.error().kind, ErrorKind::invalidArgument)
        << c.op << " (" << errorKindName(out.error().kind) << "): " << out.error().message;
  }
}

// Each list argument at its cap passes the length check and reaches the decoding of its
// entries (here of a kind no list takes, so nothing runs); one entry more is refused as too
// large, naming the argument and the cap, before any entry is looked at.
TEST_F(OperationBoundsTest, EveryListArgumentHasACapCheckedBeforeItsEntries) {
  // Keyed by operation; each value is an array with one record per capped list argument, holding
  // its position, its name and its maximum.
  const nlohmann::json caps = table_.listCaps();
  // These three caps are pinned to fixed expectations. The loop below takes its limits from the
  // table itself, so it would follow a changed cap without failing.
  EXPECT_EQ(caps["StampNumberingPages"][0]["max"], 199'998);
  EXPECT_EQ(caps["MaskPageRegions"][1]["max"], 16);
  EXPECT_EQ(caps["SaveCombinedPDFToPath"][0]["max"], kMaxPageListEntries);
  for (const auto& [op, list] : caps.items()) {
    // The call needs its full number of arguments, so that a refusal concerns the list and not the
    // argument count.
    const auto arity = table_.arity(op);
    ASSERT_TRUE(arity) << op;
    for (const auto& cap : list) {
      const size_t index = cap["index"];
      const size_t max = cap["max"];
      const std::string name = cap["name"];
      // Calls the operation with null for every argument except the list under test, which gets
      // `entries` times `true`.
      const auto callWith = [&](size_t entries) {
        nlohmann::json args(nlohmann::json::value_t::array);
        for (size_t i = 0; i < *arity; ++i) args.push_back(nullptr);
        // Replaces the null placeholder with an empty array before the entries are appended.
        args[index] = nlohmann::json(nlohmann::json::value_t::array);
        for (size_t i = 0; i < entries; ++i) args[index].push_back(true);
        return table_.call(app_, op, args);
      };
      const std::string what = op + " " + name;
      // The error kind tells the two calls apart. For the second argument of MaskPageRegions,
      // whose cap is 16, 16 entries must give invalidArgument and 17 must give tooLarge, with "최대
      // 16개" in the message.
      const auto at = callWith(max);
      ASSERT_FALSE(at) << what;
      EXPECT_EQ(at.error().kind, ErrorKind::invalidArgument) << what << ": " << at.error().message;
      const auto over = callWith(max + 1);
      ASSERT_FALSE(over) << what;
      EXPECT_EQ(over.error().kind, ErrorKind::tooLarge) << what;
      EXPECT_NE(over.error().message.find("(" + name + ")"), std::string::npos)
          << over.error().message;
      // fmt's plain "{}" writes no digit grouping, so a cap of 199'998 is searched for as
      // "199998".
      EXPECT_NE(over.error().message.find(fmt::format("최대 {}개", max)), std::string::npos)
          << over.error().message;
    }
  }
}

// A list inside a record is capped the same way, and refused as too large.
TEST_F(OperationBoundsTest, ListsInsideRecordsAreCappedBeforeTheirEntries) {
  // The maxima are written out here and not read from the table, so a changed cap for a nested
  // list has to be changed in its row too.
  struct Case {
    std::string_view op;
    std::string_view key;
    size_t max;
    std::string_view args;  // LIST stands for the list
  } cases[] = {
      {"NUpPageSet", "items", 10'000, R"([[{"items": LIST}], {}])"},
      {"NUpPageSet", "slots", 10'000, R"([[{"slots": LIST}], {}])"},
      {"DrawPageRects", "boxes", 16, R"([[], {"boxes": LIST}])"},
      {"StampNumbering", "boxes", 8, R"([{}, {"boxes": LIST}])"},
      {"AddPageAnnotation", "points", 4096, R"([{}, {"points": LIST}])"},
      {"UpdatePageAnnotation", "points", 4096, R"([{}, {"points": LIST}])"},
      {"SendAIChat", "messages", 1'024, R"([{"provider": "openai", "messages": LIST}])"},
      {"MovePDFPaintToLayer", "pageNos", 200'000, R"(["/nowhere/a.pdf", {"pageNos": LIST}])"},
      {"MovePDFPaintToLayer", "colors", 1'000, R"(["/nowhere/a.pdf", {"colors": LIST}])"},
      {"ReadPageObjectLayer", "objects", 100'000, R"(["/nowhere/a.pdf", {"objects": LIST}])"},
      {"MovePageObjectsToLayer", "objects", 100'000, R"(["/nowhere/a.pdf", {"objects": LIST}])"},
  };
  for (const auto& c : cases) {
    // Tries both sides of the limit: the last length that is allowed and the first that is not.
    for (size_t entries : {c.max, c.max + 1}) {
      std::string args(c.args);
      // The parentheses select the json constructor that repeats a value, giving an array of
      // `entries` times `true`; braces would give the two-element array `[entries, true]`. Each
      // row holds LIST once, so replacing the first match is enough.
      args.replace(args.find("LIST"), 4, nlohmann::json(entries, true).dump());
      const auto out = table_.call(app_, c.op, nlohmann::json::parse(args));
      ASSERT_FALSE(out) << c.op << " " << c.key << " " << entries;
      // For the boxes of DrawPageRects, 16 entries pass the length check and fail as
      // invalidArgument because `true` is no box, while 17 fail as tooLarge.
      EXPECT_EQ(out.error().kind,
                entries > c.max ? ErrorKind::tooLarge : ErrorKind::invalidArgument)
          << c.op << " " << c.key << ": " << out.error().message;
      if (entries > c.max) {
        // The message is expected to name the key inside the record, such as "boxes", where the
        // test above looks for the name of the argument.
        EXPECT_NE(out.error().message.find(fmt::format("{}의 항목이 너무 많습니다", c.key)),
                  std::string::npos)
            << out.error().message;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::shell
