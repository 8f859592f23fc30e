/*
 * Builds small PDFs in memory for tests and reads converted ones back. A TestPdf owns the QPDF in
 * which its streams, objects and pages are created; an object must exist before ref can name it in
 * the PDF text of a later one, and write saves the result without touching the filters. The
 * encoders produce data to match the filters a test names. On the reading side, openResult yields
 * a document whose page contents and resources the other helpers decode, reduce to tokens or look
 * up by path.
 */
#include "rendering/gray_conversion_test_pdf.hpp"

#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/jpeg_codec.hpp"

namespace tarvex::rendering::graytest {

TestPdf::TestPdf() {
  pdf_.emptyPDF();
}

// The entries are copied one by one into the dictionary qpdf made for the stream, so the /Length
// it set for the data stays in place. A /Filter among them just labels the data; nothing is
// encoded here.
QPDFObjectHandle TestPdf::stream(std::string_view dict, std::string data) {
  QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_, std::move(data));
  QPDFObjectHandle parsed = QPDFObjectHandle::parse(&pdf_, std::string(dict));
  for (auto& [key, value] : parsed.ditems()) s.getDict().replaceKey(key, value);
  return s;
}

QPDFObjectHandle TestPdf::flateStream(std::string_view dict, std::string_view data) {
  QPDFObjectHandle s = stream(dict, zlibCompress(data));
  // Set after the copy, so it replaces a /Filter that `dict` may contain.
  s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  return s;
}

QPDFObjectHandle TestPdf::object(std::string_view text) {
  return pdf_.makeIndirectObject(QPDFObjectHandle::parse(&pdf_, std::string(text)));
}

// One part becomes a plain stream and several become an array. An empty list gives an empty array,
// not a missing /Contents.
QPDFObjectHandle TestPdf::addPage(const std::vector<std::string>& parts,
                                  std::string_view resources) {
  QPDFObjectHandle page =
      QPDFObjectHandle::parse(&pdf_, "<< /Type /Page /MediaBox [0 0 200 200] >>");
  if (parts.size() == 1) {
    page.replaceKey("/Contents", stream("<< >>", parts[0]));
  } else {
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const std::string& part : parts) array.appendItem(stream("<< >>", part));
    page.replaceKey("/Contents", array);
  }
  if (!resources.empty()) {
    page.replaceKey("/Resources", QPDFObjectHandle::parse(&pdf_, std::string(resources)));
  }
  page = pdf_.makeIndirectObject(page);
  // False appends at the end, so page numbers follow the order of the calls. The returned handle
  // refers to the page in the document, and tests go on editing it.
  pdf_.addPage(page, false);
  return page;
}

// Exceptions from qpdf become a Status, which a test can assert on.
Status TestPdf::write(const std::filesystem::path& path) {
  try {
    QPDFWriter writer(pdf_, path.c_str());
    writer.setCompressStreams(false);  // keep the fixture's filters as the test chose them
    // Without this the writer could decode a stream on its way out, and a chain such as ASCII85
    // over Flate might not reach the file.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    return ok();
  } catch (const std::exception& e) {
    return fail(ErrorKind::damaged, e.what());
  }
}

// Meant for indirect objects: a direct one has number 0 and would give "0 0 R", which refers to
// nothing.
std::string ref(QPDFObjectHandle object) {
  return fmt::format("{} {} R", object.getObjectID(), object.getGeneration());
}

QPDFObjectHandle jpegImageStream(TestPdf& doc, std::string jpeg, int width, int height,
                                 std::string_view extra) {
  return doc.stream(
      fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} "
                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode {} >>",
                  width, height, extra),
      std::move(jpeg));
}

