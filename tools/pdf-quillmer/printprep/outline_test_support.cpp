/*
 * Makes one-page PDFs in memory and measures how they render. Bytes from cairoTextPdf serve as
 * font sources: pageWithFonts copies the chosen fonts into a new document, lets the caller's tweak
 * change it and serializes it. Rendering works on files, so expectRendersAsBefore saves both
 * versions first and then compares their pixels. Documents and fonts are passed between these
 * functions as byte strings, and no state is kept between calls.
 */
#include "printprep/outline_test_support.hpp"

#include <cstdlib>
#include <fstream>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pageimport/page_render_check.hpp"
#include "testing/pdf_fixtures.hpp"

namespace tarvex::printprep::testing {
namespace {

// Cairo delivers the PDF in pieces, so each call appends to the string that was passed as the
// closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Streams are not compressed on writing, which keeps the test's content readable in the bytes. The
// memory buffer can be fetched only after write(), and is copied into the returned string.
std::string written(QPDF& pdf) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.write();
  std::shared_ptr<Buffer> buffer(writer.getBufferSharedPointer());
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Looks at the first page's own /Resources and takes the first font of that subtype. It throws
// when there is none, so a test cannot go on with a different kind of font than it asked for.
QPDFObjectHandle pickFont(QPDF& source, const std::string& subtype) {
  QPDFObjectHandle fonts =
      QPDFObjectHandle(source.getAllPages().front()).getKey("/Resources").getKey("/Font");
  for (auto& [name, font] : fonts.ditems()) {
    if (font.getKey("/Subtype").isNameAndEquals(subtype)) return font;
  }
  throw std::runtime_error("the cairo page has no font " + subtype);
}

}  // namespace

std::string cairoTextPdf(const std::string& family, const std::string& utf8) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &out, 200, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 24);
  cairo_move_to(cr, 10, 50);
  cairo_show_text(cr, utf8.c_str());
  cairo_destroy(cr);
  // Finishing the surface flushes the rest of the PDF into `out`; without it the returned bytes
  // could be incomplete. `out` has to outlive the surface, which holds its address.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::string pageWithFonts(const std::vector<FontPick>& picks, std::string_view content,
                          const PageTweak& tweak) {
  QPDF pdf;
  pdf.emptyPDF();
  // copyForeignObject may leave stream data to be read from its source at write time, so the
  // source documents must live until written() returns. They in turn read from the buffers in
  // `picks`, which the caller owns.
  std::vector<std::unique_ptr<QPDF>> sources;
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  int n = 1;
  for (const FontPick& pick : picks) {
    auto source = std::make_unique<QPDF>();
    source->processMemoryFile("font", pick.pdf.data(), pick.pdf.size());
    fonts.replaceKey("/F" + std::to_string(n++),
                     pdf.copyForeignObject(pickFont(*source, pick.subtype)));
    sources.push_back(std::move(source));
  }
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string(content)));
  page = pdf.makeIndirectObject(page);
  QPDFPageDocumentHelper(pdf).addPage(page, false);
  // Fetched back from the page tree so that the tweak edits the page that will be written.
  QPDFObjectHandle added = pdf.getAllPages().front();
  if (tweak) tweak(pdf, added, added.getKey("/Resources").getKey("/Font"));
  return written(pdf);
}

// The stream belongs to `pdf`, but the writer leaves out objects nothing refers to: the caller
// must enter the form in some resources for it to reach the file.
QPDFObjectHandle makeForm(QPDF& pdf, std::string_view content, QPDFObjectHandle resources) {
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, std::string(content));
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 100]"));
  dict.replaceKey("/Resources", resources);
  return form;
}

std::filesystem::path saveBytes(const std::filesystem::path& dir, const std::string& name,
                                std::string_view bytes) {
  const std::filesystem::path path = dir / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

double renderMismatch(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ra = pageimport::testing::renderPage(a, 0, 150);
  auto rb = pageimport::testing::renderPage(b, 0, 150);
  // Equal dimensions are required before the loop, which indexes both buffers with the first one's
  // size.
  if (!ra || !rb || ra->width != rb->width || ra->height != rb->height) return 1;
  size_t off = 0;
  for (size_t i = 0; i + 2 < ra->rgb.size(); i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      // A pixel counts once, however many channels differ. Values 10 and 200 are 190 apart and
      // count; 120 and 200 are 80 apart and do not.
      if (std::abs(int(ra->rgb[i + c]) - int(rb->rgb[i + c])) > 96) {
        ++off;
        break;
      }
    }
  }
  // A 200 x 100 pt page at 150 dpi has about 87,000 pixels, so kMaxMismatch tolerates roughly 170
  // of them.
  return double(off) / double(ra->rgb.size() / 3);
}

std::filesystem::path expectRendersAsBefore(const std::filesystem::path& dir,
                                            std::string_view before, std::string_view after) {
  const std::filesystem::path beforePath = saveBytes(dir, "before.pdf", before);
  const std::filesystem::path afterPath = saveBytes(dir, "after.pdf", after);
  // Qualified from the global namespace because a plain `testing::` here would name this file's
  // own namespace. EXPECT rather than ASSERT lets both checks report and the path still be
  // returned.
  EXPECT_TRUE(::tarvex::testing::checkWithQpdfTool(afterPath));
  EXPECT_LE(renderMismatch(beforePath, afterPath), kMaxMismatch);
  return beforePath;
}

// Answers -1 when the page cannot be rendered, which keeps that apart from 0 for a blank page. One
// dark channel is enough, so pure red counts as ink.
double inkShare(const std::filesystem::path& pdf) {
  auto r = pageimport::testing::renderPage(pdf, 0, 150);
  if (!r) return -1;
  size_t dark = 0;
  for (size_t i = 0; i + 2 < r->rgb.size(); i += 3) {
    if (r->rgb[i] < 128 || r->rgb[i + 1] < 128 || r->rgb[i + 2] < 128) ++dark;
  }
  return double(dark) / double(r->rgb.size() / 3);
}

// Handles /Contents as a single stream or as an array, joining the decoded parts in page order.
std::string firstPageContent(std::string_view bytes) {
  QPDF pdf;
  pdf.processMemoryFile("outlined", bytes.data(), bytes.size());
  QPDFObjectHandle page = pdf.getAllPages().front();
  std::string out;
  for (QPDFObjectHandle stream : page.getPageContents()) {
    std::shared_ptr<Buffer> data = stream.getStreamData();
    out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

}  // namespace tarvex::printprep::testing
