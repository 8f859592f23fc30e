/*
 * Holds the straight reader to the answers of a qpdf parse on the same files. A table of cases
 * builds one-page PDFs, writes them to disk, sometimes alters the written bytes, and then puts the
 * same question to both readers. Where the straight reader answers, its fields must equal qpdf's;
 * where it declines, it must return nothing, while qpdf still gives the expected answer. A second
 * test covers a page with a stored thumbnail and a page number past the end.
 */
#include "rendering/page_image_straight.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/qpdf_io.hpp"
#include "rendering/gray_conversion_test_pdf.hpp"
#include "rendering/page_main_image.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::rendering {
namespace {

namespace fs = std::filesystem;
using graytest::kH;
using graytest::kW;
using graytest::pageWith;
using graytest::ref;
using graytest::TestPdf;
using graytest::xobjects;

const std::string kFullPage = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", kW, kH);

// The same size must give the same bytes on each call: the broken-length case encodes the picture
// again just to learn the /Length that was written. The remainder by 251 keeps the varying channel
// within one byte.
std::string jpegOf(int width, int height) {
  std::string rgb;
  for (int i = 0; i < width * height; ++i) rgb += {'\xc8', '\x28', static_cast<char>(i % 251)};
  return graytest::encodeTestJpeg(width, height, 3, rgb, 80);
}

// `extra` carries further entries for the image dictionary, such as /SMask.
QPDFObjectHandle jpegImage(TestPdf& doc, std::string_view extra = "") {
  return graytest::jpegImageStream(doc, jpegOf(24, 32), 24, 32, extra);
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites the written file's bytes in place (same length, so its offsets stay right).
void patchFile(const fs::path& path, std::string_view from, std::string_view to) {
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the file
  // unpatched but is already marked as failed.
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = fileBytes(path);
  // Only the first match is changed, so `from` has to be specific enough to hit the intended
  // object.
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
  // The temporary stream is closed at the end of the statement, so the readers opened afterwards
  // see the whole file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything of an answer the page and the stores see.
auto fieldsOf(const ReadPageImage& read) {
  // The picture is compared by its raw file bytes; the base64 text is not part of the comparison.
  // The tuple holds copies, so it does not depend on `read` staying alive.
  const EmbeddedPDFPageImage& i = read.image;
  return std::tuple(i.found, read.file, i.mimeType, i.width, i.height, i.colorSpace,
                    i.contentRotation, i.contentSkew, i.annotationSubtypes, i.hasPlace, i.placeLeft,
                    i.placeBottom, i.placeRight, i.placeTop);
}

// With only a name and a builder, a case expects both readers to answer that the page has no
// single image. `straight` false alone means the image question is declined while the thumbnail
// question is still answered; `wholeFileLeft` means both are declined.
struct Case {
  std::string name;
  std::function<void(TestPdf&)> build;           // adds page 1
  std::function<void(const fs::path&)> spoil{};  // changes the written file
  bool found = false;                            // as the qpdf parse answers
  bool straight = true;                          // the straight reader answers (else declines)
  bool wholeFileLeft = false;                    // it leaves every question of the file to qpdf
};

// The straight reader recognises a page's single image exactly as the qpdf parse of the same
// file does, and what it does not read plainly it leaves to qpdf rather than guess.
TEST(StraightPageImages, AnswerAsTheQpdfParseOrLeaveThePageToIt) {
  const auto scan = [](TestPdf& d) { pageWith(d, kFullPage, xobjects(jpegImage(d))); };
  const std::vector<Case> cases = {
      {"full-page JPEG scan", scan, {}, true},
      {"image and text",
       [](TestPdf& d) {
         pageWith(d, kFullPage + " BT /F1 12 Tf (x) Tj ET", xobjects(jpegImage(d)));
       }},
      {"two images",
       [](TestPdf& d) {
         // The two pictures lie side by side, meeting at x = 297. Together they fill the page
         // width, yet neither is the page's single image.
         auto a = jpegImage(d);
         auto b = jpegImage(d);
         pageWith(d, "q 297 0 0 842 0 0 cm /Im0 Do Q q 298 0 0 842 297 0 cm /Im1 Do Q",
                  fmt::format("<< /XObject << /Im0 {} /Im1 {} >> >>", ref(a), ref(b)));
       }},
      {"mirrored image",
       [](TestPdf& d) {
         // The negative width runs from x = kW back to 0, so the picture covers the page exactly
         // and only its direction is wrong.
         pageWith(d, fmt::format("q -{} 0 0 {} {} 0 cm /Im0 Do Q", kW, kH, kW),
                  xobjects(jpegImage(d)));
       }},
      {"quarter-turned image on a turned tree",
       [](TestPdf& d) {
         // The matrix sends (x, y) to (kW * y, kH - kH * x): the picture is turned by a quarter
         // and still covers the whole page.
         pageWith(d, fmt::format("q 0 -{} {} 0 0 {} cm /Im0 Do Q", kH, kW, kH),
                  xobjects(jpegImage(d)));
         // /Rotate is set on the page tree's root, not on the page, so both readers have to
         // inherit it.
         d.pdf().getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
       },
       {},
       true},
      {"image on part of the page",
       [](TestPdf& d) {
         pageWith(d, "q 297 0 0 421 100 200 cm /Im0 Do Q", xobjects(jpegImage(d)));
       },
       {},
       true},
      {"slightly skewed image",
       [](TestPdf& d) { pageWith(d, graytest::skewedImageContent(3), xobjects(jpegImage(d))); },
       {},
       true},
      {"soft-masked image",
       [](TestPdf& d) {
         auto mask = d.stream(
             "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8 >>",
             "\x80");
         pageWith(d, kFullPage, xobjects(jpegImage(d, "/SMask " + ref(mask))));
       }},
      {"stencil mask",
       [](TestPdf& d) { pageWith(d, kFullPage, xobjects(jpegImage(d, "/ImageMask true"))); }},
      {"null mask entry",
       [](TestPdf& d) {
         // A null entry counts as absent and /ImageMask false is the default, so the image stays a
         // plain one.
         pageWith(d, kFullPage, xobjects(jpegImage(d, "/SMask null /ImageMask false")));
       },
       {},
       true},
      {"Flate image",
       [](TestPdf& d) {
         auto image = d.flateStream(
             "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
             "/ColorSpace /DeviceRGB >>",
             std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 12));
         pageWith(d, kFullPage, xobjects(image));
       },
       {},
       true},
      {"palette read from a stream",
       [](TestPdf& d) {
         // Two RGB entries, red then green. The length is given because the zero bytes would
         // otherwise end the string early.
         auto palette = d.stream("<< >>", std::string("\xff\x00\x00\x00\xff\x00", 6));
         auto image = d.flateStream(
             fmt::format("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent "
                         "8 /ColorSpace [/Indexed /DeviceRGB 1 {}] >>",
                         ref(palette)),
             std::string("\x01\x00", 2));
         pageWith(d, kFullPage, xobjects(image));
       },
       {},
       true},
      {"image inside forms",
       [](TestPdf& d) {
         QPDFObjectHandle inner = jpegImage(d);
         // The first pass wraps the image in a form and the second wraps that form in another.
         // Both levels use the name /X, so it must be looked up in the resources of the form being
         // read.
         for (int i = 0; i < 2; ++i) {
           inner = d.stream(fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                        "/Resources << /XObject << /X {} >> >> >>",
                                        ref(inner)),
                            "/X Do");
         }
         pageWith(d, kFullPage, xobjects(inner));
       },
       {},
       true},
      {"content in two compressed streams, resources from the tree",
       [](TestPdf& d) {
         QPDFObjectHandle page = pageWith(d, "", "");
         // The matrix is cut between its operands, so neither stream makes sense alone. They must
         // be joined with white space: without it, the 0 ending the first and the 842 starting the
         // second would read as one number, 0842.
         page.replaceKey(
             "/Contents",
             QPDFObjectHandle::parse(
                 &d.pdf(), fmt::format("[{} {}]", ref(d.flateStream("<< >>", "q 595 0 0")),
                                       ref(d.flateStream("<< >>", "842 0 0 cm /Im0 Do Q")))));
         // With its own entry gone, the page can find /Im0 only through the /Resources inherited
         // from the tree.
         page.removeKey("/Resources");
         d.pdf().getRoot().getKey("/Pages").replaceKey(
             "/Resources", QPDFObjectHandle::parse(&d.pdf(), xobjects(jpegImage(d))));
       },
       {},
       true},
      {"shown annotations",
       [](TestPdf& d) {
         QPDFObjectHandle page = pageWith(d, kFullPage, xobjects(jpegImage(d)));
         // The second annotation has the Hidden flag set by /F 2; both readers must list the same
         // subtypes.
         page.replaceKey(
             "/Annots",
             QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"
                                     " << /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 2 >>]"));
       },
       {},
       true},
      // What the straight reader leaves to qpdf.
      {"palette written as a string",
       [](TestPdf& d) {
         // The same two colours as in the stream palette above, but as a string inside the array:
         // here the straight reader declines.
         auto image = d.flateStream(
             "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] >>",
             std::string("\x01\x00", 2));
         pageWith(d, kFullPage, xobjects(image));
       },
       {},
       true,
       false},
      {"content in ASCII85",
       [](TestPdf& d) {
         QPDFObjectHandle page = pageWith(d, "", xobjects(jpegImage(d)));
         page.replaceKey("/Contents", d.stream("<< /Filter /ASCII85Decode >>",
                                               graytest::ascii85Encode(kFullPage)));
       },
       {},
       true,
       false},
      {"broken stream length", scan,
       [](const fs::path& path) {
         // The picture's /Length one byte short: qpdf finds its end by scanning, the straight
         // reader does not look for it.
         const std::string length = fmt::format("/Length {}", jpegOf(24, 32).size());
         // The new number is padded with zeros to the old one's width, 8 being the length of
         // "/Length ". A length of 1000 would become 0999, so the offsets in the file stay right.
         const std::string shorter =
             fmt::format("/Length {:0{}}", jpegOf(24, 32).size() - 1, length.size() - 8);
         patchFile(path, length, shorter);
       },
       true, false},
      {"encrypted", scan,
       [](const fs::path& path) {
         QPDF pdf;
         pdf.processFile(path.c_str());
         // qpdf reads objects from the source file while it writes, so the encrypted copy goes to
         // a second file that then replaces the first.
         const fs::path encrypted = path.string() + ".enc";
         QPDFWriter writer(pdf, encrypted.c_str());
         writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true,
                                          qpdf_r3p_full, true);
         writer.write();
         fs::rename(encrypted, path);
       },
       true, false, true},
  };
  testing::FixtureDir dir;
  // Stays empty, so no file is refused for an earlier failed open. The readers keep a reference to
  // it, so it is declared before them and outlives them.
  pdf::OpenFailures failures;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TestPdf doc;
    c.build(doc);
    const fs::path path = dir.file(fmt::format("case{}.pdf", i));
    ASSERT_TRUE(doc.write(path));
    if (c.spoil) c.spoil(path);

    auto parsed = pdf::openPdf(path);
    ASSERT_TRUE(parsed) << parsed.error().message;
    auto qpdfAnswer = readDirectPageImage(*parsed->pdf, 1);
    ASSERT_TRUE(qpdfAnswer) << qpdfAnswer.error().message;
    // Checked against the table first; otherwise two readers wrong in the same way would pass the
    // comparison below.
    EXPECT_EQ(qpdfAnswer->image.found, c.found);

    // A reader opens its file on the first question and remembers a refusal, so each case gets its
    // own, made after the file has its final bytes.
    StraightPageReader reader(path.string(), failures);
    const auto straight = reader.pageImage(1);
    ASSERT_EQ(straight.has_value(), c.straight);
    // None of the cases stores a /Thumb, so the answer is true unless the whole file was refused.
    EXPECT_EQ(reader.showsNoStoredThumbnail(1), !c.wholeFileLeft);
    if (straight) {
      EXPECT_EQ(fieldsOf(*straight), fieldsOf(*qpdfAnswer));
    }
  }
}

