/*
 * Loads the fonts of a PDF resource view and turns shown text into glyph outlines through
 * FreeType. prepFontFor makes one record per resource name and has it loaded once; loading either
 * makes the record ready or leaves a reason for skipping the font. Text then passes through codes,
 * glyphID and outline in that order, with width looked up by code. Outlines come out in font
 * units, so they need the record's units per em to be scaled. Each open face shares ownership of
 * the FreeType library, which therefore outlives it.
 */
#include "printprep/prep_font.hpp"

#include <cmath>
#include <exception>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "pdf/page_geometry.hpp"
#include "pdf/qpdf_io.hpp"

namespace tarvex::printprep {

// A failed start leaves `lib` null instead of throwing; ftFace::open then returns -1 and the font
// is reported as unreadable. Copying is barred because two owners would free the library twice.
class ftLibrary {
 public:
  ftLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ftLibrary(const ftLibrary&) = delete;
  ftLibrary& operator=(const ftLibrary&) = delete;
  ~ftLibrary() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
  FT_Library lib = nullptr;
};

// Owns a font program and the face that reads it. The destructor body closes the face before the
// members are destroyed, so the bytes and the library are still there when FreeType lets go of
// them.
class ftFace {
 public:
  ftFace(std::shared_ptr<ftLibrary> library, std::string program)
      : library_(std::move(library)), bytes_(std::move(program)) {}
  ftFace(const ftFace&) = delete;
  ftFace& operator=(const ftFace&) = delete;
  ~ftFace() {
    if (face != nullptr) FT_Done_Face(face);
  }

  // FreeType's error code; 0 on success. The face reads `bytes_` in place.
  int open() {
    if (library_ == nullptr || library_->lib == nullptr) return -1;
    return FT_New_Memory_Face(library_->lib, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                              static_cast<FT_Long>(bytes_.size()), 0, &face);
  }

  FT_Face face = nullptr;
  // At most one of the two flags is set, by parseOnce; glyphID uses them to choose between looking
  // up Unicode values and raw codes.
  bool unicodeMap = false;
  bool symbolMap = false;

 private:
  std::shared_ptr<ftLibrary> library_;
  std::string bytes_;
};

namespace {

std::string nameOf(QPDFObjectHandle object) {
  if (!object.isName()) return {};
  std::string name = object.getName();
  return name.starts_with('/') ? name.substr(1) : name;
}

// Walks one FreeType outline into segments.
struct OutlineWalk {
  glyphOutline* out;
  // FreeType hands back the `user` pointer that outline passed in. Returning 0 lets the walk go
  // on; any other value would stop it.
  static int move(const FT_Vector* to, void* user) {
    static_cast<OutlineWalk*>(user)->out->push_back(
        {glyphSeg::Kind::move, {double(to->x), double(to->y)}});
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    static_cast<OutlineWalk*>(user)->out->push_back(
        {glyphSeg::Kind::line, {double(to->x), double(to->y)}});
    return 0;
  }
  static int conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<OutlineWalk*>(user)->out->push_back(
        {glyphSeg::Kind::quad, {double(c->x), double(c->y), double(to->x), double(to->y)}});
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<OutlineWalk*>(user)->out->push_back(
        {glyphSeg::Kind::cubic,
         {double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x),
          double(to->y)}});
    return 0;
  }
};

// One attempt at opening a program. The face is held locally until every check has passed, so a
// refused program is closed on return.
Result<parsedFont> parseOnce(const std::shared_ptr<ftLibrary>& library, std::string program) {
  auto face = std::make_shared<ftFace>(library, std::move(program));
  if (int err = face->open(); err != 0) {
    return fail(ErrorKind::damaged,
                "글꼴 프로그램을 읽지 못했습니다 (" + std::to_string(err) + ")");
  }
  // Only sfnt programs: a bare CFF or Type 1 program goes the rendering engine's way.
  if (!FT_IS_SFNT(face->face) || !FT_IS_SCALABLE(face->face)) {
    return fail(ErrorKind::unsupported, "sfnt 글꼴 프로그램이 아닙니다");
  }
  FT_Face f = face->face;
  // FreeType selects a Unicode character map by itself on opening when the font has one. Only
  // without it is the symbol map tried, and selecting that map is what makes later lookups use it.
  face->unicodeMap = f->charmap != nullptr && f->charmap->encoding == FT_ENCODING_UNICODE;
  if (!face->unicodeMap && FT_Select_Charmap(f, FT_ENCODING_MS_SYMBOL) == 0) face->symbolMap = true;
  parsedFont parsed;
  parsed.numGlyphs = static_cast<int>(f->num_glyphs);
  parsed.upem = f->units_per_EM;
  parsed.face = std::move(face);
  return parsed;
}

}  // namespace

