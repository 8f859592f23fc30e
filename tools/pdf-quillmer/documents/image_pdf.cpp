/*
 * Builds PDF documents in which each page shows one image. A pixel size is turned into a page size
 * in millimetres, the image becomes an XObject, either from JPEG bytes handed over whole or from
 * RGBA pixels behind a stream provider, and a page dictionary is put round it. Pixel pages only
 * register the provider, so their samples are read when the document is written and the caller's
 * image has to live until then. The two one-call functions do size, add and write in that order
 * and stop at the first failure. Exceptions thrown while a page is added come back as a failed
 * Status.
 */
#include "documents/image_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include <fmt/printf.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/number_text.hpp"
#include "base/units.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::documents {
namespace {

using OH = QPDFObjectHandle;

constexpr const char* kReadImageMessage = "그림 파일 해석 실패";
constexpr const char* kNotEmbeddableMessage = "PDF에 그대로 넣을 수 없는 JPEG입니다";
constexpr const char* kPlaceMessage = "그림 PDF 배치 실패";
constexpr const char* kWriteMessage = "그림 PDF 변환 실패";
// The fit below measures the image against these two sides, which change places for a landscape
// image.
constexpr double kA4LongMM = 297;
constexpr double kA4ShortMM = 210;
// Enough decimals that the box converts back to the page's millimetres exactly.
constexpr int kBoxDecimals = 6;
// A JPEG is embedded whole; a file this large is no page image.
constexpr uint64_t kMaxJpegFileBytes = uint64_t{1} << 30;

std::string number(double value) {
  return pdfNumber(value, kBoxDecimals);
}

// An image XObject holding `data` as it is, filtered by `filter` (null: the writer compresses).
OH imageStream(QPDF& pdf, std::string data, uint32_t width, uint32_t height, const char* colorSpace,
               OH filter) {
  auto image = OH::newStream(&pdf);
  image.replaceStreamData(data, filter, OH::newNull());
  // The handle shares the stream's own dictionary, so keys set through it land in the stream.
  OH dict = image.getDict();
  dict.replaceKey("/Type", OH::newName("/XObject"));
  dict.replaceKey("/Subtype", OH::newName("/Image"));
  dict.replaceKey("/Width", OH::newInteger(width));
  dict.replaceKey("/Height", OH::newInteger(height));
  dict.replaceKey("/ColorSpace", OH::newName(colorSpace));
  dict.replaceKey("/BitsPerComponent", OH::newInteger(8));
  return image;
}

// The planes a PDF image takes from RGBA pixels, produced row by row while the file is written:
// no second copy of the pixels is ever held, only one row.
enum class PixelPlane { gray, rgb, alpha };

class PixelRows final : public QPDFObjectHandle::StreamDataProvider {
 public:
  // Keeps a reference, not a copy; the image must outlive the document's write.
  PixelRows(const RgbaImage& image, PixelPlane plane) : image_(image), plane_(plane) {}

  // Keeps no state between calls: each call starts at the first row and gives the same bytes,
  // however often the stream is asked for.
  void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
    const size_t width = image_.width;
    // A row 2 pixels wide reads 8 RGBA bytes and gives 6 for rgb, 2 for gray or alpha.
    const size_t channels = plane_ == PixelPlane::rgb ? 3 : 1;
    std::vector<unsigned char> row(width * channels);
    for (size_t y = 0; y < image_.height; ++y) {
      // Rows are packed with no padding: at width 100, row 2 starts at byte 2 * 100 * 4 = 800.
      const uint8_t* in = image_.pixels.data() + y * width * 4;
      unsigned char* out = row.data();
      for (size_t x = 0; x < width; ++x, in += 4) {
        switch (plane_) {
          case PixelPlane::gray:
            *out++ = in[0];
            break;
          case PixelPlane::rgb:
            *out++ = in[0];
            *out++ = in[1];
            *out++ = in[2];
            break;
          case PixelPlane::alpha:
            *out++ = in[3];
            break;
        }
      }
      pipeline->write(row.data(), row.size());
    }
    // Ends the stream: a compressing pipeline holds back output until it is told that no more data
    // comes.
    pipeline->finish();
  }

 private:
  const RgbaImage& image_;
  const PixelPlane plane_;
};

