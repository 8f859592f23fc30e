/*
 * Answers questions about a page's fonts from MuPDF's own font objects. `font` loads one by
 * resource name and returns an index, which the other methods take: a show string goes through
 * `codes`, then `cid`, then `glyph`, and the glyph id goes to `outline`. The loaded fonts and the
 * document cell live in `Fonts`, which drops the fonts at the end if the document is still open.
 * Loading, glyph mapping and outlining run in small `fz_try` functions that turn a MuPDF error
 * into a return value.
 */
#include "rendering/engine_text_fonts.hpp"

#include <exception>
#include <string>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "rendering/session_core.hpp"

namespace tarvex::rendering {
namespace {

constexpr const char* kNoFont = "글꼴이 페이지 자원에 없습니다";
constexpr const char* kNotPdf = "PDF 문서가 아닙니다";

// Call this from an `fz_catch` branch, where the caught message is current. It sets the message
// and leaves the error's kind as it was.
void recordCaught(fz_context* ctx, Error* failure) {
  const char* text = fz_caught_message(ctx);
  failure->message = (text != nullptr && *text != '\0') ? text : "MuPDF error";
}

// The engine's font of resource `name` on the page; null with `failure` set when it cannot.
pdf_font_desc* loadPageFont(fz_context* ctx, fz_document* doc, int pageIndex, const char* name,
                            Error* failure) {
  pdf_document* pdoc = pdf_specifics(ctx, doc);
  if (pdoc == nullptr) {
    failure->message = kNotPdf;
    return nullptr;
  }
  // Neither local needs `fz_var`: both change inside the try, but the catch branch reads neither
  // and returns null.
  pdf_font_desc* font = nullptr;
  int missing = 0;
  fz_try(ctx) {
    pdf_obj* page = pdf_lookup_page_obj(ctx, pdoc, pageIndex);
    // Resources may sit on a parent node of the page tree, so a plain lookup on the page object
    // would miss inherited fonts.
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
    pdf_obj* dict = pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font)), name);
    if (pdf_is_dict(ctx, dict)) {
      font = pdf_load_font(ctx, pdoc, resources, dict);
    } else {
      missing = 1;
    }
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return nullptr;
  }
  // Set after the try block, because a C++ exception from the string assignment would leave
  // `fz_try` without popping MuPDF's error stack.
  if (missing != 0) failure->message = kNoFont;
  return font;
}

// Runs from a destructor, so a MuPDF error ends here instead of jumping out through C++ frames.
void dropFont(fz_context* ctx, pdf_font_desc* font) {
  fz_try(ctx) {
    pdf_drop_font(ctx, font);
  }
  fz_catch(ctx) {}
}

int cidToGid(fz_context* ctx, pdf_font_desc* font, int cid, int* gid) {
  fz_try(ctx) {
    *gid = pdf_font_cid_to_gid(ctx, font, cid);
  }
  fz_catch(ctx) {
    return 0;
  }
  return 1;
}

int isType3(fz_context* ctx, pdf_font_desc* font) {
  return font->font != nullptr && fz_font_t3_procs(ctx, font->font) != nullptr ? 1 : 0;
}

// Segments written into a caller's plain buffer by the path walker; `full` once it cannot
// take more.
struct SegSink {
  // `segs` is borrowed from the caller's vector, and `n` never passes `cap`. The struct has no
  // destructor, so a longjmp out of the path walk skips no clean-up.
  EngineGlyphSeg* segs;
  size_t cap;
  size_t n;
  int full;
};

void sinkPush(SegSink* sink, EngineGlyphSeg::Kind kind, double a, double b, double c, double d,
              double e, double f) {
  // The walker callbacks return nothing and cannot stop the walk, so later segments are discarded
  // and `full` tells the caller that the list is incomplete.
  if (sink->n >= sink->cap) {
    sink->full = 1;
    return;
  }
  EngineGlyphSeg& seg = sink->segs[sink->n++];
  seg.kind = kind;
  seg.p = {a, b, c, d, e, f};
}

