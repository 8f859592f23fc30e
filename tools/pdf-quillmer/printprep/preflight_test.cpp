/*
 * Builds small PDFs object by object with qpdf, runs the print inspection on them and compares the
 * findings, pages and texts it reports. Most situations are rows of one table: each row writes its
 * files into a fixture folder and returns the items, labels and options to inspect, and a common
 * loop checks the result. Separate tests cover reuse of an opened file, empty and blank input, and
 * the JSON form. The last two call the operator scan and the resolution formula directly, without
 * a document.
 */
#include "printprep/preflight.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "printprep/preflight_scan.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Generous on purpose of the slowest rows, which decode hundreds of megabytes; it is there to
// catch a hang, not to measure speed.
constexpr auto kPerInspection = std::chrono::seconds(120);

std::string flate(std::string_view data) {
  Pl_Buffer out("packed");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // The buffer can be taken only after finish(), which also flushes the tail of the compressed
  // data.
  deflate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Zeros through Flate without holding them: a poster-sized image in a small stream.
std::string flateZeros(uint64_t count) {
  Pl_Buffer out("packed");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  // One block of 1 MiB is written again and again, so memory use stays at the block plus the small
  // packed result.
  const std::string chunk(1 << 20, '\0');
  for (uint64_t left = count; left > 0;) {
    // The last round writes just the remainder, so the decoded length is exactly `count`.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    deflate.write(reinterpret_cast<const unsigned char*>(chunk.data()), n);
    left -= n;
  }
  deflate.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string jpeg(int width, int height) {
  Pl_Buffer out("jpeg");
  Pl_DCT dct("dct", &out, width, height, 3, JCS_RGB);
  // Three bytes per pixel, to match the component count given to the encoder; a different length
  // would not fill its rows.
  std::string rgb(static_cast<size_t>(width) * height * 3, '\x80');
  dct.write(reinterpret_cast<const unsigned char*>(rgb.data()), rgb.size());
  dct.finish();
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A document built object by object. PDF texts name earlier objects as "@name".
class Doc {
 public:
  // The document must exist before the other methods can make objects in it.
  Doc() { pdf_.emptyPDF(); }

  Doc& object(const std::string& name, const std::string& text) {
    // The text is parsed before the name is stored, so an object cannot refer to itself this way,
    // and a name not yet defined makes at() throw.
    named_[name] = pdf_.makeIndirectObject(parse(text));
    return *this;
  }
  Doc& stream(const std::string& name, const std::string& dict, const std::string& data,
              const std::string& filter = "") {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_);
    // The dictionary goes in first: replacing it after the data would drop the /Filter that
    // replaceStreamData sets.
    s.replaceDict(parse(dict));
    // The data is stored as given and the filter is only declared, not applied. A row can
    // therefore pass packed bytes, truncated bytes or plain garbage.
    s.replaceStreamData(data, filter.empty() ? QPDFObjectHandle::newNull() : parse(filter),
                        QPDFObjectHandle::newNull());
    named_[name] = s;
    return *this;
  }
  // A form whose resources are `resources` (none when empty).
  Doc& form(const std::string& name, const std::string& content, const std::string& resources,
            const std::string& extra = "") {
    return stream(name,
                  "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] " +
                      (resources.empty() ? "" : "/Resources " + resources) + " " + extra + " >>",
                  content);
  }
  // One zero byte per pixel agrees with the declared 8-bit gray, so the image decodes to exactly
  // its declared size and counts as sound.
  Doc& image(const std::string& name, int width, int height, const std::string& extra = "") {
    return stream(name,
                  fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} "
                              "/ColorSpace /DeviceGray /BitsPerComponent 8 {} >>",
                              width, height, extra),
                  flate(std::string(static_cast<size_t>(width) * height, '\0')), "/FlateDecode");
  }
  // The default box is A4 in points. `extra` replaces it entirely, so a row that passes another
  // entry must repeat the /MediaBox, and an empty string gives a page without one.
  Doc& page(const std::string& content, const std::string& resources = "<< >>",
            const std::string& extra = "/MediaBox [0 0 595.276 841.89]") {
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf_, content);
    QPDFObjectHandle page = pdf_.makeIndirectObject(parse(
        "<< /Type /Page " + extra + (resources.empty() ? "" : " /Resources " + resources) + " >>"));
    page.replaceKey("/Contents", contents);
    // False appends at the end, so page numbers follow the order of the calls.
    pdf_.addPage(page, false);
    return *this;
  }
  QPDFObjectHandle& operator[](const std::string& name) { return named_.at(name); }
  QPDF& pdf() { return pdf_; }

  fs::path write(const testing::FixtureDir& dir, const std::string& file) {
    const fs::path path = dir.file(file);
    QPDFWriter writer(pdf_, path.c_str());
    // Streams are kept byte for byte. Otherwise the writer could recompress them, and the damaged
    // ones would not reach the inspection as the row made them.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    return path;
  }
  std::string bytes() {
    QPDFWriter writer(pdf_);
    writer.setOutputMemory();
    // Preserved for the same reason as in write().
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  }

 private:
  // Turns each "@name" into an indirect reference before qpdf parses the text: with F stored as
  // object 5, "/F1 @F >>" becomes "/F1 5 0 R >>". A name runs over letters and digits and ends at
  // any other character.
  QPDFObjectHandle parse(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '@') {
        out += text[i];
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
      const QPDFObjGen og = named_.at(text.substr(i + 1, end - i - 1)).getObjGen();
      out += fmt::format("{} {} R", og.getObj(), og.getGen());
      // Steps back one, because the loop's own increment then lands on the first character after
      // the name.
      i = end - 1;
    }
    // The document is passed along so that the references resolve to its objects.
    return QPDFObjectHandle::parse(&pdf_, out);
  }

  // Declared before the map, so it is destroyed after the handles that point into it.
  QPDF pdf_;
  std::map<std::string, QPDFObjectHandle> named_;
};