// Alpha is ignored. Reads whole groups of four bytes, so the buffer length must be a multiple of
// 4; addPixelPage checks that before calling.
bool allGray(const RgbaImage& image) {
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != image.pixels[i + 1] || image.pixels[i] != image.pixels[i + 2]) {
      return false;
    }
  }
  return true;
}

// An image XObject whose samples `image`'s plane gives while the document is written.
OH pixelStream(QPDF& pdf, const RgbaImage& image, PixelPlane plane) {
  auto stream = OH::newStream(&pdf);
  // The stream shares ownership of the provider, but nothing here owns the image behind it. The
  // null filter and parameters declare the samples as raw.
  stream.replaceStreamData(std::make_shared<PixelRows>(image, plane), OH::newNull(), OH::newNull());
  OH dict = stream.getDict();
  dict.replaceKey("/Type", OH::newName("/XObject"));
  dict.replaceKey("/Subtype", OH::newName("/Image"));
  dict.replaceKey("/Width", OH::newInteger(image.width));
  dict.replaceKey("/Height", OH::newInteger(image.height));
  // The alpha plane takes DeviceGray too, the colour space a soft mask must have.
  dict.replaceKey("/ColorSpace",
                  OH::newName(plane == PixelPlane::rgb ? "/DeviceRGB" : "/DeviceGray"));
  dict.replaceKey("/BitsPerComponent", OH::newInteger(8));
  return stream;
}

// Any count other than 1 or 4 gets RGB; nothing is rejected here, so the header has to be checked
// beforehand.
const char* jpegColorSpace(int components) {
  switch (components) {
    case 1:
      return "/DeviceGray";
    case 4:
      return "/DeviceCMYK";
    default:
      return "/DeviceRGB";
  }
}

