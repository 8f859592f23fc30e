// The fonts of a page as the rendering engine loads them, for drawing text as outlines where
// the embedded programs cannot be read directly (a bare CFF or Type 1 program, an encoding with
// differences): per font, how a show string splits into codes, the CID and glyph of each code,
// its advance and its Unicode value, and a glyph's outline by glyph id.
//
// The engine reads encodings, /Differences, CMaps and CID-to-glyph maps exactly as it renders
// them, so an outline drawn with these answers and the text matrix lands where the glyph was
// painted: no fitting to character boxes is needed.
//
// Thread rules: a font set belongs to the job that opened its document and must not outlive it;
// every answer is plain data of our own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "rendering/render_session.hpp"

namespace tarvex::rendering {

struct DocumentCell;

// One outline segment in em units (one unit is the font size), y upwards.
struct EngineGlyphSeg {
  enum class Kind : uint8_t { move, line, quad, cubic };
  Kind kind = Kind::move;
  std::array<double, 6> p{};
};

struct EngineFontInfo {
  bool loaded = false;
  bool substituted = false;  // the engine draws another font in its place
  bool type3 = false;
  bool vertical = false;
  std::string failure;  // why the font could not be loaded
};

class EngineFontSet {
 public:
  // The fonts of page `pageIndex` (from 0) of `document`, loaded by resource name on demand.
  [[nodiscard]] static Result<EngineFontSet> open(const EngineDocument& document, int pageIndex);

  EngineFontSet(EngineFontSet&&) noexcept;
  EngineFontSet& operator=(EngineFontSet&&) noexcept;
  EngineFontSet(const EngineFontSet&) = delete;
  EngineFontSet& operator=(const EngineFontSet&) = delete;
  ~EngineFontSet();

  // Loads the font that the page's /Resources /Font holds under `name`; -1 when it cannot.
  int font(std::string_view name, EngineFontInfo& info);

  // The codes of `bytes` in font `index` (each as the engine reads its bytes).
  [[nodiscard]] bool codes(int index, std::string_view bytes, std::vector<uint32_t>& out) const;
  // The CID of a code; the glyph of a CID; the advance of a CID in thousandths; the Unicode
  // value of a CID (nullopt when unknown).
  [[nodiscard]] uint32_t cid(int index, uint32_t code) const;
  [[nodiscard]] std::optional<uint32_t> glyph(int index, uint32_t cid) const;
  [[nodiscard]] double advance(int index, uint32_t cid) const;
  [[nodiscard]] std::optional<uint32_t> unicode(int index, uint32_t cid) const;
  // The outline of glyph `gid`; an error when the engine cannot give it.
  [[nodiscard]] Status outline(int index, uint32_t gid, std::vector<EngineGlyphSeg>& out) const;

 private:
  struct Fonts;
  explicit EngineFontSet(std::unique_ptr<Fonts> fonts);
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace tarvex::rendering