// It has no font descriptor, hence no embedded font program.
constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
constexpr const char* kOverprint = "<< /Type /ExtGState /OP true >>";

// Page numbers count from 1.
PageItem itemOf(const fs::path& path, int pageNo) {
  PageItem item;
  item.filePath = path.string();
  item.pageNo = pageNo;
  return item;
}

std::vector<PageItem> allPages(const fs::path& path, int count) {
  std::vector<PageItem> items;
  for (int i = 1; i <= count; ++i) items.push_back(itemOf(path, i));
  return items;
}

// "code 1,2" per finding, in report order.
std::vector<std::string> summary(const PrintPrepReport& report) {
  std::vector<std::string> out;
  for (const PrintPrepFinding& f : report.findings) {
    std::string pages;
    // Example: code "mixed-orientation" on pages 1 and 2 gives "mixed-orientation 1,2". The order
    // is kept, so comparing summaries also checks the sorting by level.
    for (int64_t p : f.pages) pages += (pages.empty() ? "" : ",") + std::to_string(p);
    out.push_back(f.code + " " + pages);
  }
  return out;
}

// The pointer goes into the report's own vector, so the report must outlive it. Null when the code
// was not found.
const PrintPrepFinding* findingOf(const PrintPrepReport& report, std::string_view code) {
  for (const PrintPrepFinding& f : report.findings) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

PrintPrepReport inspectBounded(const std::vector<PageItem>& items,
                               const std::vector<int64_t>& labels = {},
                               const PrepInspectOptions& options = {}) {
  // Runs on its own thread so that the wait can time out. Capturing by reference works because
  // this function does not return before the task has ended.
  auto run =
      std::async(std::launch::async, [&] { return inspectPrintPrep(items, labels, options); });
  if (run.wait_for(kPerInspection) != std::future_status::ready) {
    ADD_FAILURE() << "the inspection hung";
    // Returning would not help: the future's destructor waits for the task, so a hung inspection
    // would block the test run here.
    std::abort();
  }
  return run.get();
}

// Rows usually give only the items; labels then stay empty and options keep their defaults.
struct Inspection {
  std::vector<PageItem> items;
  std::vector<int64_t> labels;
  PrepInspectOptions options;
};

// `findings` must match the whole summary, in order, so an unexpected finding fails the row too.
// `texts` is for the wording and may be empty.
struct Case {
  std::string_view name;
  std::function<Inspection(const testing::FixtureDir&)> make;
  std::vector<std::string> findings;
  // Texts the message or a finding's detail must hold: "message" or a code, then the text.
  std::vector<std::pair<std::string, std::string>> texts;
};

TEST(Preflight, GeneratedFilesGiveTheirFindings) {
  // In a PDF name "#20" is a space, so the ink is expected in the detail with plain spaces. The
  // mixture is expected under its resource name, CS1.
  const std::string pantone =
      "<< /CS0 [/Separation /PANTONE#20185#20C /DeviceCMYK << /FunctionType 2 /C0 [0 0 0 0] "
      "/C1 [0 0.9 0.8 0] /N 1 >>] /CS1 [/DeviceN [/Cyan /Gold] /DeviceCMYK null] >>";
  const std::vector<Case> cases = {
      {"three A4 pages and one landscape",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         for (int i = 0; i < 3; ++i) doc.page("");
         // 842 x 595 pt is A4 lying on its side. Only this page is listed for its size, but all
         // four for orientation, since both kinds take part in the mix.
         doc.page("", "<< >>", "/MediaBox [0 0 842 595]");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 4)};
       },
       {"mixed-size 4", "mixed-orientation 1,2,3,4"},
       {{"message", "사전 검사: 주의 2"}}},
      {"sizes within half a millimetre",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         // This is 210 x 297 mm. The next page is 0.4 mm wider and 0.3 mm higher, both under the
         // tolerance of 0.5 mm.
         doc.page("", "<< >>", "/MediaBox [0 0 595.276 841.89]");
         doc.page("", "<< >>", "/MediaBox [0 0 596.41 842.74]");  // 210.4 x 297.3 mm
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2)};
       },
       {"ok 1,2"},
       {{"message", std::string(kFindOk.detail)}}},
      {"a page turned by /Rotate is landscape",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         // The box is the same as on the first page; only the turn makes it print as 297 x 210 mm.
         doc.page("", "<< >>", "/MediaBox [0 0 595.276 841.89] /Rotate 90");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2)};
       },
       {"mixed-size 2", "mixed-orientation 1,2"},
       {}},
      {"an unembedded font on two pages",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.object("F", kHelvetica);
         // The bytes are no real font. The row expects no finding for it, so the presence of a
         // font file is what counts.
         doc.stream("Prog", "<< >>", std::string(200, 'x'));
         doc.object("Emb",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Nanum /FontDescriptor "
                    "<< /Type /FontDescriptor /FontName /ABCDEF+Nanum /FontFile2 @Prog >> >>");
         doc.page("BT /F1 12 Tf (a) Tj ET", "<< /Font << /F1 @F >> >>");
         // Helvetica is listed in the resources here but never selected with Tf, so page 2 must
         // stay out of the finding.
         doc.page("BT /F2 12 Tf (a) Tj ET", "<< /Font << /F2 @Emb /F1 @F >> >>");
         doc.page("BT /F1 9.5 Tf (b) Tj ET", "<< /Font << /F1 @F >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 3)};
       },
       {"font-missing 1,3"},
       {{"font-missing", std::string(kFindFontMissing.detail) + " Helvetica"}}},
      {"an overprint state used, and one only present",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("/GS1 gs 0 0 10 10 re f",
                  fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         // The same state as on page 1, but no gs selects it: presence alone is not reported.
         doc.page("0 0 10 10 re f", fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2)};
       },
       {"overprint 1"},
       {{"message", "사전 검사: 참고 1"}}},
      {"a spot ink and an ink mixture",
       [&](const testing::FixtureDir& dir) {
         Doc doc;
         // Page 1 selects its space for filling with cs, page 2 for stroking with CS, so both
         // operators are covered.
         doc.page("/CS0 cs 1 scn 0 0 9 9 re f", "<< /ColorSpace " + pantone + " >>");
         doc.page("/CS1 CS 1 1 SCN 0 0 9 9 re S", "<< /ColorSpace " + pantone + " >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2)};
       },
       {"spot 1", "spot-devicen 2"},
       {{"spot", std::string(kFindSpot.detail) + " PANTONE 185 C"},
        {"spot-devicen", std::string(kFindSpotDeviceN.detail) + " CS1"}}},
      {"an image at 144 dpi, 180 dpi and under half a point",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.image("Im", 1000, 1000);
         // 1000 pixels over 500 pt are 144 dpi, below the limit of 150. The next page reaches 180,
         // and the side of 0.4 pt on the third is too small to be measured.
         doc.page("q 500 0 0 500 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 @Im >> >>");
         doc.page("q 400 0 0 400 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 @Im >> >>");
         doc.page("q 0.4 0 0 0.4 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 @Im >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 3)};
       },
       {"low-dpi 1"},
       {{"low-dpi", "Im1 약 144dpi."}}},
      {"a form that draws itself",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.object("GS", kOverprint);
         doc.form("Fm", "/GS1 gs /Fm1 Do", "<< /ExtGState << /GS1 @GS >> >>");
         // The form is put into its own resources afterwards, because its name does not exist
         // while its text is being parsed. The inspection must end in spite of the loop.
         doc["Fm"]
             .getDict()
             .getKey("/Resources")
             .replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", doc["Fm"]}}));
         doc.page("/Fm1 Do", "<< /XObject << /Fm1 @Fm >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"overprint 1"},
       {}},
      {"forms seven deep: the seventh is not read",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.object("F", kHelvetica);
         doc.form("F7", "BT /F1 12 Tf (x) Tj ET", "<< /Font << /F1 @F >> >>");
         // Built from the innermost form outwards, since each text refers to the next form by
         // name. The page draws F1, which puts the font at the seventh level.
         for (int i = 6; i >= 1; --i) {
           doc.form("F" + std::to_string(i), "/Next Do",
                    "<< /XObject << /Next @F" + std::to_string(i + 1) + " >> >>");
         }
         doc.page("/Fm Do", "<< /XObject << /Fm @F1 >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"ok 1"},
       {}},
      {"forms six deep: the sixth is read",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.object("F", kHelvetica);
         doc.form("F6", "BT /F1 12 Tf (x) Tj ET", "<< /Font << /F1 @F >> >>");
         // One level fewer than in the row before: the font now sits in the sixth form and must be
         // found. Together the two rows fix the depth limit from both sides.
         for (int i = 5; i >= 1; --i) {
           doc.form("F" + std::to_string(i), "/Next Do",
                    "<< /XObject << /Next @F" + std::to_string(i + 1) + " >> >>");
         }
         doc.page("/Fm Do", "<< /XObject << /Fm @F1 >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"font-missing 1"},
       {}},
      {"labels sent with the items",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         doc.page("/GS1 gs", fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         // The second item carries the label 9, so the finding names 9 and not its position.
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2), {5, 9}};
       },
       {"overprint 9"},
       {}},
      {"labels of another length are ignored",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         doc.page("/GS1 gs", fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         // Three labels for two items cannot be matched up, so the positions are expected instead.
         return Inspection{allPages(doc.write(dir, "a.pdf"), 2), {5, 9, 11}};
       },
       {"overprint 2"},
       {}},
      {"an unreadable second page",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         // One readable page is enough for success. The missing file shows up in the message,
         // while the "ok" finding still lists both items.
         return Inspection{{itemOf(doc.write(dir, "a.pdf"), 1), itemOf(dir.file("gone.pdf"), 1)}};
       },
       {"ok 1,2"},
       {{"message", "2페이지를 읽지 못했습니다. " + std::string(kFindOk.detail)}}},
      {"no box, unreadable content, a broken form and images",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.stream("BadForm", "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>", "not flate",
                    "/FlateDecode");
         // The data opens with the JPEG start marker, so the failure comes from decoding and not
         // from a wrong signature.
         doc.stream("BadJpeg",
                    "<< /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 >>",
                    "\xff\xd8\xff\xe0 garbage", "/DCTDecode");
         doc.stream("GoodJpeg",
                    "<< /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 >>",
                    jpeg(600, 400), "/DCTDecode");
         // Without any box the page gives the "page-read" warning. It is found first but listed
         // last, since both dangers go ahead of it.
         doc.page("", "<< >>", "");
         // The form and the first image share one code, so their details end up in a single
         // finding, in drawing order. The sound JPEG must add nothing.
         doc.page("/Fm1 Do /Im1 Do 72 0 0 72 0 0 cm /Im2 Do",
                  "<< /XObject << /Fm1 @BadForm /Im1 @BadJpeg /Im2 @GoodJpeg >> >>");
         doc.page("");
         // page() stores its content unfiltered, so the broken stream is put in place afterwards.
         QPDFObjectHandle third = doc.pdf().getAllPages().back();
         third.getKey("/Contents")
             .replaceStreamData("bad", QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
         return Inspection{allPages(doc.write(dir, "a.pdf"), 3)};
       },
       {"stream-broken 2", "content-read 3", "page-read 1"},
       {{"stream-broken", "폼 내용을 열지 못했습니다. Im1 이미지를 열지 못했습니다."},
        {"message", "사전 검사: 위험 2, 주의 1"}}},
      {"files that cannot be read, pages past the end, an empty path",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         const fs::path good = doc.write(dir, "a.pdf");
         // The temporary stream closes at the end of the statement, so the text is on disk before
         // the inspection opens the file.
         std::ofstream(dir.file("text.pdf")) << "just some text";
         std::ofstream(dir.file("damaged.pdf")) << "%PDF-1.7\n1 0 obj << /Type /Cat";
         std::vector<testing::FixturePage> pages{testing::pageMM(210, 297)};
         testing::FixtureOptions encrypted;
         encrypted.userPassword = "secret";
         EXPECT_TRUE(testing::writeFixturePdf(dir.file("locked.pdf"), pages, encrypted));
         PageItem noPath;
         // The order sets the numbers in the message. Item 4 asks for page 7 of a one-page file
         // and gets a sentence of its own, and item 6 is the one readable page that makes the
         // inspection a success.
         return Inspection{{itemOf(dir.file("text.pdf"), 1), itemOf(dir.file("damaged.pdf"), 1),
                            itemOf(dir.file("locked.pdf"), 1), itemOf(good, 7), noPath,
                            itemOf(good, 1)}};
       },
       {"ok 1,2,3,4,5,6"},
       {{"message",
         "1페이지를 읽지 못했습니다. 2페이지를 읽지 못했습니다. 3페이지를 읽지 못했습니다. "
         "4페이지가 없습니다. 5페이지를 읽지 못했습니다. " +
             std::string(kFindOk.detail)}}},
      {"a bomb and a matrix out of range find nothing",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         // 256 MiB of zeros behind a 64 x 64 image.
         doc.stream("Bomb",
                    "<< /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 >>",
                    flateZeros(uint64_t{256} << 20), "/FlateDecode");
         doc.image("Im", 10, 10);
         // A 1 with 300 zeros still fits a double, but the product of the two scalings does not.
         // The matrix becomes infinite and the resolution 0, which is not reported.
         const std::string huge = "1" + std::string(300, '0');
         doc.page(fmt::format("/Im1 Do q {0} 0 0 {0} 0 0 cm {0} 0 0 {0} 0 0 cm /Im2 Do Q", huge),
                  "<< /XObject << /Im1 @Bomb /Im2 @Im >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"ok 1"},
       {}},
      // As the page will print.
      {"an entry turned a quarter",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         doc.page("");
         auto items = allPages(doc.write(dir, "a.pdf"), 2);
         // The turn is set on the item and not in the file, so it must be taken into account on
         // top of the page's own box.
         items[1].rotation = 90;
         return Inspection{items};
       },
       {"mixed-size 2", "mixed-orientation 1,2"},
       {}},
      {"an entry cropped and scaled to the first page's size",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.page("");
         doc.page("", "<< >>", "/MediaBox [0 0 1190.55 1683.78]");  // A2
         auto items = allPages(doc.write(dir, "a.pdf"), 2);
         // Half the width and half the height are cut away: 1190.55 x 1683.78 pt becomes 595.275 x
         // 841.89 pt, the size of the first page.
         items[1].cropRight = 0.5;
         items[1].cropTop = 0.5;
         return Inspection{items};
       },
       {"ok 1,2"},
       {}},
      {"an inline logo beside white overprint",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         // Two pixels of 8-bit gray are exactly two data bytes. The gs after EI must still be
         // seen.
         doc.page(
             "q 20 0 0 20 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\xff\n"
             "EI Q "
             "/GS1 gs 1 g 0 0 50 50 re f"s,
             fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"overprint 1"},
       {}},
      {"an image in a scaled form is measured on the page",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         doc.image("Im", 1000, 1000);
         // 400 pt inside the form (180 dpi there), the form drawn twice as large: 90 dpi.
         doc.form("Fm", "q 400 0 0 400 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 @Im >> >>",
                  "/Matrix [2 0 0 2 0 0]");
         doc.image("Im2", 1000, 1000);
         // 2000 pt inside (36 dpi there), the form drawn an eighth as large: 288 dpi.
         doc.form("Small", "q 2000 0 0 2000 0 0 cm /Im2 Do Q", "<< /XObject << /Im2 @Im2 >> >>");
         // The scales 10 and 0.1 cancel out, so Im1 is 400 * 2 = 800 pt wide, or 90 dpi. Keeping
         // only the last cm would give 80 pt and 900 dpi, and the finding would be missed.
         doc.page(
             "q 10 0 0 10 0 0 cm 0.1 0 0 0.1 0 0 cm /Fm1 Do Q q 0.125 0 0 0.125 0 0 cm /Fm2 Do Q",
             "<< /XObject << /Fm1 @Fm /Fm2 @Small >> >>");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"low-dpi 1"},
       {{"low-dpi", "Im1 약 90dpi."}}},
      {"a form without resources reads its parent's",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         // The form names GS1 without having resources; the state is defined on the page alone.
         doc.form("Fm", "/GS1 gs 0 0 9 9 re f", "");
         doc.page("/Fm1 Do", fmt::format("<< /ExtGState << /GS1 {} >> /XObject << /Fm1 @Fm >> >>",
                                         kOverprint));
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"overprint 1"},
       {}},
      {"a sound A0 image past 512 MiB and a truncated one",
       [](const testing::FixtureDir& dir) {
         Doc doc;
         // A0 at 300 dpi in CMYK: 9934 x 14043 x 4 bytes, about 532 MiB decoded.
         doc.stream("Poster",
                    "<< /Subtype /Image /Width 9934 /Height 14043 /ColorSpace /DeviceCMYK "
                    "/BitsPerComponent 8 >>",
                    flateZeros(uint64_t{9934} * 14043 * 4), "/FlateDecode");
         // 40,000 bytes are the 200 x 200 gray pixels declared below. That size is exact, so the
         // half stream, which decodes to less, counts as broken.
         std::string noise(40'000, '\0');
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
         const std::string packed = flate(noise);
         doc.stream("Cut",
                    "<< /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 >>",
                    packed.substr(0, packed.size() / 2), "/FlateDecode");
         // Both images are drawn near 300 dpi, so neither adds a low resolution finding: 9934 * 72
         // / 2384 is about 300, and 200 * 72 / 50 is 288.
         doc.page("q 2384 0 0 3370 0 0 cm /Poster Do Q q 50 0 0 50 0 0 cm /Cut Do Q",
                  "<< /XObject << /Poster @Poster /Cut @Cut >> >>", "/MediaBox [0 0 2384 3370]");
         return Inspection{allPages(doc.write(dir, "a.pdf"), 1)};
       },
       {"stream-broken 1"},
       {{"stream-broken", "Cut 이미지를 열지 못했습니다."}}},
      {"a page under object editing is read from its live bytes",
       [](const testing::FixtureDir& dir) {
         Doc stored;
         stored.page("");
         const fs::path path = stored.write(dir, "a.pdf");
         Doc live;
         live.page("/GS1 gs", fmt::format("<< /ExtGState << /GS1 {} >> >>", kOverprint));
         // Both items point to the same stored page, which has no overprint. Only the second is
         // marked live, so a finding on page 2 alone shows which bytes were read for each.
         Inspection in{{itemOf(path, 1), itemOf(path, 1)}};
         in.items[1].objectEditLive = true;
         const std::string bytes = live.bytes();
         // The bytes are captured by value because the callback is used after this function, and
         // `live` with it, is gone.
         in.options.liveBytes = [bytes](const PageItem& item) -> std::optional<std::string> {
           if (!item.objectEditLive) return std::nullopt;
           return bytes;
         };
         return in;
       },
       {"overprint 2"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, as most of them write "a.pdf". It has to stay until the
    // inspection has read the files.
    testing::FixtureDir dir;
    const Inspection in = c.make(dir);
    const PrintPrepReport report = inspectBounded(in.items, in.labels, in.options);
    // Holds for every row, those with unreadable files included, because each has at least one
    // page that can be inspected.
    EXPECT_TRUE(report.success);
    EXPECT_EQ(summary(report), c.findings);
    for (const auto& [where, text] : c.texts) {
      if (where == "message") {
        EXPECT_EQ(report.message, text);
        continue;
      }
      const PrintPrepFinding* f = findingOf(report, where);
      // Stops the test here, since the next line dereferences the pointer.
      ASSERT_NE(f, nullptr) << where;
      EXPECT_EQ(f->detail, text) << where;
    }
  }
}

TEST(Preflight, AFileListedAThousandTimesIsOpenedOnce) {
  testing::FixtureDir dir;
  Doc doc;
  doc.object("F", kHelvetica);
  doc.page("BT /F1 12 Tf (a) Tj ET", "<< /Font << /F1 @F >> >>");
  const fs::path path = doc.write(dir, "a.pdf");
  int opens = 0;
  PrepInspectOptions options;
  // Wraps the opener to count its calls. The counter is read after the inspection has returned, so
  // it needs no lock.
  options.openFile = [&](const fs::path& p) {
    ++opens;
    return pdf::openPdfBlockRead(p);
  };
  // The same page of the same file each time; without labels the items are numbered 1 to 1000.
  const std::vector<PageItem> items(1000, itemOf(path, 1));
  const PrintPrepReport report = inspectBounded(items, {}, options);
  EXPECT_EQ(opens, 1);
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].code, "font-missing");
  // One open must not mean one page: every item still gets its own entry, in ascending order.
  EXPECT_EQ(report.findings[0].pages.size(), 1000u);
  EXPECT_EQ(report.findings[0].pages.back(), 1000);
}

