/*
 * Renders one page of a PDF to RGB bytes, or reads its text back, through MuPDF. Two C-style
 * functions do the library work inside fz_try and hand back malloc'd memory or an error text; the
 * C++ functions after them take ownership of that memory at once and copy it into vectors and
 * strings. Each call opens the document anew, so no state passes from one call to the next, and
 * the pixel queries work on the copied bytes alone.
 */
#include "pageimport/page_render_check.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

extern "C" {
#include <mupdf/fitz.h>
}

namespace tarvex::pageimport::testing {
namespace {

// The raw functions write up to this many bytes into `error`, so each buffer passed to them must
// be at least this long.
constexpr size_t kErrorTextSize = 512;

// Installed in place of MuPDF's default callback, which prints warnings to stderr.
void quietWarning(void*, const char*) {}

// C-style: fz_try is setjmp/longjmp, so nothing with a destructor lives in these functions.
// On success the caller owns *out (malloc'd).
int renderRaw(const char* path, int pageIndex, float zoom, unsigned char** out, int* width,
              int* height, char* error) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (ctx == nullptr) {
    std::snprintf(error, kErrorTextSize, "no MuPDF context");
    return 0;
  }
  fz_set_warning_callback(ctx, quietWarning, nullptr);
  fz_document* doc = nullptr;
  fz_pixmap* pix = nullptr;
  int okay = 0;
  // Both pointers are set inside fz_try and read in fz_always. Without fz_var a longjmp could
  // leave them with stale values, and the drops below would then miss an object.
  fz_var(doc);
  fz_var(pix);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    doc = fz_open_document(ctx, path);
    // The final 0 asks for a pixmap without alpha, so the page is painted on white. A zoom of 2
    // turns 100 pt into 200 pixels.
    pix = fz_new_pixmap_from_page_number(ctx, doc, pageIndex, fz_scale(zoom, zoom),
                                         fz_device_rgb(ctx), 0);
    const int w = fz_pixmap_width(ctx, pix);
    const int h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    // A row may take more bytes than w * n, so the source is stepped by stride while the output is
    // packed without gaps. In a page 10 pixels wide, pixel (2, 1) lands at (1 * 10 + 2) * 3 = 36.
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    *out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (*out == nullptr) fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          (*out)[(static_cast<size_t>(y) * w + x) * 3 + c] = samples[y * stride + x * n + c];
        }
      }
    }
    *width = w;
    *height = h;
    // Set as the last step, so a throw anywhere above leaves 0 for the caller.
    okay = 1;
  }
  // Runs on success and on failure alike; the drop functions accept the null pointers that an
  // early throw leaves behind.
  fz_always(ctx) {
    fz_drop_pixmap(ctx, pix);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    // The message belongs to the context, so it is copied out before the context is dropped.
    std::snprintf(error, kErrorTextSize, "%s", fz_caught_message(ctx));
  }
  fz_drop_context(ctx);
  return okay;
}

// The page's text as MuPDF writes it out, or, with `withBoxes`, each text line as
// "x0 y0 x1 y1<TAB>text<LF>" (a line holds no line break).
int textRaw(const char* path, int pageIndex, int withBoxes, char** out, char* error) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (ctx == nullptr) {
    std::snprintf(error, kErrorTextSize, "no MuPDF context");
    return 0;
  }
  fz_set_warning_callback(ctx, quietWarning, nullptr);
  fz_document* doc = nullptr;
  fz_stext_page* text = nullptr;
  fz_buffer* buffer = nullptr;
  int okay = 0;
  fz_var(doc);
  fz_var(text);
  fz_var(buffer);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    doc = fz_open_document(ctx, path);
    text = fz_new_stext_page_from_page_number(ctx, doc, pageIndex, nullptr);
    if (!withBoxes) {
      buffer = fz_new_buffer_from_stext_page(ctx, text);
    } else {
      buffer = fz_new_buffer(ctx, 256);
      for (fz_stext_block* block = text->first_block; block; block = block->next) {
        // Only text blocks hold a line list in the union; for other kinds `u.t` must not be read.
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
          fz_append_printf(ctx, buffer, "%g %g %g %g\t", line->bbox.x0, line->bbox.y0,
                           line->bbox.x1, line->bbox.y1);
          for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
            // Writes the code point as UTF-8.
            fz_append_rune(ctx, buffer, ch->c);
          }
          fz_append_byte(ctx, buffer, '\n');
        }
      }
    }
    *out = strdup(fz_string_from_buffer(ctx, buffer));
    okay = *out != nullptr;
  }
  fz_always(ctx) {
    // The caller got its own strdup copy, which outlives this buffer.
    fz_drop_buffer(ctx, buffer);
    fz_drop_stext_page(ctx, text);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    std::snprintf(error, kErrorTextSize, "%s", fz_caught_message(ctx));
  }
  fz_drop_context(ctx);
  return okay;
}

