/*
 * Builds small source PDFs in a fixture directory, sends them through the sheet-writing functions
 * and judges the output from outside. Rendered pixels show where content landed, qpdf's object
 * list shows what was shared or copied, and byte comparisons show which files stayed untouched.
 * Expected positions are worked out here in top-left coordinates, independently of the matrix the
 * writer uses. Tables of cases reuse one output path, so a refusal is proved by putting known
 * bytes there before the call. Rendering at the default resolution gives one pixel per point; the
 * marks test asks for two.
 */
#include "pageimport/sheet_writer.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pageimport/page_render_check.hpp"
#include "testing/file_bytes.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;
namespace fixtures = ::tarvex::testing;
namespace render = ::tarvex::pageimport::testing;
using fixtures::Box;
using fixtures::FixtureDir;
using fixtures::FixtureOptions;
using fixtures::FixturePage;
using render::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kWhite{255, 255, 255};

using ::tarvex::testing::fileBytes;

// A 100 x 200 pt page whose MediaBox starts at (10, 20): a red square in its top-left corner
// and a green one in its bottom-right corner, as the page shows.
FixturePage markerPage() {
  // The offset origin matters: a writer that ignored the box's lower-left corner would shift the
  // squares by 10 and 20 pt. Two colours in opposite corners tell the turns and flips apart.
  FixturePage page;
  page.mediaBox = Box{10, 20, 110, 220};
  page.content = "1 0 0 rg 10 190 30 30 re f 0 1 0 rg 80 20 30 30 re f\n";
  return page;
}

// Centre of a square of the marker page, as fractions of the page from its top-left corner.
struct Fraction {
  double x = 0, y = 0;
};
constexpr Fraction kRedAt{0.15, 0.075};
constexpr Fraction kGreenAt{0.85, 0.925};

// Where a point of the page lands inside the box for a clockwise turn and mirrors, in fractions
// of the box: the page as a person sees it turned, then flipped.
Fraction landing(Fraction f, int rotation, bool mirrorX, bool mirrorY) {
  Fraction r = f;
  // The remainder of a negative number is negative in C++, so 360 is added before the second
  // remainder: -90 becomes 270. A value such as 45 matches no case and leaves the point where it
  // was.
  switch (((rotation % 360) + 360) % 360) {
    case 90:
      // The page's top edge becomes the right edge, so the distance from the top counts back from
      // the right. Red at (0.15, 0.075) lands at (0.925, 0.15).
      r = {1 - f.y, f.x};
      break;
    case 180:
      r = {1 - f.x, 1 - f.y};
      break;
    case 270:
      r = {f.y, 1 - f.x};
      break;
    default:
      break;
  }
  // Flips come after the turn because they act on the box as drawn. Applied to the page before a
  // quarter turn, they would exchange the two axes.
  if (mirrorX) r.x = 1 - r.x;
  if (mirrorY) r.y = 1 - r.y;
  return r;
}

double shareAround(const render::RenderedPage& page, double x, double y, Rgb color) {
  const int cx = static_cast<int>(std::lround(x));
  const int cy = static_cast<int>(std::lround(y));
  return page.share(cx - 4, cy - 4, cx + 4, cy + 4, color);
}

// Counts form streams in the whole document, not those a page names, so a duplicate that no sheet
// refers to would be counted too. Nested forms count as well.
int countForms(QPDF& pdf) {
  int forms = 0;
  for (QPDFObjectHandle obj : pdf.getAllObjects()) {
    if (obj.isStream() && obj.getDict().getKey("/Subtype").isNameAndEquals("/Form")) ++forms;
  }
  return forms;
}