TEST(Preflight, NoItemsAndBlankItems) {
  const PrintPrepReport none = inspectPrintPrep({}, {});
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.message, "검사할 페이지가 없습니다.");
  EXPECT_TRUE(none.findings.empty());
  // An empty list must appear as [] and not as null. The ordered type keeps the keys in the order
  // they are written, where plain json would sort them.
  nlohmann::ordered_json j = none;
  EXPECT_EQ(j.dump(), R"({"success":false,"message":"검사할 페이지가 없습니다.","findings":[]})");

  // The size is left at its default, which the expected findings take to be portrait.
  PageItem a4;
  a4.isBlank = true;
  PageItem landscape = a4;
  landscape.widthMM = 297;
  landscape.heightMM = 210;
  const std::vector<PageItem> items{a4, landscape};
  const PrintPrepReport blanks = inspectPrintPrep(items, {});
  EXPECT_TRUE(blanks.success);
  // No file is involved, so the sizes come from the items themselves.
  EXPECT_EQ(summary(blanks), (std::vector<std::string>{"mixed-size 2", "mixed-orientation 1,2"}));
  nlohmann::ordered_json finding = blanks.findings[0];
  EXPECT_EQ(finding.dump(),
            R"({"level":"warning","code":"mixed-size","title":"페이지 크기 불일치",)"
            R"("detail":"같은 문서 안에 서로 다른 판형이 있습니다.","pages":[2]})");
}

