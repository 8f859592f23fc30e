/*
 * Pins how odd field values of a page record are read and how records travel through JSON. The
 * readings are tried on items built directly in C++, which skip the checks made at decoding, so
 * inverted windows and negative scales can reach them. The JSON tests compare key order and round
 * trips, then feed the decoder bad text, where a refusal counts only if its message names the
 * field. Table rows print their name or input on failure, so a new case is usually one more row.
 */
#include "core/page_item.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Takes the sides in the field order of `CropWindow`, so a row's input and its expected window
// line up. The scales stay 0, which reads as 1, so only the window can call for flattening.
PageItem cropped(double l, double b, double r, double t) {
  PageItem item;
  item.cropLeft = l;
  item.cropBottom = b;
  item.cropRight = r;
  item.cropTop = t;
  return item;
}

// The crop fields stay all zero, which reads as the whole page, so only the scale can call for
// flattening.
PageItem scaled(double x, double y) {
  PageItem item;
  item.scaleX = x;
  item.scaleY = y;
  return item;
}

// Negative turns wrap upwards: -90 + 360 = 270 and -630 + 720 = 90, while 450 - 360 = 90. 45 reads
// as 0 and is not rounded to a neighbouring quarter.
TEST(PageItemReadings, RotationTurnsOnlyByQuarters) {
  struct Case {
    int64_t in;
    int out;
  } cases[] = {{-90, 270}, {450, 90}, {45, 0}, {180, 180}, {-630, 90}};
  for (const auto& c : cases) {
    PageItem item;
    item.rotation = c.in;
    EXPECT_EQ(normalizedRotation(item), c.out) << c.in;
  }
}

TEST(PageItemReadings, CropWindowAndFlattening) {
  const CropWindow whole{0, 0, 1, 1};
  struct Case {
    std::string_view name;
    PageItem item;
    CropWindow window;
    bool flatten;
  } cases[] = {
      {"no window", cropped(0, 0, 0, 0), whole, false},
      {"inverted", cropped(0.6, 0, 0.4, 1), whole, false},
      {"empty height", cropped(0.1, 0.5, 0.9, 0.5), whole, false},
      {"clamped to whole", cropped(-0.2, 0, 1.3, 1), whole, false},
      {"real window", cropped(0.1, 0.2, 0.8, 0.9), {0.1, 0.2, 0.8, 0.9}, true},
      {"clamped on one side", cropped(-1, 0.25, 0.5, 2), {0, 0.25, 0.5, 1}, true},
      {"left 2e-6 counts", cropped(0.000002, 0, 1, 1), {0.000002, 0, 1, 1}, true},
      {"left 5e-7 does not", cropped(0.0000005, 0, 1, 1), {0.0000005, 0, 1, 1}, false},
      {"top just short of 1", cropped(0, 0, 1, 0.99999), {0, 0, 1, 0.99999}, true},
  };
  for (const auto& c : cases) {
    // Exact comparison of doubles works because a side is either passed through unchanged or
    // replaced by 0 or 1, with no arithmetic in between.
    EXPECT_EQ(cropWindow(c.item), c.window) << c.name;
    EXPECT_EQ(needsVisibleFlatten(c.item), c.flatten) << c.name;
  }
}

// A scale off by 0.00001 counts and one off by 0.0000000001 does not, though `effectiveScale`
// returns both as given. Each axis is read by itself: -2 turns into 1 without touching y, and one
// changed axis is enough to flatten.
TEST(PageItemReadings, ScaleAndFlattening) {
  struct Case {
    std::string_view name;
    PageItem item;
    double x, y;
    bool flatten;
  } cases[] = {
      {"unset reads as 1", scaled(0, 0), 1, 1, false},
      {"negative reads as 1", scaled(-2, 1), 1, 1, false},
      {"1.00001 counts", scaled(1.00001, 1), 1.00001, 1, true},
      {"1.0000000001 does not", scaled(1.0000000001, 1), 1.0000000001, 1, false},
      {"vertical only", scaled(1, 0.5), 1, 0.5, true},
  };
  for (const auto& c : cases) {
    const Scale s = effectiveScale(c.item);
    EXPECT_EQ(s.x, c.x) << c.name;
    EXPECT_EQ(s.y, c.y) << c.name;
    EXPECT_EQ(needsVisibleFlatten(c.item), c.flatten) << c.name;
  }
  // Rotation, gray marking and blankness never call for flattening.
  PageItem turned = scaled(1, 1);
  turned.rotation = 90;
  turned.grayscale = true;
  turned.isBlank = true;
  EXPECT_FALSE(needsVisibleFlatten(turned));
}

