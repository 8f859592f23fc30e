/*
 * Runs createBlankPDF against real files in a fixture folder. Successful results are checked
 * twice, by the qpdf command line tool and by loading them again through the library; a missing
 * target folder must come back as an error value.
 */
#include "pdf/blank_pdf.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/units.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

TEST(CreateBlankPDF, WritesOneEmptyPageOfTheSize) {
  testing::FixtureDir dir;
  struct Case {
    std::string_view name;
    double w, h;
    double expectW, expectH;  // mm
  } cases[] = {
      {"unset reads as A4 portrait", 0, 0, 210, 297},
      {"A3 landscape", 420, 297, 420, 297},
      {"one side unset", 100, -1, 100, 297},
  };
  for (const auto& c : cases) {
    const auto path = dir.file(std::string(c.name) + ".pdf");
    // The target already exists and is not a PDF, so each case also covers replacement.
    std::ofstream(path) << "an older file that is replaced";
    const Status s = createBlankPDF(path, c.w, c.h);
    ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error().message;

    // The quotes are needed because the case names, and so the paths, contain spaces.
    const std::string check = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << c.name;

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 1u) << c.name;
    const auto box = pages[0].getObjectHandle().getKey("/MediaBox").getArrayAsRectangle();
    EXPECT_EQ(box.llx, 0) << c.name;
    EXPECT_EQ(box.lly, 0) << c.name;
    // The box is stored as decimal text with six places, so it can differ slightly from the
    // computed double.
    EXPECT_NEAR(box.urx, units::mmToPt(c.expectW), 1e-5) << c.name;
    EXPECT_NEAR(box.ury, units::mmToPt(c.expectH), 1e-5) << c.name;
    EXPECT_EQ(pages[0].getObjectHandle().getKey("/Contents").getStreamData()->getSize(), 0u)
        << c.name;
  }
  // Nothing is left beside the results.
  size_t files = 0;
  // Three cases must leave three files; a leftover temporary file would make it four. This relies
  // on the case names being distinct.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, std::size(cases));
}

TEST(CreateBlankPDF, FailsIntoAMissingFolder) {
  testing::FixtureDir dir;
  const Status s = createBlankPDF(dir.file("no-such-folder") / "blank.pdf", 0, 0);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().kind, ErrorKind::fileSystem);
  EXPECT_FALSE(s.error().message.empty());
}

}  // namespace
}  // namespace tarvex::pdf
