// The file work on real archives: backup, extraction and rollback in the install folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarvex_updater/archive_file.hpp"
#include "tarvex_updater/backup.hpp"
#include "tarvex_updater/entry_plan.hpp"
#include "tarvex_updater/extract.hpp"
#include "tarvex_updater/file_write.hpp"
#include "tarvex_updater/processes.hpp"
#include "tarvex_updater/test_support.hpp"
#include "tarvex_updater/zip_reader.hpp"

namespace tarvex::updater {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::modeOf;
using testing::TestEntry;
using testing::TestFolder;
using testing::writeFile;

const Pause kNoPause = [](std::chrono::milliseconds) {};

// Keeps the archive's descriptor open beside the reader made from it. Moving the ArchiveFile in
// does not change the descriptor, because it sits behind a unique_ptr.
struct OpenedArchive {
  ArchiveFile file;
  ZipReader reader;
};

OpenedArchive openArchive(const fs::path& path, const std::vector<TestEntry>& entries) {
  writeFile(path, testing::zipBytes(entries));
  auto file = ArchiveFile::open(path);
  EXPECT_TRUE(file);
  auto reader = ZipReader::open(*file);
  EXPECT_TRUE(reader) << reader.error().message;
  return {*std::move(file), *std::move(reader)};
}

class ArchiveWork : public ::testing::Test {
 protected:
  // Must stay the first member: the paths below are initialised from its root, in order of
  // declaration.
  TestFolder folder;
  fs::path install = folder.root() / "install";
  fs::path zip = folder.root() / "update.zip";
  FileWork work{{}, {}, kNoPause};
};

TEST_F(ArchiveWork, OverwritesAddsAndRollsBackByteForByte) {
  // The explicit length keeps the embedded NUL: 1 + 15 + 1 + 1 = 18 bytes, where a plain C string
  // would stop after 16. The literal is split after \x7f because the E that follows is itself a
  // hexadecimal digit.
  const std::string oldApp = std::string(
      "\x7f"
      "ELF old program\0\x01",
      18);
  writeFile(install / "app", oldApp);
  ::chmod((install / "app").c_str(), 0750);
  writeFile(install / "sub/data.bin", "old data");
  writeFile(install / "keep.txt", "only the install folder has this");
  std::string bigText;
  for (int i = 0; i < 20000; ++i) bigText += "line " + std::to_string(i) + "\n";

  auto archive =
      openArchive(zip, {
                           {.name = "app",
                            .data = "\x7f"
                                    "ELF new program"},
                           {.name = "sub/", .unixMode = S_IFDIR | 0755},
                           {.name = "sub/data.bin", .data = bigText, .deflate = true},
                           {.name = "sub/new.txt", .data = "added"},
                           {.name = "empty-dir/", .unixMode = 0, .madeBy = testing::kMadeByDos},
                       });

  std::vector<std::size_t> copied;
  auto plan = prepareBackup(
      archive.reader, install,
      [&](std::size_t done, std::size_t total, const fs::path&) {
        // Two of the five entries are files the install already has, app and sub/data.bin.
        // sub/new.txt is noted as created instead, and the folder entries count in neither list.
        EXPECT_EQ(total, 2u);
        copied.push_back(done);
      },
      work);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->backedUp, (std::vector<fs::path>{"app", "sub/data.bin"}));
  EXPECT_EQ(plan->created, (std::vector<fs::path>{"sub/new.txt"}));
  EXPECT_EQ(copied, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(fileBytes(install / "app"), oldApp) << "the backup must not touch the install folder";

  std::vector<std::string> reported;
  auto extracted = extractZip(
      archive.reader, install,
      [&](std::size_t index, std::size_t total, std::string_view name) {
        // Three here, because new files are written as well; folders are made but not reported.
        // The index counts from 1.
        EXPECT_EQ(total, 3u);
        reported.push_back(std::to_string(index) + " " + std::string(name));
      },
      work);
  ASSERT_TRUE(extracted) << extracted.error().message;
  EXPECT_EQ(reported, (std::vector<std::string>{"1 app", "2 sub/data.bin", "3 sub/new.txt"}));
  EXPECT_EQ(fileBytes(install / "app"),
            "\x7f"
            "ELF new program");
  EXPECT_EQ(fileBytes(install / "sub/data.bin"), bigText);
  EXPECT_EQ(fileBytes(install / "sub/new.txt"), "added");
  EXPECT_TRUE(fs::is_directory(install / "empty-dir"));

  ASSERT_TRUE(restoreBackup(*plan, install, work));
  EXPECT_EQ(fileBytes(install / "app"), oldApp);
  // 0750 is neither 0755 nor 0644, the modes the next test expects of extraction, so it has to
  // come from the backup.
  EXPECT_EQ(modeOf(install / "app"), 0750u);
  EXPECT_EQ(fileBytes(install / "sub/data.bin"), "old data");
  EXPECT_FALSE(fs::exists(install / "sub/new.txt"));
  EXPECT_EQ(fileBytes(install / "keep.txt"), "only the install folder has this");
  // plan->created lists only sub/new.txt, yet the restore has to remove this folder as well.
  EXPECT_FALSE(fs::exists(install / "empty-dir")) << "folders made by the update go";
  EXPECT_TRUE(fs::is_directory(install / "sub")) << "folders the install had stay";

  // Restoring leaves the backup in place. It is cleanupBackup that deletes it and clears
  // plan->backupDir, so the path is copied before that call.
  EXPECT_EQ(folder.countTemp("tarvex-rollback-"), 1);
  const fs::path backupDir = plan->backupDir;
  cleanupBackup(*plan);
  EXPECT_TRUE(plan->backupDir.empty());
  EXPECT_FALSE(fs::exists(backupDir));
  for (const auto& entry : fs::recursive_directory_iterator(install)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvex-new-")) << entry.path();
  }
}

TEST_F(ArchiveWork, ExtractedModesComeFromContentNotFromTheArchive) {
  const std::string elf =
      "\x7f"
      "ELF binary";
  // Programs and scripts, told by their first bytes, come out as 0755 and the rest as 0644,
  // whatever the entry stores: the setuid bit of 04755 and the sticky bit of 01666 are dropped,
  // and DOS entries without a mode follow the same rule. The single byte 0x7F is too short to be
  // an ELF signature, so tiny is plain data.
  auto archive = openArchive(
      zip, {
               {.name = "bin/tool", .data = elf, .unixMode = 0, .madeBy = testing::kMadeByDos},
               {.name = "readme.txt", .data = "text", .unixMode = 0, .madeBy = testing::kMadeByDos},
               {.name = "setuid.sh", .data = "#!/bin/sh\n", .unixMode = S_IFREG | 04755},
               {.name = "sticky.txt", .data = "text", .unixMode = S_IFREG | 01666},
               {.name = "start.sh", .data = "#!/bin/sh\n", .unixMode = S_IFREG | 0644},
               {.name = "tiny", .data = "\x7f", .unixMode = S_IFREG | 0600},
           });
  work.launchPath = install / "start.sh";
  ASSERT_TRUE(extractZip(archive.reader, install, {}, work));
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c : {Case{"bin/tool", 0755}, Case{"readme.txt", 0644}, Case{"setuid.sh", 0755},
                        Case{"sticky.txt", 0644}, Case{"start.sh", 0755}, Case{"tiny", 0644}}) {
    EXPECT_EQ(modeOf(install / c.name), c.mode) << c.name;
  }
}