QPDFObjectHandle pageWith(TestPdf& doc, const std::string& content, const std::string& resources,
                          int rotate) {
  QPDFObjectHandle page = doc.addPage(content, resources);
  // Overrides the 200 x 200 box that addPage gives its pages.
  page.replaceKey("/MediaBox", QPDFObjectHandle::parse(fmt::format("[0 0 {} {}]", kW, kH)));
  if (rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
  return page;
}

std::string xobjects(QPDFObjectHandle image, std::string_view name) {
  return fmt::format("<< /XObject << /{} {} >> >>", name, ref(image));
}

// The matrix maps the image's unit square to 565.25 by 799.9 pt, with its first corner at 20 20.
// The second number is negative for small positive angles, so the lower edge dips to the right,
// which is clockwise with y pointing up.
std::string skewedImageContent(double degrees) {
  const double r = degrees * M_PI / 180.0;
  const double w = kW * 0.95, h = kH * 0.95;
  return fmt::format("q {} {} {} {} 20 20 cm /Im0 Do Q", w * std::cos(r), -w * std::sin(r),
                     h * std::sin(r), h * std::cos(r));
}

std::string zlibCompress(std::string_view data) {
  std::string out;
  Pl_String sink("test", nullptr, out);
  Pl_Flate flate("test flate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Flushes what the compressor still holds and writes the end of the zlib data; without it `out`
  // would be cut short.
  flate.finish();
  return out;
}

std::string asciiHexEncode(std::string_view data) {
  std::string out;
  // Unsigned bytes keep values above 7F at two digits. "A" becomes "41>", and empty input gives
  // just ">".
  for (unsigned char c : data) out += fmt::format("{:02X}", c);
  return out + ">";
}

// Four bytes form one big-endian number, written as five base-85 digits. A short last group is
// padded with zero bytes, and n bytes yield n + 1 digits: "A" is 0x41000000, whose digits 20 75 61
// 75 65 are cut to the first two, giving "5l~>".
std::string ascii85Encode(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j) {
      word = word << 8 | (j < n ? static_cast<unsigned char>(data[i + j]) : 0u);
    }
    // The short form "z" stands for four zero bytes, so a shorter tail of zeros has to be spelled
    // out in digits.
    if (n == 4 && word == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    // Division yields the lowest digit first, so the group is filled from its end.
    for (int j = 4; j >= 0; --j) {
      group[j] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    out.append(group, n + 1);
  }
  return out + "~>";
}

std::string encodeTestJpeg(int width, int height, int components, std::string_view samples,
                           int quality) {
  auto jpeg = pdf::encodeJpeg({.width = width,
                               .height = height,
                               .components = components,
                               .samples = samples,
                               .quality = quality,
                               .fullResolutionColour = true});
  if (!jpeg) throw std::runtime_error(jpeg.error().message);
  return *jpeg;
}

std::string contentTokens(std::string_view content) {
  std::string copy(content);
  auto input = std::make_shared<BufferInputSource>("test content", copy);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  std::string out;
  for (;;) {
    // The last argument lets malformed input come back as a token instead of an exception, so it
    // shows up in the comparison.
    QPDFTokenizer::Token token = tokenizer.readToken(input, "test content", true);
    if (token.getType() == QPDFTokenizer::tt_eof) break;
    if (!out.empty()) out += ' ';
    // The raw spelling is kept, so "0.2990" and "0.299" differ.
    out += token.getRawValue();
    // After ID comes binary image data. This makes the tokenizer take it as one token up to EI
    // instead of reading operators into it.
    if (token.isWord("ID")) tokenizer.expectInlineImage(input);
  }
  return out;
}

// Handles taken from the document depend on it, so the caller must keep the pointer while using
// them.
std::unique_ptr<QPDF> openResult(const std::filesystem::path& path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->processFile(path.c_str());
  return pdf;
}

std::string decodedData(QPDFObjectHandle stream) {
  // This level covers filters such as Flate, LZW and ASCII85. Image codecs such as DCT are beyond
  // it, and qpdf throws for a stream it cannot decode.
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string pageContent(QPDF& pdf, int pageIndex) {
  QPDFPageObjectHelper page(pdf.getAllPages().at(static_cast<size_t>(pageIndex)));
  std::string out;
  for (QPDFObjectHandle part : page.getPageContents()) {
    // The line break keeps the last token of one stream apart from the first of the next.
    if (!out.empty()) out += '\n';
    out += decodedData(part);
  }
  return out;
}

QPDFObjectHandle resourceAt(QPDF& pdf, std::string_view path) {
  QPDFObjectHandle holder = pdf.getAllPages().at(0);
  while (!path.empty()) {
    // "/Category/Name...": the category is an entry of the object before (/CharProcs of a
    // font) or of its resources (/XObject of a form).
    const size_t second = path.find('/', 1);
    // For "/XObject/Fm1/XObject/Fm2" the slashes are at 8 and 12, giving "/XObject" and "/Fm1" and
    // leaving the rest for the next round. In the last step `third` is npos: the name runs to the
    // end and the path becomes empty.
    const size_t third = path.find('/', second + 1);
    const std::string category(path.substr(0, second));
    const std::string name(path.substr(second, third - second));
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    QPDFObjectHandle group = dict.getKey(category);
    if (!group.isDictionary()) group = dict.getKey("/Resources").getKey(category);
    holder = group.getKey(name);
    if (holder.isNull()) throw std::runtime_error("no resource " + category + name);
    path = third == std::string_view::npos ? std::string_view() : path.substr(third);
  }
  return holder;
}

}  // namespace tarvex::rendering::graytest

namespace tarvex::rendering {

// GoogleTest finds this through the namespace of ColourLeft, so it must live there and not in
// graytest.
void PrintTo(const ColourLeft& left, std::ostream* out) {
  *out << fmt::format(
      "{{shadings {}, inlineImages {}, images {}, annotationAppearances {}, colourSettings {}, "
      "unreadContents {}}}",
      left.shadings, left.inlineImages, left.images, left.annotationAppearances,
      left.colourSettings, left.unreadContents);
}

}  // namespace tarvex::rendering
