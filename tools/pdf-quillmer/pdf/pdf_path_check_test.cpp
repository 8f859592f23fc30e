/*
 * Runs validatePDFPath against real files and folders made in a fixture directory, because the
 * outcome depends on what the disk holds as well as on the name. One table pairs each path with
 * its exact message, and a single loop checks them all.
 */
#include "pdf/pdf_path_check.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

TEST(ValidatePDFPath, AcceptsOnlyExistingPdfFiles) {
  testing::FixtureDir dir;
  const auto upper = dir.file("Report.PDF").string();
  std::ofstream(upper) << "not parsed";  // the check never opens the file
  // The child written next gives folder.pdf/file a real target, so that path is refused for its
  // own name and not because nothing is there.
  std::filesystem::create_directories(dir.file("folder.pdf"));
  std::ofstream(dir.file("folder.pdf") / "file") << "x";
  const auto folder = dir.file("folder.pdf").string();
  const auto missing = dir.file("missing.pdf").string();

  struct Case {
    std::string_view name;
    std::string path;
    std::string error;  // empty: accepted
    ErrorKind kind = ErrorKind::invalidArgument;
  } cases[] = {
      {"blanks and capital extension", "  \t" + upper + " \n", ""},
      {"file inside a folder named .pdf", folder + "/file", "PDF 파일이 아닙니다: file"},
      {"folder named .pdf", folder, "PDF 파일 경로가 아닙니다: " + folder},
      {"missing file", " " + missing, "PDF 파일을 찾을 수 없습니다: " + missing,
       ErrorKind::notFound},
      {"empty", "", "PDF 파일 경로가 비어 있습니다"},
      {"only blanks", " \t ", "PDF 파일 경로가 비어 있습니다"},
      {"other extension", "/x/y.pdfx", "PDF 파일이 아닙니다: y.pdfx"},
  };
  for (const auto& c : cases) {
    const Status s = validatePDFPath(c.path);
    if (c.error.empty()) {
      // error() may be read only when there is no value; the streamed text is evaluated just when
      // the expectation fails, and then an error exists.
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().message;
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().kind, c.kind) << c.name;
      EXPECT_EQ(s.error().message, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvex::pdf