TEST_F(ArchiveWork, LinkAtTargetIsReplacedNotFollowedAndComesBack) {
  writeFile(folder.root() / "outside.txt", "must stay");
  fs::create_directories(install);
  fs::create_symlink(folder.root() / "outside.txt", install / "config.txt");
  auto archive = openArchive(zip, {{.name = "config.txt", .data = "new config"}});

  auto plan = prepareBackup(archive.reader, install, {}, work);
  ASSERT_TRUE(plan) << plan.error().message;
  // If the write followed the link, outside.txt would now hold "new config" and the link would
  // still be there.
  ASSERT_TRUE(extractZip(archive.reader, install, {}, work));
  EXPECT_FALSE(fs::is_symlink(install / "config.txt"));
  EXPECT_EQ(fileBytes(install / "config.txt"), "new config");
  EXPECT_EQ(fileBytes(folder.root() / "outside.txt"), "must stay");

  // The backup has to hold the link itself, not the contents of the file it points to, for the
  // link to return with its old target.
  ASSERT_TRUE(restoreBackup(*plan, install, work));
  EXPECT_TRUE(fs::is_symlink(install / "config.txt"));
  EXPECT_EQ(fs::read_symlink(install / "config.txt"), folder.root() / "outside.txt");
  EXPECT_EQ(fileBytes(folder.root() / "outside.txt"), "must stay");
  cleanupBackup(*plan);
}

