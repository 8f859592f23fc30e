// A TrueType font embedded into a PDF as a composite font (Type0 over CIDFontType2, Identity-H).
//
// Text is shaped with HarfBuzz, so content streams carry glyph ids, not character codes; the
// font remembers every glyph it has handed out together with the text that produced it, and
// writes the width array and a ToUnicode map from that, which is what makes the text selectable
// and searchable. On writing, the font file is cut down to the glyphs used (HarfBuzz's subsetter,
// glyph ids kept, so the content needs no renumbering); should subsetting fail, the whole file is
// embedded. Only fonts with TrueType outlines (a 'glyf' table) are accepted.
// Thread rules: a font belongs to one page-writer document and its task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"

namespace tarvex::pageimport {

struct ShapedGlyph {
  uint32_t gid = 0;
  int32_t advance = 0;  // font units, as shaped (kerning included)
  int32_t xOffset = 0;  // font units
};

// The subsets already cut from one font file, by what they keep (face, glyphs, characters): the
// documents of a batch that each write the same few glyphs (a page number's digits) share one
// cut instead of each running the subsetter, and get the very bytes it would have made. Holds at
// most kMaxBytes of subsets; past that, cuts are made and not kept.
// Thread rules: any thread; its own lock guards it.
class FontSubsets {
 public:
  static constexpr size_t kMaxBytes = size_t{32} << 20;

  std::shared_ptr<const std::string> find(const std::string& key) const;
  void keep(const std::string& key, std::shared_ptr<const std::string> file);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
  size_t bytes_ = 0;
};

class TrueTypeFont {
 public:
  // Parses `bytes` (a .ttf, or face `faceIndex` of a .ttc).
  [[nodiscard]] static Result<TrueTypeFont> fromBytes(std::string bytes, unsigned faceIndex = 0);
  // The same over bytes several fonts read at once (any thread; they are never changed), with
  // the subsets those fonts share when `subsets` is given.
  [[nodiscard]] static Result<TrueTypeFont> fromSharedBytes(
      std::shared_ptr<const std::string> bytes, unsigned faceIndex = 0,
      std::shared_ptr<FontSubsets> subsets = nullptr);

  TrueTypeFont(TrueTypeFont&&) noexcept;
  TrueTypeFont& operator=(TrueTypeFont&&) noexcept;
  ~TrueTypeFont();

  unsigned unitsPerEm() const;
  // The advance every viewer uses for `gid` (the /W entry), in font units.
  int32_t defaultAdvance(uint32_t gid) const;

  // Shapes UTF-8 text (invalid bytes become U+FFFD) and records the glyphs used.
  std::vector<ShapedGlyph> shape(std::string_view utf8);

  // Fills `type0` (a dictionary already in `pdf`, typically reserved early so pages can name
  // it) with the composite font for every glyph shaped so far.
  [[nodiscard]] Status writeInto(QPDF& pdf, QPDFObjectHandle type0) const;

 private:
  struct Impl;
  explicit TrueTypeFont(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::pageimport