void walkMove(fz_context*, void* arg, float x, float y) {
  sinkPush(static_cast<SegSink*>(arg), EngineGlyphSeg::Kind::move, x, y, 0, 0, 0, 0);
}
void walkLine(fz_context*, void* arg, float x, float y) {
  sinkPush(static_cast<SegSink*>(arg), EngineGlyphSeg::Kind::line, x, y, 0, 0, 0, 0);
}
void walkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  sinkPush(static_cast<SegSink*>(arg), EngineGlyphSeg::Kind::cubic, x1, y1, x2, y2, x3, y3);
}
void walkQuad(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
  sinkPush(static_cast<SegSink*>(arg), EngineGlyphSeg::Kind::quad, x1, y1, x2, y2, 0, 0);
}
// Closing a contour adds no segment; in the finished list a contour ends at the next `move` or at
// the end.
void walkClose(fz_context*, void*) {}

// The outline of glyph `gid` at one unit per em. 1 on success (an empty glyph has no segments),
// 0 on failure with `failure` set.
int outlineGlyph(fz_context* ctx, fz_font* font, int gid, SegSink* sink, Error* failure) {
  fz_path* path = nullptr;
  fz_path_walker walker{};
  walker.moveto = walkMove;
  walker.lineto = walkLine;
  walker.curveto = walkCurve;
  walker.closepath = walkClose;
  walker.quadto = walkQuad;
  // `path` is assigned inside the try and read in `fz_always`; without `fz_var` its value after a
  // longjmp would be indeterminate and the path could leak.
  fz_var(path);
  fz_try(ctx) {
    path = fz_outline_glyph(ctx, font, gid, fz_identity);
    // A null path counts as success with no segments.
    if (path != nullptr) fz_walk_path(ctx, path, &walker, sink);
  }
  fz_always(ctx) {
    fz_drop_path(ctx, path);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return 0;
  }
  return 1;
}

}  // namespace

struct EngineFontSet::Fonts {
  std::shared_ptr<DocumentCell> cell;
  int pageIndex = 0;
  // A font's index is its position here. Entries are only appended, so an index already given out
  // stays valid.
  std::vector<pdf_font_desc*> loaded;
  // `byName` and `infos` get their entries together, for failed names too (index -1), so a hit in
  // one implies a hit in the other. `std::less<>` allows lookup by `string_view` without building
  // a string.
  std::map<std::string, int, std::less<>> byName;
  std::map<std::string, EngineFontInfo, std::less<>> infos;

  // Null once the document is closed, even though the shared cell is still held. Code that needs
  // the context must test for this first.
  fz_context* ctx() const { return cell && cell->doc != nullptr ? cell->core->ctx : nullptr; }

  ~Fonts() {
    fz_context* c = ctx();
    if (c == nullptr) return;  // the document closed with its context: nothing left to drop
    for (pdf_font_desc* font : loaded) dropFont(c, font);
  }
};

EngineFontSet::EngineFontSet(std::unique_ptr<Fonts> fonts) : fonts_(std::move(fonts)) {}
// Defaulted here and not in the header, since destroying the `unique_ptr` needs the complete
// `Fonts` type.
EngineFontSet::EngineFontSet(EngineFontSet&&) noexcept = default;
EngineFontSet& EngineFontSet::operator=(EngineFontSet&&) noexcept = default;
EngineFontSet::~EngineFontSet() = default;

Result<EngineFontSet> EngineFontSet::open(const EngineDocument& document, int pageIndex) {
  if (!document.cell_ || document.cell_->doc == nullptr)
    return fail(ErrorKind::internal, "이미 닫힌 문서입니다");
  // Nothing is loaded yet, so a page index out of range shows up as a failure of the first `font`
  // call.
  auto fonts = std::make_unique<Fonts>();
  fonts->cell = document.cell_;
  fonts->pageIndex = pageIndex;
  return EngineFontSet(std::move(fonts));
}

int EngineFontSet::font(std::string_view name, EngineFontInfo& info) {
  // Failures are remembered as well: asking again for a missing font repeats the stored reason
  // without another load.
  if (auto it = fonts_->byName.find(name); it != fonts_->byName.end()) {
    info = fonts_->infos.find(name)->second;
    return it->second;
  }
  info = {};
  int index = -1;
  fz_context* ctx = fonts_->ctx();
  if (ctx == nullptr) {
    info.failure = "이미 닫힌 문서입니다";
  } else {
    Error failure;
    // The engine wants a NUL-terminated name, which a `string_view` does not promise.
    const std::string key(name);
    pdf_font_desc* desc =
        loadPageFont(ctx, fonts_->cell->doc, fonts_->pageIndex, key.c_str(), &failure);
    if (desc == nullptr) {
      info.failure = failure.message;
    } else {
      fonts_->loaded.push_back(desc);
      // Failed names take no slot: if the second of three names fails, the indexes are 0, -1 and
      // 1.
      index = static_cast<int>(fonts_->loaded.size()) - 1;
      info.loaded = true;
      info.vertical = desc->wmode != 0;
      info.type3 = isType3(ctx, desc) != 0;
      info.substituted = desc->font == nullptr || fz_font_flags(desc->font)->ft_substitute != 0;
    }
  }
  fonts_->byName.emplace(std::string(name), index);
  fonts_->infos.emplace(std::string(name), info);
  return index;
}