TEST_F(ArchiveWork, RunningProgramIsReplacedNotWrittenInto) {
  // Writing into the file of a running program fails with ETXTBSY.
  fs::create_directories(install);
  // A real binary is needed: for a script the kernel runs the interpreter, so the script's own
  // file would not be busy.
  fs::copy_file("/bin/sleep", install / "prog");
  auto running = startDetached(install / "prog", {"5"}, install, ChildOutput::kDiscard);
  ASSERT_TRUE(running) << running.error().message;
  auto archive = openArchive(zip, {{.name = "prog", .data = "#!/bin/sh\necho new build\n"}});
  // The result is only kept here and asserted after the kill, because a failing ASSERT leaves the
  // test at once and would skip the kill and the wait.
  auto extracted = extractZip(archive.reader, install, {}, work);
  ::kill(*running, SIGKILL);
  ::waitpid(*running, nullptr, 0);
  ASSERT_TRUE(extracted) << extracted.error().message;
  EXPECT_EQ(fileBytes(install / "prog"), "#!/bin/sh\necho new build\n");
}

TEST_F(ArchiveWork, RunningUpdaterIsNeitherBackedUpNorWritten) {
  writeFile(install / "tarvex_updater", "running updater");
  auto archive = openArchive(zip, {{.name = "tarvex_updater", .data = "new updater"},
                                   {.name = "lib.so", .data = "library"}});
  work.runningUpdater = install / "tarvex_updater";
  auto plan = prepareBackup(archive.reader, install, {}, work);
  ASSERT_TRUE(plan);
  // The updater appears in neither list, so a rollback has no reason to overwrite it or to delete
  // it as a new file.
  EXPECT_TRUE(plan->backedUp.empty());
  EXPECT_EQ(plan->created, (std::vector<fs::path>{"lib.so"}));
  std::vector<std::string> reported;
  ASSERT_TRUE(extractZip(
      archive.reader, install,
      [&](std::size_t, std::size_t, std::string_view name) { reported.emplace_back(name); }, work));
  // The skipped entry is still reported, with a suffix, so progress covers both entries.
  EXPECT_EQ(reported, (std::vector<std::string>{"tarvex_updater (skip self)", "lib.so"}));
  EXPECT_EQ(fileBytes(install / "tarvex_updater"), "running updater");
  EXPECT_TRUE(zipReplacesRunningUpdater(zip, install, install / "tarvex_updater"));
  // The same file name outside the install folder is no match; the whole path decides.
  EXPECT_FALSE(zipReplacesRunningUpdater(zip, install, folder.root() / "tarvex_updater"));
  cleanupBackup(*plan);
}

TEST_F(ArchiveWork, ArchiveNamesAreReadFromTheStoredRecords) {
  const std::string legacy = "\xC7\xD1\xB1\xDB.txt";  // "한글.txt" in CP949
  const std::string stored = "plain.txt";
  // The first name has no Unicode record and is decoded from CP949. The second carries a Unicode
  // path record whose CRC matches the stored name, so the record wins. The third record holds the
  // CRC of "x" instead of "bad-crc.txt", which marks it as stale, so the stored name stays.
  auto archive = openArchive(
      zip, {{.name = legacy, .data = "a", .madeBy = testing::kMadeByDos},
            {.name = stored,
             .data = "b",
             .extra = testing::unicodePathRecord("유니코드.txt", testing::crcOf(stored))},
            {.name = "bad-crc.txt",
             .data = "c",
             .extra = testing::unicodePathRecord("무시.txt", testing::crcOf("x"))}});
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : archive.reader.entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"한글.txt", "유니코드.txt", "bad-crc.txt"}));
  ASSERT_TRUE(extractZip(archive.reader, install, {}, work));
  EXPECT_EQ(fileBytes(install / "한글.txt"), "a");
  EXPECT_EQ(fileBytes(install / "유니코드.txt"), "b");
}