TEST(SheetWriter, PlacementTableLandsMarkersWhereTurnMirrorAndClipSay) {
  FixtureDir dir;
  const fs::path src = dir.file("markers.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {markerPage()}));

  struct Case {
    const char* name;
    int rotation;
    bool mirrorX = false;
    bool mirrorY = false;
    bool clipLeftHalf = false;  // clip to the left half of the box
    bool emptyClip = false;     // hasClip with a zero width: ignored
  };
  // The two cases that combine a turn with a flip pin the order. For the quarter turn mirrored in
  // x, red goes to (0.925, 0.15) and then to (0.075, 0.15); flipping first would end at (0.925,
  // 0.85), where green belongs. Clips are tried only on upright pages, which keeps green in the
  // right half.
  const Case cases[] = {
      {"upright", 0},
      {"quarter", 90},
      {"half", 180},
      {"three quarters", 270},
      {"minus quarter reads as 270", -90},
      {"45 reads as upright", 45},
      {"mirror x", 0, true},
      {"mirror y", 0, false, true},
      {"quarter mirrored x", 90, true},
      {"three quarters mirrored y", 270, false, true},
      {"clip keeps the left half", 0, false, false, true},
      {"clip of zero width is ignored", 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int r = ((c.rotation % 360) + 360) % 360;
    // Quarter turns swap the sides of the target box, since w and h describe the box as drawn.
    // Without the swap the page would be stretched and the squares would no longer be square.
    const bool sideways = r == 90 || r == 270;
    formPlace place;
    place.path = src.string();
    place.x = 40;
    place.y = 50;
    place.w = sideways ? 300 : 150;  // 1.5 times the page, as turned
    place.h = sideways ? 150 : 300;
    place.rotation = c.rotation;
    place.mirrorX = c.mirrorX;
    place.mirrorY = c.mirrorY;
    if (c.clipLeftHalf || c.emptyClip) {
      place.hasClip = true;
      place.clipX = place.x;
      place.clipY = place.y;
      // The left half covers x 40 to 115. The red centre at 62.5 stays inside it and the green
      // centre at 167.5 falls outside.
      place.clipW = c.emptyClip ? 0 : place.w / 2;
      place.clipH = place.h;
    }
    const fs::path out = dir.file("sheet.pdf");
    ASSERT_TRUE(writeFormSheets(out, {formSheet{400, 400, {place}, {}}}));
    EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
    auto page = render::renderPage(out);
    ASSERT_TRUE(page) << page.error().message;
    // One pixel per point is what lets the placement's point values serve directly as pixel
    // coordinates below.
    ASSERT_EQ(page->width, 400);
    ASSERT_EQ(page->height, 400);

    const Fraction red = landing(kRedAt, c.rotation, c.mirrorX, c.mirrorY);
    const Fraction green = landing(kGreenAt, c.rotation, c.mirrorX, c.mirrorY);
    EXPECT_GT(shareAround(*page, place.x + red.x * place.w, place.y + red.y * place.h, kRed), 0.9);
    const double greenShare =
        shareAround(*page, place.x + green.x * place.w, place.y + green.y * place.h, kGreen);
    if (c.clipLeftHalf) {
      EXPECT_LT(greenShare, 0.05);
    } else {
      EXPECT_GT(greenShare, 0.9);
    }
    // The page's middle and everything outside the box stay white.
    EXPECT_GT(shareAround(*page, place.x + place.w / 2 + 10, place.y + place.h / 2, kWhite), 0.95);
    // The box starts at x 40 and y 50, so strips ending at 35 and 45 leave 5 pixels for edge
    // blending.
    EXPECT_GT(page->share(0, 0, 400, 45, kWhite), 0.99);
    EXPECT_GT(page->share(0, 0, 35, 400, kWhite), 0.99);
  }
}

// Checks sharing on two levels: one form for each source page however often it is placed, and one
// copy of a resource that several source pages reach.
TEST(SheetWriter, PagePlacedOnThreeSheetsIsStoredOnceWithItsResources) {
  FixtureDir dir;
  const fs::path src = dir.file("image.pdf");
  FixturePage page = fixtures::pageMM(100, 100);
  fixtures::FixtureImage image;
  image.name = "Im1";
  image.width = image.height = 64;
  // Noise does not compress: a second copy of the image would show in the file size.
  for (int i = 0; i < 64 * 64 * 3; ++i) image.rgb.push_back(static_cast<char>((i * 7919) % 251));
  page.images = {image};
  page.content = "q 100 0 0 100 20 20 cm /Im1 Do Q\n";
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {page, page}));
  const std::string before = fileBytes(src);

  auto place = [&](int pageNo, double x) {
    formPlace p;
    p.path = src.string();
    p.pageNo = pageNo;
    p.x = x;
    p.y = 10;
    p.w = 140;
    p.h = 140;
    return p;
  };
  const fs::path once = dir.file("once.pdf");
  // A single placement gives the size to measure against; the larger output may differ from it
  // only by what further sheets need.
  ASSERT_TRUE(writeFormSheets(once, {formSheet{600, 300, {place(1, 10)}, {}}}));
  const fs::path thrice = dir.file("thrice.pdf");
  // Page 1 twice on the first sheet, once on the second (pageNo 0 means 1), once on the third
  // through a path spelled differently.
  formPlace spelled = place(1, 10);
  // Both spellings reduce to the same path. The form count below is 1 only if the placer
  // recognises them as one source within this call.
  spelled.path = (dir.path() / "." / "sub" / ".." / "image.pdf").string();
  ASSERT_TRUE(writeFormSheets(
      thrice, {formSheet{600, 300, {place(1, 10), place(1, 300)}, {}},
               formSheet{600, 300, {place(0, 10)}, {}}, formSheet{600, 300, {spelled}, {}}}));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(thrice));

  QPDF pdf;
  pdf.processFile(thrice.c_str());
  EXPECT_EQ(pdf.getAllPages().size(), 3u);
  // Four placements on three sheets lead to this single form, because page number 0 is read as
  // page 1.
  EXPECT_EQ(countForms(pdf), 1);
  for (QPDFObjectHandle sheet : pdf.getAllPages()) {
    QPDFObjectHandle xobjects = sheet.getKey("/Resources").getKey("/XObject");
    ASSERT_TRUE(xobjects.isDictionary());
    // The first sheet places the page twice yet has one entry, since the writer collects resources
    // by form name.
    EXPECT_EQ(xobjects.getKeys(), std::set<std::string>{"/Nf1"});
  }
  const auto onceSize = fs::file_size(once);
  // The margin is for the two additional pages with their content streams and cross-reference
  // entries.
  EXPECT_LT(fs::file_size(thrice), onceSize + 2000) << "resources copied per sheet";
  EXPECT_EQ(fileBytes(src), before);

  // Two pages of the source: two forms, the image they share copied once.
  QPDF shared;
  shared.processFile(src.c_str());
  auto pages = shared.getAllPages();
  // The dictionary becomes an indirect object of page 2 first, and page 1 then takes that same
  // reference. After both steps the two pages name one object, so sharing can be observed when
  // they are copied.
  pages[1].replaceKey("/Resources", shared.makeIndirectObject(pages[0].getKey("/Resources")));
  pages[0].replaceKey("/Resources", pages[1].getKey("/Resources"));
  const fs::path sharedSrc = dir.file("shared.pdf");
  QPDFWriter writer(shared, sharedSrc.c_str());
  writer.write();
  const fs::path both = dir.file("both.pdf");
  formPlace first = place(1, 10);
  formPlace second = place(2, 300);
  first.path = second.path = sharedSrc.string();
  ASSERT_TRUE(writeFormSheets(both, {formSheet{600, 300, {first, second}, {}}}));
  QPDF bothPdf;
  bothPdf.processFile(both.c_str());
  // Forms belong to a source page, so two pages need two even though their resources are the same
  // object.
  EXPECT_EQ(countForms(bothPdf), 2);
  int images = 0;
  for (QPDFObjectHandle obj : bothPdf.getAllObjects()) {
    if (obj.isStream() && obj.getDict().getKey("/Subtype").isNameAndEquals("/Image")) ++images;
  }
  EXPECT_EQ(images, 1);
}

