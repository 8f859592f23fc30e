/*
 * Completes TrueType fonts that lack the tables viewers expect. The repair splits the font into a
 * map from tag to bytes, raises outline limits in `maxp` that are lower than the glyphs need, adds
 * `cmap`, `name`, `post` and `OS/2` where absent, and lays the map out as a new font through
 * HarfBuzz. Tables are built as big-endian byte strings by the small put and set helpers. Existing
 * tables other than `maxp` keep their bytes up to the final layout, and a font that needs nothing
 * comes back as it was.
 */
#include "rendering/sfnt_tables.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include <hb.h>

namespace tarvex::rendering {
namespace {

// Wraps a HarfBuzz destroy function as a deleter type, so each blob or face reference is released
// on every return path.
template <class T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;

constexpr size_t kFormat4MaxLength = 0xFFFF;

// Reads big-endian and answers 0 past the end, so a truncated table reads as zeros and not out of
// bounds. Callers for which 0 would be a misleading value check the size first.
uint16_t u16(std::string_view s, size_t at) {
  if (at + 2 > s.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

uint32_t u32(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return 0;
  return (static_cast<uint32_t>(u16(s, at)) << 16) | u16(s, at + 2);
}

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// Overwrites in place and never grows the string; a position past the end is ignored.
void set16(std::string& s, size_t at, uint32_t v) {
  if (at + 2 > s.size()) return;
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}

void set32(std::string& s, size_t at, uint32_t v) {
  set16(s, at, v >> 16);
  set16(s, at + 2, v & 0xFFFF);
}

uint32_t largestPowerOfTwoAtMost(uint32_t n) {
  return n == 0 ? 0 : std::bit_floor(n);
}

struct Span {
  size_t start = 0;
  size_t end = 0;
};

// A glyph's bytes run from its own `loca` entry to the next one, so entries i and i + 1 must both
// be present. With short offsets and i = 3 that takes 10 bytes. Missing entries, reversed offsets
// and ends beyond `glyf` all give an empty span, which the caller skips.
Span glyfSpan(std::string_view loca, size_t glyfSize, uint32_t i, bool longOffsets) {
  size_t start = 0;
  size_t end = 0;
  if (longOffsets) {
    if (static_cast<size_t>(i) * 4 + 8 > loca.size()) return {};
    start = u32(loca, i * 4);
    end = u32(loca, i * 4 + 4);
  } else {
    if (static_cast<size_t>(i) * 2 + 4 > loca.size()) return {};
    // Short offsets are stored halved: an entry of 50 means byte 100.
    start = static_cast<size_t>(u16(loca, i * 2)) * 2;
    end = static_cast<size_t>(u16(loca, i * 2 + 2)) * 2;
  }
  if (end < start || end > glyfSize) return {};
  return {start, end};
}

struct GlyphLimits {
  uint32_t points = 0, contours = 0, components = 0, hasComposite = 0, depth = 0;
};

uint32_t compositeStats(std::string_view glyph) {
  if (glyph.size() < 12) return 0;
  uint32_t count = 0;
  // Component records begin after the 10-byte glyph header.
  size_t at = 10;
  while (at + 4 <= glyph.size()) {
    const uint16_t flags = u16(glyph, at);
    ++count;
    // A record has 2 bytes of flags, 2 of glyph index and at least 2 of arguments. Flag 0x0001
    // widens the arguments by 2 bytes, and one of the three scale forms adds 2, 4 or 8 more. With
    // flags 0x0021 the step is 8 and another record follows. As the step is never below 6, the
    // walk always moves on and ends with the glyph.
    size_t step = 6;
    if (flags & 0x0001) step += 2;
    if (flags & 0x0008) {
      step += 2;
    } else if (flags & 0x0040) {
      step += 4;
    } else if (flags & 0x0080) {
      step += 8;
    }
    if (!(flags & 0x0020)) break;
    at += step;
  }
  return count;
}

GlyphLimits measureGlyfLimits(std::string_view glyf, std::string_view loca, uint32_t numGlyphs,
                              bool longOffsets) {
  GlyphLimits limits;
  for (uint32_t i = 0; i < numGlyphs; ++i) {
    const Span span = glyfSpan(loca, glyf.size(), i, longOffsets);
    // Glyphs without an outline have an empty span, and so do unusable entries; neither has a
    // header to read.
    if (span.end - span.start < 10) continue;
    const std::string_view glyph = glyf.substr(span.start, span.end - span.start);
    const auto contours = static_cast<int16_t>(u16(glyph, 0));
    if (contours > 0 && glyph.size() >= static_cast<size_t>(contours) * 2 + 10) {
      limits.contours = std::max<uint32_t>(limits.contours, static_cast<uint32_t>(contours));
      // The end-point list holds the index of the last point of each contour, so its final entry
      // plus 1 is the point count. With 2 contours that entry sits at byte 12, and a value of 7
      // there means 8 points.
      const uint32_t points = u16(glyph, 10 + (static_cast<size_t>(contours) - 1) * 2) + 1u;
      limits.points = std::max(limits.points, points);
    } else if (contours == -1) {
      const uint32_t components = compositeStats(glyph);
      limits.components = std::max(limits.components, components);
      if (components > 0) {
        limits.hasComposite = 1;
        limits.depth = std::max<uint32_t>(limits.depth, 1);
      }
    }
  }
  return limits;
}

// Limits are only ever raised. A declared value that is already large enough stays, since it does
// no harm, and a measured 0 says nothing. The return value tells the caller whether the table
// changed.
bool bumpMaxP(std::string& maxp, const GlyphLimits& limits) {
  bool raised = false;
  const auto raise = [&](size_t at, uint32_t value) {
    if (value == 0 || at + 2 > maxp.size() || u16(maxp, at) >= value) return;
    set16(maxp, at, std::min<uint32_t>(value, 0xFFFF));
    raised = true;
  };
  raise(6, limits.points);
  raise(8, limits.contours);
  raise(10, limits.components);
  raise(12, limits.hasComposite);
  raise(28, limits.components);
  raise(30, limits.depth);
  return raised;
}

// Writes one segment per character plus the closing 0xFFFF segment the format demands. The input
// must be sorted by character, because readers search the end codes in order, and must be small
// enough for the 16-bit length; buildUnicodeCmap sees to both.
std::string buildCmapFormat4(const std::vector<UnicodeGlyph>& sorted) {
  const auto segCount = static_cast<uint32_t>(sorted.size() + 1);
  // The three search fields follow from the segment count. For 3 segments the range is 4, the
  // selector 1 and the shift 6 - 4 = 2.
  const uint32_t searchRange = 2 * largestPowerOfTwoAtMost(segCount);
  const uint32_t entrySelector = searchRange == 0 ? 0 : std::bit_width(searchRange / 2) - 1;
  std::string out;
  put16(out, 4);
  // 14 header bytes, 2 of padding between the end and start codes, and four 2-byte values per
  // segment.
  put16(out, 16 + 8 * segCount);
  put16(out, 0);
  put16(out, segCount * 2);
  put16(out, searchRange);
  put16(out, entrySelector);
  put16(out, 2 * segCount - searchRange);
  for (const UnicodeGlyph& p : sorted) put16(out, p.unicode);
  put16(out, 0xFFFF);
  put16(out, 0);
  for (const UnicodeGlyph& p : sorted) put16(out, p.unicode);
  put16(out, 0xFFFF);
  // The delta is added to the character modulo 65536. For character 0x41 and glyph 5 it is 0xFFC4,
  // and 0x41 + 0xFFC4 wraps to 5. The closing segment's delta of 1 likewise takes 0xFFFF to glyph
  // 0.
  for (const UnicodeGlyph& p : sorted) put16(out, (p.gid - p.unicode) & 0xFFFF);
  put16(out, 1);
  // A zero range offset tells readers to use the delta alone, so no glyph array follows.
  for (uint32_t i = 0; i < segCount; ++i) put16(out, 0);
  return out;
}

// One group per character, with equal start and end codes. The groups have to ascend, so callers
// pass the pairs already sorted.
std::string buildCmapFormat12(const std::vector<UnicodeGlyph>& pairs) {
  std::string out;
  put16(out, 12);
  put16(out, 0);
  put32(out, static_cast<uint32_t>(16 + 12 * pairs.size()));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(pairs.size()));
  for (const UnicodeGlyph& p : pairs) {
    put32(out, p.unicode);
    put32(out, p.unicode);
    put32(out, p.gid);
  }
  return out;
}

// UTF-8 text as UTF-16BE; a broken sequence becomes U+FFFD.
std::string encodeUTF16BE(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence.
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xE  ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    uint32_t cp = extra == 0   ? lead
                  : extra == 1 ? lead & 0x1F
                  : extra == 2 ? lead & 0x0F
                               : lead & 0x07;
    // The last continuation byte must still lie inside the text, so a sequence cut off at the end
    // is rejected before any of its bytes are read.
    bool valid = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next >> 6) != 0x2) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      cp = 0xFFFD;
      // Only the one bad byte is skipped, so decoding picks up again at the next byte that can
      // start a character.
      i += 1;
    } else {
      i += static_cast<size_t>(extra) + 1;
    }
    if (cp >= 0x10000) {
      // Characters above the basic plane become a surrogate pair: U+1F600 leaves 0xF600 after the
      // subtraction and is written as D83D DE00.
      put16(out, 0xD800 + ((cp - 0x10000) >> 10));
      put16(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put16(out, cp);
    }
  }
  return out;
}