bool EngineFontSet::codes(int index, std::string_view bytes, std::vector<uint32_t>& out) const {
  out.clear();
  if (index < 0 || size_t(index) >= fonts_->loaded.size()) return false;
  pdf_font_desc* font = fonts_->loaded[index];
  // The decoder's signature takes non-const pointers, hence the cast.
  auto* s = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  unsigned char* end = s + bytes.size();
  while (s < end) {
    unsigned int cpt = 0;
    const int n = pdf_decode_cmap(font->encoding, s, end, &cpt);
    // A length of zero would loop forever. On false, `out` still holds the codes read before the
    // bad one.
    if (n <= 0) return false;
    out.push_back(cpt);
    s += n;
  }
  return true;
}

// Like the methods below, this does not check `index`: pass one that `font` returned and that is
// not -1. A code the encoding does not map gives CID 0.
uint32_t EngineFontSet::cid(int index, uint32_t code) const {
  const int cid = pdf_lookup_cmap(fonts_->loaded[index]->encoding, code);
  return cid < 0 ? 0 : static_cast<uint32_t>(cid);
}

std::optional<uint32_t> EngineFontSet::glyph(int index, uint32_t cid) const {
  fz_context* ctx = fonts_->ctx();
  if (ctx == nullptr) return std::nullopt;
  int gid = 0;
  if (cidToGid(ctx, fonts_->loaded[index], static_cast<int>(cid), &gid) == 0 || gid < 0) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(gid);
}

double EngineFontSet::advance(int index, uint32_t cid) const {
  fz_context* ctx = fonts_->ctx();
  // With the document closed the answer is one full em, in thousandths.
  if (ctx == nullptr) return 1000;
  return pdf_lookup_hmtx(ctx, fonts_->loaded[index], static_cast<int>(cid)).w;
}

std::optional<uint32_t> EngineFontSet::unicode(int index, uint32_t cid) const {
  pdf_font_desc* font = fonts_->loaded[index];
  int ucs = -1;
  // The to-unicode map takes precedence: when it exists but has no entry for the CID, the result
  // is unknown and the table is not tried.
  if (font->to_unicode != nullptr) {
    ucs = pdf_lookup_cmap(font->to_unicode, cid);
  } else if (cid < font->cid_to_ucs_len) {
    ucs = font->cid_to_ucs[cid];
  }
  if (ucs < 0) return std::nullopt;
  return static_cast<uint32_t>(ucs);
}

Status EngineFontSet::outline(int index, uint32_t gid, std::vector<EngineGlyphSeg>& out) const {
  fz_context* ctx = fonts_->ctx();
  if (ctx == nullptr) return fail(ErrorKind::internal, "이미 닫힌 문서입니다");
  // Glyph outlines hold a few hundred segments; a buffer that fills is grown and read again.
  for (size_t cap = 512; cap <= (size_t{1} << 20); cap *= 8) {
    // Capacities run 512, 4096, 32768 and 262144; the next step would pass the limit of 1048576.
    // Each pass walks the glyph again from an empty sink. A glyph that fills the buffer exactly is
    // accepted, because `full` is set by the first segment that does not fit.
    out.resize(cap);
    SegSink sink{out.data(), cap, 0, 0};
    Error failure;
    if (outlineGlyph(ctx, fonts_->loaded[index]->font, static_cast<int>(gid), &sink, &failure) ==
        0) {
      out.clear();
      return std::unexpected(failure);
    }
    if (sink.full == 0) {
      out.resize(sink.n);
      return ok();
    }
  }
  out.clear();
  return fail(ErrorKind::tooLarge, "글꼴 윤곽이 너무 큽니다");
}

}  // namespace tarvex::rendering