// Each side falls back alone, so -5 x 100 gives 210 x 100, a mix of A4 and the item. 100 x 50
// stays wider than tall; the sides are not swapped.
TEST(PageItemReadings, BlankSizeFallsBackToA4PerSide) {
  struct Case {
    double w, h, outW, outH;
  } cases[] = {{0, 0, 210, 297}, {-5, 100, 210, 100}, {420, 0, 420, 297}, {100, 50, 100, 50}};
  for (const auto& c : cases) {
    PageItem item;
    item.isBlank = true;
    item.widthMM = c.w;
    item.heightMM = c.h;
    const SizeMM s = blankSizeMM(item);
    EXPECT_EQ(s.widthMM, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(s.heightMM, c.outH) << c.w << "x" << c.h;
  }
}

// An `ordered_json` is walked in insertion order, so comparing this list checks the order of the
// keys as well as their presence.
std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  return keys;
}

// Zero and false alone do not drop a key: `rotation` and `isBlank` are still written. Just the six
// optional fields are missing, 14 keys against the 20 of the full item below.
TEST(PageItemJson, PlainItemLeavesOutOptionalKeysInOrder) {
  PageItem item;
  item.filePath = "/tmp/a.pdf";
  item.pageNo = 2;
  const nlohmann::ordered_json j = item;
  EXPECT_EQ(keysOf(j),
            (std::vector<std::string>{"filePath", "originalFilePath", "pageNo", "rotation",
                                      "isBlank", "widthMM", "heightMM", "cropLeft", "cropBottom",
                                      "cropRight", "cropTop", "grayscale", "scaleX", "scaleY"}));
}

// Each optional field gets a value other than its default, or its key would be left out of the
// list. The rotation stays -90 because raw fields are not normalized on the way, and the sizes and
// fractions are exact in binary, so the equality does not hang on rounding.
TEST(PageItemJson, FullItemRoundTripsInOrder) {
  PageItem item;
  item.filePath = "/tmp/pdf-merge-nup-1.pdf";
  item.originalFilePath = "/home/u/원본.pdf";
  item.pageNo = 3;
  item.rotation = -90;
  item.isBlank = false;
  item.widthMM = 210.5;
  item.heightMM = 297.25;
  item.cropLeft = 0.125;
  item.cropBottom = 0.25;
  item.cropRight = 0.75;
  item.cropTop = 0.875;
  item.grayscale = true;
  item.thumbnailJpeg = "/9j/4AAQ";
  item.scaleX = 0.5;
  item.scaleY = 2;
  item.warning = "주의";
  item.saveSuggestName = "결과.pdf";
  item.objectEditLive = true;
  item.objectEditRev = 7;
  item.objectEditFromPage = 4;

  const nlohmann::ordered_json j = item;
  EXPECT_EQ(keysOf(j),
            (std::vector<std::string>{
                "filePath",        "originalFilePath", "pageNo",        "rotation",
                "isBlank",         "widthMM",          "heightMM",      "cropLeft",
                "cropBottom",      "cropRight",        "cropTop",       "grayscale",
                "thumbnailJpeg",   "scaleX",           "scaleY",        "warning",
                "saveSuggestName", "objectEditLive",   "objectEditRev", "objectEditFromPage"}));
  // Through text, as the page sends it, and through both JSON flavours.
  EXPECT_EQ(nlohmann::json::parse(j.dump()).get<PageItem>(), item);
  EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<PageItem>(), item);
}