// What is copied from a source reaches the file as the source stored it: data under a filter
// other than Flate keeps it, plain data is compressed (past the write buffer's size too), names
// and strings that need escapes read back the same, and an annotation's link to its page names
// the sheet it landed on.
TEST(SheetWriter, CopiedObjectsKeepTheirDataNamesAndStrings) {
  FixtureDir dir;
  const fs::path src = dir.file("encoded.pdf");
  // Parentheses and the backslash have a meaning inside a PDF string, and the last two bytes are
  // not printable. Each must be escaped or written in hexadecimal to survive.
  const std::string title("a(b)\\c\xff\n", 8);
  // Makes 420000 pixels of three bytes, 1260000 bytes in all. The unusual width also identifies
  // this image when the output is searched.
  constexpr int kNoiseWidth = 700 * 600;  // one row
  std::string noise;
  uint32_t seed = 1;
  for (int i = 0; i < kNoiseWidth * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The top byte of the state is used because the low bits of such a generator repeat after
    // short periods, which would compress. The first state is 1103527590, giving byte 65. Unsigned
    // overflow simply wraps, so the data is the same on each run.
    noise += static_cast<char>(seed >> 24);
  }
  {
    QPDF pdf;
    pdf.emptyPDF();
    // A null filter name leaves the stream plain. The default width of 2 with one row of 8-bit RGB
    // calls for exactly six decoded bytes.
    auto image = [&](const std::string& data, const char* filter, int width = 2) {
      QPDFObjectHandle stream = pdf.newStream();
      stream.replaceStreamData(
          data, filter ? QPDFObjectHandle::newName(filter) : QPDFObjectHandle::newNull(),
          QPDFObjectHandle::newNull());
      stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      stream.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
      stream.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
      stream.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      stream.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      return stream;
    };
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // Twelve hexadecimal digits make two red pixels. With the closing mark the stored data is 13
    // bytes long, the size checked again in the output.
    xobjects.replaceKey("/Hex", image("FF0000FF0000>", "/ASCIIHexDecode"));
    // Two green pixels. The explicit length is needed because the data begins with a zero byte, at
    // which a plain C string would end. The space in the name must be written as #20 in a file.
    xobjects.replaceKey("/Im Raw", image(std::string("\0\xff\0\0\xff\0", 6), nullptr));
    // Over a megabyte even compressed, named but not drawn.
    xobjects.replaceKey("/Noise", image(noise, nullptr, kNoiseWidth));
    QPDFObjectHandle properties = QPDFObjectHandle::parse("<< /MC0 << >> >>");
    // The string sits in a property list that the content does not use, so it arrives only if the
    // resources are copied whole.
    properties.getKey("/MC0").replaceKey("/Title", QPDFObjectHandle::newString(title));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    resources.replaceKey("/Properties", properties);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle content = pdf.newStream();
    // Each image is stretched to 100 by 50: red fills the upper half and green the lower one.
    content.replaceStreamData("q 100 0 0 50 0 50 cm /Hex Do Q q 100 0 0 50 0 0 cm /Im#20Raw Do Q",
                              QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    page.replaceKey("/Contents", content);
    QPDFObjectHandle note = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] >>"));
    // Page and annotation now refer to each other. Copying has to map this link to the new sheet,
    // or it would lead to a copy of the source page.
    note.replaceKey("/P", page);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({note}));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf, src.c_str());
    // By default qpdf would decode and recompress the streams while writing, and the hexadecimal
    // and the plain image would lose the storage forms under test.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
  }
  formPlace place;
  place.path = src.string();
  place.w = place.h = 200;
  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(
      writeFormSheets(out, {formSheet{200, 200, {place}, {}}, formSheet{200, 200, {place}, {}}}));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));

  // Page index 1 is the second sheet, where the form is reused and not made anew.
  auto shown = render::renderPage(out, 1);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_GT(shown->share(10, 10, 190, 90, kRed), 0.95);
  EXPECT_GT(shown->share(10, 110, 190, 190, kGreen), 0.95);

  QPDF pdf;
  pdf.processFile(out.c_str());
  std::map<std::string, QPDFObjectHandle> images;
  int noiseCopies = 0;
  for (QPDFObjectHandle obj : pdf.getAllObjects()) {
    if (obj.isStream() && obj.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
      if (obj.getDict().getKey("/Width").getIntValue() == kNoiseWidth) {
        // Reads the data with its filter undone, so the comparison covers compression and
        // decompression of the full 1260000 bytes.
        auto data = obj.getStreamData();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                  noise);
        ++noiseCopies;
        continue;
      }
      // Keyed by filter, the two small images stay apart. Had both been stored under the same
      // filter, one would replace the other and the size check would fail.
      images[obj.getDict().getKey("/Filter").unparse()] = obj;
    }
  }
  EXPECT_EQ(noiseCopies, 1);
  ASSERT_EQ(images.size(), 2u);
  ASSERT_TRUE(images.contains("/ASCIIHexDecode"));
  // Raw data still 13 bytes long shows that the hexadecimal text was passed through without
  // decoding.
  EXPECT_EQ(images["/ASCIIHexDecode"].getRawStreamData()->getSize(), 13u);
  ASSERT_TRUE(images.contains("/FlateDecode"));
  auto green = images["/FlateDecode"].getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(green->getBuffer()), green->getSize()),
            std::string("\0\xff\0\0\xff\0", 6));

  for (QPDFObjectHandle sheet : pdf.getAllPages()) {
    QPDFObjectHandle form = sheet.getKey("/Resources").getKey("/XObject").getKey("/Nf1");
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    // qpdf gives the name with its escape resolved, so a space is expected here and not #20.
    EXPECT_TRUE(resources.getKey("/XObject").hasKey("/Im Raw"));
    EXPECT_EQ(resources.getKey("/Properties").getKey("/MC0").getKey("/Title").getStringValue(),
              title);
    QPDFObjectHandle annots = sheet.getKey("/Annots");
    ASSERT_TRUE(annots.isArray());
    ASSERT_EQ(annots.getArrayNItems(), 1);
    // Object numbers are compared because each sheet is a separate object; a link to the other
    // sheet would look just as valid otherwise.
    EXPECT_EQ(annots.getArrayItem(0).getKey("/P").getObjGen(), sheet.getObjGen());
  }
}

