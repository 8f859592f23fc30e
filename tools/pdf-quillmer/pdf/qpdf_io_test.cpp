#include "pdf/qpdf_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/block_file_source.hpp"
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
  // Every reader and every wrapping step keeps these kinds; the page tells them apart. The
  // reasons are ours, in Korean: the library's English words go to the log only.
  struct Case {
    std::filesystem::path file;
    ErrorKind kind;
    std::string reason;  // empty: not checked here
  };
  const Case cases[] = {
      {text, ErrorKind::damaged, "PDF 형식의 파일이 아닙니다"},
      {empty, ErrorKind::empty, "내용이 없는 빈 파일입니다"},
      {truncated, ErrorKind::damaged, "손상되었거나 올바르지 않은 PDF입니다"},
      {dir.file("missing.pdf"), ErrorKind::notFound, ""},
      {encrypted, ErrorKind::encrypted, "암호로 보호된 PDF입니다"},
  };
  const auto fromBytes = [](const std::filesystem::path& path) {
    return openPdfBytes(fileBytes(path), path.string());
  };
  for (const Case& c : cases) {
    for (auto* open : {&openPdf, &openPdfBlockRead, &openPdfLazyFile}) {
      auto r = open(c.file);
      ASSERT_FALSE(r) << c.file;
      EXPECT_EQ(r.error().kind, c.kind) << c.file << ": " << r.error().message;
      if (!c.reason.empty()) {
        EXPECT_EQ(r.error().message, c.reason) << c.file;
      }
    }
    if (c.kind == ErrorKind::notFound) continue;
    auto r = fromBytes(c.file);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().kind, c.kind) << c.file;
    EXPECT_EQ(r.error().message, c.reason) << c.file;
  }
}

// Waits for `pending` a while; a read stuck on the FIFO at `fifo` is let go (a writer that
// closes at once) so that the test fails instead of hanging.
template <class T>
bool answers(std::future<T>& pending, const std::filesystem::path& fifo) {
  if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  return false;
}

// The decoded content stream of every page.
std::vector<std::string> pageContents(QPDF& pdf) {
  std::vector<std::string> out;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    auto data = page.getObjectHandle().getKey("/Contents").getStreamData();
    out.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

// A document held for a later write reads the file it opened, whatever is put at its name
// meanwhile: here the file is renamed away and a FIFO takes its name.
TEST(OpenPdfLazyFile, ReadsTheOpenedFileAfterAFifoTakesItsName) {
  FixtureDir dir;
  const auto path = dir.file("held.pdf");
  std::vector<testing::FixturePage> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(pageMM(100 + 10 * i, 150));
    pages.back().content = fmt::format("0 0 m {} {} l S % page {}", i + 1, i + 2, i);
  }
  ASSERT_TRUE(writeFixturePdf(path, pages));
  auto opened = openPdfLazyFile(path);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->lazyFile);
  opened->lazyFile->setBulkReads(false);  // drops what the open cached

  const auto moved = dir.file("moved.pdf");
  std::filesystem::rename(path, moved);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto written = std::async(std::launch::async, [&] { return writePdfBytes(*opened->pdf); });
  ASSERT_TRUE(answers(written, path));
  auto bytes = written.get();
  ASSERT_TRUE(bytes) << bytes.error().message;

  auto copy = openPdfBytes(std::move(*bytes), "copy");
  auto original = openPdf(moved);
  ASSERT_TRUE(copy && original);
  EXPECT_EQ(pageContents(*copy->pdf), pageContents(*original->pdf));
  EXPECT_EQ(pageContents(*copy->pdf).size(), 3u);
}

TEST(OpenPdfLazyFile, RefusesAFifoAtOnce) {
  FixtureDir dir;
  const auto fifo = dir.file("fifo.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return openPdfLazyFile(fifo); });
  ASSERT_TRUE(answers(pending, fifo));
  auto opened = pending.get();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::fileSystem);
  EXPECT_NE(opened.error().message.find("fifo.pdf"), std::string::npos) << opened.error().message;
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
  EXPECT_EQ(r.error().kind, ErrorKind::tooLarge);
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
