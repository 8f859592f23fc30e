/*
 * Turns a font resource name of one page into an outline source backed by the rendering engine, or
 * into a record saying why there is none. The lookup reads the PDF dictionary for a shown name and
 * an embedded program, asks the engine for an index and its flags, and picks one of two classes
 * from the result. The working class sends character codes through the engine's CID mapping to
 * reach glyphs and advances, under that one index. The lookup's cache owns the records, so the
 * returned pointers must not outlive it.
 */
#include "printprep/engine_outline_font.hpp"

#include <exception>
#include <vector>

#include "printprep/prep_font.hpp"

namespace tarvex::printprep {
namespace {

// Whether the font dictionary (or its descendant) carries its own program.
bool embedsProgram(QPDFObjectHandle font) {
  // A qpdf exception on a damaged dictionary ends in false, so the font is refused instead of the
  // error reaching the page rewrite.
  try {
    QPDFObjectHandle descendant = font;
    QPDFObjectHandle kids = font.getKey("/DescendantFonts");
    if (kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).isDictionary()) {
      descendant = kids.getArrayItem(0);
    }
    QPDFObjectHandle descriptor = descendant.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) descriptor = font.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) return false;
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
      if (descriptor.getKey(key).isStream()) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

class engineOutlineFont final : public outlineFont {
 public:
  engineOutlineFont(rendering::EngineFontSet& set, int index) : set_(set), index_(index) {}

  bool codes(std::string_view bytes, std::vector<uint32_t>& out) const override {
    return set_.codes(index_, bytes, out);
  }
  std::optional<uint32_t> glyphID(uint32_t code) const override {
    // The engine's glyph and advance calls take a CID, so the code is mapped first here and in
    // width.
    return set_.glyph(index_, set_.cid(index_, code));
  }
  double width(uint32_t code) const override {
    return set_.advance(index_, set_.cid(index_, code));
  }
  double unitsPerEm() const override { return 1; }
  glyphLoad outline(uint32_t gid, uint32_t code, glyphOutline& out) override {
    if (!set_.outline(index_, gid, segs_)) return glyphLoad::failed;
    for (const rendering::EngineGlyphSeg& seg : segs_) {
      // The cast carries the number over unchanged, so both kind enums must list their values in
      // the same order.
      out.push_back({static_cast<glyphSeg::Kind>(seg.kind), seg.p});
    }
    // Segments are appended, so `out` must arrive empty for this test to describe the current
    // glyph. Code 32 passes without a Unicode lookup; another empty glyph needs a known blank
    // character.
    if (!out.empty() || code == 32) return glyphLoad::ok;
    const auto ucs = set_.unicode(index_, set_.cid(index_, code));
    return ucs && isBlankCharacter(*ucs) ? glyphLoad::ok : glyphLoad::failed;
  }

 private:
  rendering::EngineFontSet& set_;
  int index_;
  std::vector<rendering::EngineGlyphSeg> segs_;
};

// A font that cannot be outlined, carrying its name and reason.
class refusedFont final : public outlineFont {
 public:
  bool codes(std::string_view, std::vector<uint32_t>&) const override { return false; }
  std::optional<uint32_t> glyphID(uint32_t) const override { return std::nullopt; }
  double width(uint32_t) const override { return 1000; }
  double unitsPerEm() const override { return 1; }
  glyphLoad outline(uint32_t, uint32_t, glyphOutline&) override { return glyphLoad::failed; }
};

}  // namespace

bool isBlankCharacter(uint32_t u) {
  return u <= 32 || u == 160 || u == 173 || (u >= 8192 && u <= 8203) || u == 12288 || u == 65279;
}

engineFontLookup::engineFontLookup(rendering::EngineFontSet& fonts, const prepResources& view)
    : fonts_(fonts), view_(view) {}
engineFontLookup::~engineFontLookup() = default;

outlineFont* engineFontLookup::font(std::string_view name) {
  // Refusals are cached too, so each name is resolved once per lookup.
  if (auto it = cache_.find(name); it != cache_.end()) return it->second.get();
  std::unique_ptr<outlineFont> made;
  std::string shown(name);
  auto obj = view_.fontObjs.find(name);
  bool embedded = false;
  try {
    QPDFObjectHandle dict = obj != view_.fontObjs.end() ? obj->second : QPDFObjectHandle();
    if (dict.isDictionary()) {
      embedded = embedsProgram(dict);
      QPDFObjectHandle base = dict.getKey("/BaseFont");
      // The size check keeps a bare "/" from replacing the resource name with an empty one.
      if (base.isName() && base.getName().size() > 1) shown = base.getName().substr(1);
    }
  } catch (const std::exception&) {
  }
  rendering::EngineFontInfo info;
  const int index = obj == view_.fontObjs.end() ? -1 : fonts_.font(name, info);
  std::string reason;
  // The index is tested first because the flags in `info` describe a font only once the engine has
  // found one.
  if (index < 0) {
    reason = std::string(kReasonUnreadFont);
  } else if (info.vertical) {
    reason = std::string(kReasonVertical);
  } else if (info.type3 || info.substituted || !embedded) {
    reason = std::string(kReasonNoEngineOutline);
  }
  if (reason.empty()) {
    made = std::make_unique<engineOutlineFont>(fonts_, index);
    made->ready = true;
  } else {
    made = std::make_unique<refusedFont>();
    made->skipReason = reason;
  }
  made->name = shown;
  // The pointer is taken before the move; it stays valid because the map keeps the same heap
  // object.
  outlineFont* record = made.get();
  cache_.emplace(std::string(name), std::move(made));
  return record;
}

}  // namespace tarvex::printprep