// Appends a page of widthMM x heightMM that `image` fills. qpdf throws on failure.
void placeImage(QPDF& pdf, OH image, double widthMM, double heightMM) {
  // The same two strings go into the page box and the scaling matrix, so image and page edges
  // agree to the last digit. 210 mm is about 595.28 pt.
  const std::string w = number(units::mmToPt(widthMM));
  const std::string h = number(units::mmToPt(heightMM));
  auto xobjects = OH::newDictionary();
  // This name must match the one the content stream draws. Each page has its own resources, so it
  // can be the same on all of them.
  xobjects.replaceKey("/Im0", image);
  auto resources = OH::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  auto page = OH::newDictionary();
  page.replaceKey("/Type", OH::newName("/Page"));
  page.replaceKey("/MediaBox", OH::newArray(std::vector<OH>{OH::newInteger(0), OH::newInteger(0),
                                                            OH::newReal(w), OH::newReal(h)}));
  page.replaceKey("/Resources", resources);
  // The image space is the unit square; scaling it to the page makes it fill the page.
  page.replaceKey("/Contents", OH::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n"));
  // The false argument puts the page after the existing ones, so page order is the order of the
  // add calls.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

}  // namespace

Result<SizeMM> imagePageSizeMM(double widthPx, double heightPx) {
  const double widthMM = units::ptToMM(widthPx);
  const double heightMM = units::ptToMM(heightPx);
  // Written as !(x > 0) so that NaN fails too; the finite checks catch infinity, which would
  // otherwise scale to NaN.
  if (!(widthMM > 0) || !(heightMM > 0) || !std::isfinite(widthMM) || !std::isfinite(heightMM)) {
    return fail(ErrorKind::empty, kBadImageSizeMessage);
  }
  // A square counts as portrait and ends up 210 x 210 mm. For 1600 x 900 pixels, 564.4 x 317.5 mm,
  // the factor is min(297 / 564.4, 210 / 317.5) = 0.526, giving 297 x 167.1 mm. The factor may
  // exceed 1, so small images are enlarged.
  const bool landscape = widthMM > heightMM;
  const double f = landscape ? std::min(kA4LongMM / widthMM, kA4ShortMM / heightMM)
                             : std::min(kA4ShortMM / widthMM, kA4LongMM / heightMM);
  return SizeMM{widthMM * f, heightMM * f};
}

ImagePdfBuilder::ImagePdfBuilder() : pdf_(std::make_unique<QPDF>()) {
  // A new QPDF holds no document; this gives it an empty one to which pages can be added.
  pdf_->emptyPDF();
}

// Defined here, where QPDF is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
ImagePdfBuilder::~ImagePdfBuilder() = default;

Status ImagePdfBuilder::addJpegPage(std::string bytes, const pdf::JpegHeader& header,
                                    double widthMM, double heightMM) {
  if (!pdf::jpegEmbeddableInPdf(header)) return fail(ErrorKind::unsupported, kNotEmbeddableMessage);
  try {
    OH image = imageStream(*pdf_, std::move(bytes), header.width, header.height,
                           jpegColorSpace(header.components), OH::newName("/DCTDecode"));
    // Each pair 1 0 reverses one channel, so a stored 255 reads as no ink and a stored 0 as full
    // ink. There are four pairs, one for each CMYK channel.
    if (pdf::jpegNeedsInvertedDecode(header)) {
      std::vector<OH> decode;
      for (int i = 0; i < 4; ++i) {
        decode.push_back(OH::newInteger(1));
        decode.push_back(OH::newInteger(0));
      }
      image.getDict().replaceKey("/Decode", OH::newArray(decode));
    }
    placeImage(*pdf_, image, widthMM, heightMM);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  // Reached only once the page is in, so a failed call leaves the count as it was.
  ++pages_;
  return ok();
}

Status ImagePdfBuilder::addPixelPage(const RgbaImage& image, double widthMM, double heightMM) {
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
  const size_t count = size_t{image.width} * image.height;
  // The exact length matters because allGray and PixelRows index the pixels without checks of
  // their own.
  if (count == 0 || image.pixels.size() != count * 4)
    return fail(ErrorKind::empty, kBadImageSizeMessage);
  try {
    // A gray picture (a scan, a line drawing) keeps one channel instead of three.
    OH color = pixelStream(*pdf_, image, allGray(image) ? PixelPlane::gray : PixelPlane::rgb);
    if (image.hasTransparency()) {
      // A second provider reads the alpha from the same pixels, so the mask has the size of the
      // colour image.
      color.getDict().replaceKey("/SMask", pixelStream(*pdf_, image, PixelPlane::alpha));
    }
    placeImage(*pdf_, color, widthMM, heightMM);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
  ++pages_;
  return ok();
}

Status ImagePdfBuilder::write(const std::filesystem::path& path) {
  // Image pages go on to the page writer, whose importer reads classic cross-reference tables.
  return pdf::writePdf(*pdf_, path, pdf::WriteOptions{.forImporter = true});
}

Status writeImagePDFFromJPEG(const std::filesystem::path& imagePath,
                             const std::filesystem::path& pdfPath) {
  auto bytes = pdf::readFileBytes(imagePath, kMaxJpegFileBytes);
  if (!bytes) return failWrapped(kReadImageMessage, bytes.error());
  auto header = pdf::readJpegHeader(*bytes);
  if (!header) return failWrapped(kReadImageMessage, header.error());
  // addJpegPage makes the same check, but there the failure would be reported as one of placement
  // rather than of reading.
  if (!pdf::jpegEmbeddableInPdf(*header))
    return failWrapped(kReadImageMessage, Error{ErrorKind::unsupported, kNotEmbeddableMessage});
  auto size = imagePageSizeMM(header->width, header->height);
  if (!size) return std::unexpected(size.error());
  ImagePdfBuilder builder;
  // The header and size are taken before this, as the move gives the bytes away.
  if (auto placed = builder.addJpegPage(std::move(*bytes), *header, size->widthMM, size->heightMM);
      !placed) {
    return failWrapped(kPlaceMessage, placed.error());
  }
  if (auto written = builder.write(pdfPath); !written) {
    return failWrapped(kWriteMessage, written.error());
  }
  return ok();
}

// The builder lives and writes within this call, so the borrowed image is sure to outlast it.
Status writeImagePDFFromPixels(const RgbaImage& image, const std::filesystem::path& pdfPath) {
  auto size = imagePageSizeMM(image.width, image.height);
  if (!size) return std::unexpected(size.error());
  ImagePdfBuilder builder;
  if (auto placed = builder.addPixelPage(image, size->widthMM, size->heightMM); !placed) {
    return failWrapped(kPlaceMessage, placed.error());
  }
  if (auto written = builder.write(pdfPath); !written) {
    return failWrapped(kWriteMessage, written.error());
  }
  return ok();
}

}  // namespace tarvex::documents