std::shared_ptr<ftLibrary> makeFtLibrary() {
  return std::make_shared<ftLibrary>();
}

// Tries the program as it is, then repaired, then repaired with its character map patched. When
// nothing opens, the error of the first attempt is returned, since it describes the program
// actually embedded.
Result<parsedFont> parseOutlineFont(const std::shared_ptr<ftLibrary>& library,
                                    std::string program) {
  auto first = parseOnce(library, program);
  if (first) return first;
  std::optional<std::string> repaired = repairSubsetFont(program);
  if (!repaired) return first;
  // Must come before the next line, which moves the repaired bytes away.
  std::optional<std::string> patched = patchFontCmap(*repaired);
  if (auto second = parseOnce(library, std::move(*repaired))) return second;
  if (patched) {
    if (auto third = parseOnce(library, std::move(*patched))) return third;
  }
  return first;
}

// Fills the record step by step. Every early return sets skipReason first, and `ready` becomes
// true only at the very end, after the program has been parsed.
void prepFont::load(QPDF* pdf, QPDFObjectHandle fontDict,
                    const std::shared_ptr<ftLibrary>& library) {
  (void)pdf;
  try {
    // Replaces the resource name that prepFontFor set; the cache key remains the resource name.
    if (std::string base = nameOf(fontDict.getKey("/BaseFont")); !base.empty()) name = base;
    QPDFObjectHandle descendant = fontDict;
    const bool type0 = fontDict.getKey("/Subtype").isNameAndEquals("/Type0");
    if (type0) {
      QPDFObjectHandle kids = fontDict.getKey("/DescendantFonts");
      if (kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).isDictionary()) {
        descendant = kids.getArrayItem(0);
      }
      // A Type0 font without /Encoding gets neither `identity` nor a `cmap`, so the last test in
      // this method leaves it unready.
      QPDFObjectHandle encoding = fontDict.getKey("/Encoding");
      if (encoding.isName()) {
        const std::string enc = nameOf(encoding);
        if (enc == "Identity-H") {
          identity = true;
        } else if (enc == "Identity-V") {
          identity = vertical = true;
          skipReason = std::string(kReasonVertical);
          return;
        } else {
          skipReason = std::string(kReasonEncoding);
          return;
        }
      } else if (!encoding.isNull()) {
        auto parsed = readCIDCMap(encoding);
        if (!parsed) {
          skipReason = parsed.error().message;
          return;
        }
        cmap = std::move(*parsed);
      }
    } else {
      winansi = true;
      QPDFObjectHandle encoding = fontDict.getKey("/Encoding");
      if (encoding.isName()) {
        const std::string enc = nameOf(encoding);
        if (enc != "WinAnsiEncoding" && enc != "MacRomanEncoding") {
          winansi = false;
          skipReason = std::string(kReasonEncoding);
          return;
        }
        macRoman = enc == "MacRomanEncoding";
      } else if (encoding.isDictionary()) {
        // glyphID maps codes through fixed encoding tables only, so a font that reassigns single
        // codes would get wrong glyphs and is skipped.
        if (encoding.hasKey("/Differences")) {
          skipReason = std::string(kReasonDifferences);
          return;
        }
        macRoman = encoding.getKey("/BaseEncoding").isNameAndEquals("/MacRomanEncoding");
      }
    }
    this->type0 = type0;

    QPDFObjectHandle first = descendant.getKey("/FirstChar");
    if (first.isInteger()) {
      firstChar = static_cast<int>(first.getIntValue());
      hasFirst = true;
    }
    // /FirstChar has to be read before this, as it gives the code of the first width. If /W is
    // present as well, its map replaces this one.
    if (descendant.hasKey("/Widths")) widths = mapWidths(descendant.getKey("/Widths"), firstChar);
    if (descendant.hasKey("/W")) widths = mapCIDWidths(descendant.getKey("/W"));
    if (double d = pdf::dictPositiveNumber(descendant, "/DW"); d > 0) dw = d;

    QPDFObjectHandle toGid = descendant.getKey("/CIDToGIDMap");
    if (toGid.isNameAndEquals("/Identity")) {
      gidIdent = true;
    } else if (!toGid.isNull()) {
      if (toGid.isStream()) {
        if (auto bytes = pdf::decodeStreamLimited(toGid)) {
          cidMap = std::move(*bytes);
          gidIdent = false;
        }
      }
    } else {
      // Without a map, CIDs serve as glyph numbers only under an Identity encoding.
      gidIdent = identity;
    }

    QPDFObjectHandle descriptor = descendant.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) descriptor = fontDict.getKey("/FontDescriptor");
    if (descriptor.isDictionary()) {
      if (auto flags = pdfObjFloat(descriptor.getKey("/Flags"))) {
        const auto bits = static_cast<int64_t>(std::trunc(*flags));
        // Bit 4 marks a symbolic font and bit 32 a nonsymbolic one; when both are set the font is
        // not treated as symbolic. Flags 4 gives true, 36 gives false.
        symbolic = (bits & 4) != 0 && (bits & 32) == 0;
      }
    }
    QPDFObjectHandle program;
    if (descriptor.isDictionary()) {
      program = descriptor.getKey("/FontFile2");
      if (!program.isStream()) program = descriptor.getKey("/FontFile3");
    }
    if (!program.isStream()) {
      skipReason = std::string(kReasonNotEmbedded);
      return;
    }
    auto bytes = pdf::decodeStreamLimited(program);
    if (!bytes || bytes->empty()) {
      skipReason = std::string(kReasonNoData);
      return;
    }
    auto parsed = parseOutlineFont(library, std::move(*bytes));
    if (!parsed) {
      skipReason = std::string(kReasonNotSfnt);
      return;
    }
    sf = std::move(*parsed);
    numGlyphs = sf.numGlyphs;
    upem = sf.upem;
    if (!(upem > 0)) {
      skipReason = std::string(kReasonNoUnits);
      return;
    }
    // A simple font needs no more than its parsed program. A Type0 font with its own CMap also
    // needs a way from CID to glyph: the identity or a non-empty map.
    ready = !type0 || identity || (cmap && (gidIdent || !cidMap.empty()));
    skipReason = ready ? std::string() : std::string(kReasonNotOutlined);
  } catch (const std::exception&) {
    // A damaged object met while loading: the font stays unready with the reason so far.
    ready = false;
    if (skipReason.empty()) skipReason = std::string(kReasonUnreadFont);
  }
}

