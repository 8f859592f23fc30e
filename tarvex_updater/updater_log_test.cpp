/*
 * Checks the time stamp against fixed zones at time zero, and the log file's text after two
 * loggers have written to one path. The zone test changes the process environment and puts it back
 * at its end.
 */
#include "tarvex_updater/updater_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tarvex_updater/test_support.hpp"

namespace tarvex::updater {
namespace {

TEST(UpdaterLogTest, TimesCarryTheZoneOffsetWithAColon) {
  // A copy is kept because setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> oldZone =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
  struct Case {
    const char* zone;  // POSIX zone strings, so no zone database is needed
    const char* expected;
  };
  // POSIX zone strings count hours west of UTC as positive, so "KST-9" expects +09:00.
  for (const Case& c :
       {Case{"UTC0", "1970-01-01T00:00:00Z"}, Case{"KST-9", "1970-01-01T09:00:00+09:00"},
        Case{"<-0330>3:30", "1969-12-31T20:30:00-03:30"}}) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(rfc3339Local(0), c.expected) << c.zone;
  }
  if (oldZone) {
    ::setenv("TZ", oldZone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(UpdaterLogTest, LinesAreAppendedWithTheirPrefix) {
  testing::TestFolder folder;
  const auto path = folder.root() / "updater.log";
  // The "%s" in the app name must come out unchanged; the null stream leaves only the file to
  // check.
  const UpdaterLog log("%s 앱", path, nullptr);
  logf(log, "backup ready: %d files, %d new paths → %s", 3, 1, "/tmp/x");
  UpdaterLog("", path, nullptr).line("done");
  const std::string text = testing::fileBytes(path);
  const auto first = text.find(' ');
  ASSERT_NE(first, std::string::npos);
  // The stamp holds no space, so the first space ends it.
  EXPECT_EQ(text.substr(first + 1, text.find('\n') - first),
            "TarvexUpdater[%s 앱]: backup ready: 3 files, 1 new paths → /tmp/x\n");
  EXPECT_NE(text.find(" TarvexUpdater: done\n"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::updater
