/*
 * Checks how dropped files become local paths: parsing a text/uri-list, writing one that parses
 * back to the same paths, and deciding from a drag's targets and origin whether to take it. Table
 * cases carry a label or print their inputs, so a failing row names itself while the remaining
 * rows still run.
 */
#include "shell/dropped_uris.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::shell {
namespace {

TEST(DroppedUris, LocalPathsOfAUriList) {
  struct Case {
    const char* name;
    std::string uriList;
    std::vector<std::string> paths;
  };
  // The decoding case: "100%2525.pdf" holds the escape %25 followed by "25", so one pass gives
  // "100%25.pdf"; a second pass would wrongly give "100%.pdf".
  const std::vector<Case> cases = {
      {"escaped space, CR LF", "file:///tmp/a%20b.pdf\r\n", {"/tmp/a b.pdf"}},
      {"decoded once only", "file:///tmp/100%2525.pdf", {"/tmp/100%25.pdf"}},
      {"escaped UTF-8", "file:///tmp/%ED%95%9C%EA%B8%80.png\n", {"/tmp/한글.png"}},
      {"order kept, comments and blank lines skipped",
       "# dropped\r\nfile:///b.pdf\r\n\r\n  file:///a.pdf  \r\n",
       {"/b.pdf", "/a.pdf"}},
      {"localhost is this machine", "file://localhost/x/y.pdf", {"/x/y.pdf"}},
      {"other schemes, hosts and non-URIs skipped",
       "https://example.com/a.pdf\nfile://fileserver/share/b.pdf\nnot a uri\nfile:c.pdf\n"
       "file:///kept.pdf",
       {"/kept.pdf"}},
      {"a path that is not UTF-8 is skipped", "file:///tmp/%FF.pdf\nfile:///ok.pdf", {"/ok.pdf"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localPathsFromUriList(c.uriList), c.paths) << c.name;
  }
}

TEST(DroppedUris, UriListRoundTrip) {
  // These names hold characters with a meaning in URIs: a bare '#' or '?' would end the path, and
  // a bare '%' would start an escape.
  const std::vector<std::string> paths = {"/tmp/드롭 100% #1.pdf", "/srv/a&b;c?.png"};
  const std::string list = uriListOf(paths);
  EXPECT_EQ(list.find(' '), std::string::npos) << list;
  EXPECT_NE(list.find("\r\n"), std::string::npos) << list;
  EXPECT_EQ(localPathsFromUriList(list), paths);
}

TEST(DroppedUris, OnlyFilesFromOutsideAreTaken) {
  struct Case {
    std::vector<std::string> targets;
    bool fromThisProgram;
    bool taken;
  };
  // Offering text/uri-list is necessary but not enough: the program's own drag, or a target
  // marking a page or web view drag, turns it down.
  const std::vector<Case> cases = {
      {{"text/uri-list"}, false, true},
      {{"x-special/gnome-copied-files", "text/uri-list", "text/plain"}, false, true},
      {{"text/uri-list"}, true, false},  // the page's own drag of a link or an image
      {{"text/uri-list", "application/x-tarvex-pages"}, false, false},
      {{"org.webkitgtk.WebKit.custom-pasteboard-data", "text/uri-list"}, false, false},
      {{"text/plain", "text/html"}, false, false},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(takesExternalFileDrop(c.targets, c.fromThisProgram), c.taken)
        << ::testing::PrintToString(c.targets) << " from this program: " << c.fromThisProgram;
  }
}

}  // namespace
}  // namespace tarvex::shell