TEST(PageItemJson, DecodingIsLenientAboutAbsenceOnly) {
  // 90.0 parses as a floating-point number but has no fraction, so it is taken as the integer 90.
  const auto item = nlohmann::json::parse(
                        R"({"pageNo": 4, "rotation": 90.0, "somethingNew": [1], "warning": null})")
                        .get<PageItem>();
  PageItem expected;
  expected.pageNo = 4;
  expected.rotation = 90;
  EXPECT_EQ(item, expected);
  // A null in place of the whole object counts as absence too, unlike the array refused at the end
  // of this test.
  EXPECT_EQ(nlohmann::json(nullptr).get<PageItem>(), PageItem{});

  // `field` is the text the message must contain: the name alone, or the name with the
  // out-of-range wording where the row must fail for its range and not for its kind.
  struct Case {
    std::string_view json;
    std::string_view field;
  } bad[] = {
      {R"({"pageNo": 1.5})", "pageNo"},
      {R"({"rotation": 90.5})", "rotation"},
      {R"({"objectEditRev": 0.1})", "objectEditRev"},
      {R"({"objectEditFromPage": 2.25})", "objectEditFromPage"},
      {R"({"pageNo": 1e30})", "pageNo"},
      {R"({"pageNo": "1"})", "pageNo"},
      // Held as int: a wider number is refused, never wrapped (2^32 + 1 is not page 1).
      {R"({"pageNo": 4294967297})", "pageNo 값이 범위를 벗어났습니다: 4294967297"},
      {R"({"pageNo": 2147483648})", "pageNo 값이 범위를 벗어났습니다"},
      {R"({"pageNo": -4294967295})", "pageNo 값이 범위를 벗어났습니다"},
      {R"({"pageNo": 9223372036854775807})", "pageNo 값이 범위를 벗어났습니다"},
      {R"({"objectEditFromPage": 4294967298})", "objectEditFromPage 값이 범위를 벗어났습니다"},
      {R"({"widthMM": "210"})", "widthMM"},
      {R"({"isBlank": 1})", "isBlank"},
      {R"({"filePath": 5})", "filePath"},
  };
  for (const auto& c : bad) {
    // Only `std::invalid_argument` is caught. The JSON library's own type errors do not derive
    // from it, so a bad value left for the library to refuse would fail the test.
    try {
      (void)nlohmann::json::parse(c.json).get<PageItem>();
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos)
          << c.json << ": " << e.what();
    }
  }
  EXPECT_THROW((void)nlohmann::json::array().get<PageItem>(), std::invalid_argument);
  // The two ends of int are still accepted; 2147483648, one more than the upper end, is refused in
  // the table above.
  EXPECT_EQ(nlohmann::json::parse(R"({"pageNo": 2147483647})").get<PageItem>().pageNo, INT32_MAX);
  EXPECT_EQ(nlohmann::json::parse(R"({"pageNo": -2147483648})").get<PageItem>().pageNo, INT32_MIN);
}

// A page turns by quarters and a crop window keeps some of the page: anything else is refused
// at decoding, naming the field, instead of being read as "no edit" by the save.
TEST(PageItemJson, RefusesImpossibleGeometry) {
  // Missing keys read as 0 before the window is judged, so `cropRight` 0.5 alone has a width but
  // no height and is refused under `cropBottom`. A window from 1.5 to 2 is ordered but lies off
  // the page, while -0.1 to 1.1 merely overshoots and passes. The huge rotation fits int64 but
  // leaves 7 when divided by 90.
  struct Case {
    std::string_view json;
    std::string_view field;  // empty: accepted
  } cases[] = {
      {R"({"rotation": 9223372036854775807})", "rotation"},
      {R"({"rotation": 45})", "rotation"},
      {R"({"rotation": -630})", ""},
      {R"({"cropLeft": 0.6, "cropBottom": 0, "cropRight": 0.4, "cropTop": 1})", "cropLeft"},
      {R"({"cropLeft": 0, "cropBottom": 0.5, "cropRight": 1, "cropTop": 0.5})", "cropBottom"},
      {R"({"cropLeft": 1.5, "cropBottom": 0, "cropRight": 2, "cropTop": 1})", "cropLeft"},
      {R"({"cropRight": 0.5})", "cropBottom"},  // a window given by halves
      {R"({"cropLeft": 0, "cropBottom": 0, "cropRight": 0, "cropTop": 0})", ""},
      {R"({"cropLeft": -0.1, "cropBottom": 0, "cropRight": 1.1, "cropTop": 0.5})", ""},
      {R"({"scaleX": -1})", "scaleX"},
      {R"({"heightMM": -297})", "heightMM"},
      {R"({"scaleY": 0, "widthMM": 0})", ""},
  };
  for (const auto& c : cases) {
    try {
      (void)nlohmann::json::parse(c.json).get<PageItem>();
      EXPECT_TRUE(c.field.empty()) << c.json << " was accepted";
    } catch (const std::invalid_argument& e) {
      // An empty name is found in every text, so the check after this one would let an unwanted
      // refusal pass.
      EXPECT_FALSE(c.field.empty()) << c.json << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos)
          << c.json << ": " << e.what();
    }
  }
}

// The fields not listed in the initializer keep their defaults, so the exact text also shows that
// empty lists and a false `cancelled` are left out, and that Korean text is written unescaped.
TEST(SaveResultJson, RoundTripsInOrderAndRefusesFractionalCount) {
  const SaveResult result{true, "/home/u/결과.pdf", 12, "저장 완료"};
  const nlohmann::ordered_json j = result;
  EXPECT_EQ(
      j.dump(),
      R"({"success":true,"filePath":"/home/u/결과.pdf","pageCount":12,"message":"저장 완료"})");
  EXPECT_EQ(nlohmann::json::parse(j.dump()).get<SaveResult>(), result);
  EXPECT_THROW((void)nlohmann::json::parse(R"({"pageCount": 2.5})").get<SaveResult>(),
               std::invalid_argument);
}

}  // namespace
}  // namespace tarvex