// A page that stores a /Thumb image is left to qpdf, which reads it, and so is a page the file
// does not have.
TEST(StraightPageImages, LeaveStoredThumbnailsAndMissingPagesToQpdf) {
  testing::FixtureDir dir;
  TestPdf doc;
  pageWith(doc, kFullPage, xobjects(jpegImage(doc)));
  QPDFObjectHandle second = pageWith(doc, kFullPage, xobjects(jpegImage(doc)));
  // The thumbnail is a stream object reached by reference, the one form of /Thumb that the
  // straight reader leaves to qpdf.
  second.replaceKey("/Thumb", jpegImage(doc));
  const fs::path path = dir.file("thumbs.pdf");
  ASSERT_TRUE(doc.write(path));

  pdf::OpenFailures failures;
  StraightPageReader reader(path.string(), failures);
  EXPECT_TRUE(reader.showsNoStoredThumbnail(1));
  EXPECT_FALSE(reader.showsNoStoredThumbnail(2));
  // False does not claim that a thumbnail exists: for a page that was not found it only means that
  // qpdf must tell.
  EXPECT_FALSE(reader.showsNoStoredThumbnail(3));
  EXPECT_FALSE(reader.pageImage(3));
  // The stored thumbnail holds back only the thumbnail question; the main image of page 2 is still
  // answered. An absent answer becomes an empty one with `found` expected to fail the check, not a
  // read of an empty optional.
  EXPECT_TRUE(reader.pageImage(2).value_or(ReadPageImage{}).image.found);
}

}  // namespace
}  // namespace tarvex::rendering
