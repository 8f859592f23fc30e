/*
 * Exercises the window state functions against real files in a fixture directory, and the monitor
 * clamp against made-up monitor layouts. The file tests save or write text, load it back and
 * compare whole states, so validation, file order and the stored format are checked together.
 * Within a test the steps build on each other: later expectations depend on what earlier saves
 * left on disk, so reordering them changes their meaning.
 */
#include "shell/window_state.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::shell {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a load looks at it.
  std::ofstream(path) << text;
}

// Compares field by field; a field added to WindowState has to be added here too, or the tests
// will not notice it differing.
bool same(const WindowState& a, const WindowState& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.maximised == b.maximised && a.hasPosition == b.hasPosition;
}

TEST(WindowStateFile, ValidationKeepsSizesAndPositionsInRange) {
  struct Case {
    std::string_view name;
    WindowState in;
    WindowState out;
  };
  // Width and height fall back separately: 800 x 12000 keeps its 800 and takes 920. Position goes
  // as a pair: x = -25000 also discards the valid y = 5 and clears hasPosition. In the last row
  // 20001, 10001 and 239 are each one step past a limit.
  const Case cases[] = {
      {"kept", {100, 80, 1200, 700, false, true}, {100, 80, 1200, 700, false, true}},
      {"narrow", {1, 2, 300, 700, true, true}, {1, 2, 1560, 700, true, true}},
      {"tall", {1, 2, 800, 12000, false, true}, {1, 2, 800, 920, false, true}},
      {"edges", {-20000, 20000, 400, 240, false, true}, {-20000, 20000, 400, 240, false, true}},
      {"far left", {-25000, 5, 800, 600, false, true}, {0, 0, 800, 600, false, false}},
      {"far down", {5, 20001, 10001, 239, false, true}, {0, 0, 1560, 920, false, false}},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(validateWindowState(c.in), c.out)) << c.name;
}

TEST(WindowStateFile, ReadsThePrimaryThenTheFileBesideTheProgram) {
  testing::FixtureDir dir;
  const WindowStateFiles files =
      windowStateFiles(dir.path() / "config" / "TarvexPDF", dir.path() / "bin");
  ASSERT_TRUE(files.primary);
  EXPECT_EQ(*files.primary, dir.path() / "config" / "TarvexPDF" / "tarvexPDF.window.json");
  EXPECT_TRUE(same(loadWindowState(files), WindowState{}));  // nothing stored: the defaults

  write(files.fallback, R"({"x": 7, "y": 8, "width": 900, "height": 500, "hasPosition": true})");
  // The primary exists but does not parse, so the load has to move on to the fallback, whose text
  // has no "maximised" and therefore reads as false.
  write(*files.primary, "not json {");
  EXPECT_TRUE(same(loadWindowState(files), {7, 8, 900, 500, false, true}));

  saveWindowState(files, {10, 20, 1200, 700, true, true});
  // Compares the exact text, which fixes the key order, the two-space indent and the final
  // newline.
  EXPECT_EQ(readAll(*files.primary),
            "{\n  \"x\": 10,\n  \"y\": 20,\n  \"width\": 1200,\n  \"height\": 700,\n"
            "  \"maximised\": true,\n  \"hasPosition\": true\n}\n");
  // The fallback still holds 900 x 500 here, so this also shows that a readable primary wins.
  EXPECT_TRUE(same(loadWindowState(files), {10, 20, 1200, 700, true, true}));

  // Without a configuration folder the file is written beside the program.
  const WindowStateFiles beside = windowStateFiles({}, dir.path() / "bin");
  saveWindowState(beside, {1, 1, 500, 300, false, true});
  EXPECT_TRUE(same(loadWindowState(beside), {1, 1, 500, 300, false, true}));
}

TEST(WindowStateFile, CloseAttemptsSaveOnlyANormalWindowOfUsableSize) {
  testing::FixtureDir dir;
  const WindowStateFiles files = windowStateFiles(dir.path(), {});
  std::mutex mu;
  saveWindowState(files, {100, 80, 1200, 700, false, true});
  const std::string before = readAll(*files.primary);

  // Its 900 x 600 would be large enough to save, so only the minimised flag can hold it back; the
  // next one fails on its width of 350 alone.
  const WindowGeometry minimised{true, 5, 5, 900, 600, false, true, true};
  const WindowGeometry narrow{true, 5, 5, 350, 600, false, false, true};
  const WindowGeometry unknown{};
  for (const WindowGeometry& g : {minimised, narrow, unknown}) {
    persistWindowState(files, g, mu);
    EXPECT_EQ(readAll(*files.primary), before);
  }

  // Maximised: only the flag; the normal geometry it had stays.
  persistWindowState(files, {true, 0, 0, 1920, 1080, true, false, true}, mu);
  EXPECT_TRUE(same(loadWindowState(files), {100, 80, 1200, 700, true, true}));

  persistWindowState(files, {true, 30, 40, 1000, 600, false, false, true}, mu);
  EXPECT_TRUE(same(loadWindowState(files), {30, 40, 1000, 600, false, true}));
  // Where the desktop keeps positions to itself, none is stored.
  persistWindowState(files, {true, 0, 0, 1100, 650, false, false, false}, mu);
  // The window reported 0, 0, yet 30, 40 from the previous save stays in the file; only
  // hasPosition turns false, while the new size is stored.
  EXPECT_TRUE(same(loadWindowState(files), {30, 40, 1100, 650, false, false}));
}

TEST(WindowStateFile, PositionsAreClampedToTheNearestWorkArea) {
  // Two monitors side by side; the first has a 30 px panel on top.
  const MonitorArea left{0, 0, 1920, 1080, 0, 30, 1920, 1050};
  const MonitorArea right{1920, 0, 1280, 1024, 1920, 0, 1280, 1024};
  const MonitorArea both[] = {left, right};
  const MonitorArea onlyLeft[] = {left};
  struct Case {
    std::string_view name;
    std::span<const MonitorArea> monitors;
    int x, y;
    std::pair<int, int> out;
  };
  // For the left monitor the work area ends at x = 1920, so 1820 is exactly 100 away and stays,
  // while 1821 moves to 0 + 40, 30 + 40 = 40, 70. Its top is 30, so y = -70 is exactly 100 above
  // and stays, and -71 moves.
  const Case cases[] = {
      {"inside", both, 100, 80, {100, 80}},
      {"on the second", both, 2000, 100, {2000, 100}},
      {"a vanished monitor", onlyLeft, 2000, 100, {40, 70}},
      {"within 100 of the right edge", onlyLeft, 1821, 100, {40, 70}},
      {"101 from the right edge", onlyLeft, 1820, 100, {1820, 100}},
      {"above the panel by 100", onlyLeft, 10, -70, {10, -70}},
      {"above the panel by 101", onlyLeft, 10, -71, {40, 70}},
      {"no monitors", {}, -5000, -5000, {-5000, -5000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampToNearestMonitorWorkArea(c.x, c.y, c.monitors), c.out) << c.name;
  }
}

}  // namespace
}  // namespace tarvex::shell