// Memory from malloc and strdup must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Outside the page each channel is -1, a value no stored byte can give.
Rgb RenderedPage::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Checks pixel by pixel: 25 matches in a 10 x 10 rectangle give 0.25. An empty or reversed
// rectangle gives 0 and avoids the division by zero.
double RenderedPage::share(int x0, int y0, int x1, int y1, Rgb color, int tolerance) const {
  int hits = 0;
  int total = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb p = at(x, y);
      ++total;
      if (std::abs(p.r - color.r) <= tolerance && std::abs(p.g - color.g) <= tolerance &&
          std::abs(p.b - color.b) <= tolerance) {
        ++hits;
      }
    }
  }
  return total == 0 ? 0 : static_cast<double>(hits) / total;
}

Result<RenderedPage> renderPage(const std::filesystem::path& pdf, int pageIndex, double dpi) {
  std::array<char, kErrorTextSize> error{};
  unsigned char* raw = nullptr;
  RenderedPage page;
  // PDF space has 72 points to the inch, so 144 dpi becomes a zoom of 2.
  if (!renderRaw(pdf.c_str(), pageIndex, static_cast<float>(dpi / 72.0), &raw, &page.width,
                 &page.height, error.data())) {
    return fail(ErrorKind::failed, std::string("render failed: ") + error.data());
  }
  // Takes ownership before the copy below, which may throw when memory runs out.
  std::unique_ptr<unsigned char, FreeDeleter> owner(raw);
  page.rgb.assign(raw, raw + static_cast<size_t>(page.width) * page.height * 3);
  return page;
}

Result<std::vector<TextLine>> extractTextLines(const std::filesystem::path& pdf, int pageIndex) {
  std::array<char, kErrorTextSize> error{};
  char* raw = nullptr;
  if (!textRaw(pdf.c_str(), pageIndex, 1, &raw, error.data())) {
    return fail(ErrorKind::failed, std::string("text extraction failed: ") + error.data());
  }
  std::unique_ptr<char, FreeDeleter> owner(raw);
  std::vector<TextLine> lines;
  std::istringstream in(raw);
  std::string row;
  while (std::getline(in, row)) {
    // The box numbers hold no tab, so the first one ends the box; later tabs stay in the text.
    const size_t tab = row.find('\t');
    if (tab == std::string::npos) continue;
    TextLine line;
    std::istringstream box(row.substr(0, tab));
    box >> line.x0 >> line.y0 >> line.x1 >> line.y1;
    line.text = row.substr(tab + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

Result<std::string> extractText(const std::filesystem::path& pdf, int pageIndex) {
  std::array<char, kErrorTextSize> error{};
  char* raw = nullptr;
  if (!textRaw(pdf.c_str(), pageIndex, 0, &raw, error.data())) {
    return fail(ErrorKind::failed, std::string("text extraction failed: ") + error.data());
  }
  std::unique_ptr<char, FreeDeleter> owner(raw);
  return std::string(raw);
}

}  // namespace tarvex::pageimport::testing
