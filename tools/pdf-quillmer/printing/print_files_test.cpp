/*
 * Runs the clean-up functions on real files below a temporary root and looks at what is left. One
 * test walks a table of single print files and ends with a linked folder; the other sweeps the
 * whole root. Both also set up neighbours that must survive, so removing too much fails as surely
 * as removing too little.
 */
#include "printing/print_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/pdf_fixtures.hpp"
#include "testing/scoped_temp_root.hpp"

namespace tarvex::printing {
namespace {

namespace fs = std::filesystem;

// Makes missing parents too, so a case need only name its file.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "%PDF-1.7\n";
}

TEST(CleanupPrintFile, RemovesOnlyAPrintFileInAPrintFolderOfThePrivateFolder) {
  const testing::ScopedTempRoot temp;
  const fs::path root = temp.root();
  const testing::FixtureDir elsewhere;
  fs::create_directories(elsewhere.path() / "target");
  touch(elsewhere.path() / "target" / "print-1.pdf");
  // The link has a valid print folder name and leads to a file with a valid name, so only
  // resolving it shows that the target lies outside `root`.
  fs::create_directory_symlink(elsewhere.path() / "target", root / "tarvex-print-link");

  // File and folder are expected separately: in the d4 case print-4.pdf goes, but keep.txt stays
  // and so holds its folder back.
  struct Case {
    std::string name;
    fs::path file;                    // created before the clean-up
    std::string asked;                // the path handed in ("" = `file`)
    std::vector<fs::path> alsoThere;  // other files that must stay
    bool fileGone;
    bool folderGone;
  };
  // The cases share one root with no reset between them, so each uses a folder of its own.
  const std::vector<Case> cases = {
      {"a print file", root / "tarvex-print-a1" / "print-1.pdf", "", {}, true, true},
      {"the folder's name in other letter case",
       root / "TARVEX-Print-B2" / "print-2.pdf",
       "",
       {},
       true,
       true},
      {"blanks and dots around the path",
       root / "tarvex-print-c3" / "print-3.pdf",
       "  " + (root / "tarvex-print-c3" / ".." / "tarvex-print-c3" / "print-3.pdf").string() + " ",
       {},
       true,
       true},
      {"a folder that holds another file",
       root / "tarvex-print-d4" / "print-4.pdf",
       "",
       {root / "tarvex-print-d4" / "keep.txt"},
       true,
       false},
      {"not a print file's name", root / "tarvex-print-e5" / "notes.pdf", "", {}, false, false},
      {"a folder of another name", root / "pdf-merge-f6" / "print-6.pdf", "", {}, false, false},
      {"a print folder one level deeper",
       root / "x" / "tarvex-print-g7" / "print-7.pdf",
       "",
       {},
       false,
       false},
      {"a print folder outside the private folder",
       elsewhere.path() / "tarvex-print-h8" / "print-8.pdf",
       "",
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    touch(c.file);
    for (const auto& other : c.alsoThere) touch(other);
    cleanupPrintFile(c.asked.empty() ? c.file.string() : c.asked, root);
    EXPECT_EQ(!fs::exists(c.file), c.fileGone);
    EXPECT_EQ(!fs::exists(c.file.parent_path()), c.folderGone);
    for (const auto& other : c.alsoThere) EXPECT_TRUE(fs::exists(other)) << other;
  }

  // The link resolves to "target" in the other directory, which is neither inside `root` nor named
  // like a print folder.
  SCOPED_TRACE("a link to a folder elsewhere");
  cleanupPrintFile((root / "tarvex-print-link" / "print-1.pdf").string(), root);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "target" / "print-1.pdf"));
  cleanupPrintFile("", root);  // nothing to do, no failure
}

TEST(RemoveStalePrintFolders, RemovesThePrintFoldersOfThePrivateFolderOnly) {
  const testing::ScopedTempRoot temp;
  const fs::path root = temp.root();
  touch(root / "tarvex-print-old1" / "print-1.pdf");
  fs::create_directories(root / "tarvex-print-empty");
  touch(root / "pdf-merge-keep" / "a.pdf");
  // A third kind beside the filled and the empty folder: one fresh from makePrintFolder, whose
  // file has a name but was never written.
  auto made = makePrintFolder();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->folder.path().parent_path(), root);
  EXPECT_TRUE(made->folder.path().filename().string().starts_with("tarvex-print-"));
  EXPECT_TRUE(made->file.filename().string().starts_with("print-"));
  const fs::path madeFolder = made->folder.release();

  removeStalePrintFolders(root);
  EXPECT_EQ(temp.countPrefixed("tarvex-print-"), 0);
  EXPECT_FALSE(fs::exists(madeFolder));
  EXPECT_TRUE(fs::exists(root / "pdf-merge-keep" / "a.pdf"));
}

}  // namespace
}  // namespace tarvex::printing