std::string trimmedName(std::string_view name) {
  const size_t start = name.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = name.find_last_not_of(" \t\r\n");
  return std::string(name.substr(start, end - start + 1));
}

}  // namespace

SfntTables parseSFNTTables(std::string_view font) {
  SfntTables tables;
  if (font.size() <= 12) return tables;
  const uint16_t numTables = u16(font, 4);
  // The directory ends early when the file does. An entry that points outside the file is dropped
  // on its own, so it later counts as absent. The sum is taken in 64 bits because two 32-bit
  // values could wrap and pass the check.
  for (uint32_t i = 0; i < numTables; ++i) {
    const size_t record = 12 + static_cast<size_t>(i) * 16;
    if (record + 16 > font.size()) break;
    const uint32_t offset = u32(font, record + 8);
    const uint32_t length = u32(font, record + 12);
    if (static_cast<uint64_t>(offset) + length > font.size()) continue;
    tables[std::string(font.substr(record, 4))] = std::string(font.substr(offset, length));
  }
  return tables;
}

uint16_t ttfNumGlyphs(const SfntTables& tables) {
  auto it = tables.find("maxp");
  return it == tables.end() ? 0 : u16(it->second, 4);
}

std::string buildSFNT(const SfntTables& tables) {
  FacePtr face(hb_face_builder_create());
  std::vector<hb_tag_t> order;
  for (const auto& [tag, data] : tables) {
    if (tag.size() != 4) continue;
    // A blob's length is an unsigned int, and a larger table would be cut short by the cast.
    if (data.size() > 0xFFFFFFFFu) return {};
    const hb_tag_t t = hb_tag_from_string(tag.data(), 4);
    // The builder keeps a reference to the bytes until it lays the font out below; `tables`
    // outlives that.
    BlobPtr blob(hb_blob_create(data.data(), static_cast<unsigned>(data.size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    if (!hb_face_builder_add_table(face.get(), t, blob.get())) return {};
    order.push_back(t);  // the map keeps byte order, which is the tags' numeric order
  }
  // The library's own order puts small tables first; the tags' order keeps the bytes what they
  // always were, so a repaired copy of a file does not change from one version to the next.
  order.push_back(HB_TAG_NONE);
  hb_face_builder_sort_tables(face.get(), order.data());
  BlobPtr font(hb_face_reference_blob(face.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(font.get(), &length);
  // The bytes belong to the blob, so they are copied out before it is released.
  return bytes == nullptr ? std::string() : std::string(bytes, length);
}

std::string buildUnicodeCmap(const std::vector<UnicodeGlyph>& pairs) {
  std::vector<UnicodeGlyph> basic;
  std::vector<UnicodeGlyph> supplementary;
  for (const UnicodeGlyph& p : pairs) {
    // Character 0 gets no mapping. The rest are split at 0xFFFF because format 4 stores characters
    // in 16 bits.
    if (p.unicode >= 1 && p.unicode <= 0xFFFF) basic.push_back(p);
    if (p.unicode > 0xFFFF) supplementary.push_back(p);
  }
  std::ranges::sort(basic, {}, &UnicodeGlyph::unicode);
  std::ranges::sort(supplementary, {}, &UnicodeGlyph::unicode);
  std::string out;
  put16(out, 0);
  // One segment per character: past 8,188 characters the length no longer fits 16 bits, and a
  // wrapped length makes viewers read garbage. Such fonts get one format 12 subtable of all.
  if (16 + 8 * (basic.size() + 1) > kFormat4MaxLength) {
    std::vector<UnicodeGlyph> all = basic;
    all.insert(all.end(), supplementary.begin(), supplementary.end());
    put16(out, 1);
    put16(out, 3);
    put16(out, 10);
    put32(out, 12);
    return out + buildCmapFormat12(all);
  }
  const std::string format4 = buildCmapFormat4(basic);
  const bool two = !supplementary.empty();
  put16(out, two ? 2 : 1);
  put16(out, 3);
  put16(out, 1);
  // Offsets count from the start of the table: a 4-byte header plus 8 bytes per subtable record
  // makes 12 for one record and 20 for two.
  put32(out, two ? 20 : 12);
  if (two) {
    put16(out, 3);
    put16(out, 10);
    put32(out, static_cast<uint32_t>(20 + format4.size()));
  }
  out += format4;
  // Viewers that find a 3/10 subtable read it alone, so it carries the basic plane too.
  if (two) {
    // Both parts are sorted and each supplementary character is above the basic ones, so joining
    // them keeps the order format 12 needs.
    std::vector<UnicodeGlyph> all = basic;
    all.insert(all.end(), supplementary.begin(), supplementary.end());
    out += buildCmapFormat12(all);
  }
  return out;
}

// Drops characters outside the kept set instead of replacing them: "ABCDEF+My Font" becomes
// "ABCDEF+MyFont". A name with nothing left gets a fixed fallback, and 63 characters is the
// customary limit for PostScript names.
std::string asciiPostScriptName(std::string_view fontName) {
  std::string out;
  for (char c : fontName) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '_';
    if (keep) out += c;
  }
  if (out.empty()) out = "CIDFont";
  if (out.size() > 63) out.resize(63);
  return out;
}

std::string buildNameTable(std::string_view fontName) {
  std::string family = trimmedName(fontName);
  // A plus sign within the first seven characters is taken as the end of a subset prefix, so
  // "ABCDEF+Batang" gives the family "Batang". The PostScript name below is made from the full
  // name and keeps the prefix.
  if (const size_t plus = family.find('+'); plus != std::string::npos && plus < 7) {
    family.erase(0, plus + 1);
  }
  for (std::string_view suffix : {"-WinCharSetFFFF-H", "-WinCharSetFFFF-V"}) {
    if (family.ends_with(suffix)) family.resize(family.size() - suffix.size());
  }
  if (family.empty()) family = "CIDFont";
  const std::string strings[] = {encodeUTF16BE(family), encodeUTF16BE("Regular"),
                                 encodeUTF16BE(family),
                                 encodeUTF16BE(asciiPostScriptName(fontName))};
  // Family, style, full name and PostScript name, in the ascending order that name records must
  // have; `strings` runs parallel to this list.
  const uint16_t ids[] = {1, 2, 4, 6};
  std::string out;
  put16(out, 0);
  put16(out, 4);
  // The strings start after the 6-byte header and four 12-byte records, at byte 54. Offsets in the
  // records count from there, not from the start of the table.
  put16(out, 6 + 4 * 12);
  uint32_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    put16(out, 3);
    put16(out, 1);
    put16(out, 0x0409);
    put16(out, ids[i]);
    put16(out, static_cast<uint32_t>(strings[i].size()));
    put16(out, offset);
    offset += static_cast<uint32_t>(strings[i].size());
  }
  for (const std::string& s : strings) out += s;
  return out;
}

std::string buildOS2Table(const SfntTables& tables) {
  // Lives outside the lambda because the lambda returns a reference to it for an absent table.
  const std::string empty;
  const auto find = [&](const char* tag) -> const std::string& {
    auto it = tables.find(tag);
    return it == tables.end() ? empty : it->second;
  };
  const std::string& head = find("head");
  const std::string& hhea = find("hhea");
  // The metrics are signed 16-bit values, hence the casts: 0xFF38 has to read as -200. Without a
  // usable `hhea` the defaults are 800 and -200, and without a usable `head` the vertical bounds
  // fall back to these metrics.
  const int ascender = hhea.size() >= 8 ? static_cast<int16_t>(u16(hhea, 4)) : 800;
  const int descender = hhea.size() >= 8 ? static_cast<int16_t>(u16(hhea, 6)) : -200;
  const int yMin = head.size() >= 46 ? static_cast<int16_t>(u16(head, 38)) : descender;
  const int yMax = head.size() >= 46 ? static_cast<int16_t>(u16(head, 42)) : ascender;
  std::string os2(96, '\0');
  set16(os2, 0, 4);
  set16(os2, 2, 500);
  set16(os2, 4, 400);
  set16(os2, 6, 5);
  set32(os2, 42, 1);
  set32(os2, 46, (1u << 24) | (1u << 28));
  os2.replace(58, 4, "ADBE");
  set16(os2, 62, 0x00C0);
  set16(os2, 64, 0);
  set16(os2, 66, 0xFFFF);
  set16(os2, 68, static_cast<uint16_t>(ascender));
  set16(os2, 70, static_cast<uint16_t>(descender));
  set16(os2, 74, static_cast<uint16_t>(std::max({yMax, ascender, 1})));
  // Descent is stored here as a positive distance, so both candidates are negated. A yMin of -250
  // and a descender of -200 give 250.
  set16(os2, 76, static_cast<uint16_t>(std::max({-yMin, -descender, 0})));
  set16(os2, 86, 500);
  set16(os2, 88, 700);
  return os2;
}

// Returns the original bytes with the flag false when the font lacks a required table, needs no
// change or cannot be laid out again. Otherwise it returns the rebuilt font, the names of the
// changes joined by commas, and true.
RepairedFont repairIncompleteCIDTrueType(std::string_view font, std::string_view fontName,
                                         const std::vector<UnicodeGlyph>& pairs) {
  RepairedFont unchanged{std::string(font), {}, false};
  SfntTables tables = parseSFNTTables(font);
  const auto has = [&](const char* tag) { return tables.contains(tag); };
  // The size checks cover the fields used later: `maxp` is written up to byte 31, and `head` is
  // read at byte 50 for the offset format. Each presence test comes before its lookup, as
  // operator[] would otherwise add an empty table to the map.
  if (!has("maxp") || tables["maxp"].size() < 32 || !has("glyf") || tables["glyf"].empty() ||
      !has("loca") || tables["loca"].empty() || !has("head") || tables["head"].size() < 54) {
    return unchanged;
  }
  std::vector<std::string> changes;
  const bool longOffsets = u16(tables["head"], 50) == 1;
  const GlyphLimits limits =
      measureGlyfLimits(tables["glyf"], tables["loca"], ttfNumGlyphs(tables), longOffsets);
  if (bumpMaxP(tables["maxp"], limits)) changes.emplace_back("윤곽 한도");
  // Without known character pairs a missing `cmap` stays missing, and it is not reported as a
  // change.
  if (!has("cmap") && !pairs.empty()) {
    tables["cmap"] = buildUnicodeCmap(pairs);
    changes.emplace_back("cmap");
  }
  if (!has("name")) {
    tables["name"] = buildNameTable(fontName);
    changes.emplace_back("name");
  }
  if (!has("post")) {
    std::string post(32, '\0');
    // Version 3.0 of `post` carries no glyph names, so the 32-byte header is the whole table.
    set32(post, 0, 0x00030000);
    set16(post, 8, static_cast<uint16_t>(-100));
    set16(post, 10, 50);
    tables["post"] = post;
    changes.emplace_back("post");
  }
  if (!has("OS/2")) {
    tables["OS/2"] = buildOS2Table(tables);
    changes.emplace_back("OS/2");
  }
  if (changes.empty()) return unchanged;
  std::string joined;
  for (const std::string& change : changes) {
    if (!joined.empty()) joined += ", ";
    joined += change;
  }
  std::string rebuilt = buildSFNT(tables);
  if (rebuilt.empty()) return unchanged;
  return {std::move(rebuilt), joined, true};
}

}  // namespace tarvex::rendering
