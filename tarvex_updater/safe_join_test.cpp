/*
 * Runs safeJoin over accepted and refused entry names, checking the exact target or the error's
 * kind and text, then checks isUnderDir on neighbouring and climbing paths. No files are needed,
 * since both functions work on text.
 */
#include "tarvex_updater/safe_join.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvex::updater {
namespace {

TEST(SafeJoin, PlacesOrRefusesEachName) {
  struct Case {
    std::string_view name;
    std::string_view target;  // empty: refused with the error below
    std::string_view error;
  };
  // The NUL case passes its lengths, because a plain literal would stop at the NUL: 21 characters
  // of prefix plus 3 of name make 24.
  const Case cases[] = {
      {"sub/file.dll", "/inst/sub/file.dll", ""},
      {"sub\\file.dll", "/inst/sub/file.dll", ""},
      {"./a.txt", "/inst/a.txt", ""},
      {"sub/", "/inst/sub", ""},
      {"../x.dll", "", "illegal path in zip: ../x.dll"},
      {"..\\x.dll", "", "illegal path in zip: ..\\x.dll"},
      {"sub\\..\\..\\x", "", "illegal path in zip: sub\\..\\..\\x"},
      {"C:x.dll", "", "illegal path in zip: C:x.dll"},
      {"\\\\server\\share\\x", "", "illegal path in zip: \\\\server\\share\\x"},
      {"a..b.txt", "", "illegal path in zip: a..b.txt"},
      {"/etc/passwd", "", "illegal path in zip: /etc/passwd"},
      {"\\etc\\passwd", "", "illegal path in zip: \\etc\\passwd"},
      {std::string_view("a\0b", 3), "", std::string_view("illegal path in zip: a\0b", 24)},
      {"", "", "illegal path in zip: empty"},
      {"  ", "", "illegal path in zip: empty"},
  };
  for (const Case& c : cases) {
    // The root carries a trailing slash on purpose; targets must still come out with single
    // separators.
    auto joined = safeJoin("/inst/", c.name);
    if (c.target.empty()) {
      ASSERT_FALSE(joined) << c.name;
      EXPECT_EQ(joined.error().kind, ErrorKind::damaged) << c.name;
      // The message quotes the name as it was given, with backslashes not yet turned into "/".
      EXPECT_EQ(joined.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(joined) << c.name << ": " << joined.error().message;
      EXPECT_EQ(joined->string(), c.target) << c.name;
    }
  }
}

TEST(SafeJoin, InsideAFolderIsLexicalAndIncludesTheFolder) {
  EXPECT_TRUE(isUnderDir("/inst", "/inst/"));
  EXPECT_TRUE(isUnderDir("/inst/sub/../a", "/inst"));
  // Components are compared, not string prefixes: the relative path is "../inst-other/a".
  EXPECT_FALSE(isUnderDir("/inst-other/a", "/inst"));
  // Cleans to "/a" before the comparison, so starting with "/inst" does not help.
  EXPECT_FALSE(isUnderDir("/inst/../a", "/inst"));
}

}  // namespace
}  // namespace tarvex::updater