// Splits shown bytes into codes: through the embedded CMap, as big-endian pairs, or byte by byte.
// False means the bytes do not split, such as an odd length under Identity, and `out` is then
// empty. The bytes 01 41 give the single code 0x0141.
bool prepFont::codes(std::string_view bytes, std::vector<uint32_t>& out) const {
  out.clear();
  if (cmap) {
    auto cids = cmap->codes(bytes);
    if (!cids) return false;
    out = std::move(*cids);
    return true;
  }
  if (identity) {
    if (bytes.size() % 2 != 0) return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
      // The uint8_t casts matter where char is signed: a byte such as 0x80 would otherwise widen
      // to a negative number and spoil the code.
      out.push_back(uint32_t(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]));
    }
    return true;
  }
  for (char c : bytes) out.push_back(uint8_t(c));
  return true;
}

std::optional<uint32_t> prepFont::glyphID(uint32_t code) const {
  if (type0) {
    if (gidIdent) return code < 65536 ? std::optional<uint32_t>(code) : std::nullopt;
    // Two bytes per CID, high byte first: CID 5 uses bytes 10 and 11, so the map must hold at
    // least 12. Widening before doubling keeps a huge code from wrapping past this check.
    if (cidMap.size() >= size_t(code) * 2 + 2) {
      return uint32_t(uint8_t(cidMap[code * 2])) << 8 | uint8_t(cidMap[code * 2 + 1]);
    }
    return std::nullopt;
  }
  if (sf.face == nullptr || code > 0xFF) return std::nullopt;
  const uint32_t unicode = simpleCodeUnicode(static_cast<uint8_t>(code), macRoman);
  const ftFace& face = *sf.face;
  bool found = false;
  uint32_t gid = 0;
  if (face.unicodeMap) {
    found = true;
    gid = FT_Get_Char_Index(face.face, unicode);
  } else if (face.symbolMap) {
    found = true;
    gid = FT_Get_Char_Index(face.face, code);
    // Symbol maps often place their codes at 0xF000 and up, so 0x41 is tried again as 0xF041.
    if (gid == 0) gid = FT_Get_Char_Index(face.face, 0xF000 | code);
  }
  // A symbolic font whose map has no answer falls back to the code itself as glyph number, within
  // the glyph count.
  if ((!found || gid == 0) && symbolic && code > 0 && code < uint32_t(numGlyphs)) return code;
  // Glyph 0 is the "missing" shape, so it is accepted only for a space or a code without a Unicode
  // value; otherwise the caller gets nullopt rather than a wrong box.
  if (found && (gid != 0 || unicode == 0 || code == 32)) return gid;
  return std::nullopt;
}