// Page content reaches the sheet whole however the source stores it: split over streams in a
// direct or an indirect array (with items that are no stream), under a filter only qpdf
// decodes, replaced by a later update of the file, or in a file whose cross-reference table
// qpdf has to rebuild.
TEST(SheetWriter, PageContentArrivesWholeHoweverTheSourceStoresIt) {
  FixtureDir dir;
  // Red on the left half, green on the right, split in the middle of an operation.
  const std::vector<std::string> parts{"1 0 0 rg 0 0 50 100 re f 0 1 0 rg 50 0", "50 100 re f"};
  enum class Store { directArray, indirectArray, hexFilter, updated, shifted };
  const auto hex = [](const std::string& text) {
    std::string out;
    // Going through unsigned char keeps a byte above 127 from being formatted as a negative
    // number. The digit 1, for example, becomes 31.
    for (unsigned char c : text) out += fmt::format("{:02X}", c);
    return out + ">";
  };
  // Builds the source with qpdf, then changes the written bytes for the two cases qpdf would not
  // produce itself: a later update and wrong offsets.
  const auto write = [&](const fs::path& path, Store store) {
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<QPDFObjectHandle> streams;
    // An update replaces this one blue stream with the parts.
    const std::vector<std::string> first =
        store == Store::updated ? std::vector<std::string>{"0 0 1 rg 0 0 100 100 re f"} : parts;
    for (const std::string& part : first) {
      QPDFObjectHandle stream = pdf.newStream();
      if (store == Store::hexFilter) {
        stream.replaceStreamData(hex(part), QPDFObjectHandle::newName("/ASCIIHexDecode"),
                                 QPDFObjectHandle::newNull());
      } else {
        stream.replaceStreamData(part, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      }
      streams.push_back(stream);
    }
    QPDFObjectHandle contents = QPDFObjectHandle::newArray(streams);
    if (store == Store::indirectArray) {
      // A number and a reference to a plain dictionary follow the real streams; the reader must
      // pass over both and still deliver the two parts.
      contents.appendItem(QPDFObjectHandle::newInteger(7));
      contents.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Not /AStream >>")));
      contents = pdf.makeIndirectObject(contents);
    }
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] /Resources << >> >>"));
    // The updated case names its stream directly, so replacing that one object later replaces the
    // entire page content.
    page.replaceKey("/Contents", store == Store::updated ? streams.front() : contents);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf, path.c_str());
    // Without object streams qpdf writes a classic cross-reference table and plain objects. The
    // update below adds another such table, and a rebuild can find the objects by scanning.
    writer.setObjectStreamMode(qpdf_o_disable);
    if (store == Store::hexFilter) writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    std::string bytes = fileBytes(path);
    // Ten bytes inserted after the header line push the rest of the file back, so the recorded
    // offsets are 10 too small.
    if (store == Store::shifted) bytes.insert(bytes.find('\n') + 1, "% shifted\n");
    if (store == Store::updated) {
      QPDF written;
      written.processFile(path.c_str());
      QPDFObjectHandle page = written.getAllPages().front();
      // The update reuses this object number. A reader that follows the newest table finds the red
      // and green content; one that uses the older table finds blue.
      const QPDFObjGen og = page.getKey("/Contents").getObjGen();
      // The last occurrence is the valid one. The word has nine letters and a line break, so the
      // offset's digits begin 10 bytes after its start.
      const size_t start = bytes.rfind("startxref");
      const std::string previous =
          bytes.substr(start + 10, bytes.find('\n', start + 10) - start - 10);
      const std::string joined = parts[0] + "\n" + parts[1];
      // Offsets are taken before the text they refer to is appended, since the table must give the
      // position of the object's first byte.
      const size_t at = bytes.size();
      bytes += fmt::format("{} 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                           og.getObj(), joined.size(), joined);
      const size_t xref = bytes.size();
      // Describes a single object. An entry must be 20 bytes long, hence the ten-digit offset and
      // the space before the line break. /Prev leads to the earlier table for the other objects,
      // and /Size stays the same because no new number is used.
      bytes +=
          fmt::format("xref\n{} 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root {} /Prev {} >>\n",
                      og.getObj(), at, written.getTrailer().getKey("/Size").getIntValue(),
                      written.getTrailer().getKey("/Root").unparse(), previous);
      bytes += fmt::format("startxref\n{}\n%%EOF\n", xref);
    }
    // Truncation matters: the edited bytes replace the file qpdf wrote and do not follow it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::pair<const char*, Store> cases[] = {
      {"direct array", Store::directArray}, {"indirect array", Store::indirectArray},
      {"hex filter", Store::hexFilter},     {"updated", Store::updated},
      {"shifted", Store::shifted},
  };
  for (const auto& [name, store] : cases) {
    SCOPED_TRACE(name);
    const fs::path src = dir.file(std::string(name) + ".pdf");
    write(src, store);
    formPlace place;
    place.path = src.string();
    place.w = place.h = 100;
    const fs::path out = dir.file("out.pdf");
    ASSERT_TRUE(writeFormSheets(out, {formSheet{100, 100, {place}, {}}}));
    EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
    auto shown = render::renderPage(out, 0);
    ASSERT_TRUE(shown) << shown.error().message;
    // A stream that went missing would leave green absent, and a cut operator would spoil its
    // rectangle. The windows stay 5 pixels from the sheet's edges and from the colour boundary.
    EXPECT_GT(shown->share(5, 5, 45, 95, kRed), 0.95);
    EXPECT_GT(shown->share(55, 5, 95, 95, kGreen), 0.95);
  }
}