TEST(PreflightScan, OperatorsAreFollowedThroughStatesAndInlineImages) {
  // Im1 is drawn first under 2 * 3 = 6 and, after a Q and an inline image, under 2. Of the three Q
  // that follow, one closes the outer q and two have no partner, so X is drawn at the identity.
  // GS1 is selected twice and listed once, and the closing cm has no numbers to apply.
  const PrepOperatorScan scan = scanPrepOperators(
      "q 2 0 0 2 0 0 cm /GS1 gs /CS0 cs q 3 0 0 3 0 0 cm /Im1 Do Q BI /W 1 ID \x01 EI /Im1 Do "
      "Q Q Q /GS1 gs /CS9 CS /X Do /Y /Z cm"s);
  EXPECT_EQ(scan.graphicsStates, (std::vector<std::string>{"GS1"}));
  EXPECT_EQ(scan.colorSpaces, (std::vector<std::string>{"CS0", "CS9"}));
  ASSERT_EQ(scan.drawn.at("Im1").size(), 2u);
  EXPECT_EQ(scan.drawn.at("Im1")[0], (PdfMatrix{6, 0, 0, 6, 0, 0}));
  EXPECT_EQ(scan.drawn.at("Im1")[1], (PdfMatrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(scan.drawn.at("X")[0], PdfMatrix{});
  EXPECT_TRUE(scanPrepOperators("").drawn.empty());
}

TEST(PreflightScan, ResolutionIsTheLowerOfTheTwoSides) {
  EXPECT_DOUBLE_EQ(imageDisplayDPI(1000, 1000, {500, 0, 0, 500, 0, 0}), 144);
  // A quarter turn with unequal sides: 1000 pixels over 400 pt give 180, 500 over 500 pt give 72,
  // and the lower one counts.
  EXPECT_DOUBLE_EQ(imageDisplayDPI(1000, 500, {0, 400, -500, 0, 0, 0}), 72);
  // One side under half a point is enough for 0, however large the other is.
  EXPECT_EQ(imageDisplayDPI(1000, 1000, {0.4, 0, 0, 500, 0, 0}), 0);
  EXPECT_EQ(imageDisplayDPI(1000, 1000, {INFINITY, 0, 0, 500, 0, 0}), 0);
  EXPECT_EQ(imageDisplayDPI(1000, 1000, {NAN, 0, 0, 500, 0, 0}), 0);
}

}  // namespace
}  // namespace tarvex::printprep