TEST_F(ArchiveWork, DamagedEntryFailsTheExtraction) {
  std::string bytes = testing::zipBytes({{.name = "a.txt", .data = "original content"}});
  // 30 bytes of fixed local header plus 5 for "a.txt" plus 3 reaches the fourth data byte, the g
  // of "original", and the flip makes it G. The directory is untouched, so the archive opens and
  // the damage shows only when the entry is read.
  bytes[30 + 5 + 3] ^= 0x20;  // inside the data after the local header and name
  writeFile(zip, bytes);
  auto file = ArchiveFile::open(zip);
  ASSERT_TRUE(file);
  auto reader = ZipReader::open(*file);
  ASSERT_TRUE(reader);
  auto extracted = extractZip(*reader, install, {}, work);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().kind, ErrorKind::damaged) << "the write keeps the read's kind";
  EXPECT_NE(extracted.error().message.find("CRC"), std::string::npos) << extracted.error().message;
  EXPECT_FALSE(fs::exists(install / "a.txt"));
}

TEST_F(ArchiveWork, CutOrCorruptedArchivesFailCleanly) {
  const std::string good =
      testing::zipBytes({{.name = "a.txt", .data = "first entry"},
                         {.name = "sub/b.txt", .data = std::string(300, 'b'), .deflate = true}});
  std::vector<std::string> variants;
  // Starts at 0, so the empty file is among the variants, and stops one byte short of the full
  // archive.
  for (std::size_t cut = 0; cut < good.size(); ++cut) variants.push_back(good.substr(0, cut));
  // Every byte of the central directory and end record set to 0xFF in turn.
  for (std::size_t at = good.rfind("PK\x01\x02"); at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = '\xFF';
    variants.push_back(bad);
  }
  for (std::size_t i = 0; i < variants.size(); ++i) {
    writeFile(zip, variants[i]);
    auto file = ArchiveFile::open(zip);
    // Opening must succeed for every variant, even an empty file, since it checks only that the
    // path is a readable regular file; judging the contents is the reader's part.
    ASSERT_TRUE(file);
    auto reader = ZipReader::open(*file);
    if (!reader) {
      // Never a file-system failure or a fault of ours; a flipped disk number reads as an
      // archive on several disks, which is well-formed but unsupported.
      const ErrorKind kind = reader.error().kind;
      EXPECT_TRUE(kind == ErrorKind::damaged || kind == ErrorKind::unsupported)
          << i << ": " << reader.error().message;
      continue;
    }
    // Whatever the reader accepts is placed safely or refused; nothing lands outside.
    (void)extractZip(*reader, install, {}, work);
  }
  // The install folder is not cleared between variants and neither is its parent, so this one look
  // after the loop covers them all: a file that some variant placed beside the install would still
  // be here.
  for (const auto& entry : fs::directory_iterator(folder.root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "install" || name == "update.zip" || name == "tmp") << name;
  }
}

// The checks an archive passes before it is trusted, in the order of a run: opening, the
// checksum, the central directory.
Status checkArchive(const fs::path& path, const std::optional<std::string>& checksum) {
  auto file = ArchiveFile::open(path);
  if (!file) return std::unexpected(file.error());
  // With no checksum given, the file's own hash is used, so that the case gets past the checksum
  // and reaches the reader. A failed hash gives an empty string, which verifyUpdateChecksum
  // refuses as missing.
  const std::string own = fileSHA256(*file).value_or("");
  if (auto checked = verifyUpdateChecksum(*file, checksum.value_or(own)); !checked) return checked;
  auto reader = ZipReader::open(*file);
  if (!reader) return std::unexpected(reader.error());
  return ok();
}