// An n-up of many one-page extracts: sources past the first few are read through files that are
// reopened for each read, and their content must still arrive whole.
TEST(SheetWriter, ManySourcesKeepTheirContent) {
  FixtureDir dir;
  constexpr int kSources = 40;
  std::vector<formSheet> sheets;
  for (int i = 0; i < kSources; ++i) {
    FixturePage page = fixtures::pageMM(20, 20);
    page.content = i % 2 == 0 ? "1 0 0 rg 0 0 100 100 re f\n" : "0 1 0 rg 0 0 100 100 re f\n";
    const fs::path src = dir.file("src-" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(fixtures::writeFixturePdf(src, {page}));
    // Each even source opens a new sheet and the odd one after it joins that sheet. Index 0 is
    // even, so the list is not empty when its last element is used below.
    if (i % 2 == 0) sheets.push_back(formSheet{120, 60, {}, {}});
    formPlace place;
    place.path = src.string();
    // Even sources go to the left half at x 0, odd ones to the right half at x 60, matching the
    // colours chosen above.
    place.x = (i % 2) * 60;
    place.w = place.h = 60;
    sheets.back().places.push_back(place);
  }
  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(writeFormSheets(out, sheets));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
  // The first sheet holds sources 0 and 1, the last one, index 19, holds sources 38 and 39. This
  // covers sources read early and late in the call.
  for (int index : {0, kSources / 2 - 1}) {
    auto page = render::renderPage(out, index);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_GT(page->share(2, 2, 58, 58, kRed), 0.98) << index;
    EXPECT_GT(page->share(62, 2, 118, 58, kGreen), 0.98) << index;
  }
}

TEST(SheetWriter, AnnotationsAndLayersFollowThePlacedPage) {
  FixtureDir dir;
  const fs::path src = dir.file("marked.pdf");
  FixturePage page;
  page.mediaBox = Box{0, 0, 100, 100};
  // Red under a layer that starts hidden, green outside any layer.
  page.content = "/OC /MC0 BDC 1 0 0 rg 0 50 50 50 re f EMC 0 1 0 rg 50 0 50 50 re f\n";
  // The zero is an index into the layer list set up below, and the same index marks that layer as
  // off.
  page.layerProperties = {{"MC0", 0}};
  fixtures::FixtureAnnotation note;
  note.dict = "<< /Subtype /Square /Rect [20 30 60 50] /C [0 0 1] >>";
  page.annotations = {note};
  FixtureOptions options;
  options.layers = fixtures::FixtureLayers{};
  options.layers->layers = {{"Cut", ""}};
  options.layers->off = {0};
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {page}, options));

  formPlace plain;
  plain.path = src.string();
  plain.x = 10;
  plain.y = 20;
  plain.w = 200;
  plain.h = 200;
  formPlace mirrored = plain;
  mirrored.mirrorX = true;
  formPlace clipped = plain;
  clipped.hasClip = true;
  clipped.clipX = 10;
  clipped.clipY = 20;
  // The clip covers x 10 to 30 and y 20 to 40 from the top, while the annotation lands at x 50 to
  // 130 and y 120 to 160. They do not overlap, so clipping annotations would be noticed.
  clipped.clipW = 20;
  clipped.clipH = 20;
  const fs::path out = dir.file("sheets.pdf");
  ASSERT_TRUE(
      writeFormSheets(out, {formSheet{300, 300, {plain}, {}}, formSheet{300, 300, {mirrored}, {}},
                            formSheet{300, 300, {clipped}, {}}}));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));

  QPDF pdf;
  pdf.processFile(out.c_str());
  auto sheets = pdf.getAllPages();
  ASSERT_EQ(sheets.size(), 3u);
  // A sheet without an /Annots array gives an empty list, which is what the mirrored sheet is
  // expected to return.
  auto annotRects = [](QPDFObjectHandle sheet) {
    std::vector<std::vector<double>> rects;
    QPDFObjectHandle annots = sheet.getKey("/Annots");
    if (!annots.isArray()) return rects;
    for (QPDFObjectHandle a : annots.getArrayAsVector()) {
      std::vector<double> r;
      for (QPDFObjectHandle v : a.getKey("/Rect").getArrayAsVector())
        r.push_back(v.getNumericValue());
      rects.push_back(r);
    }
    return rects;
  };
  // Scaled by 2 into the box whose lower-left corner is (10, 300 - 20 - 200) in PDF space.
  const std::vector<std::vector<double>> expected{{50, 140, 130, 180}};
  // Compares within 0.01 pt because coordinates pass through rounded text. Counts are compared
  // first, so a surplus or missing annotation also fails.
  auto near = [](const std::vector<std::vector<double>>& a,
                 const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].size() != 4) return false;
      for (size_t k = 0; k < 4; ++k) {
        if (std::abs(a[i][k] - b[i][k]) > 0.01) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(near(annotRects(sheets[0]), expected));
  EXPECT_TRUE(annotRects(sheets[1]).empty()) << "a mirrored placement drops its annotations";
  EXPECT_TRUE(near(annotRects(sheets[2]), expected)) << "annotations are carried unclipped";

  QPDFObjectHandle config = pdf.getRoot().getKey("/OCProperties").getKey("/D");
  ASSERT_TRUE(config.isDictionary());
  QPDFObjectHandle off = config.getKey("/OFF");
  ASSERT_TRUE(off.isArray());
  // The page was placed three times, but its layer may be listed once only.
  ASSERT_EQ(off.getArrayNItems(), 1);
  EXPECT_EQ(off.getArrayItem(0).getKey("/Name").getUTF8Value(), "Cut");

  // The hidden layer stays hidden on the sheet; the rest of the page shows.
  auto shown = render::renderPage(out, 0);
  ASSERT_TRUE(shown) << shown.error().message;
  // The red square would cover x 10 to 110 and y 20 to 120 from the top. White there means that
  // the layer's content was kept hidden.
  EXPECT_GT(shown->share(20, 30, 100, 110, kWhite), 0.95);  // the layer's red square
  EXPECT_GT(shown->share(120, 130, 200, 210, kGreen), 0.95);
}

