/*
 * Feeds argument lists to parseUpdaterFlags and compares what comes back: filled-in flags, a help
 * request, or an error with its kind and exact text. The first two tests are tables, one for input
 * that is accepted and one for input that is refused, with one loop running the rows. The third
 * covers help, the check for required flags and excerpts of the usage text. The tests share no
 * state, so they can run in any order.
 */
#include "tarvex_updater/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::updater {
namespace {

TEST(UpdaterFlagsTest, ReadsEveryFormTheFlagsMayTake) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    UpdaterFlags expected;
  };
  // A field left out of `expected` keeps its default and is still compared, so a flag read past a
  // stopping point fails its row: after a lone "-", `--dir d` must leave `dir` at its default. The
  // text splits at the first equals sign only, so `-zip=/a=b.zip` gives "/a=b.zip".
  const Case cases[] = {
      {"what the main program passes",
       {"--app", "타르벡스 PDF", "--zip", "/t/u.zip", "--dir", "/opt/t", "--wait-pid", "4242",
        "--launch", "/opt/t/tarvexpdf", "--checksum", "ABC", "--log", "/t/tarvex-updater.log"},
       {.app = "타르벡스 PDF",
        .zip = "/t/u.zip",
        .dir = "/opt/t",
        .waitPid = 4242,
        .launch = "/opt/t/tarvexpdf",
        .checksum = "ABC",
        .log = "/t/tarvex-updater.log"}},
      {"one hyphen and equals signs",
       {"-zip=/a=b.zip", "-dir", "d", "-wait-pid=-3", "-launch=", "--checksum=x"},
       {.zip = "/a=b.zip", .dir = "d", .waitPid = -3, .launch = "", .checksum = "x"}},
      {"yes/no flags alone or with a value",
       {"--keep-zip", "-no-ui=false", "--no-ui=1"},
       {.keepZip = true, .noUi = true}},
      {"a value may begin with a hyphen", {"--app", "-x-"}, {.app = "-x-"}},
      {"the last repetition wins", {"--zip", "a", "--zip", "b"}, {.zip = "b"}},
      {"reading stops at the first non-flag", {"--zip", "a", "file", "--dir", "d"}, {.zip = "a"}},
      {"reading stops after --", {"--zip", "a", "--", "--dir", "d"}, {.zip = "a"}},
      {"a lone hyphen is not a flag", {"-", "--dir", "d"}, {}},
  };
  for (const Case& c : cases) {
    auto parsed = parseUpdaterFlags(c.args);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.error().message;
    // std::get throws on the wrong alternative, so this has to stop the test before the fields are
    // read.
    ASSERT_TRUE(std::holds_alternative<UpdaterFlags>(*parsed)) << c.label;
    const auto& got = std::get<UpdaterFlags>(*parsed);
    const auto& want = c.expected;
    // The fields are compared one by one, so a new field in UpdaterFlags is checked only once it
    // gets a line here.
    EXPECT_EQ(got.app, want.app) << c.label;
    EXPECT_EQ(got.zip, want.zip) << c.label;
    EXPECT_EQ(got.dir, want.dir) << c.label;
    EXPECT_EQ(got.waitPid, want.waitPid) << c.label;
    EXPECT_EQ(got.launch, want.launch) << c.label;
    EXPECT_EQ(got.checksum, want.checksum) << c.label;
    EXPECT_EQ(got.log, want.log) << c.label;
    EXPECT_EQ(got.keepZip, want.keepZip) << c.label;
    EXPECT_EQ(got.noUi, want.noUi) << c.label;
  }
}

TEST(UpdaterFlagsTest, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Errors about a known or unknown flag name it with one hyphen however it was typed, while
  // syntax errors repeat the argument as given. 99999999999 is beyond 2147483647, the largest
  // 32-bit int, and must be refused, not wrapped to some other process id.
  const Case cases[] = {
      {{"--bogus"}, "flag provided but not defined: -bogus"},
      {{"--zip"}, "flag needs an argument: -zip"},
      {{"--wait-pid", "12x"}, "invalid value \"12x\" for flag -wait-pid"},
      {{"--wait-pid", "99999999999"}, "invalid value \"99999999999\" for flag -wait-pid"},
      {{"--keep-zip=maybe"}, "invalid value \"maybe\" for flag -keep-zip"},
      {{"---zip", "a"}, "bad flag syntax: ---zip"},
      {{"-=a"}, "bad flag syntax: -=a"},
  };
  for (const Case& c : cases) {
    auto parsed = parseUpdaterFlags(c.args);
    ASSERT_FALSE(parsed) << c.args[0];
    EXPECT_EQ(parsed.error().kind, ErrorKind::invalidArgument) << c.args[0];
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(UpdaterFlagsTest, HelpAndRequiredFlags) {
  for (const char* help : {"-h", "--help", "-help"}) {
    auto parsed = parseUpdaterFlags(std::vector<std::string>{help});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(*parsed)) << help;
  }
  // `app`, `log` and `waitPid` are left out on purpose: the set must count as complete without
  // them.
  const UpdaterFlags complete{.zip = "z", .dir = "d", .launch = "l", .checksum = "c"};
  EXPECT_TRUE(hasRequiredFlags(complete));
  UpdaterFlags blankChecksum = complete;
  // A checksum of blanks alone counts as missing, just as an empty one would.
  blankChecksum.checksum = " \t ";
  EXPECT_FALSE(hasRequiredFlags(blankChecksum));
  UpdaterFlags noLaunch = complete;
  noLaunch.launch.clear();
  EXPECT_FALSE(hasRequiredFlags(noLaunch));

  const std::string usage = flagUsage("tarvex_updater");
  EXPECT_NE(usage.find("-wait-pid int\n    \t종료를 기다릴 메인 프로세스 PID"), std::string::npos);
  EXPECT_NE(usage.find("-keep-zip\n    \t성공 후 ZIP 유지"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::updater