TEST_F(ArchiveWork, ArchivesThatCannotBeTrustedSayWhyByKind) {
  const std::string good = testing::zipBytes({{.name = "a.txt", .data = "a"}});
  const auto bytes = [](std::string content) {
    return [content](const fs::path& path) { writeFile(path, content); };
  };
  // An end record announcing a directory past the limit, in a sparse file that uses no disk.
  const auto hugeDirectory = [](const fs::path& path) {
    // The numbers fit together so that the size is what gets refused: the directory starts at
    // offset 0, spans 65 MiB (68,157,440 bytes) and ends exactly where the end record is appended.
    constexpr std::uint64_t kDirectoryBytes = 65ull << 20;
    std::string end;
    testing::putLe(end, 0x06054b50, 4);
    testing::putLe(end, 0, 4);                // disk numbers
    // Two 16-bit counts in one call: little-endian order writes 01 00 01 00.
    testing::putLe(end, 0x00010001, 4);       // one entry on this disk, one in all
    testing::putLe(end, kDirectoryBytes, 4);  // its size
    testing::putLe(end, 0, 4);                // its offset
    testing::putLe(end, 0, 2);                // no comment
    writeFile(path, "PK");
    fs::resize_file(path, kDirectoryBytes);
    std::ofstream(path, std::ios::binary | std::ios::app) << end;
  };
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;  // nothing: no file at all
    std::optional<std::string> checksum;        // nullopt: the file's own
    std::optional<ErrorKind> kind;              // nullopt: trusted
  };
  // The folder opens but is not a regular file; the blank checksum trims to nothing; the other
  // archive's checksum has the right length, so it is the digits that differ; the file without an
  // end record passes its own checksum and fails in the reader.
  const Case cases[] = {
      {"a sound archive", bytes(good), std::nullopt, std::nullopt},
      {"no file", {}, std::nullopt, ErrorKind::notFound},
      {"a folder in its place", [](const fs::path& path) { fs::create_directories(path); },
       std::nullopt, ErrorKind::fileSystem},
      {"a blank checksum", bytes(good), " ", ErrorKind::invalidArgument},
      {"another archive's checksum", bytes(good), std::string(64, '0'), ErrorKind::damaged},
      {"no end record", bytes("PK" + std::string(40, 'x')), std::nullopt, ErrorKind::damaged},
      {"a directory past the limit", hugeDirectory, std::nullopt, ErrorKind::tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(zip);
    if (c.make) c.make(zip);
    const Status checked = checkArchive(zip, c.checksum);
    if (!c.kind) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, *c.kind) << checked.error().message;
    }
  }
}

TEST_F(ArchiveWork, EntriesTheInstallCannotTakeFailTheExtractionByKind) {
  const fs::path outside = folder.root() / "outside";
  // A compression method the zip library does not implement (implode), in both records.
  std::string imploded = testing::zipBytes({{.name = "old.bin", .data = "packed"}});
  // The method is a 16-bit field at offset 8 of the local header and offset 10 of the directory
  // record. Both are set to 6 so that the two records agree and the refusal is about the method.
  imploded[8] = 6;
  imploded[imploded.rfind("PK\x01\x02") + 10] = 6;
  struct Case {
    const char* label;
    std::string archive;
    bool linkedLib;  // the install's lib/ is a link to a folder outside
    ErrorKind kind;
  };
  const Case cases[] = {
      {"a name that climbs out", testing::zipBytes({{.name = "../x.txt", .data = "x"}}), false,
       ErrorKind::damaged},
      {"a link entry",
       testing::zipBytes({{.name = "passwd", .data = "/etc/passwd", .unixMode = S_IFLNK | 0777}}),
       false, ErrorKind::unsupported},
      {"an entry under a linked folder", testing::zipBytes({{.name = "lib/a.so", .data = "a"}}),
       true, ErrorKind::unsupported},
      {"an unknown compression method", imploded, false, ErrorKind::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // remove_all deletes a lib link itself without following it, so the outside folder survives
    // from case to case.
    fs::remove_all(install);
    fs::create_directories(outside);
    fs::create_directories(install);
    if (c.linkedLib) fs::create_directory_symlink(outside, install / "lib");
    writeFile(zip, c.archive);
    auto file = ArchiveFile::open(zip);
    ASSERT_TRUE(file);
    auto reader = ZipReader::open(*file);
    // All four archives must open: the refusal under test has to come from extraction.
    ASSERT_TRUE(reader) << reader.error().message;
    auto extracted = extractZip(*reader, install, {}, work);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, c.kind) << extracted.error().message;
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

TEST_F(ArchiveWork, OpeningIsRetriedThirtyTimesThenTheLastErrorIsReturned) {
  int pauses = 0;
  // The pause callback counts the waits instead of sleeping, so the number of attempts can be told
  // from it.
  const RetryPolicy retry{kOpenAttempts, kWriteRetryPause, [&](std::chrono::milliseconds wait) {
                            EXPECT_EQ(wait, kWriteRetryPause);
                            ++pauses;
                          }};
  // A target folder that does not exist fails every attempt.
  auto written = replaceFile(folder.root() / "missing" / "file", retry, Durability::kNone,
                             [](int) -> Result<mode_t> { return 0644; });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::notFound);
  EXPECT_NE(written.error().message.find("No such file"), std::string::npos);
  // Waits fall between attempts, with none after the last, so 30 attempts give 29 pauses.
  EXPECT_EQ(pauses, kOpenAttempts - 1);
}

}  // namespace
}  // namespace tarvex::updater