// Sources the writer must refuse with the message the callers fall back on, or read as the PDF
// rules say. The output is never touched on a refusal, and no source is ever changed.
TEST(SheetWriter, SourcePagesAreRefusedOrReadByThePdfRules) {
  FixtureDir dir;
  // Starts from an ordinary 100 mm square page and lets the case change one property, so a refusal
  // can be traced to that property.
  auto withPage = [](auto edit) {
    FixturePage page = fixtures::pageMM(100, 100);
    edit(page);
    return page;
  };
  struct Case {
    const char* name;
    FixturePage page;
    FixtureOptions options = {};
    int pageNo = 1;
    const char* error = nullptr;  // null: accepted
    // Callers use the kind to tell a page that cannot be drawn as a form from a wrong argument.
    // Only the page number beyond the last is expected to be the latter.
    ErrorKind kind = ErrorKind::declined;
  };
  const double w = fixtures::pageMM(100, 100).mediaBox.urx;
  // Several entries come in pairs around a tolerance: a crop box 1 pt inside is accepted and 1.5
  // pt is not, a user unit of 1.0005 passes and 2 does not. The form that draws itself must
  // neither stop the writer nor keep it in an endless descent.
  const Case cases[] = {
      {"own /Rotate 90", withPage([](FixturePage& p) { p.rotate = 90; }), {}, 1, "회전된 페이지"},
      {"inherited /Rotate 90", fixtures::pageMM(100, 100),
       FixtureOptions{.pagesNodes = {fixtures::FixturePagesNode{.rotate = 90}}}, 1,
       "회전된 페이지"},
      {"/Rotate 45 reads as upright", withPage([](FixturePage& p) { p.rotate = 45; })},
      {"crop box 1 pt inside", withPage([w](FixturePage& p) {
         p.cropBox = Box{1, 1, w - 1, w - 1};
       })},
      {"crop box 1.5 pt inside",
       withPage([w](FixturePage& p) {
         p.cropBox = Box{1.5, 0, w, w};
       }),
       {},
       1,
       "CropBox"},
      {"crop box reaching past the media box shows the media box", withPage([w](FixturePage& p) {
         p.cropBox = Box{-20, -20, w + 20, w + 20};
       })},
      {"crop box wholly outside the media box shows the media box", withPage([w](FixturePage& p) {
         p.cropBox = Box{w + 10, w + 10, w + 90, w + 90};
       })},
      {"/UserUnit 1.0005", withPage([](FixturePage& p) { p.userUnit = 1.0005; })},
      {"/UserUnit 2", withPage([](FixturePage& p) { p.userUnit = 2; }), {}, 1, "UserUnit"},
      {"inherited /UserUnit 2", fixtures::pageMM(100, 100),
       FixtureOptions{.pagesNodes = {fixtures::FixturePagesNode{.userUnit = 2}}}, 1, "UserUnit"},
      {"zero-area media box",
       withPage([](FixturePage& p) {
         p.mediaBox = Box{0, 0, 0, 100};
       }),
       {},
       1,
       "페이지 크기가 없습니다"},
      {"page beyond the last",
       fixtures::pageMM(100, 100),
       {},
       2,
       "페이지 번호가 없습니다",
       ErrorKind::invalidArgument},
      {"nested form drawing itself", withPage([](FixturePage& p) {
         p.forms = {
             fixtures::FixtureForm{"Fm1", "0 0 1 rg 0 0 10 10 re f /Fm1 Do", {0, 0, 100, 100}}};
         p.content = "/Fm1 Do\n";
       })},
      {"a 14400 pt page", withPage([](FixturePage& p) {
         p.mediaBox = Box{0, 0, 14400, 14400};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = dir.file("src.pdf");
    ASSERT_TRUE(fixtures::writeFixturePdf(src, {c.page}, c.options));
    const std::string sourceBytes = fileBytes(src);
    const fs::path out = dir.file("out.pdf");
    { std::ofstream(out) << "previous"; }
    formPlace place;
    place.path = src.string();
    place.pageNo = c.pageNo;
    place.x = place.y = 10;
    place.w = place.h = 200;
    auto written = writeFormSheets(out, {formSheet{300, 300, {place}, {}}});
    if (c.error != nullptr) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind, c.kind);
      EXPECT_EQ(written.error().message, c.error);
      // The placer refuses a page after writing has begun. The old content survives because that
      // writing goes to a file beside the output, which replaces it only on success.
      EXPECT_EQ(fileBytes(out), "previous");
    } else {
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
      auto rendered = render::renderPage(out);
      // Rendering after acceptance shows that the result can be drawn as well as parsed; the
      // colours do not matter here.
      EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().message);
    }
    EXPECT_EQ(fileBytes(src), sourceBytes);
  }
}

