#include "pageimport/page_content.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace tarvex::pageimport {
namespace {

// A page whose /Contents is an array of streams and that carries a /Thumb ends with one new
// Flate stream holding exactly the new bytes, and no /Thumb; the rest of the page stays.
TEST(SetPageContentStream, ReplacesEveryContentStreamAndDropsTheThumbnail) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 100 100] /Rotate 90 /Resources << /Font << >> >> >>"));
  QPDFObjectHandle first = pdf.newStream("0 0 m");
  QPDFObjectHandle second = pdf.newStream("10 10 l S");
  page.replaceKey("/Contents", pdf.makeIndirectObject(QPDFObjectHandle::newArray(
                                   std::vector<QPDFObjectHandle>{first, second})));
  page.replaceKey("/Thumb", pdf.newStream("\xff"));
  pdf.addPage(page, false);

  ASSERT_TRUE(setPageContentStream(pdf, page, "q 1 0 0 rg 0 0 5 5 re f Q\n"));
  QPDFObjectHandle contents = page.getKey("/Contents");
  ASSERT_TRUE(contents.isStream());
  EXPECT_TRUE(contents.isIndirect());
  EXPECT_TRUE(contents.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  auto read = readPageContent(page);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, "q 1 0 0 rg 0 0 5 5 re f Q\n");
  EXPECT_FALSE(page.hasKey("/Thumb"));
  EXPECT_EQ(page.getKey("/Rotate").getIntValue(), 90);
  EXPECT_TRUE(page.getKey("/Resources").isDictionary());
  // The old streams stay where they were, untouched.
  EXPECT_EQ(first.getRawStreamData()->getSize(), 5u);
}

}  // namespace
}  // namespace tarvex::pageimport
