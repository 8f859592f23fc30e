// Test documents for the gray conversion and the page-image readers, built object by object with
// qpdf.
//
// Objects are written as PDF text; `ref` names an object made earlier so later texts can point
// at it. Pages are 200 x 200 pt, the scanned pages A4. Reading helpers look at a converted file
// through qpdf.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "rendering/gray_conversion.hpp"

namespace tarvex::rendering::graytest {

class TestPdf {
 public:
  TestPdf();

  // An indirect stream: `dict` is PDF text of its dictionary without /Length, `data` is stored
  // exactly as given (encode it first when the dictionary names filters).
  QPDFObjectHandle stream(std::string_view dict, std::string data);
  // The same with `data` Flate-compressed and /Filter /FlateDecode added.
  QPDFObjectHandle flateStream(std::string_view dict, std::string_view data);
  // An indirect object from PDF text.
  QPDFObjectHandle object(std::string_view text);
  // A page with this content (one stream; several when `parts` has more than one) and
  // /Resources given as PDF text ("" for none).
  QPDFObjectHandle addPage(const std::vector<std::string>& parts, std::string_view resources);
  QPDFObjectHandle addPage(std::string content, std::string_view resources) {
    return addPage(std::vector<std::string>{std::move(content)}, resources);
  }

  [[nodiscard]] Status write(const std::filesystem::path& path);
  QPDF& pdf() { return pdf_; }

 private:
  QPDF pdf_;
};

// "12 0 R"
std::string ref(QPDFObjectHandle object);

// Scanned pages for the page-image readers: A4 in points, a JPEG image stream, a page of that
// size and the resources that name one image.
inline constexpr double kW = 595;
inline constexpr double kH = 842;
// An image XObject of `width` x `height` DeviceRGB samples holding `jpeg`, with `extra` (PDF text)
// added to its dictionary.
QPDFObjectHandle jpegImageStream(TestPdf& doc, std::string jpeg, int width, int height,
                                 std::string_view extra = "");
// An A4 page (kW x kH) with this content and resources, turned by `rotate` when not 0.
QPDFObjectHandle pageWith(TestPdf& doc, const std::string& content, const std::string& resources,
                          int rotate = 0);
// "<< /XObject << /Im0 12 0 R >> >>"
std::string xobjects(QPDFObjectHandle image, std::string_view name = "Im0");
// Content painting /Im0 at nearly the page's size, turned clockwise by `degrees` about the origin.
std::string skewedImageContent(double degrees);

std::string zlibCompress(std::string_view data);
std::string asciiHexEncode(std::string_view data);
std::string ascii85Encode(std::string_view data);
// A baseline JPEG of `components` (1, 3 or 4) interleaved 8-bit samples, without chroma
// subsampling so solid 8 x 8 blocks keep their colour.
std::string encodeTestJpeg(int width, int height, int components, std::string_view samples,
                           int quality = 95);

// The content tokens of `content` without white space and comments, joined by one blank.
std::string contentTokens(std::string_view content);

// Opens a converted file (throws on failure; tests run inside gtest's exception guard).
std::unique_ptr<QPDF> openResult(const std::filesystem::path& path);
// The decoded content of page `pageIndex`, all its streams joined.
std::string pageContent(QPDF& pdf, int pageIndex = 0);
// The object reached from the first page's resources by "/Category/Name" steps, each further
// step inside the resources of the object before: "/XObject/Fm1/XObject/Fm2".
QPDFObjectHandle resourceAt(QPDF& pdf, std::string_view path);
std::string decodedData(QPDFObjectHandle stream);

}  // namespace tarvex::rendering::graytest

namespace tarvex::rendering {
// Lets test failures show a report in full.
void PrintTo(const ColourLeft& left, std::ostream* out);
}  // namespace tarvex::rendering
