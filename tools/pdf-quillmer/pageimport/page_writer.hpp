// The page writer: builds a new PDF page by page, drawing vector shapes, images, text and pages
// of other PDFs imported as reusable templates.
//
// Coordinates are measured from the page's top-left corner, x to the right and y downwards, in
// the writer's unit (points or millimetres); this writer is the one place where they are turned
// into PDF space (origin bottom-left, y up, points). Font sizes are always points.
//
// Templates: a page of another PDF becomes one form XObject of this document (its content and
// a deep copy of its resources), clipped to the chosen page box, with /Rotate and /UserUnit
// folded into its /Matrix so it appears as the source page shows; each (source, page, box) is
// imported once and drawn any number of times. The source QPDF (and the bytes it reads) must
// stay alive until `write` has run, because copied stream data is read at that point.
//
// Errors: calls that can fail for a reason of their input (imports, images, fonts, writing)
// return a Result. Plain drawing calls cannot fail that way; what goes wrong in them or in
// addPage is kept as the first error of the document, with its kind, and `write` reports it:
// misuse (drawing before the first page, an unknown template or image, text without a font) is
// internal, a paper size out of bounds invalidArgument, a failure of qpdf its own kind.
// Thread rules: one writer per task; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "pageimport/object_copier.hpp"
#include "pageimport/truetype_font.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::pageimport {

enum class WriterUnit { pt, mm };

struct WriterColor {
  enum class Space { gray, rgb };
  Space space = Space::gray;
  double c0 = 0, c1 = 0, c2 = 0;  // 0..1

  static WriterColor gray(double g) { return {Space::gray, g, 0, 0}; }
  static WriterColor rgb(double r, double g, double b) { return {Space::rgb, r, g, b}; }
};

enum class PaintStyle { stroke, fill, fillStroke };

struct TemplateSize {
  double widthPt = 0;  // as the source page shows (after its /Rotate and /UserUnit)
  double heightPt = 0;
};

// A template drawn into `box`, turned clockwise as seen by a quarter turn (0, 90, 180, 270;
// anything else reads as 0) and mirrored about the box's centre lines after the turn. With a
// turn of 90 or 270 the template's width fills the box's height.
struct TemplatePlacement {
  TopLeftRect box;
  int rotation = 0;
  bool mirrorX = false;
  bool mirrorY = false;
};

class PageWriter {
 public:
  explicit PageWriter(WriterUnit unit = WriterUnit::pt);
  PageWriter(PageWriter&&) noexcept;
  PageWriter& operator=(PageWriter&&) noexcept;
  ~PageWriter();

  // Starts a new page of `width` x `height` (writer units); later drawing goes there.
  void addPage(double width, double height);
  int pageCount() const;

  const std::optional<Error>& error() const { return error_; }
  void clearError() { error_.reset(); }

  // Graphics state (q / Q), line width in writer units, colours for strokes / fills and text.
  void saveState();
  void restoreState();
  void setLineWidth(double width);
  void setStrokeColor(const WriterColor& color);
  void setFillColor(const WriterColor& color);
  void line(double x1, double y1, double x2, double y2);
  void rect(const TopLeftRect& r, PaintStyle style);
  // `r` with all four corners rounded by `radius` (writer units, at most half the shorter side);
  // a radius not above 0 draws a plain rectangle.
  void roundedRect(const TopLeftRect& r, double radius, PaintStyle style);
  // Saves the state and clips to `r` until the matching endClip.
  void beginClipRect(const TopLeftRect& r);
  void endClip();

  // Imports page `pageNo` (1-based; below 1 means 1) of `source`, cut to `box` ("/MediaBox"
  // when empty; "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"), and returns its template
  // number. Content streams are decoded up to `limit` bytes. Never throws.
  [[nodiscard]] Result<int> importPage(QPDF& source, int pageNo, std::string_view box,
                                       size_t limit = pdf::kMaxDecodedStreamBytes);
  std::optional<TemplateSize> templateSize(int templateId) const;
  // The template's own matrix: from the source page's space to template space (the box corner
  // at the origin, /Rotate and /UserUnit applied). Annotations carried from the source page
  // follow it, then the matrix the template is drawn with.
  std::optional<PdfMatrix> templateMatrix(int templateId) const;
  // Stretches the template over `box`.
  void useTemplate(int templateId, const TopLeftRect& box);
  void useTemplate(int templateId, const TemplatePlacement& placement);
  // For callers with a matrix of their own: `m` maps template space (points, origin at the
  // template's lower-left, y up) to the page in PDF space (points, origin bottom-left).
  void drawTemplate(int templateId, const PdfMatrix& m);
  // The form objects of the templates imported from `source`, in the order imported: the roots
  // below which this document holds its copies of the source's objects (the layer carry-over
  // follows them back to the source's own).
  std::vector<QPDFObjectHandle> templateForms(const QPDF& source) const;