TEST(SheetWriter, InputErrorsLeaveTheOutputAlone) {
  FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {fixtures::pageMM(50, 50)}));
  const fs::path notPdf = dir.file("not.pdf");
  { std::ofstream(notPdf) << "plain text"; }
  formPlace place;
  place.path = src.string();
  place.w = place.h = 100;
  // Each bad value is set on a copy of a valid placement, so nothing else can be the cause of the
  // error.
  formPlace nanPlace = place;
  nanPlace.x = std::numeric_limits<double>::quiet_NaN();
  formPlace broken = place;
  broken.path = notPdf.string();
  vectorMark nanMark;
  // Infinity is used here and a NaN in the placement, so both kinds of non-finite number are
  // covered.
  nanMark.w = std::numeric_limits<double>::infinity();
  const auto nanMarks = std::make_shared<const std::vector<vectorMark>>(1, nanMark);
  struct Case {
    const char* name;
    std::vector<formSheet> sheets;
    const char* error;  // null: any message
  };
  // The fourth case puts a valid sheet before one of zero height, which shows that sizes of later
  // sheets are checked before the first is drawn. The last case passes validation and fails on
  // reading, where the wording comes from the PDF library, so no exact text is expected.
  const Case cases[] = {
      {"no sheets", {}, "배치할 페이지가 없습니다"},
      {"a side under 1 pt", {formSheet{0.5, 100, {}, {}}}, "용지 크기가 올바르지 않습니다"},
      {"a side over 14400 pt", {formSheet{14401, 100, {}, {}}}, "용지 크기가 올바르지 않습니다"},
      {"checked before anything is written",
       {formSheet{100, 100, {place}, {}}, formSheet{100, 0, {}, {}}},
       "용지 크기가 올바르지 않습니다"},
      {"a position that is not a number",
       {formSheet{100, 100, {nanPlace}, {}}},
       "배치 값이 올바르지 않습니다"},
      {"a shared mark that is not a number",
       {formSheet{100, 100, {place}, {}, nanMarks}},
       "배치 값이 올바르지 않습니다"},
      {"a source that is no PDF", {formSheet{100, 100, {broken}, {}}}, nullptr},
  };
  const fs::path out = dir.file("out.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(out) << "previous"; }
    auto written = writeFormSheets(out, c.sheets);
    ASSERT_FALSE(written);
    if (c.error != nullptr) {
      EXPECT_EQ(written.error().message, c.error);
    }
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_EQ(fileBytes(out), "previous");
  }
  // The largest allowed side is fine.
  ASSERT_TRUE(writeFormSheets(out, {formSheet{14400, 100, {place}, {}}}));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
}

