#include "pdf/qpdf_io.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pdf {
namespace {

using testing::FixtureDir;
using testing::pageMM;
using testing::writeFixturePdf;

using ::tarvex::testing::fileBytes;

TEST(OpenPdf, ReadsValidFileAndRefusesBadInputs) {
  FixtureDir dir;
  const auto good = dir.file("good.pdf");
  ASSERT_TRUE(writeFixturePdf(good, {pageMM(210, 297), pageMM(100, 100)}));
  auto opened = openPdf(good);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->pdf->getAllPages().size(), 2u);

  const auto text = dir.file("text.pdf");
  std::ofstream(text) << "hello, not a pdf at all";
  const auto empty = dir.file("empty.pdf");
  std::ofstream(empty).flush();
  const auto truncated = dir.file("truncated.pdf");
  const std::string bytes = fileBytes(good);
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 40);
  const auto encrypted = dir.file("encrypted.pdf");
  {
    QPDF pdf;
    pdf.processFile(good.c_str());
    QPDFWriter writer(pdf, encrypted.c_str());
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
  }
  // Every reader and every wrapping step keeps these kinds; the page tells them apart.
  const std::pair<std::filesystem::path, ErrorKind> cases[] = {
      {text, ErrorKind::damaged},        {empty, ErrorKind::damaged},
      {truncated, ErrorKind::damaged},   {dir.file("missing.pdf"), ErrorKind::notFound},
      {encrypted, ErrorKind::encrypted},
  };
  for (const auto& [bad, kind] : cases) {
    for (auto* open : {&openPdf, &openPdfBlockRead}) {
      auto r = open(bad);
      ASSERT_FALSE(r) << bad;
      EXPECT_EQ(r.error().kind, kind) << bad << ": " << r.error().message;
    }
  }
}

TEST(OpenPdf, RecoversFromBrokenCrossReferenceWithWarning) {
  FixtureDir dir;
  const auto good = dir.file("good.pdf");
  ASSERT_TRUE(writeFixturePdf(good, {pageMM(210, 297)}));
  std::string bytes = fileBytes(good);
  const auto pos = bytes.rfind("startxref");
  ASSERT_NE(pos, std::string::npos);
  bytes.replace(pos + 10, 3, "999");
  auto opened = openPdfBytes(bytes, "broken");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_FALSE(opened->warnings.empty());
}

TEST(CheckPageTree, RefusesSelfKidAndDeepTrees) {
  QPDF pdf;
  pdf.emptyPDF();
  auto pages = pdf.getRoot().getKey("/Pages");
  auto kids = QPDFObjectHandle::newArray();
  kids.appendItem(pages);  // the tree names itself as a kid
  pages.replaceKey("/Kids", kids);
  EXPECT_FALSE(checkPageTree(pdf));

  QPDF deep;
  deep.emptyPDF();
  auto node = deep.getRoot().getKey("/Pages");
  for (int i = 0; i < kMaxPageTreeDepth + 2; ++i) {
    auto child = deep.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 0 >>"));
    auto list = QPDFObjectHandle::newArray();
    list.appendItem(child);
    node.replaceKey("/Kids", list);
    node = child;
  }
  auto r = checkPageTree(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("깊습니다"), std::string::npos);
}

TEST(DecodeStreamLimited, RefusesPastLimit) {
  QPDF pdf;
  pdf.emptyPDF();
  auto stream = QPDFObjectHandle::newStream(&pdf, std::string(1000, 'a'));
  auto all = decodeStreamLimited(stream);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 1000u);
  EXPECT_FALSE(decodeStreamLimited(stream, 999));
}

TEST(InheritedPageAttribute, FindsAncestorValueAndSurvivesParentCycle) {
  QPDF pdf;
  pdf.emptyPDF();
  auto root = pdf.getRoot().getKey("/Pages");
  root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
  page.replaceKey("/Parent", root);
  EXPECT_EQ(inheritedPageAttribute(page, "/Rotate").getIntValue(), 90);
  root.replaceKey("/Parent", page);  // a cycle through /Parent
  EXPECT_TRUE(inheritedPageAttribute(page, "/UserUnit").isNull());
}

TEST(WritePdf, ImporterFormatHasClassicXrefAndDirectContents) {
  FixtureDir dir;
  const auto src = dir.file("src.pdf");
  ASSERT_TRUE(writeFixturePdf(src, {pageMM(210, 297)}, {.objectStreams = true}));
  auto opened = openPdf(src);
  ASSERT_TRUE(opened);
  auto page = opened->pdf->getAllPages().at(0);
  auto arr = opened->pdf->makeIndirectObject(QPDFObjectHandle::newArray());
  arr.appendItem(page.getKey("/Contents"));
  page.replaceKey("/Contents", arr);
  const auto out = dir.file("out.pdf");
  ASSERT_TRUE(writePdf(*opened->pdf, out, {.forImporter = true}));
  const std::string bytes = fileBytes(out);
  EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
  EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);
  auto again = openPdf(out);
  ASSERT_TRUE(again);
  QPDFObjectHandle firstPage = again->pdf->getAllPages().at(0);
  EXPECT_FALSE(firstPage.getKey("/Contents").isIndirect());
}

}  // namespace
}  // namespace tarvex::pdf