  // Images: JPEG bytes are embedded as they are (/DCTDecode); raw pixels are 8-bit gray
  // (1 component) or RGB (3), row by row, top row first.
  [[nodiscard]] Result<int> addJpeg(std::string bytes);
  [[nodiscard]] Result<int> addJpegFile(const std::filesystem::path& path);
  [[nodiscard]] Result<int> addRawImage(int width, int height, int components, std::string pixels);
  // An RGB image whose alpha (0 transparent) becomes its soft mask, so what lies under it shows
  // where the alpha is low. `fill(y, rgb, alpha)` writes row y (top row first) into `rgb`
  // (width * 3 bytes) and `alpha` (width bytes), both zeroed before each row. The rows are
  // compressed as they come, so a large, mostly empty image is never held whole.
  using ImageRowFill = std::function<void(int y, uint8_t* rgb, uint8_t* alpha)>;
  [[nodiscard]] Result<int> addRgbImageWithAlpha(int width, int height, const ImageRowFill& fill);
  void image(int imageId, const TopLeftRect& box);

  // TrueType fonts under a family name of the caller's choice.
  [[nodiscard]] Status addUTF8FontFromBytes(const std::string& family, std::string bytes);
  [[nodiscard]] Status addUTF8Font(const std::string& family, const std::filesystem::path& path);
  // Bytes read once and shared by the documents of several tasks (they are only read), with
  // the subsets cut from them that those documents share, when given.
  [[nodiscard]] Status addUTF8FontFromSharedBytes(const std::string& family,
                                                  std::shared_ptr<const std::string> bytes,
                                                  std::shared_ptr<FontSubsets> subsets = nullptr);
  // The viewer's own Helvetica (not embedded) under `family`, for when no font file is at
  // hand. It writes printable ASCII only; any other character shows as "?".
  [[nodiscard]] Status addBuiltinHelvetica(const std::string& family);
  bool hasFont(const std::string& family) const { return fonts_.contains(family); }
  [[nodiscard]] Status setFont(const std::string& family, double sizePt);
  // Draws UTF-8 text in the current font and fill colour with its baseline starting at (x, y).
  void text(double x, double y, std::string_view utf8);
  // The advance of `utf8` in the current font, in writer units (0 without a font).
  double textWidth(std::string_view utf8);

  QPDF& document() { return *pdf_; }

  // Writes the document to `out` (beside it first, then renamed over it), classic
  // cross-reference table, so the importer can read it back. Fails with the first recorded
  // error, if any.
  [[nodiscard]] Status write(const std::filesystem::path& out);
  // The same into a file its caller reserved or made private, which no reader has yet (see
  // writeContextIntoReserved): no file beside it, rename or flush to disk.
  [[nodiscard]] Status writeIntoReserved(const std::filesystem::path& out);

 private:
  // Writes the fonts' files and each page's resources and contents into the document.
  [[nodiscard]] Status finish();
  struct Page {
    QPDFObjectHandle dict;
    double widthPt = 0;
    double heightPt = 0;
    std::string content;
    std::map<std::string, QPDFObjectHandle> xobjects;
    std::map<std::string, QPDFObjectHandle> fonts;
  };
  struct Template {
    std::string name;
    QPDFObjectHandle form;
    TemplateSize size;
    PdfMatrix matrix;
  };
  struct Image {
    std::string name;
    QPDFObjectHandle xobject;
  };
  struct Font {
    std::string name;
    QPDFObjectHandle type0;
    std::unique_ptr<TrueTypeFont> font;  // null for the built-in Helvetica
  };
  using TemplateKey = std::tuple<unsigned long long, int, std::string>;

  Page* currentPage(std::string_view action);
  // Keeps the document's first error; later ones add nothing.
  void note(Error error);
  double toPt(double v) const { return v * scale_; }
  double pdfX(double x) const { return x * scale_; }
  double pdfY(double y, const Page& page) const { return page.heightPt - y * scale_; }
  void emit(std::string_view ops);
  Result<int> addImageObject(QPDFObjectHandle xobject);
  Result<int> importPageUnchecked(QPDF& source, int pageNo, const std::string& box, size_t limit);

  std::unique_ptr<QPDF> pdf_;
  double scale_ = 1;  // points per writer unit
  std::vector<Page> pages_;
  std::vector<Template> templates_;
  std::map<TemplateKey, int> templateByKey_;
  std::vector<Image> images_;
  std::map<std::string, Font> fonts_;
  std::string currentFont_;
  double fontSizePt_ = 0;
  PdfObjectCopier copier_;
  std::optional<Error> error_;
};

}  // namespace tarvex::pageimport