// Replaced through a file beside it, or written into a file its caller reserved private, the
// output ends readable by all as results are, and nothing is left beside it. A reserved write
// reads its source from the parse it is given, not from the file that parse names.
TEST(SheetWriter, TheOutputIsAResultFileReplacedOrWrittenInItsReservedPlace) {
  FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  FixturePage page = fixtures::pageMM(50, 50);
  page.content = "1 0 0 rg 0 0 1000 1000 re f\n";
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {page}));
  // No file of this name is made in the test. Opening it would fail, so success in the reserved
  // run depends on the parse supplied under this name.
  const std::string adoptedPath = (dir.path() / "parsed-only.pdf").string();

  for (const bool reserved : {false, true}) {
    SCOPED_TRACE(reserved ? "reserved" : "replaced");
    formPlace place;
    place.path = reserved ? adoptedPath : src.string();
    place.w = place.h = 100;
    const std::vector<formSheet> sheets = {formSheet{100, 100, {place}, {}}};
    const fs::path out = dir.file(reserved ? "reserved.pdf" : "replaced.pdf");
    { std::ofstream(out) << (reserved ? "" : "previous"); }
    // Both runs start with access for the owner alone, so the wider mode found afterwards must
    // have been set by the writer.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
    Status written;
    if (reserved) {
      auto parsed = std::make_unique<QPDF>();
      parsed->processFile(src.c_str());
      std::vector<formSourceDocument> documents;
      // Ownership of the parse moves into the list and from there to the placer; the test must not
      // use it afterwards. The path has to match the one in the placement.
      documents.push_back({adoptedPath, std::move(parsed)});
      written = writeFormSheetsFrom(out, sheets, std::move(documents));
    } else {
      written = writeFormSheets(out, sheets);
    }
    ASSERT_TRUE(written) << written.error().message;
    // Expects reading and writing for the owner and reading for the others, with no further
    // permission bits.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_TRUE(fixtures::checkWithQpdfTool(out));
    auto drawn = render::renderPage(out, 0);
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_GT(drawn->share(5, 5, 95, 95, kRed), 0.98);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no defined order, so the names are sorted before comparing. A leftover
  // temporary file would appear as an additional name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"replaced.pdf", "reserved.pdf", "src.pdf"}));
}

TEST(SheetWriter, EmptySheetsStayBlankMarksAreDrawnAndProgressCountsSheetsWithContent) {
  FixtureDir dir;
  const fs::path src = dir.file("src.pdf");
  FixturePage page = fixtures::pageMM(50, 50);
  // The fill is far larger than the 50 mm page, so a form that failed to clip to its own page
  // would spill over the sheet.
  page.content = "1 0 0 rg 0 0 1000 1000 re f\n";
  ASSERT_TRUE(fixtures::writeFixturePdf(src, {page}));

  formPlace skippedNoPath;
  // A size without a path, and below a path without a width: either one alone must be enough to
  // skip a placement.
  skippedNoPath.w = skippedNoPath.h = 50;
  formPlace skippedNoSize;
  skippedNoSize.path = src.string();
  skippedNoSize.w = 0;
  skippedNoSize.h = 50;
  formPlace real;
  real.path = src.string();
  real.x = real.y = 100;
  real.w = real.h = 50;
  vectorMark line;
  line.x = 10;
  line.y = 20;
  // For a line, w and h hold the end point and not an extent, so it runs level from (10, 20) to
  // (110, 20).
  line.w = 110;
  line.h = 20;
  line.width = -1;  // reads as 0.4
  vectorMark frame;
  frame.rect = true;
  frame.x = 200;
  frame.y = 300;
  frame.w = 100;
  frame.h = 50;
  frame.width = 4;

  // The frame comes from a list two sheets share; the last sheet draws nothing else.
  const auto shared = std::make_shared<const std::vector<vectorMark>>(1, frame);

  std::vector<std::pair<int, int>> calls;
  const fs::path out = dir.file("out.pdf");
  ASSERT_TRUE(writeFormSheetsProgress(
      out,
      {formSheet{400, 500, {skippedNoPath, skippedNoSize}, {}}, formSheet{400, 500, {real}, {}},
       formSheet{350, 500, {}, {line}, shared}, formSheet{350, 500, {}, {}, shared}},
      [&](int done, int total) { calls.emplace_back(done, total); }));
  // The first sheet has only skipped placements and gets no call, yet it keeps its number: reports
  // start at 2 of 4. The last sheet counts although its marks come from the shared list alone.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 4}, {3, 4}, {4, 4}}));
  EXPECT_TRUE(fixtures::checkWithQpdfTool(out));

  auto blank = render::renderPage(out, 0);
  ASSERT_TRUE(blank);
  EXPECT_GT(blank->share(0, 0, 400, 500, kWhite), 0.999);
  auto placed = render::renderPage(out, 1);
  ASSERT_TRUE(placed);
  // The placement covers 100 to 150 on both axes; the window is drawn in by 2 pixels.
  EXPECT_GT(placed->share(102, 102, 148, 148, kRed), 0.98);  // the page, clipped to its box
  EXPECT_GT(placed->share(152, 100, 400, 500, kWhite), 0.99);

  auto marks = render::renderPage(out, 2, 144);
  ASSERT_TRUE(marks);
  ASSERT_EQ(marks->width, 700);
  // Captures the rendered page by reference, so after the reassignment further down it counts on
  // the last sheet. A red value below 200 also accepts the grey of a thin, blended line.
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (marks->at(x, y).r < 200) ++n;
      }
    }
    return n;
  };
  // The line runs 20 pt below the top from x 10 to 110 pt (pixels at 2 per pt).
  EXPECT_GT(dark(30, 38, 210, 42), 150);
  EXPECT_EQ(dark(30, 46, 210, 60), 0);
  // The frame's left edge at x 200 pt, 4 pt wide, from y 300 to 350 pt.
  EXPECT_GT(dark(396, 610, 404, 690), 500);
  EXPECT_EQ(dark(420, 620, 580, 680), 0);  // inside the frame

  auto sharedOnly = render::renderPage(out, 3, 144);
  ASSERT_TRUE(sharedOnly);
  marks = std::move(sharedOnly);
  EXPECT_GT(dark(396, 610, 404, 690), 500);
  // Drawing a shared list must not carry over the marks that belonged to the sheet before it.
  EXPECT_EQ(dark(30, 38, 210, 42), 0);  // the line was the other sheet's own
}

}  // namespace
}  // namespace tarvex::pageimport
