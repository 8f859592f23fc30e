/*
 * Builds a PDF in memory with qpdf. Drawing calls append content-stream operators to the last page
 * added, and images, fonts and templates are entered in a page's resources when they are used
 * there. Callers give positions in the writer's unit, measured from the top-left corner, and these
 * are turned into PDF points. Drawing calls return nothing, so the first error is kept and comes
 * out on writing, while calls that add images or fonts report their own. Page streams, resources
 * and embedded fonts enter the PDF only in the final step that both write functions share.
 */
#include "pageimport/page_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/number_text.hpp"
#include "base/rotation.hpp"
#include "base/units.hpp"
#include "pageimport/single_page_context.hpp"
#include "pdf/file_bytes.hpp"
#include "pdf/jpeg_header.hpp"

namespace tarvex::pageimport {
namespace {

namespace fs = std::filesystem;

constexpr int kContentDecimals = 5;
// A pen correction no larger than this is dropped; at 12 pt it would move the pen by 0.00012 pt.
constexpr double kTjAdjustmentEpsilon = 0.01;  // thousandths of an em
// A quarter circle as one cubic Bézier: control points this share of the radius from its ends.
constexpr double kQuarterArc = 0.5522847498307936;

std::string num(double v) {
  return pdfNumber(v, kContentDecimals);
}

// Gray uses c0 alone. In PDF the upper-case operators set the stroke colour and the lower-case
// ones the fill colour.
std::string colorOps(const WriterColor& c, bool stroke) {
  if (c.space == WriterColor::Space::gray) return num(c.c0) + (stroke ? " G\n" : " g\n");
  return num(c.c0) + " " + num(c.c1) + " " + num(c.c2) + (stroke ? " RG\n" : " rg\n");
}

// The operator multiplies onto the matrix already in force, so callers put it between q and Q to
// keep it from affecting what follows.
std::string cmOps(const PdfMatrix& m) {
  return num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " +
         num(m.f) + " cm\n";
}

// Helvetica's advance widths (thousandths of the size) for the printable ASCII characters
// 32..126, as the standard font metrics give them; anything else is drawn as "?".
constexpr std::array<int, 95> kHelveticaWidths = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' '../
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0..?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @..O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P.._
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `..o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p..~

char helveticaChar(char c) {
  return c >= 32 && c <= 126 ? c : '?';
}

// The table starts at the space, so 'A' (65) reads entry 33, which is 667. Going through
// helveticaChar keeps the index within the table for any byte.
double helveticaWidth(char c) {
  return kHelveticaWidths[static_cast<size_t>(helveticaChar(c) - 32)];
}

// Parentheses and backslashes get a backslash before them, since bare ones could end the string
// early or start an escape.
std::string helveticaLiteral(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    const char shown = helveticaChar(c);
    if (shown == '(' || shown == ')' || shown == '\\') out += '\\';
    out += shown;
  }
  return out + ")";
}
}  // namespace

// scale_ is the number of points in one caller unit. emptyPDF gives qpdf a valid empty document,
// which must be there before pages and streams are made in it.
PageWriter::PageWriter(WriterUnit unit)
    : pdf_(std::make_unique<QPDF>()), scale_(unit == WriterUnit::mm ? units::kPointsPerMM : 1.0) {
  pdf_->emptyPDF();
}

PageWriter::PageWriter(PageWriter&&) noexcept = default;
PageWriter& PageWriter::operator=(PageWriter&&) noexcept = default;
PageWriter::~PageWriter() = default;

// Keeps the first error only, so the cause is reported rather than the failures that follow from
// it.
void PageWriter::note(Error error) {
  if (!error_) error_ = std::move(error);
}

// Returns the last page, or null after noting an error when there is none; a caller must stop on
// null. The pointer is for use within one call and should not be held over addPage, which adds to
// the same container.
PageWriter::Page* PageWriter::currentPage(std::string_view action) {
  if (pages_.empty()) {
    note(Error{ErrorKind::internal,
               fmt::format("페이지가 없는 문서에 그릴 수 없습니다 ({})", action)});
    return nullptr;
  }
  return &pages_.back();
}

// For operators that need no page height; shapes that convert y fetch the page themselves.
void PageWriter::emit(std::string_view ops) {
  if (Page* page = currentPage("그리기")) page->content += ops;
}

void PageWriter::addPage(double width, double height) {
  const double w = toPt(width);
  const double h = toPt(height);
  // Stated as a negated "all in range", so that NaN, which fails each comparison, is refused as
  // well.
  if (!(w >= 1 && h >= 1 && w <= units::kMaxPageSidePt && h <= units::kMaxPageSidePt)) {
    note(Error{ErrorKind::invalidArgument, "용지 크기가 올바르지 않습니다"});
    return;
  }
  try {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox",
                    QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                        QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                        QPDFObjectHandle::newReal(w, 4), QPDFObjectHandle::newReal(h, 4)}));
    dict = pdf_->makeIndirectObject(dict);
    // The dictionary is already indirect here, so the page tree and the handle kept in pages_ mean
    // the same object, and finish() can add /Resources and /Contents to it later. The false
    // appends the page at the end.
    QPDFPageDocumentHelper(*pdf_).addPage(QPDFPageObjectHelper(dict), false);
    pages_.push_back(Page{dict, w, h, {}, {}, {}});
  } catch (const std::exception& e) {
    note(pdf::qpdfError(e));
  }
}

int PageWriter::pageCount() const {
  return static_cast<int>(pages_.size());
}

// Each save needs a restoreState() on the same page: every page has its own content stream, and
// graphics state does not carry over between them.
void PageWriter::saveState() {
  emit("q\n");
}
void PageWriter::restoreState() {
  emit("Q\n");
}
void PageWriter::setLineWidth(double width) {
  emit(num(toPt(width)) + " w\n");
}
void PageWriter::setStrokeColor(const WriterColor& color) {
  emit(colorOps(color, true));
}
void PageWriter::setFillColor(const WriterColor& color) {
  emit(colorOps(color, false));
}

// The path is stroked at once with the line width and stroke colour in force on the page.
void PageWriter::line(double x1, double y1, double x2, double y2) {
  Page* page = currentPage("선");
  if (page == nullptr) return;
  page->content += num(pdfX(x1)) + " " + num(pdfY(y1, *page)) + " m " + num(pdfX(x2)) + " " +
                   num(pdfY(y2, *page)) + " l S\n";
}

// PDF's re operator takes the lower-left corner, so the bottom edge is the one converted: y 10 and
// height 20 put it 30 units below the top.
void PageWriter::rect(const TopLeftRect& r, PaintStyle style) {
  Page* page = currentPage("사각형");
  if (page == nullptr) return;
  // S strokes, f fills, and B fills first and then strokes, so the outline stays on top.
  const char* paint = style == PaintStyle::stroke ? "S" : style == PaintStyle::fill ? "f" : "B";
  page->content += num(pdfX(r.x)) + " " + num(pdfY(r.y + r.h, *page)) + " " + num(toPt(r.w)) + " " +
                   num(toPt(r.h)) + " re " + paint + "\n";
}

void PageWriter::roundedRect(const TopLeftRect& r, double radius, PaintStyle style) {
  Page* page = currentPage("사각형");
  if (page == nullptr) return;
  // The radius is held to half the shorter side, or opposite corners would overlap: a 20 x 10 pt
  // rectangle with radius 8 gets 5. A negative radius becomes 0.
  const double rr = std::clamp(toPt(radius), 0.0, std::min(toPt(r.w), toPt(r.h)) / 2);
  // With no radius the curves would shrink to points, so the plain rectangle is drawn. The negated
  // test sends a NaN radius the same way.
  if (!(rr > 0)) {
    rect(r, style);
    return;
  }
  // PDF space: the rectangle's lower-left corner and size; each corner a quarter circle as one
  // cubic Bézier whose control points sit kQuarterArc of the radius from its ends.
  const double x0 = pdfX(r.x);
  const double y0 = pdfY(r.y + r.h, *page);
  const double x1 = x0 + toPt(r.w);
  const double y1 = y0 + toPt(r.h);
  // For a radius of 10 this is about 5.52, which puts each control point about 4.48 from the
  // square corner.
  const double k = rr * kQuarterArc;
  auto pt = [](double x, double y) { return num(x) + " " + num(y) + " "; };
  // The path starts on the bottom edge and runs counter-clockwise: right, top, left and back, with
  // a straight edge and then a corner each time.
  std::string path = pt(x0 + rr, y0) + "m\n";
  path += pt(x1 - rr, y0) + "l\n";
  path += pt(x1 - rr + k, y0) + pt(x1, y0 + rr - k) + pt(x1, y0 + rr) + "c\n";
  path += pt(x1, y1 - rr) + "l\n";
  path += pt(x1, y1 - rr + k) + pt(x1 - rr + k, y1) + pt(x1 - rr, y1) + "c\n";
  path += pt(x0 + rr, y1) + "l\n";
  path += pt(x0 + rr - k, y1) + pt(x0, y1 - rr + k) + pt(x0, y1 - rr) + "c\n";
  path += pt(x0, y0 + rr) + "l\n";
  path += pt(x0, y0 + rr - k) + pt(x0 + rr - k, y0) + pt(x0 + rr, y0) + "c\n";
  const char* paint = style == PaintStyle::stroke ? "S" : style == PaintStyle::fill ? "f" : "B";
  // h closes the outline, so a stroke joins at the starting point instead of ending in two caps.
  page->content += path + "h " + paint + "\n";
}

// The order matters: W marks the path as a clip and n ends it without painting. A clip can only be
// narrowed, so the q in front is what lets endClip() lift it.
void PageWriter::beginClipRect(const TopLeftRect& r) {
  Page* page = currentPage("오려내기");
  if (page == nullptr) return;
  page->content += "q " + num(pdfX(r.x)) + " " + num(pdfY(r.y + r.h, *page)) + " " +
                   num(toPt(r.w)) + " " + num(toPt(r.h)) + " re W n\n";
}

// Q also brings back the colours, line width and matrix from before beginClipRect(), so settings
// made inside the clip do not last.
void PageWriter::endClip() {
  emit("Q\n");
}

// Ids are indexes into templates_. An unknown id gives nullopt and notes no error, unlike
// drawTemplate().
std::optional<TemplateSize> PageWriter::templateSize(int templateId) const {
  if (templateId < 0 || templateId >= static_cast<int>(templates_.size())) return std::nullopt;
  return templates_[static_cast<size_t>(templateId)].size;
}

std::optional<PdfMatrix> PageWriter::templateMatrix(int templateId) const {
  if (templateId < 0 || templateId >= static_cast<int>(templates_.size())) return std::nullopt;
  return templates_[static_cast<size_t>(templateId)].matrix;
}

// `m` maps the template's own space to the page in points. An unknown id notes an error and draws
// nothing.
void PageWriter::drawTemplate(int templateId, const PdfMatrix& m) {
  Page* page = currentPage("템플릿");
  if (page == nullptr) return;
  if (templateId < 0 || templateId >= static_cast<int>(templates_.size())) {
    note(Error{ErrorKind::internal, fmt::format("없는 템플릿 {}입니다", templateId)});
    return;
  }
  const Template& t = templates_[static_cast<size_t>(templateId)];
  // The content stream refers to the form by name, so the name must stand in this page's
  // resources. Drawing it again on the page sets the same entry, and the form is not copied.
  page->xobjects[t.name] = t.form;
  page->content += "q\n" + cmOps(m) + t.name + " Do\nQ\n";
}

void PageWriter::useTemplate(int templateId, const TopLeftRect& box) {
  useTemplate(templateId, TemplatePlacement{box, 0, false, false});
}

// Fits the template to the box by scaling each axis on its own, so its proportions change if the
// box has others. Rotation comes first, then mirroring.
void PageWriter::useTemplate(int templateId, const TemplatePlacement& placement) {
  auto size = templateSize(templateId);
  if (!size || pages_.empty()) {
    // The identity matrix is never drawn, because drawTemplate() stops on the same two conditions.
    drawTemplate(templateId, PdfMatrix{});  // records the error
    return;
  }
  const Page& page = pages_.back();
  const double bw = size->widthPt;
  const double bh = size->heightPt;
  const double x = pdfX(placement.box.x);
  const double w = toPt(placement.box.w);
  const double h = toPt(placement.box.h);
  const double bottom = pdfY(placement.box.y + placement.box.h, page);
  PdfMatrix m;
  // Rotation is clockwise. At a quarter turn the template's width runs along the box's height, so
  // the divisors swap: a 200 x 100 template turned by 90 into a 50 x 100 box gets b = -100/200 =
  // -0.5 and c = 50/100 = 0.5. The last two numbers move the turned template back into the box; at
  // 90 its lower-left corner lands on the box's top-left.
  switch (normalizeRotation(placement.rotation)) {
    case 90:
      m = {0, -h / bw, w / bh, 0, x, bottom + h};
      break;
    case 180:
      m = {-w / bw, 0, 0, -h / bh, x + w, bottom + h};
      break;
    case 270:
      m = {0, h / bw, -w / bh, 0, x + w, bottom};
      break;
    default:
      m = {w / bw, 0, 0, h / bh, x, bottom};
      break;
  }
  // Reflects the placed result about the middle of the box, in page directions whatever the
  // rotation. With x = 10 and w = 50, a point at 15 moves to 2 * 10 + 50 - 15 = 55, still inside
  // the box.
  if (placement.mirrorX) m.a = -m.a, m.c = -m.c, m.e = 2 * x + w - m.e;
  if (placement.mirrorY) m.b = -m.b, m.d = -m.d, m.f = 2 * bottom + h - m.f;
  drawTemplate(templateId, m);
}

// Ids count from 0 and names from 1, so id 0 is /Im1. Names are unique in the whole document, and
// no page refers to the image until image() draws it.
Result<int> PageWriter::addImageObject(QPDFObjectHandle xobject) {
  const int id = static_cast<int>(images_.size());
  images_.push_back(Image{fmt::format("/Im{}", id + 1), xobject});
  return id;
}

// Reads only the header to fill in the dictionary; the picture itself is not decoded.
Result<int> PageWriter::addJpeg(std::string bytes) {
  auto header = pdf::readJpegHeader(bytes);
  if (!header) return std::unexpected(header.error());
  // The bytes go in unchanged, so they must be what /BitsPerComponent 8 and the colour space
  // below declare.
  if (header->precision != 8)
    return fail(ErrorKind::unsupported, "8비트가 아닌 JPEG 이미지는 넣을 수 없습니다");
  // These are the counts that have a device colour space below; without this check a two-component
  // file would be declared as CMYK.
  if (header->components != 1 && header->components != 3 && header->components != 4) {
    return fail(ErrorKind::damaged, "JPEG 이미지 크기가 올바르지 않습니다");
  }
  try {
    QPDFObjectHandle stream = pdf_->newStream();
    const char* space = header->components == 1   ? "/DeviceGray"
                        : header->components == 3 ? "/DeviceRGB"
                                                  : "/DeviceCMYK";
    // Already encoded: handing qpdf the filter keeps it from compressing the bytes again.
    stream.replaceStreamData(bytes, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(header->width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(header->height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // The array maps each of the four channels backwards, so sample 0 reads as 1 and 255 as 0.
    if (pdf::jpegNeedsInvertedDecode(*header)) {
      // Adobe's CMYK JPEGs store inverted samples.
      dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
    }
    return addImageObject(stream);
  } catch (const std::exception& e) {
    // qpdf reports failure by throwing; the exception is turned into an error here, so callers
    // only deal with Result.
    return fail(pdf::qpdfError(e).kind,
                fmt::format("이미지를 넣지 못했습니다: {}", pdf::describeQpdfError(e)));
  }
}

Result<int> PageWriter::addJpegFile(const fs::path& path) {
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return addJpeg(std::move(*bytes));
}

// Takes 8-bit samples, row after row without padding, so a 4 x 2 RGB image must have exactly 24
// bytes. The product is formed in size_t, since it could overflow int.
Result<int> PageWriter::addRawImage(int width, int height, int components, std::string pixels) {
  if (width <= 0 || height <= 0 || (components != 1 && components != 3) ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) *
                           static_cast<size_t>(components)) {
    return fail(ErrorKind::invalidArgument, "이미지 크기가 올바르지 않습니다");
  }
  try {
    // No filter is named, because these bytes are plain samples.
    QPDFObjectHandle stream = pdf_->newStream(pixels);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newName(components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return addImageObject(stream);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::format("이미지를 넣지 못했습니다: {}", pdf::describeQpdfError(e)));
  }
}

namespace {

// One Flate stream fed row by row.
class RowDeflater {
 public:
  // deflateInit writes the zlib wrapper, which is the form /FlateDecode expects. If it fails,
  // add() returns false and the destructor leaves the stream alone.
  RowDeflater() { ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  // zlib's internal state points back to its z_stream, so a copied object would be broken and
  // would end the same state twice.
  RowDeflater(const RowDeflater&) = delete;
  RowDeflater& operator=(const RowDeflater&) = delete;
  ~RowDeflater() {
    if (ok_) deflateEnd(&z_);
  }

  // `last` must be true on the final row and on no earlier one: it ends the stream, and only then
  // is the output complete for take().
  bool add(const uint8_t* data, size_t size, bool last) {
    if (!ok_) return false;
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      unsigned char chunk[64 * 1024];
      z_.next_out = chunk;
      z_.avail_out = sizeof(chunk);
      status = deflate(&z_, flush);
      // Z_BUF_ERROR is let through on purpose. It comes when the previous chunk was filled exactly
      // and nothing is left to write; avail_out is then not 0 and the loop ends.
      if (status == Z_STREAM_ERROR) return false;
      out_.append(reinterpret_cast<const char*>(chunk), sizeof(chunk) - z_.avail_out);
    } while (z_.avail_out == 0 || (last && status != Z_STREAM_END));
    return true;
  }
  // Moves the bytes out, so it is meant to be called once, after the last row.
  std::string take() { return std::move(out_); }

 private:
  z_stream z_{};
  bool ok_ = false;
  std::string out_;
};

}  // namespace

// Compresses colour and alpha row by row, so the raw picture is never held whole: 10000 x 10000
// pixels would take 400 MB, while the two row buffers take 40 KB. `fill` is called for each row in
// order from 0, and receives 3 bytes a pixel for colour and 1 for alpha.
Result<int> PageWriter::addRgbImageWithAlpha(int width, int height, const ImageRowFill& fill) {
  if (width <= 0 || height <= 0 || !fill)
    return fail(ErrorKind::invalidArgument, "이미지 크기가 올바르지 않습니다");
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> rgbRow(w * 3), alphaRow(w);
  RowDeflater rgb, alpha;
  for (int y = 0; y < height; ++y) {
    // Cleared before every call, so `fill` may write only the pixels it covers. The rest stay at
    // alpha 0, fully transparent, instead of repeating the row before.
    std::fill(rgbRow.begin(), rgbRow.end(), uint8_t{0});
    std::fill(alphaRow.begin(), alphaRow.end(), uint8_t{0});
    fill(y, rgbRow.data(), alphaRow.data());
    const bool last = y == height - 1;
    if (!rgb.add(rgbRow.data(), rgbRow.size(), last) ||
        !alpha.add(alphaRow.data(), alphaRow.size(), last)) {
      return fail(ErrorKind::internal, "이미지를 압축하지 못했습니다");
    }
  }
  try {
    // Already compressed: naming the filter keeps qpdf from compressing the bytes again.
    const auto imageStream = [&](std::string data, const char* space) {
      QPDFObjectHandle stream = pdf_->newStream();
      stream.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = stream.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      return stream;
    };
    QPDFObjectHandle mask = imageStream(alpha.take(), "/DeviceGray");
    QPDFObjectHandle image = imageStream(rgb.take(), "/DeviceRGB");
    // The mask hangs on the colour image and gets no id of its own. Alpha 0 in it hides a pixel
    // and 255 shows it fully.
    image.getDict().replaceKey("/SMask", mask);
    return addImageObject(image);
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::format("이미지를 넣지 못했습니다: {}", pdf::describeQpdfError(e)));
  }
}

void PageWriter::image(int imageId, const TopLeftRect& box) {
  Page* page = currentPage("이미지");
  if (page == nullptr) return;
  if (imageId < 0 || imageId >= static_cast<int>(images_.size())) {
    note(Error{ErrorKind::internal, fmt::format("없는 이미지 {}입니다", imageId)});
    return;
  }
  const Image& img = images_[static_cast<size_t>(imageId)];
  // The page stores a handle to the shared object, so an image drawn on many pages is stored once.
  page->xobjects[img.name] = img.xobject;
  // An image fills the unit square; the matrix stretches it over the box.
  const PdfMatrix m{toPt(box.w), 0, 0, toPt(box.h), pdfX(box.x), pdfY(box.y + box.h, *page)};
  page->content += "q\n" + cmOps(m) + img.name + " Do\nQ\n";
}

Status PageWriter::addUTF8FontFromBytes(const std::string& family, std::string bytes) {
  return addUTF8FontFromSharedBytes(family, std::make_shared<const std::string>(std::move(bytes)));
}

// Fonts are looked up by family name. Sharing the bytes lets several writers use one loaded file
// without copying it.
Status PageWriter::addUTF8FontFromSharedBytes(const std::string& family,
                                              std::shared_ptr<const std::string> bytes,
                                              std::shared_ptr<FontSubsets> subsets) {
  if (family.empty()) return fail(ErrorKind::invalidArgument, "글꼴 이름이 없습니다");
  // Parsed before the family is looked up, so a file that cannot be read leaves an existing font
  // as it was.
  auto font = TrueTypeFont::fromSharedBytes(std::move(bytes), 0, std::move(subsets));
  if (!font) return std::unexpected(font.error());
  if (auto existing = fonts_.find(family); existing != fonts_.end()) {
    // Re-adding a family replaces its font file; the PDF object stays the one pages name.
    existing->second.font = std::make_unique<TrueTypeFont>(std::move(*font));
    return ok();
  }
  try {
    Font entry;
    // The count gives /F1, /F2 and so on. The names stay unique as long as families are never
    // removed, since replacing one does not change the count.
    entry.name = fmt::format("/F{}", fonts_.size() + 1);
    // An empty dictionary for now: pages can already refer to it, and finish() fills it in place.
    entry.type0 = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
    entry.font = std::make_unique<TrueTypeFont>(std::move(*font));
    fonts_.emplace(family, std::move(entry));
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

// Leaves entry.font null, which is how textWidth(), text() and finish() tell this font from an
// embedded one.
Status PageWriter::addBuiltinHelvetica(const std::string& family) {
  if (family.empty()) return fail(ErrorKind::invalidArgument, "글꼴 이름이 없습니다");
  // A family that is already there is kept, whatever kind of font it holds.
  if (fonts_.contains(family)) return ok();
  try {
    Font entry;
    entry.name = fmt::format("/F{}", fonts_.size() + 1);
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    dict.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
    dict.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    entry.type0 = pdf_->makeIndirectObject(dict);
    fonts_.emplace(family, std::move(entry));
    return ok();
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind, pdf::describeQpdfError(e));
  }
}

Status PageWriter::addUTF8Font(const std::string& family, const fs::path& path) {
  auto bytes = pdf::readFileBytes(path);
  if (!bytes) return failWrapped("글꼴 파일을 읽지 못했습니다", bytes.error());
  return addUTF8FontFromBytes(family, std::move(*bytes));
}

// The family must have been added before. The choice belongs to the writer, not to the page's
// graphics state, so it lasts over new pages and restoreState(). On failure the earlier font
// stays.
Status PageWriter::setFont(const std::string& family, double sizePt) {
  if (!fonts_.contains(family))
    return fail(ErrorKind::notFound, fmt::format("글꼴이 없습니다: {}", family));
  if (!(sizePt > 0)) return fail(ErrorKind::invalidArgument, "글꼴 크기가 올바르지 않습니다");
  currentFont_ = family;
  fontSizePt_ = sizePt;
  return ok();
}

// Answers in the caller's unit, and 0 while no font is chosen. In Helvetica "Hi" is 722 + 222 =
// 944 thousandths, so at 10 pt it is 9.44 pt wide.
double PageWriter::textWidth(std::string_view utf8) {
  auto it = fonts_.find(currentFont_);
  if (it == fonts_.end()) return 0;
  if (!it->second.font) {
    double thousandths = 0;
    for (char c : utf8) thousandths += helveticaWidth(c);
    return thousandths / 1000 * fontSizePt_ / scale_;
  }
  TrueTypeFont& font = *it->second.font;
  double units = 0;
  // Uses the same shaping as text(), so the measured width includes the kerning that is drawn.
  for (const ShapedGlyph& g : font.shape(utf8)) units += g.advance;
  return units / font.unitsPerEm() * fontSizePt_ / scale_;
}

// Draws one line with its baseline starting at the point given. Each call writes its own Tf and
// Tm, so it depends on no earlier text call.
void PageWriter::text(double x, double y, std::string_view utf8) {
  Page* page = currentPage("글자");
  if (page == nullptr) return;
  auto it = fonts_.find(currentFont_);
  if (it == fonts_.end()) {
    note(Error{ErrorKind::internal, "글꼴을 고르지 않고 글자를 쓸 수 없습니다"});
    return;
  }
  Font& entry = it->second;
  // The built-in font takes character codes straight from the bytes, with no shaping or kerning,
  // so a plain Tj is enough.
  if (!entry.font) {
    page->fonts[entry.name] = entry.type0;
    page->content += "BT\n" + entry.name + " " + num(fontSizePt_) + " Tf\n1 0 0 1 " + num(pdfX(x)) +
                     " " + num(pdfY(y, *page)) + " Tm\n" + helveticaLiteral(utf8) + " Tj\nET\n";
    return;
  }
  TrueTypeFont& font = *entry.font;
  // Glyph metrics are in font units while TJ counts thousandths of the size; with 2048 units to
  // the em, 1024 units become 500.
  const double toThousandths = 1000.0 / font.unitsPerEm();
  // Glyph ids in hex strings; where the shaped advance (kerning) or a mark's offset differs
  // from the width viewers take from /W, a TJ number moves the pen (positive moves left).
  std::string array = "[";
  std::string run;
  double pending = 0;
  // A number cannot stand inside a hex string, so the run is closed before each adjustment.
  auto flushRun = [&] {
    if (!run.empty()) array += "<" + run + ">";
    run.clear();
  };
  for (const ShapedGlyph& g : font.shape(utf8)) {
    // `pending` holds what is owed from the glyph before. An offset of 30 thousandths makes it 30
    // less, and the negative number moves the pen right.
    pending -= g.xOffset * toThousandths;
    if (std::abs(pending) > kTjAdjustmentEpsilon) {
      flushRun();
      array += " " + pdfNumber(pending, 2) + " ";
    }
    // Each glyph takes two bytes, so it must have exactly four digits: glyph 36 is written as
    // 0024.
    run += fmt::format("{:04X}", g.gid);
    // With a default width of 600 thousandths and a shaped advance of 550, 50 is owed and the next
    // glyph moves left by that much. Adding xOffset takes back the shift made for this glyph
    // alone. What is owed after the last glyph is not written, as nothing follows it.
    pending = (font.defaultAdvance(g.gid) - g.advance + g.xOffset) * toThousandths;
  }
  flushRun();
  array += "]";
  page->fonts[entry.name] = entry.type0;
  page->content += "BT\n" + entry.name + " " + num(fontSizePt_) + " Tf\n1 0 0 1 " + num(pdfX(x)) +
                   " " + num(pdfY(y, *page)) + " Tm\n" + array + " TJ\nET\n";
}

Status PageWriter::write(const fs::path& out) {
  if (auto st = finish(); !st) return st;
  // Beside the target, then renamed: a reader of the old file never sees half a file.
  return writeContextReplacing(*pdf_, out);
}

Status PageWriter::writeIntoReserved(const fs::path& out) {
  if (auto st = finish(); !st) return st;
  return writeContextIntoReserved(*pdf_, out);
}

// Left until writing, because page content and resources keep growing with each drawing call. An
// error noted while drawing is returned here, before any output is made.
Status PageWriter::finish() {
  if (error_) return std::unexpected(*error_);
  if (pages_.empty()) return fail(ErrorKind::empty, "쓸 페이지가 없습니다");
  try {
    for (auto& [family, entry] : fonts_) {
      if (!entry.font) continue;  // the built-in font is complete as it is
      // Fills the dictionary that pages already refer to, so their /Font entries need no change.
      if (auto st = entry.font->writeInto(*pdf_, entry.type0); !st) return st;
    }
    for (Page& page : pages_) {
      // Each page gets its own dictionary, listing only the fonts and objects drawn on it; it is
      // set even when empty.
      QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
      if (!page.fonts.empty()) {
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary(page.fonts));
      }
      if (!page.xobjects.empty()) {
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary(page.xobjects));
      }
      page.dict.replaceKey("/Resources", resources);
      page.dict.replaceKey("/Contents", pdf_->newStream(page.content));
    }
  } catch (const std::exception& e) {
    return fail(pdf::qpdfError(e).kind,
                fmt::format("PDF를 만들지 못했습니다: {}", pdf::describeQpdfError(e)));
  }
  return ok();
}

}  // namespace tarvex::pageimport