double prepFont::width(uint32_t code) const {
  if (auto it = widths.find(code); it != widths.end()) return it->second;
  return dw > 0 ? dw : 1000;
}

// Appends to `out` without clearing it, and a walk that fails midway leaves the segments already
// added. Loading overwrites the face's single glyph slot, so the outline must be copied out before
// the next load.
glyphLoad prepFont::outline(uint32_t gid, uint32_t, glyphOutline& out) {
  if (sf.face == nullptr) return glyphLoad::failed;
  if (gid >= uint32_t(numGlyphs)) return glyphLoad::missing;
  FT_Face face = sf.face->face;
  // Without scaling, coordinates stay in font units and no size has to be set on the face first.
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
    return glyphLoad::failed;
  }
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return glyphLoad::failed;
  FT_Outline_Funcs funcs{};
  funcs.move_to = &OutlineWalk::move;
  funcs.line_to = &OutlineWalk::line;
  funcs.conic_to = &OutlineWalk::conic;
  funcs.cubic_to = &OutlineWalk::cubic;
  OutlineWalk walk{&out};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) return glyphLoad::failed;
  return glyphLoad::ok;
}

// The record enters the cache before anything can fail, so a font that is absent or damaged is not
// tried again and keeps its reason. The cache owns the record through a unique_ptr; the returned
// pointer stays good while its entry exists.
prepFont* prepFontFor(prepResources* view, std::string_view name) {
  if (view == nullptr) return nullptr;
  if (!view->fontCache) view->fontCache = std::make_shared<prepFontCache>();
  prepFontCache& cache = *view->fontCache;
  if (auto it = cache.fonts.find(name); it != cache.fonts.end()) return it->second.get();
  auto font = std::make_unique<prepFont>();
  font->name = std::string(name);
  font->skipReason = std::string(kReasonUnreadFont);
  prepFont* record = font.get();
  cache.fonts.emplace(std::string(name), std::move(font));
  auto obj = view->fontObjs.find(name);
  if (view->ctx == nullptr || obj == view->fontObjs.end()) return record;
  // Resolving a damaged reference can throw; the record then keeps the reason set above.
  try {
    if (!obj->second.isDictionary()) return record;
  } catch (const std::exception&) {
    return record;
  }
  // Made on the first font that needs it and then shared by the other fonts of this cache.
  if (!cache.library) cache.library = makeFtLibrary();
  record->load(view->ctx, obj->second, cache.library);
  return record;
}

prepFontLookup prepFontLookupOf(prepResources* view) {
  if (view == nullptr) return {};
  // The function holds only the pointer, so `view` must outlive it.
  return [view](std::string_view name) -> outlineFont* { return prepFontFor(view, name); };
}

}  // namespace tarvex::printprep
